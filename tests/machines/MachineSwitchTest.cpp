#include "support/ToneRun.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

// All six machine models in the processor: a change of machine, between any two and during a
// change, never clicks. The largest sample-to-sample step while the change plays out is held
// against the largest step of the steady signal before and after it.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerTenth = 10; // 0.107 s

/** A 220 Hz tone at a quarter of full scale, starting on `firstMachine`. */
ToneRun switchRun (int firstMachine)
{
    return ToneRun (sampleRate, blockSize, { 220.0, 0.25f }, { { "tapeMode", (float) firstMachine } });
}
} // namespace

TEST (MachineSwitch, EveryOrderedPairChangesWithoutAClick)
{
    for (int from = 0; from < 6; ++from)
    {
        for (int to = 0; to < 6; ++to)
        {
            if (from == to)
                continue;

            auto run = switchRun (from);
            run.run (3 * blocksPerTenth);
            const double before = run.run (blocksPerTenth);

            run.harness.set ("tapeMode", (float) to);
            const double during = run.run (3 * blocksPerTenth); // pre-roll, cross-fade and the latency after it
            const double after = run.run (blocksPerTenth);

            EXPECT_GT (before, 1.0e-3) << from << " -> " << to;
            EXPECT_LE (during, 1.5 * std::max (before, after)) << from << " -> " << to;
        }
    }
}

TEST (MachineSwitch, AChangeDuringAChangeDoesNotClick)
{
    // A second change 50 ms into the pre-roll, or 5 ms into the cross-fade.
    for (int secondChangeAfterBlocks : { 5, 10 })
    {
        for (int from = 0; from < 6; ++from)
        {
            const int via = (from + 1) % 6, to = (from + 3) % 6;

            auto run = switchRun (from);
            run.run (3 * blocksPerTenth);
            const double before = run.run (blocksPerTenth);

            run.harness.set ("tapeMode", (float) via);
            double during = run.run (secondChangeAfterBlocks);
            run.harness.set ("tapeMode", (float) to);
            during = std::max (during, run.run (3 * blocksPerTenth));
            const double after = run.run (blocksPerTenth);

            EXPECT_LE (during, 1.5 * std::max (before, after)) << from << " -> " << via << " -> " << to << " after " << secondChangeAfterBlocks;
        }
    }
}

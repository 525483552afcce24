#include "support/ToneRun.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

// A change of quality mid-playback, through the processor with the real machines: the machines
// that the frame delays and the two that carry the latency in their pitch shifter. The largest
// sample-to-sample step while the change plays out (and the latency after it) is held against
// the steady signal's, as for a change of machine.

namespace
{
constexpr double sampleRate = 48000.0;
} // namespace

TEST (QualityChange, EcoToMasterMidPlaybackNeverJumpsInAnyMachine)
{
    for (const int blockSize : { 64, 512, 4096 })
    {
        for (int machine = 0; machine < params::numMachines; ++machine)
        {
            SCOPED_TRACE ("machine " + std::to_string (machine) + ", block " + std::to_string (blockSize));

            // A 1 kHz tone near full scale, at Eco until the change.
            ToneRun run (sampleRate, blockSize, { 1000.0, 0.9f }, { { "tapeMode", (float) machine }, { "quality", 0.0f } });
            run.run (run.blocksFor (0.4));
            const double before = run.run (run.blocksFor (0.1));

            run.harness.set ("quality", 2.0f);
            const double during = run.run (run.blocksFor (0.1)); // the glide, and the latency after it
            const double after = run.run (run.blocksFor (0.1));

            EXPECT_GT (before, 0.05);
            EXPECT_LE (during, 1.5 * std::max (before, after));
        }
    }
}

#include "machines/kit/Filters.h"
#include "support/ProcessorHarness.h"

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

struct QualityRun
{
    QualityRun (int machine, int blockSize)
        : harness (makeDefaultMachines(), sampleRate, blockSize)
        , buffer (2, blockSize)
    {
        harness.processor.setSerial (0x5EED);
        harness.set ("tapeMode", (float) machine);
        harness.set ("quality", 0.0f);
        harness.processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Runs a 1 kHz tone near full scale for about this many seconds; returns the largest step
        between output samples. */
    double run (double seconds)
    {
        const int blockSize = buffer.getNumSamples();
        const int numBlocks = std::max (1, (int) (seconds * sampleRate) / blockSize);
        double largest = 0.0;

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                const float x = 0.9f * (float) std::sin (kit::twoPi * 1000.0 * (double) position / sampleRate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            harness.process (buffer);

            for (int i = 0; i < blockSize; ++i)
            {
                const float y = buffer.getSample (0, i);

                if (position > blockSize)
                    largest = std::max (largest, (double) std::abs (y - previous));

                previous = y;
            }
        }

        return largest;
    }

    ProcessorHarness harness;
    juce::AudioBuffer<float> buffer;
    long long position = 0;
    float previous = 0.0f;
};
} // namespace

TEST (QualityChange, EcoToMasterMidPlaybackNeverJumpsInAnyMachine)
{
    for (const int blockSize : { 64, 512, 4096 })
    {
        for (int machine = 0; machine < params::numMachines; ++machine)
        {
            SCOPED_TRACE ("machine " + std::to_string (machine) + ", block " + std::to_string (blockSize));
            QualityRun run (machine, blockSize);
            run.run (0.4);
            const double before = run.run (0.1);

            run.harness.set ("quality", 2.0f);
            const double during = run.run (0.1); // the glide, and the latency after it
            const double after = run.run (0.1);

            EXPECT_GT (before, 0.05);
            EXPECT_LE (during, 1.5 * std::max (before, after));
        }
    }
}

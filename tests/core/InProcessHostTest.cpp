#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace orvel;
using namespace orvel::test;

// Calls a host may make in an order or shape the plug-in format forbids, made on the processor
// directly (the hosting layer would refuse some of them before the plug-in sees them).

namespace
{
// Runs one block of noise in a buffer of the given shape; true when every sample that came back
// is finite and within the ceiling.
bool runSafely (OrvelProcessor& processor, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::MidiBuffer midi;

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (0.01 * (double) (i * (c + 1))));

    processor.processBlock (buffer, midi);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > BlockFrame::outputCeiling)
                return false;

    return true;
}
} // namespace

TEST (InProcessHost, CallsOutOfOrderAndOddBuffersLeaveSafeOutputAndTheReportedLatency)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        std::function<void (OrvelProcessor&)> host; // what the host does before the blocks
        double latencyRate;                         // the rate whose latency must then be reported
    } cases[] = {
        { "never prepared", [] (OrvelProcessor&) {}, 44100.0 },
        { "released", [] (OrvelProcessor& p) { p.prepareToPlay (48000.0, 512); p.releaseResources(); }, 48000.0 },
        { "prepared twice", [] (OrvelProcessor& p) { p.prepareToPlay (96000.0, 64); p.prepareToPlay (22050.0, 128); }, 22050.0 },
        { "released, then prepared", [] (OrvelProcessor& p) { p.releaseResources(); p.prepareToPlay (8000.0, 32); }, 8000.0 },
        { "rate 0", [] (OrvelProcessor& p) { p.prepareToPlay (0.0, 512); }, 44100.0 },
        { "rate NaN", [nan] (OrvelProcessor& p) { p.prepareToPlay (nan, 512); }, 44100.0 },
        { "rate negative", [] (OrvelProcessor& p) { p.prepareToPlay (-48000.0, 512); }, 44100.0 },
        { "rate 384 kHz", [] (OrvelProcessor& p) { p.prepareToPlay (384000.0, 512); }, 384000.0 },
        { "block size 0", [] (OrvelProcessor& p) { p.prepareToPlay (44100.0, 0); }, 44100.0 },
        { "block size negative", [] (OrvelProcessor& p) { p.prepareToPlay (44100.0, -5); }, 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OrvelProcessor processor;
        c.host (processor);
        EXPECT_EQ (processor.getLatencySamples(), OrvelEngine::latencyForSampleRate (c.latencyRate));

        // Buffers of one, two and four channels, empty ones, and blocks far longer than prepared.
        for (const auto& [channels, samples] : { std::pair { 2, 0 }, { 0, 512 }, { 1, 300 }, { 4, 300 }, { 2, 1 }, { 2, 7 }, { 2, 9000 } })
            EXPECT_TRUE (runSafely (processor, channels, samples)) << channels << " channels of " << samples;
    }
}

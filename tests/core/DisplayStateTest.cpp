/*
 * Checks what an editor reads back after audio blocks have run: peaks that gather between two
 * reads, the last block's RMS, and the host's transport. The first test publishes levels straight
 * into a DisplayState; the others process blocks through a whole processor and read its display.
 */
#include "core/DisplayState.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvel;
using namespace orvel::test;

namespace
{
void setBlock (MeterReadings& block, float peakDb, float rms)
{
    for (size_t c = 0; c < 2; ++c)
    {
        block.inPeakDb[c] = peakDb;
        // Output sits 1 dB below input, so a test can tell when the two have been swapped.
        block.outPeakDb[c] = peakDb - 1.0f;
        block.inRms[c] = rms;
        block.outRms[c] = rms;
    }
}

/** A host transport at a fixed place. */
struct FixedPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);

        // Without a time the field stays empty, as from a host that reports play state alone.
        if (hasTime)
            info.setTimeInSeconds (seconds);

        return info;
    }

    bool playing = true, hasTime = true;
    double seconds = 12.5;
};
} // namespace

TEST (DisplayState, PeaksHoldTheLoudestBlockUntilTheEditorTakesThem)
{
    DisplayState display;

    MeterReadings block;

    // The loudest block is in the middle, so keeping the first or the last would fail. The RMS
    // values are 0.2, 0.06 and 0.12, and the last of them is neither the largest nor the smallest.
    for (const float peak : { -20.0f, -6.0f, -12.0f })
    {
        setBlock (block, peak, -peak / 100.0f);
        display.publishLevels (block);
    }

    const auto first = display.takeLevels();
    EXPECT_EQ (first.inPeakDb[0], -6.0f);
    EXPECT_EQ (first.outPeakDb[1], -7.0f);
    EXPECT_EQ (first.inRms[0], 0.12f) << "the RMS is the last block's";

    // With no block published since the first read, the peaks must be back at silence, which shows
    // that taking them resets them.
    const auto second = display.takeLevels();
    EXPECT_EQ (second.inPeakDb[0], DisplayState::silenceDb);
    EXPECT_EQ (second.outPeakDb[1], DisplayState::silenceDb);
}

TEST (DisplayState, TheHostTransportIsCopiedInEveryBlockAndABadTimeReadsAsZero)
{
    ProcessorHarness h;
    FixedPlayHead playHead;
    h.processor.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    h.process (buffer);
    EXPECT_TRUE (h.processor.getDisplay().isHostPlaying());
    EXPECT_EQ (h.processor.getDisplay().hostTimeSeconds(), 12.5);

    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        playHead.seconds = bad;
        h.process (buffer);
        EXPECT_EQ (h.processor.getDisplay().hostTimeSeconds(), 0.0);
    }

    playHead.playing = false;
    playHead.hasTime = false;
    juce::MidiBuffer midi;
    // The bypassed path has to publish the transport too, or the display would keep showing a
    // playing host.
    h.processor.processBlockBypassed (buffer, midi);
    EXPECT_FALSE (h.processor.getDisplay().isHostPlaying());
    EXPECT_EQ (h.processor.getDisplay().hostTimeSeconds(), 0.0);

    // The play head is declared after the harness and is destroyed before it, so the processor
    // must let go of the pointer here.
    h.processor.setPlayHead (nullptr);
}

TEST (DisplayState, AnEditorPollingSlowerThanTheBlocksStillSeesTheirPeak)
{
    ProcessorHarness h;
    juce::AudioBuffer<float> buffer (2, 64);

    // One loud block among quiet ones, all between two reads of the editor.
    for (int block = 0; block < 8; ++block)
    {
        // The third of eight blocks is loud and five quiet ones follow, so a meter holding only
        // the latest block would read -60 dB.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), block == 2 ? 1.0f : 0.01f, 64);

        h.process (buffer);
    }

    // Home Deck's stand-in plays at a tenth: the loud block reads -20 dB, the quiet ones -60.
    const auto levels = h.processor.getDisplay().takeLevels();
    EXPECT_NEAR (levels.inPeakDb[0], -20.0f, 0.01f);
}

/*
 * Steps the meter by hand: a level is set, then each tick moves the displayed value a fixed
 * fraction of the way towards it, so time is counted in ticks and no timer is needed. Peak levels
 * come in decibels and RMS levels as linear gain, and a click chooses which of them the display
 * follows. The display starts at its floor of -60 dB, and the readout is taken from the display,
 * not from the level last set.
 */
#include "editor/EditorTestSupport.h"
#include "editor/VintageVUMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvel::editor::VintageVUMeter;
namespace support = orvel::editor::testing;

namespace
{

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

void tick (VintageVUMeter& meter, int times)
{
    for (int i = 0; i < times; ++i)
        meter.tick();
}

// The press alone switches the mode, so no release is sent.
void click (VintageVUMeter& meter)
{
    meter.mouseDown (support::mouseEvent (meter, { 13.0f, 200.0f }, { 13.0f, 200.0f }));
}

// The clip LED's lamp pixel in a rendered 26 by 496 meter.
juce::Colour ledPixel (VintageVUMeter& meter)
{
    meter.setBounds (0, 0, 26, 496);
    // A fresh, cleared image for each render makes the pixel depend on the meter's present state
    // alone.
    juce::Image image (juce::Image::ARGB, 26, 496, true);
    juce::Graphics g (image);
    meter.paint (g);
    return image.getPixelAt (13, 4);
}

} // namespace

TEST (VintageVUMeter, ClipLedLightsAboveMinusPointOneAndHoldsFor24Ticks)
{
    struct Case
    {
        float peakDb;
        bool lights;
    };
    const Case cases[] = { { 3.0f, true }, { -0.1f, false }, { -0.09f, true }, { 40.0f, true }, { -20.0f, false }, { notANumber, false }, { inf, false } };

    for (const auto& c : cases)
    {
        // A new meter for each case, since a lit LED holds and would carry over into the next one.
        VintageVUMeter meter;
        // The LED responds to the level as it is set, before any tick.
        meter.setPeakDb (c.peakDb);
        EXPECT_EQ (meter.isClipLit(), c.lights) << c.peakDb;
    }

    VintageVUMeter meter;
    const auto dark = ledPixel (meter);
    meter.setPeakDb (3.0f);
    tick (meter, 23);
    EXPECT_TRUE (meter.isClipLit());
    EXPECT_NE (ledPixel (meter), dark);
    // The peak is still 3 dB here, yet the LED goes out: the hold runs from the call that set the
    // level, and ticks don't renew it.
    tick (meter, 1);
    EXPECT_FALSE (meter.isClipLit());
    EXPECT_EQ (ledPixel (meter), dark);
}

TEST (VintageVUMeter, PeakBallisticsRiseByFortyAndFallByEightPercentPerTick)
{
    VintageVUMeter meter;
    EXPECT_FLOAT_EQ (meter.getDisplayDb(), -60.0f);

    meter.setPeakDb (0.0f);
    meter.tick();
    // -60 + 0.4 * 60 = -36.
    EXPECT_FLOAT_EQ (meter.getDisplayDb(), -36.0f);

    meter.setPeakDb (-100.0f); // silence, shown as the floor
    for (int i = 0; i < 5; ++i)
    {
        const auto before = meter.getDisplayDb();
        meter.tick();
        // The fall aims at the floor, not at the level set: the first step goes from -36 to -36 -
        // 0.08 * 24 = -37.92, where aiming at -100 would give -41.12.
        EXPECT_NEAR (meter.getDisplayDb(), before + 0.08f * (-60.0f - before), 1e-4f);
    }
}

TEST (VintageVUMeter, SilenceReadsMinusInfOnceTheDisplayIsAtMinus59)
{
    VintageVUMeter meter;
    EXPECT_EQ (meter.readoutText().toStdString(), "-inf");

    meter.setPeakDb (-12.0f);
    tick (meter, 100);
    EXPECT_EQ (meter.readoutText().toStdString(), "-12.0");

    meter.setPeakDb (-100.0f);
    // From -12 the distance to the floor shrinks by 8 percent a tick and drops below 1 dB after 47
    // ticks. The limit of 400 ends the loop if the display should stick, and the check after it
    // then fails.
    for (int i = 0; i < 400 && meter.getDisplayDb() > -59.0f; ++i)
    {
        EXPECT_EQ (meter.readoutText().toStdString(), juce::String (meter.getDisplayDb(), 1).toStdString());
        meter.tick();
    }
    EXPECT_LE (meter.getDisplayDb(), -59.0f);
    EXPECT_GE (meter.getDisplayDb(), -60.0f);
    EXPECT_EQ (meter.readoutText().toStdString(), "-inf");
}

TEST (VintageVUMeter, RmsModeTargetsTheLinearLevelInDecibels)
{
    VintageVUMeter meter;
    click (meter);
    ASSERT_TRUE (meter.isRmsMode());

    meter.setRms (0.5f);
    meter.tick(); // rising: 30 percent of the distance
    // A gain of 0.5 is -6.0206 dB, so the first step reaches about -43.81.
    EXPECT_NEAR (meter.getDisplayDb(), -60.0f + 0.3f * (-6.0206f + 60.0f), 1e-3f);
    tick (meter, 300);
    EXPECT_NEAR (meter.getDisplayDb(), -6.0206f, 1e-3f);

    meter.setRms (0.0f); // falling: 6 percent of the distance
    const auto before = meter.getDisplayDb();
    meter.tick();
    // Zero gain has no finite decibel value, so the target is the floor: about -6.02 falls to
    // -9.26.
    EXPECT_NEAR (meter.getDisplayDb(), before + 0.06f * (-60.0f - before), 1e-4f);
}

TEST (VintageVUMeter, NonFiniteValuesCountAsSilence)
{
    for (const float bad : { notANumber, inf, -inf })
    {
        VintageVUMeter peak;
        // The display is first brought up to 0 dB, so a meter that merely ignored the bad value
        // would stay there and fail.
        peak.setPeakDb (0.0f);
        tick (peak, 100);
        peak.setPeakDb (bad);
        // Each step is worked out from the previous reading, so a NaN that once got into the
        // display would never leave it.
        tick (peak, 400);
        EXPECT_NEAR (peak.getDisplayDb(), -60.0f, 1e-3f) << bad;
        EXPECT_FALSE (peak.isClipLit()) << bad;

        VintageVUMeter rms;
        click (rms);
        rms.setRms (1.0f);
        tick (rms, 300);
        rms.setRms (bad);
        tick (rms, 400);
        EXPECT_NEAR (rms.getDisplayDb(), -60.0f, 1e-3f) << bad;
        EXPECT_EQ (rms.readoutText().toStdString(), "-inf") << bad;
    }
}

TEST (VintageVUMeter, AClickSwitchesOnlyThatMeter)
{
    VintageVUMeter left, right;
    EXPECT_FALSE (left.isRmsMode());

    click (left);
    EXPECT_TRUE (left.isRmsMode());
    EXPECT_FALSE (right.isRmsMode());

    // The two meters now swap modes, which a mode shared between them could not do.
    click (left);
    click (right);
    EXPECT_FALSE (left.isRmsMode());
    EXPECT_TRUE (right.isRmsMode());
}

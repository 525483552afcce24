/*
 * Checks the reel transport on its own, without an editor or processor. A TransportInput carries
 * playing, position in seconds, bypass and speed factor; updateTransport() advances the view by
 * one tick, turning the reels and easing the tape packs towards the song position. Angles and
 * packs are state kept between ticks, so tests start from a fresh view or let the packs settle
 * before they compare. The static speedFactor(), deckStyleFor() and cassetteTapeColour() are
 * checked by tables, and the last test draws every machine into an image and reads the pixels
 * back.
 */
#include "editor/TransportView.h"

#include "core/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvel::editor;
namespace params = orvel::params;

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float packTolerance = 1.0e-4f;
// 0.85 to the power of 200 is about 1e-14, so what is left of any gap lies far below
// packTolerance.
constexpr int settleTicks = 200; // the packs close 15 % of the gap a tick: gone after this many

// The speed factor has no effect while the transport is stopped; 1.0 only fills the field.
TransportInput stoppedAt (double seconds) { return { false, seconds, false, 1.0f }; }
TransportInput playingAt (double seconds, float speedFactor = 1.0f) { return { true, seconds, false, speedFactor }; }

void settle (TransportView& view, const TransportInput& input)
{
    // The same input is repeated, since the view moves per call and not by elapsed time. With a
    // playing input the reels turn through all these ticks too.
    for (int tick = 0; tick < settleTicks; ++tick)
        view.updateTransport (input);
}

void expectPacks (const TransportView& view, float left, float right)
{
    EXPECT_NEAR (view.getPackLeft(), left, packTolerance);
    EXPECT_NEAR (view.getPackRight(), right, packTolerance);
}
} // namespace

TEST (TransportView, ReelsTurnOnlyWhilePlayingUnbypassedButPacksAlwaysFollowTheSong)
{
    struct Case
    {
        // The last field is the expected result: true only when playing is true and bypassed is
        // false.
        bool playing, bypassed, turns;
    };

    for (const auto& c : { Case { true, false, true }, Case { false, false, false }, Case { true, true, false }, Case { false, true, false } })
    {
        SCOPED_TRACE (testing::Message() << "playing " << c.playing << ", bypassed " << c.bypassed);
        TransportView view;
        settle (view, { c.playing, 30.0, c.bypassed, 2.0f });

        // A new view starts at angle 0, so any other value means that the reel has turned.
        EXPECT_EQ (view.getReelAngleLeft() != 0.0f, c.turns);
        EXPECT_EQ (view.getReelAngleRight() != 0.0f, c.turns);
        // 30 s is half of the 60 s a song is taken to last at least, so both packs are equal in
        // all four cases, bypassed or not.
        expectPacks (view, 0.53f, 0.53f);
    }
}

TEST (TransportView, PacksFollowTheSongAgainstTheLongestPositionSeen)
{
    TransportView view;
    // These are the values before any update. They differ slightly from the 0.88 and 0.18 that the
    // packs settle at for the start of a song.
    expectPacks (view, 0.85f, 0.15f);

    settle (view, stoppedAt (30.0)); // half of the first minute
    expectPacks (view, 0.53f, 0.53f);
    // The longest position never starts below one minute, so a song just begun does not already
    // count as finished.
    EXPECT_EQ (view.getLongestPosition(), 60.0);

    // One tick at 120 s is enough to lengthen the song, as the longest position is taken over at
    // once while the packs ease.
    view.updateTransport (stoppedAt (120.0));
    settle (view, stoppedAt (30.0)); // now a quarter of the song, and the jump back keeps 120 s
    EXPECT_EQ (view.getLongestPosition(), 120.0);
    EXPECT_NEAR (view.getSongProgress(), 0.25f, packTolerance);
    // With progress p the packs settle at 0.88 - 0.70 p on the left and 0.18 + 0.70 p on the
    // right. For p = 30 / 120 = 0.25 that is 0.705 and 0.355.
    expectPacks (view, 0.705f, 0.355f);
}

TEST (TransportView, NonFiniteTimeCountsAsTheStartOfTheSong)
{
    for (const double time : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (time);
        TransportView view;
        // Playing to the end first puts the packs at their far values, so the return to the start
        // below is a visible change and not the initial state.
        settle (view, playingAt (60.0));
        expectPacks (view, 0.18f, 0.88f);

        settle (view, playingAt (time));
        expectPacks (view, 0.88f, 0.18f);
        EXPECT_EQ (view.getLongestPosition(), 60.0); // an infinite time must not become the song length
    }
}

TEST (TransportView, SpeedFactorOfEachMachine)
{
    struct Case
    {
        int machine;
        // Speed choice and pitch arrive as plain parameter values: the choice as a float, the
        // pitch in semitones. Twelve semitones double the factor and minus twelve halve it.
        float speedChoice, pitch, factor;
    };

    // The factor combines the machine's speed with its pitch where it has one. Cassette at choice
    // 1 and +12 gives 2 * 2 = 4, while Home Deck at the same values stays at 2 because its pitch
    // is ignored.
    const Case cases[] = {
        { params::homeDeck, 0.0f, 0.0f, 1.0f },
        { params::homeDeck, 1.0f, 12.0f, 2.0f }, // no pitch control
        { params::cassette, 0.0f, 0.0f, 1.0f },
        { params::cassette, 1.0f, 0.0f, 2.0f },
        { params::cassette, 0.0f, -12.0f, 0.5f },
        { params::cassette, 1.0f, 12.0f, 4.0f },
        { params::cassette, 1.6f, 0.0f, 2.0f }, // choices by their integer part
        { params::multitrack, 0.0f, 0.0f, 2.0f },
        { params::multitrack, 1.0f, 12.0f, 4.0f }, // no speed choice
        { params::multitrack, 0.0f, -12.0f, 1.0f },
        { params::broadcast, 0.0f, 0.0f, 2.0f },
        { params::broadcast, 1.0f, 0.0f, 3.0f },
        { params::studio2, 0.0f, 0.0f, 2.0f },
        { params::studio2, 1.0f, 0.0f, 4.0f },
        { params::heritage, 0.0f, 0.0f, 1.5f },
        { params::heritage, 1.0f, 0.0f, 3.0f },
        { 9, 1.0f, 0.0f, 2.0f }, // out of range: Home Deck
    };

    for (const auto& c : cases)
        EXPECT_NEAR (TransportView::speedFactor (c.machine, c.speedChoice, c.pitch), c.factor, 1.0e-5f)
            << "machine " << c.machine << ", speed " << c.speedChoice << ", pitch " << c.pitch;
}

TEST (TransportView, ReelsTurnInProportionToTheTapeSpeed)
{
    // Cassette at 1 7/8 turns half as fast at -12 semitones; Multitrack twice as fast at +12.
    struct Case
    {
        int machine;
        float slowPitch, fastPitch;
    };

    for (const auto& c : { Case { params::cassette, -12.0f, 0.0f }, Case { params::multitrack, 0.0f, 12.0f } })
    {
        SCOPED_TRACE (c.machine);
        // Two new views share the same angles and packs, so after one tick the speed factor is the
        // only difference. A single tick also stays short of a full turn, so wrapping cannot
        // disturb the ratio.
        TransportView slow, fast;
        slow.updateTransport (playingAt (0.0, TransportView::speedFactor (c.machine, 0.0f, c.slowPitch)));
        fast.updateTransport (playingAt (0.0, TransportView::speedFactor (c.machine, 0.0f, c.fastPitch)));

        EXPECT_NEAR (fast.getReelAngleLeft(), 2.0f * slow.getReelAngleLeft(), 1.0e-6f);
        EXPECT_NEAR (fast.getReelAngleRight(), 2.0f * slow.getReelAngleRight(), 1.0e-6f);
    }
}

TEST (TransportView, TheEmptierReelTurnsFasterAndAnglesStayWithinOneTurn)
{
    TransportView start;
    start.updateTransport (playingAt (0.0));
    // At the same tape speed a smaller pack has to turn faster. At the start the right reel is
    // nearly empty, at the end the left one.
    EXPECT_GT (start.getReelAngleRight(), start.getReelAngleLeft());

    TransportView end;
    // Settling while stopped swaps the packs but leaves both angles at 0, so the one playing tick
    // after it compares single steps.
    settle (end, stoppedAt (60.0));
    end.updateTransport (playingAt (60.0));
    EXPECT_GT (end.getReelAngleLeft(), end.getReelAngleRight());

    // The fastest deck for many turns: every angle in range, and both reels do come round.
    TransportView view;
    const auto fastest = TransportView::speedFactor (params::studio2, 1.0f, 0.0f);
    // An angle lower than the one before counts as a wrap. This works because the reels turn one
    // way and by less than a full turn per tick.
    int wrapsLeft = 0, wrapsRight = 0;

    for (int tick = 0; tick < 500; ++tick)
    {
        const auto left = view.getReelAngleLeft(), right = view.getReelAngleRight();
        view.updateTransport (playingAt (30.0, fastest));
        // ASSERT leaves the test at the first angle out of range instead of repeating the failure
        // for up to 500 ticks.
        ASSERT_GE (view.getReelAngleLeft(), 0.0f);
        // The upper bound includes twoPi itself, so an angle that rounds to exactly one turn is
        // accepted.
        ASSERT_LE (view.getReelAngleLeft(), twoPi);
        ASSERT_GE (view.getReelAngleRight(), 0.0f);
        ASSERT_LE (view.getReelAngleRight(), twoPi);
        wrapsLeft += view.getReelAngleLeft() < left ? 1 : 0;
        wrapsRight += view.getReelAngleRight() < right ? 1 : 0;
    }

    EXPECT_GT (wrapsLeft, 0);
    EXPECT_GT (wrapsRight, 0);

    // A broken speed turns nothing rather than spoiling the angles for good.
    const auto left = view.getReelAngleLeft();
    view.updateTransport (playingAt (30.0, std::numeric_limits<float>::quiet_NaN()));
    // NaN is not equal to anything, itself included, so this comparison would also fail if the
    // angle had become NaN.
    EXPECT_EQ (view.getReelAngleLeft(), left);
}

TEST (TransportView, CassetteAndUnknownMachinesBorrowHomeDeckStyleAndLabelsMatchTheirCount)
{
    const auto& homeDeck = deckStyleFor (params::homeDeck);

    // Addresses are compared, so these machines must get the very same style object and not an
    // equal copy. -1 and numMachines are the nearest values outside the valid range on either
    // side.
    for (const int machine : { static_cast<int> (params::cassette), -1, params::numMachines })
        EXPECT_EQ (&deckStyleFor (machine), &homeDeck) << machine;

    for (const int machine : { params::homeDeck, params::multitrack, params::broadcast, params::studio2, params::heritage })
    {
        const auto& style = deckStyleFor (machine);
        int labels = 0;

        // Unused entries of the label array are empty. Their count has to agree with
        // numHeadLabels, which is kept separately and could drift when a label is added.
        for (const auto label : style.headLabels)
            labels += label.empty() ? 0 : 1;

        EXPECT_EQ (labels, style.numHeadLabels) << machine;
        EXPECT_GE (style.numHeadLabels, 2) << machine; // the head spacing divides by count - 1
    }
}

TEST (TransportView, CassetteTapeColourByTheIntegerPartOfTheTapeType)
{
    const juce::Colour normal { 0xff5a3a20 }, chrome { 0xff4a5565 }, metal { 0xff8a8a88 };

    struct Case
    {
        float tapeType;
        juce::Colour colour;
    };

    // The fraction is cut off and not rounded, so 0.9 is still normal and 1.9 still chrome. Values
    // past either end take the nearest colour: 5 gives metal and -1 gives normal.
    for (const auto& c : { Case { 0.0f, normal }, Case { 0.9f, normal }, Case { 1.0f, chrome }, Case { 1.9f, chrome },
                           Case { 2.0f, metal }, Case { 5.0f, metal }, Case { -1.0f, normal } })
        EXPECT_EQ (TransportView::cassetteTapeColour (c.tapeType), c.colour) << c.tapeType;
}

TEST (TransportView, EachMachineDrawsOnItsPlateAndOnlyReelDecksFillThePlate)
{
    // The editor's whole base space, with the transport area where the editor puts it.
    const juce::Rectangle<float> area { 60.0f, 48.0f, 776.0f, 280.0f };
    // The 32 pixel margin lets large reels reach past the plate. It allows x from 28 to 868 and y
    // from 16 to 360.
    const auto allowed = area.expanded (32.0f).toNearestInt();
    // The point is (70, 58), just inside the area's top left corner, where a full plate has paint
    // and the cassette has none.
    const auto plateCorner = area.reduced (10.0f).getTopLeft().toInt();

    // At the start of a song the supply reel is fullest: the biggest reels then overhang the plate.
    TransportView view;
    view.updateTransport (playingAt (0.0));

    for (int machine = 0; machine < params::numMachines; ++machine)
    {
        SCOPED_TRACE (machine);
        // The image starts fully transparent, so any pixel with alpha above 0 was painted by
        // draw().
        juce::Image image (juce::Image::ARGB, 896, 575, true);
        {
            // The inner scope ends the Graphics context before the pixels are read, so all drawing
            // has reached the image by then.
            juce::Graphics g (image);
            view.draw (g, area, machine, 1.0f);
        }

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int strayPixels = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! allowed.contains (x, y) && pixels.getPixelColour (x, y).getAlpha() != 0)
                    ++strayPixels;

        EXPECT_EQ (strayPixels, 0);
        // The centre must be painted on every machine; otherwise a draw() that painted nothing
        // would pass the stray pixel check.
        EXPECT_GT (pixels.getPixelColour ((int) area.getCentreX(), (int) area.getCentreY()).getAlpha(), 0);
        EXPECT_EQ (pixels.getPixelColour (plateCorner.x, plateCorner.y).getAlpha() != 0, machine != params::cassette);
    }
}

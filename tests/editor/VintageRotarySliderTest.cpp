/*
 * Sends made-up mouse events straight to the knob's handlers and checks the value and the gestures
 * its listener hears. The fixture starts each test with a continuous knob at 0.5 in 0 to 1. A
 * press stores its point, and the drags and the release that follow are measured from it, so a
 * press has to come first. Tests for switches set isSwitch themselves.
 */
#include "editor/EditorTestSupport.h"
#include "editor/VintageRotarySlider.h"

#include <gtest/gtest.h>

using orvel::editor::VintageRotarySlider;
namespace support = orvel::editor::testing;

namespace
{

// Counts host gestures (begin/end) and value changes, and notes changes made outside a gesture.
struct GestureCounter : juce::Slider::Listener
{
    int begins = 0, ends = 0, changes = 0, changesOutsideGesture = 0;

    void sliderValueChanged (juce::Slider*) override
    {
        ++changes;
        // Equal counts mean no gesture is open. In a proper sequence of begin, change, end, the
        // change arrives with begins one ahead of ends.
        if (begins == ends)
            ++changesOutsideGesture;
    }
    void sliderDragStarted (juce::Slider*) override { ++begins; }
    void sliderDragEnded (juce::Slider*) override { ++ends; }
};

class VintageRotarySliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        knob.setBounds (0, 0, 72, 80);
        knob.setRange (0.0, 1.0);
        knob.setValue (0.5, juce::dontSendNotification);
        // Added after the value is set, so the counts start from zero in each test.
        knob.addListener (&counter);
    }

    // The counter is declared after the knob and so destroyed before it; removing it here keeps
    // the knob from holding a dangling listener.
    void TearDown() override { knob.removeListener (&counter); }

    void press (juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        downAt = at;
        knob.mouseDown (support::mouseEvent (knob, at, downAt, mods, clicks));
    }
    void drag (juce::Point<float> to, juce::ModifierKeys mods = {})
    {
        knob.mouseDrag (support::mouseEvent (knob, to, downAt, mods, 1, true));
    }
    void release (juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        // The last argument follows from the two points, whereas drag passes true even for a move
        // of zero.
        knob.mouseUp (support::mouseEvent (knob, at, downAt, mods, clicks, at != downAt));
    }
    void click (juce::ModifierKeys mods = {}, int clicks = 1)
    {
        press (centre, mods, clicks);
        release (centre, mods, clicks);
    }

    const juce::Point<float> centre { 36.0f, 32.0f };
    juce::Point<float> downAt;
    VintageRotarySlider knob;
    GestureCounter counter;
};

} // namespace

TEST_F (VintageRotarySliderTest, PressAndReleaseWithinThreePixelsLeavesAContinuousKnob)
{
    // Exactly 3 pixels is still a click. The diagonals are 2.83 and 2.97 pixels long in a straight
    // line, though their two axes add up to 4 and 4.2, so adding the axes would wrongly start a
    // drag.
    const juce::Point<float> moves[] = { { 0, 0 }, { 3, 0 }, { 0, -3 }, { 2, 2 }, { -2.1f, 2.1f } };

    for (const auto move : moves)
    {
        press (centre);
        drag (centre + move);
        EXPECT_FALSE (knob.isBeingDragged());
        release (centre + move);
        EXPECT_DOUBLE_EQ (knob.getValue(), 0.5) << move.toString();
    }
    // Counting changes also catches a value that moved and came back, which the comparison above
    // would miss.
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (counter.begins, 0);
}

TEST_F (VintageRotarySliderTest, MovingMoreThanThreePixelsStartsADragFromThere)
{
    press (centre);
    drag (centre + juce::Point<float> (4.0f, 0.0f));
    EXPECT_TRUE (knob.isBeingDragged());
    EXPECT_EQ (counter.begins, 1);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5); // the drag is measured from where it started

    // 250 pixels span the range: 25 more to the right and 25 up add 0.2.
    drag (centre + juce::Point<float> (29.0f, -25.0f));
    // Measured from the press instead of from the drag's start, the move would be 29 + 25 = 54
    // pixels and the value 0.716.
    EXPECT_NEAR (knob.getValue(), 0.7, 1e-9);

    release (centre + juce::Point<float> (29.0f, -25.0f));
    EXPECT_FALSE (knob.isBeingDragged());
    // Still one begin after two drag events: the second continues the open gesture.
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changesOutsideGesture, 0);
}

TEST_F (VintageRotarySliderTest, ClickWithShiftCtrlOrAltDoesNothing)
{
    const juce::ModifierKeys modifiers[] = { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier,
                                             juce::ModifierKeys::altModifier };

    // A plain click flips a switch and a plain double-click resets a continuous knob, so both are
    // sent in both modes. Either action would take the value from 0.5 to 0, where it would show.
    for (const bool isSwitch : { true, false })
    {
        knob.isSwitch = isSwitch;
        for (const auto mods : modifiers)
        {
            click (mods);
            click (mods, 2);
            EXPECT_DOUBLE_EQ (knob.getValue(), 0.5) << "switch " << isSwitch << " mods " << mods.getRawFlags();
        }
    }
    EXPECT_EQ (counter.begins, 0);
    EXPECT_EQ (counter.changes, 0);
}

TEST_F (VintageRotarySliderTest, SwitchClickFlipsAtTheRangeMidpointAsOneGesture)
{
    struct Case
    {
        double minimum, maximum, atPress, expected;
    };
    // A value below the midpoint goes to the maximum, any other to the minimum. Clicking therefore
    // never lands on the middle of a three-position range: 0 goes to 2, and 1 goes to 0.
    const Case cases[] = {
        { 0.0, 1.0, 0.0, 1.0 },
        { 0.0, 1.0, 1.0, 0.0 },
        { 0.0, 1.0, 0.5, 0.0 }, // exactly the midpoint is not below it
        { 0.0, 1.0, 0.49, 1.0 },
        { 0.0, 2.0, 1.0, 0.0 }, // a three-position range
        { 0.0, 2.0, 0.0, 2.0 },
    };

    knob.isSwitch = true;
    for (const auto& c : cases)
    {
        // The range comes before the value, because a slider holds its value within the range it
        // has at the time.
        knob.setRange (c.minimum, c.maximum);
        knob.setValue (c.atPress, juce::dontSendNotification);
        // The counter runs on through all the cases, so each one is judged by the difference.
        const int beginsBefore = counter.begins;

        click();
        EXPECT_DOUBLE_EQ (knob.getValue(), c.expected) << c.atPress << " in " << c.minimum << ".." << c.maximum;
        EXPECT_EQ (counter.begins - beginsBefore, 1);
        EXPECT_EQ (counter.ends, counter.begins);
    }
    EXPECT_EQ (counter.changesOutsideGesture, 0);
}

TEST_F (VintageRotarySliderTest, DoubleClickReturnsToZeroAsExactlyOneGesture)
{
    struct Case
    {
        double minimum, maximum, start, expected;
    };
    // Together the cases pin the target to zero itself: going to the bottom of the range would
    // give -12 in the first, and going to its middle would leave 50 in the second.
    const Case cases[] = {
        { -12.0, 12.0, 6.0, 0.0 }, // a trim: 0 dB
        { 0.0, 100.0, 50.0, 0.0 }, // a percent control: the bottom of its range
    };

    for (const auto& c : cases)
    {
        knob.setRange (c.minimum, c.maximum);
        knob.setValue (c.start, juce::dontSendNotification);
        // Assigned in place, so the knob's listener pointer stays valid while the counts return to
        // zero.
        counter = {};

        click(); // the first click of the pair changes nothing
        EXPECT_DOUBLE_EQ (knob.getValue(), c.start);
        EXPECT_EQ (counter.begins, 0);

        // The second click of a pair arrives with a click count of 2, which is what tells it from
        // two separate clicks.
        click ({}, 2);
        EXPECT_DOUBLE_EQ (knob.getValue(), c.expected);
        EXPECT_EQ (counter.begins, 1);
        EXPECT_EQ (counter.ends, 1);
        EXPECT_EQ (counter.changes, 1);
        EXPECT_EQ (counter.changesOutsideGesture, 0);
    }
}

TEST_F (VintageRotarySliderTest, DisabledKnobIgnoresTheMouseAndForgetsAPendingPress)
{
    knob.isSwitch = true;
    // Zero is below the midpoint, so any click that got through would flip the switch to 1 and be
    // seen.
    knob.setValue (0.0, juce::dontSendNotification);

    knob.setEnabled (false);
    click();
    press (centre);
    drag (centre + juce::Point<float> (40.0f, -40.0f));
    release (centre + juce::Point<float> (40.0f, -40.0f));
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);

    // A press begun while enabled and released while disabled is dropped, not finished later.
    knob.setEnabled (true);
    press (centre);
    knob.setEnabled (false);
    release (centre);
    knob.setEnabled (true);
    // This release is at the press point with the knob enabled again, so a press still remembered
    // would complete a click and flip the value.
    release (centre);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);
    EXPECT_EQ (counter.begins, 0);
    EXPECT_EQ (counter.changes, 0);
}

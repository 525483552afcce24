/*
 * Tests the look-and-feel by comparison, with no stored pictures: knob geometry against
 * hand-worked numbers, knob renders against each other, and alert windows against the ones its
 * base class lays out. Nothing is shown on screen to judge the drawing; the draw methods are
 * called directly on images and the pixels read back. The alert tests declare the display and the
 * default look-and-feel ahead of the windows, so the windows are destroyed first.
 */
#include "editor/EditorTestSupport.h"
#include "editor/VintageLookAndFeel.h"
#include "editor/VintageRotarySlider.h"

#include <gtest/gtest.h>

#include <memory>

using orvel::editor::VintageLookAndFeel;
using orvel::editor::VintageRotarySlider;
namespace support = orvel::editor::testing;

namespace
{

struct KnobGeometryCase
{
    int x, y, width, height;
    float centreX, centreY, radius;
};

// Passes pos through unclamped, so a value outside 0 to 1 reaches drawRotarySlider as it is. The
// image starts cleared, which makes two renders comparable pixel by pixel even where nothing was
// drawn.
juce::Image renderKnob (VintageLookAndFeel& lnf, juce::Slider& slider, float pos)
{
    juce::Image image (juce::Image::ARGB, 72, 65, true);
    juce::Graphics g (image);
    lnf.drawRotarySlider (g, 0, 0, 72, 65, pos, slider.getRotaryParameters().startAngleRadians,
                          slider.getRotaryParameters().endAngleRadians, slider);
    return image;
}

} // namespace

TEST (VintageLookAndFeel, KnobGeometryCentresTheKnobInsideItsMargins)
{
    // The centre is the area's middle, offset included: 10 + 72/2 = 46 and 20 + 65/2 = 52.5. In
    // the narrow case the radius is min (28, 68)/2 - 5 = 9.
    const KnobGeometryCase cases[] = {
        { 0, 0, 72, 65, 36.0f, 32.5f, 21.5f }, // the Part's example: r = min(60, 53)/2 - 5
        { 10, 20, 72, 65, 46.0f, 52.5f, 21.5f },
        { 0, 0, 40, 80, 20.0f, 40.0f, 9.0f }, // the narrower side sets the radius
    };

    for (const auto& c : cases)
    {
        const auto geometry = VintageLookAndFeel::knobGeometry (c.x, c.y, c.width, c.height);
        EXPECT_FLOAT_EQ (geometry.centreX, c.centreX) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ (geometry.centreY, c.centreY) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ (geometry.radius, c.radius) << c.width << "x" << c.height;
    }
}

TEST (VintageLookAndFeel, PointerOutsideTheRangeStopsAtTheStartOrEndAngle)
{
    VintageLookAndFeel lnf;
    VintageRotarySlider slider;

    const auto atStart = renderKnob (lnf, slider, 0.0f);
    const auto atEnd = renderKnob (lnf, slider, 1.0f);

    // Were the two ends drawn alike, the comparisons below would hold whatever the angle, so the
    // test stops here in that case.
    ASSERT_FALSE (support::samePixels (atStart, atEnd)); // the pointer is in the picture
    EXPECT_TRUE (support::samePixels (renderKnob (lnf, slider, -0.5f), atStart));
    EXPECT_TRUE (support::samePixels (renderKnob (lnf, slider, 1.5f), atEnd));
}

TEST (VintageLookAndFeel, AlertWindowIsEnlargedOnceAndKeepsItsButtonsInside)
{
    const orvel::test::ScopedHeadlessDisplay screen;
    VintageLookAndFeel lnf;
    const support::ScopedDefaultLookAndFeel asDefault (lnf);

    struct Case
    {
        const char* message;
        int numButtons;
    };
    const Case cases[] = {
        { "", 1 },
        { "The unit file could not be written.", 2 },
        { "A much longer message that wraps over more than one line of the alert window, so that the window "
          "grows taller than the smallest one and the buttons sit lower in it.",
          3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numButtons);
        // The qualified call bypasses the override and yields the layout before enlargement, which
        // serves as the reference. Both calls return a window the caller owns.
        const std::unique_ptr<juce::AlertWindow> standard (lnf.LookAndFeel_V2::createAlertWindow (
            "Title", c.message, "OK", "Cancel", "Later", juce::MessageBoxIconType::NoIcon, c.numButtons, nullptr));
        const std::unique_ptr<juce::AlertWindow> window (lnf.createAlertWindow (
            "Title", c.message, "OK", "Cancel", "Later", juce::MessageBoxIconType::NoIcon, c.numButtons, nullptr));

        // 25 pixels on each side make the window 50 wider and 50 taller, with its corner 25
        // further up and left. Enlarging twice would give 50 on each side and fail here.
        EXPECT_EQ (window->getBounds(), standard->getBounds().expanded (25));
        EXPECT_EQ (window->getProperties()[VintageLookAndFeel::alertBodyProperty].toString().toStdString(), c.message);

        int buttons = 0;
        for (int i = 0; i < window->getNumChildComponents(); ++i)
        {
            auto* button = dynamic_cast<juce::TextButton*> (window->getChildComponent (i));
            if (button == nullptr)
                continue;

            ++buttons;
            // Both windows were filled by the same arguments, so a button has the same child index
            // in each.
            auto* before = dynamic_cast<juce::TextButton*> (standard->getChildComponent (i));
            ASSERT_NE (before, nullptr);
            EXPECT_EQ (button->getHeight(), 32);
            // Button bounds are relative to the window, whose corner moved by 25 both ways. An
            // offset of (25, 40) therefore keeps the button's place across the screen and puts it
            // 40 - 25 = 15 pixels lower.
            EXPECT_EQ (button->getBounds(), before->getBounds() + juce::Point<int> (25, 40));
            EXPECT_TRUE (window->getLocalBounds().contains (button->getBounds())) << button->getBounds().toString();
        }
        // Without this count, a window with no buttons would pass the loop unchecked.
        EXPECT_EQ (buttons, c.numButtons);
    }
}

TEST (VintageLookAndFeel, AlertWithoutMessageDrawsOnlyFrameAndTitle)
{
    const orvel::test::ScopedHeadlessDisplay screen;
    VintageLookAndFeel lnf;
    const support::ScopedDefaultLookAndFeel asDefault (lnf);

    const std::unique_ptr<juce::AlertWindow> window (
        lnf.createAlertWindow ("Title", "", "OK", {}, {}, juce::MessageBoxIconType::NoIcon, 1, nullptr));
    const auto width = window->getWidth();
    const juce::Rectangle<int> textArea (10, 10, width - 20, 120);

    // Rows of the body band: the body gradient is vertical, so a row is one colour unless text is on it.
    const auto bodyBandHasText = [&] (const juce::String& body) {
        // The body text is read from this property when the box is drawn, so it has to be set
        // before drawAlertBox.
        window->getProperties().set (VintageLookAndFeel::alertBodyProperty, body);
        juce::Image image (juce::Image::ARGB, width, window->getHeight(), true);
        juce::Graphics g (image);
        juce::TextLayout layout;
        lnf.drawAlertBox (g, *window, textArea, layout);
        EXPECT_EQ (layout.getNumLines(), 1); // the framework's own layout is replaced by a blank one

        // The scan covers rows 50 to 129 and compares each pixel with column 10 of its own row,
        // left of the scanned columns. A title reaching into these rows would count as text and
        // fail the empty body.
        for (int y = textArea.getY() + 40; y < textArea.getBottom(); ++y)
            for (int x = 16; x < width - 16; ++x)
                if (image.getPixelAt (x, y) != image.getPixelAt (10, y))
                    return true;
        return false;
    };

    EXPECT_TRUE (bodyBandHasText ("Some body text")); // the check sees text where there is some
    EXPECT_FALSE (bodyBandHasText (""));
}

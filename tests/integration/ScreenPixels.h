#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orvel::test
{

/** What the X server shows in a screen rectangle: a host's window with the plug-in's view
    embedded in it, as the user sees it. Kept apart because Xlib's macros break other headers. */
struct ScreenPixels
{
    std::vector<juce::uint32> pixels; // 0x00RRGGBB

    /** The pixels of the default display's root window in an area; empty when there is no display. */
    static ScreenPixels grab (juce::Rectangle<int> area);

    /** The share of pixels that differ between two pictures of the same area. */
    double differenceFrom (const ScreenPixels& other) const;

    /** The share of pixels that are not black: how much was drawn. */
    double drawnShare() const;
};

} // namespace orvel::test

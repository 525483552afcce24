#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orvel::test
{

/** What the screen shows in a rectangle: a host's window with the plug-in's view embedded in it,
    as the user sees it. Kept apart because Xlib's and Windows' macros break other headers. */
struct ScreenPixels
{
    std::vector<juce::uint32> pixels; // 0x00RRGGBB

    /** The pixels of the screen in an area; empty when there is no display. */
    static ScreenPixels grab (juce::Rectangle<int> area);

    /** The share of pixels that differ between two pictures of the same area. */
    double differenceFrom (const ScreenPixels& other) const;

    /** The share of pixels that are not black: how much was drawn. */
    double drawnShare() const;
};

} // namespace orvel::test

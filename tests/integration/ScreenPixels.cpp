#include "ScreenPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvel::test
{

ScreenPixels ScreenPixels::grab (juce::Rectangle<int> area)
{
    ScreenPixels result;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return result;

    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                 (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                result.pixels.push_back ((juce::uint32) XGetPixel (image, x, y) & 0xffffffu);

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return result;
}

double ScreenPixels::differenceFrom (const ScreenPixels& other) const
{
    if (pixels.empty() || pixels.size() != other.pixels.size())
        return 1.0;

    size_t differing = 0;

    for (size_t i = 0; i < pixels.size(); ++i)
        differing += pixels[i] != other.pixels[i] ? 1 : 0;

    return (double) differing / (double) pixels.size();
}

double ScreenPixels::drawnShare() const
{
    size_t drawn = 0;

    for (const auto pixel : pixels)
        drawn += pixel != 0 ? 1 : 0;

    return pixels.empty() ? 0.0 : (double) drawn / (double) pixels.size();
}

} // namespace orvel::test

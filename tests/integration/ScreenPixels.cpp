/*
 * Copies a rectangle of the live screen into a row-by-row array of colours and reduces such arrays
 * to shares between 0 and 1. The platform picks one of two grab versions, GDI or Xlib, and both
 * fill the array in the same order and format. A grab that fails leaves the array empty, which the
 * two measures turn into fixed answers instead of dividing by zero.
 */
#include "ScreenPixels.h"

#if defined(_WIN32)
#    include <windows.h>
#else
#    include <X11/Xlib.h>
#    include <X11/Xutil.h>
#endif

namespace orvel::test
{

#if defined(_WIN32)
ScreenPixels ScreenPixels::grab (juce::Rectangle<int> area)
{
    // The screen through GDI; under Wine that is the X display the program runs on.
    ScreenPixels result;
    auto* screen = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (screen);
    auto* bitmap = CreateCompatibleBitmap (screen, area.getWidth(), area.getHeight());
    auto* previous = SelectObject (memory, bitmap);

    if (BitBlt (memory, 0, 0, area.getWidth(), area.getHeight(), screen, area.getX(), area.getY(), SRCCOPY))
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
        info.bmiHeader.biWidth = area.getWidth();
        info.bmiHeader.biHeight = -area.getHeight(); // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;

        result.pixels.resize ((size_t) area.getWidth() * (size_t) area.getHeight());

        // GetDIBits returns the number of rows copied, so 0 means the buffer holds no picture and
        // is emptied.
        if (GetDIBits (memory, bitmap, 0, (UINT) area.getHeight(), result.pixels.data(), &info, DIB_RGB_COLORS) == 0)
            result.pixels.clear();

        // BI_RGB leaves the top byte of each 32-bit pixel undefined; left in, it would make equal
        // colours differ and black count as drawn.
        for (auto& pixel : result.pixels)
            pixel &= 0xffffffu;
    }

    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject (memory, previous);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return result;
}
#else
ScreenPixels ScreenPixels::grab (juce::Rectangle<int> area)
{
    ScreenPixels result;
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return result;

    // The area must lie wholly within the root window, or the X server answers with a BadMatch
    // error.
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
#endif

double ScreenPixels::differenceFrom (const ScreenPixels& other) const
{
    // Two empty pictures also give 1.0, so failed grabs never pass as a match. Only the pixel
    // counts are compared: 20x10 and 10x20 both hold 200 and go on to the loop.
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

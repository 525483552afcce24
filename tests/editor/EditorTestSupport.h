#pragma once

#include "support/HeadlessDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for editor tests, which run in-process with JUCE initialised but without an X display.
namespace orvel::editor::testing
{

/** A mouse event as the framework would hand it to a component, built directly: headless there is
    no window peer to dispatch real input, so tests call the component's mouse overrides with
    these. The main mouse source exists without a display. */
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                                    juce::ModifierKeys mods = {}, int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now, clicks, dragged);
}

/** Installs a look and feel as the process-wide default for the test's lifetime, as the editor does. */
class ScopedDefaultLookAndFeel
{
public:
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lnf) { juce::LookAndFeel::setDefaultLookAndFeel (&lnf); }
    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ScopedDefaultLookAndFeel (const ScopedDefaultLookAndFeel&) = delete;
    ScopedDefaultLookAndFeel& operator= (const ScopedDefaultLookAndFeel&) = delete;
};

/** True when two images of the same size hold the same pixels. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

} // namespace orvel::editor::testing

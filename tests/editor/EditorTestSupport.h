#pragma once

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

/** Without an X display JUCE 7 finds no screens, and anything that asks for the monitor area
    (AlertWindow's layout, top-level windows, popup menus) dereferences a null display. This
    lends the desktop one 1920 by 1080 screen for the test's lifetime when it has none. */
class ScopedHeadlessDisplay
{
public:
    ScopedHeadlessDisplay()
    {
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

        if (displays.displays.isEmpty())
        {
            juce::Displays::Display screen {};
            screen.isMain = true;
            screen.totalArea = screen.userArea = { 0, 0, 1920, 1080 };
            screen.scale = 1.0;
            screen.dpi = 96.0;
            displays.displays.add (screen);
            added = true;
        }
    }

    ~ScopedHeadlessDisplay()
    {
        if (added)
            const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays.clear();
    }

    ScopedHeadlessDisplay (const ScopedHeadlessDisplay&) = delete;
    ScopedHeadlessDisplay& operator= (const ScopedHeadlessDisplay&) = delete;

private:
    bool added = false;
};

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

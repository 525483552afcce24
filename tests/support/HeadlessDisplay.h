#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::test
{

/** Without an X display JUCE 7 finds no screens, and anything that asks for the monitor area
    (AlertWindow's layout, top-level windows, popup menus) dereferences a null display. This
    lends the desktop one screen (1920 by 1080 unless told otherwise) for the test's lifetime
    when it has none. */
class ScopedHeadlessDisplay
{
public:
    explicit ScopedHeadlessDisplay (juce::Rectangle<int> area = { 0, 0, 1920, 1080 })
    {
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

        if (displays.displays.isEmpty())
        {
            juce::Displays::Display screen {};
            screen.isMain = true;
            screen.totalArea = screen.userArea = area;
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

} // namespace orvel::test

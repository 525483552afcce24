#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace orvel::editor
{

/** One section of the manual: its button and the heading line the button jumps to. */
struct HelpSection
{
    const char* label;
    const char* heading;
};

inline constexpr std::array<HelpSection, 20> helpSections { {
    { "Overview", "WHAT Orvel IS" },
    { "Start", "GETTING STARTED" },
    { "Interface", "INTERFACE" },
    { "Buttons", "BUTTONS AND SELECTORS" },
    { "Machines", "THE SIX MACHINES" },
    { "Controls", "COMMON CONTROLS" },
    { "Meters", "METERS" },
    { "Home Deck", "HOME DECK" },
    { "Cassette", "CASSETTE" },
    { "Multitrack", "MULTITRACK" },
    { "Broadcast", "BROADCAST" },
    { "Studio 2in", "STUDIO 2 INCH" },
    { "Heritage", "HERITAGE" },
    { "Automation", "AUTOMATION" },
    { "Recipes", "RECIPES" },
    { "Units", "UNITS AND PATCH CARDS" },
    { "Quality", "QUALITY" },
    { "Character", "ANALOGUE CHARACTER" },
    { "Nebb", "MORE FROM NEBB" },
    { "Files", "WHAT Orvel WRITES TO YOUR COMPUTER" },
} };

/** The built-in manual, as compiled into the plug-in, with plain line breaks and the recipe
    list made from the factory recipes. */
juce::String manualText();

/** The manual's list of recipes, one block per recipe: its title, then the controls it names
    three to a line, each by its caption on the machine's panel and the value the panel shows. */
juce::String recipeListText();

/** The help window's content: the manual in a scrolling, read-only text view under a grid of
    section buttons that jump to the section headings. */
class HelpContainer : public juce::Component
{
public:
    static constexpr int rows = 3;
    static constexpr int rowHeight = 22;
    static constexpr int defaultWidth = 660;
    static constexpr int defaultHeight = 760;

    /** The manual given, or the built-in one. */
    explicit HelpContainer (const juce::String& manual = manualText());

    /** Scrolls to a section's heading and selects it; out-of-range indexes do nothing. */
    void jumpToSection (int index);

    const std::vector<int>& getHeadingOffsets() const noexcept { return headingOffsets; }
    juce::TextEditor& getTextView() noexcept { return textView; }
    juce::TextButton& getButton (int index) { return *buttons[(size_t) index]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::TextEditor textView;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::vector<int> headingOffsets;
};

} // namespace orvel::editor

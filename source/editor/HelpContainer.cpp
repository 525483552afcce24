/*
 * Shows the manual in a text view and moves it to a section when that section's button is pressed.
 * manualText takes the embedded text, evens out its line ends and puts the generated recipe list
 * in place of a marker. The constructor then searches the finished text for each heading and
 * stores its offset beside the matching button, so offsets, buttons and helpSections share one
 * index. The offsets count characters of that exact text, so the view's text must not change
 * afterwards.
 */
#include "editor/HelpContainer.h"

#include "OrvelManualData.h"
#include "core/ParameterTable.h"
#include "editor/MachinePanel.h"
#include "editor/Text.h"
#include "unit/FactoryRecipes.h"

namespace orvel::editor
{

namespace
{
constexpr juce::uint32 backgroundColour = 0xff1c2030;
constexpr juce::uint32 textBackgroundColour = 0xff161a22;
constexpr juce::uint32 textColour = 0xffd4c5a9;
constexpr juce::uint32 buttonColour = 0xff2a3040;
constexpr juce::uint32 buttonTextColour = 0xffc8a84e;
constexpr float textFontHeight = 13.0f;
constexpr int caretLookAhead = 3000; // characters past a heading the view first scrolls to
constexpr int headingFallbackLength = 30;

// Where the manual's text holds the recipe list, and how the list is laid out for a monospaced face.
constexpr const char* recipeListMarker = "{factory recipes}\n";
constexpr const char* recipeIndent = "  ";
constexpr const char* settingIndent = "    ";
constexpr int settingsPerLine = 3;
// The least width of a column; a longer entry pushes the next one to the right.
constexpr int settingColumnWidth = 19;

// A recipe's value as its control shows it: a choice by label, a trim or pitch signed with one
// decimal, a percentage whole.
juce::String shownValue (const params::ParameterSpec& spec, double value)
{
    // The value serves as an index here, so for a choice it must be a valid position in the
    // labels.
    if (spec.kind == params::Kind::choice)
        return toJuceString (spec.labels[(size_t) value]);

    if (spec.range.step >= 1.0f)
        return juce::String (juce::roundToInt (value));

    // A negative number brings its own minus, so only the plus is added: 1.5 reads "+1.5" and zero
    // reads "0.0".
    return (value > 0.0 ? "+" : "") + juce::String (value, 1);
}

// Prefers the caption on the machine's panel, so the manual uses the word the user sees there. An
// id without a control on that panel falls back to the parameter's name in capitals. That lookup
// is not checked, so the id must exist in the parameter table.
juce::String captionOf (int machine, std::string_view parameterId)
{
    for (const auto& control : panelControlsFor (machine))
        if (control.parameterId == parameterId)
            return toJuceString (control.caption);

    return toJuceString (params::parameters[(size_t) params::indexOf (parameterId)].name).toUpperCase();
}
} // namespace

juce::String recipeListText()
{
    const auto& modes = params::parameters[(size_t) params::tapeModeIndex];
    const auto& qualities = params::parameters[(size_t) params::qualityIndex];
    juce::String list;

    for (const auto& recipe : cards::factoryRecipes())
    {
        // Each block already ends its last line, so this one break leaves an empty line between
        // recipes.
        if (list.isNotEmpty())
            list << "\n";

        list << recipeIndent << toJuceString (modes.labels[(size_t) recipe.machine]) << " - " << toJuceString (recipe.name);

        if (recipe.quality.has_value())
            list << " (with Quality " << toJuceString (qualities.labels[(size_t) *recipe.quality]) << ")";

        list << "\n";

        for (size_t i = 0; i < recipe.settings.size(); ++i)
        {
            const auto& setting = recipe.settings[i];
            const auto& spec = params::parameters[(size_t) params::indexOf (setting.parameterId)];
            const auto value = cards::recipeValue (setting);
            // A setting without a numeric value is shown with the text the recipe itself holds.
            auto column = captionOf (recipe.machine, setting.parameterId) + " " + (value ? shownValue (spec, *value) : toJuceString (setting.value));
            // With five settings the line ends after the third and the fifth, so a last line that
            // is not full is closed too.
            const bool lineEnds = (i + 1) % settingsPerLine == 0 || i + 1 == recipe.settings.size();

            // Entries inside a line are padded to 19 characters, or to one more than their own
            // length if they are longer, so two entries never touch. The last one on a line gets
            // no trailing spaces.
            list << (i % settingsPerLine == 0 ? settingIndent : "") << (lineEnds ? column : column.paddedRight (' ', juce::jmax (settingColumnWidth, column.length() + 1)))
                 << (lineEnds ? "\n" : "");
        }
    }

    return list;
}

juce::String manualText()
{
    // Line ends as a checkout may have made them: the headings are found between plain breaks.
    const auto manual = juce::String::fromUTF8 (OrvelManualData::OrvelManual_txt, OrvelManualData::OrvelManual_txtSize).replace ("\r\n", "\n");
    // The marker includes its line break and the list ends with one, so the text after it still
    // starts on a new line.
    return manual.replace (recipeListMarker, recipeListText());
}

HelpContainer::HelpContainer (const juce::String& manual)
{
    textView.setMultiLine (true, true);
    textView.setReadOnly (true);
    textView.setScrollbarsShown (true);
    textView.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), textFontHeight, juce::Font::plain));
    textView.setColour (juce::TextEditor::backgroundColourId, juce::Colour (textBackgroundColour));
    textView.setColour (juce::TextEditor::textColourId, juce::Colour (textColour));
    textView.setText (manual, false);
    addAndMakeVisible (textView);

    for (size_t i = 0; i < helpSections.size(); ++i)
    {
        // The breaks on both sides make only a whole line match, not the same words inside a
        // sentence. The match begins at the break before the heading, hence the + 1. A heading
        // that is not found gets offset 0, and its button leads to the top.
        const auto found = manual.indexOf ("\n" + juce::String (helpSections[i].heading) + "\n");
        headingOffsets.push_back (found < 0 ? 0 : found + 1);

        auto button = std::make_unique<juce::TextButton> (helpSections[i].label);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (buttonTextColour));
        // Capturing this is sound because the container owns the buttons and they cannot outlive
        // it.
        button->onClick = [this, i] { jumpToSection ((int) i); };
        addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }

    // Must stay last: setting the size calls resized(), which places the buttons made above.
    setSize (defaultWidth, defaultHeight);
}

void HelpContainer::jumpToSection (int index)
{
    if (index < 0 || index >= (int) headingOffsets.size())
        return;

    const auto text = textView.getText();
    const auto start = headingOffsets[(size_t) index];

    // Past the heading first, then back: the view scrolls so the heading ends up near the top.
    textView.setCaretPosition (std::min (start + caretLookAhead, text.length()));
    textView.setCaretPosition (start);

    // The selection runs to the end of the heading's line. If no break follows, it covers a fixed
    // number of characters instead.
    const auto lineEnd = text.indexOf (start + 1, "\n");
    textView.setHighlightedRegion ({ start, lineEnd < 0 ? start + headingFallbackLength : lineEnd });
    textView.grabKeyboardFocus();
}

void HelpContainer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void HelpContainer::resized()
{
    const auto width = getWidth();
    const auto buttonArea = std::min (getHeight(), rows * rowHeight + 4);
    textView.setBounds (0, buttonArea, width, getHeight() - buttonArea);

    const auto count = (int) buttons.size();
    // Rounds up so that every button finds a place: 20 buttons in 3 rows make 7 per row, which
    // fills rows of 7, 7 and 6.
    const auto perRow = (count + rows - 1) / rows;
    auto remainingHeight = buttonArea;
    int y = 0;

    for (int next = 0; next < count;)
    {
        const auto inRow = std::min (count - next, perRow);
        // Each row shares the width among its own buttons: at 660 pixels a row of 7 gets slots of
        // 94 and the row of 6 gets slots of 110. remainingHeight keeps the rows inside the button
        // area when the window is very low.
        const auto slot = width / std::max (inRow, 1);
        const auto height = std::min (remainingHeight, rowHeight);
        int x = 0;

        for (int i = 0; i < inRow; ++i, ++next)
        {
            const auto w = std::min (width - x, slot);
            // Leaves a one-pixel margin on each side. Slots too narrow or too low for that get
            // size 0, never a negative one.
            buttons[(size_t) next]->setBounds (x + 1, y + 1, w >= 3 ? w - 2 : 0, std::max (height - 2, 0));
            x += w;
        }

        y += height;
        remainingHeight -= height;
    }
}

} // namespace orvel::editor

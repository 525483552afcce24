/*
 * Checks that the help window's section table, its buttons and the manual text agree. A section is
 * found by searching the text for its heading, and its button then highlights that heading in the
 * text view. A heading that is renamed in only one of the two places would break its button, which
 * the first test guards against.
 */
#include "editor/HelpContainer.h"

#include <gtest/gtest.h>

using namespace orvel::editor;

TEST (HelpContainer, EveryHeadingStandsInTheManualExactlyOnceUnderlined)
{
    const auto manual = manualText();

    for (const auto& section : helpSections)
    {
        const juce::String heading (section.heading);
        // The line breaks on both sides keep a mention of the heading inside a sentence from
        // counting.
        const auto line = "\n" + heading + "\n";
        const auto first = manual.indexOf (line);

        ASSERT_GE (first, 0) << section.heading;
        EXPECT_EQ (manual.indexOf (first + 1, line), -1) << section.heading;
        // The underline must have exactly as many dashes as the heading has characters.
        EXPECT_TRUE (manual.substring (first + line.length()).startsWith (juce::String::repeatedString ("-", heading.length()) + "\n"))
            << section.heading;
    }
}

TEST (HelpContainer, SectionButtonsSelectTheirHeading)
{
    HelpContainer help;
    auto& text = help.getTextView();

    help.getButton ((int) helpSections.size() - 1).onClick();
    EXPECT_EQ (text.getHighlightedText(), "WHAT Orvel WRITES TO YOUR COMPUTER");

    help.getButton (7).onClick();
    EXPECT_EQ (text.getHighlightedText(), "HOME DECK");

    // Out of range: nothing moves.
    help.jumpToSection (-1);
    help.jumpToSection ((int) helpSections.size());
    EXPECT_EQ (text.getHighlightedText(), "HOME DECK");
}

TEST (HelpContainer, AMissingHeadingJumpsToTheTop)
{
    HelpContainer help ("Manual\n\nHOME DECK\n---------\nReels.\n");
    EXPECT_EQ (help.getHeadingOffsets()[0], 0);
    // "Manual" and its two line feeds take 8 characters, so the heading starts at offset 8.
    // Headings that aren't found get offset 0.
    EXPECT_EQ (help.getHeadingOffsets()[7], 8);

    // Moves away from the top first, so that the next jump has a visible effect.
    help.jumpToSection (7);
    help.jumpToSection (0);
    EXPECT_EQ (help.getTextView().getHighlightedText(), "Manual");
}

TEST (HelpContainer, ButtonsShareTheirRowsAndTheTextTakesTheRest)
{
    HelpContainer help;
    EXPECT_EQ (help.getBounds(), juce::Rectangle<int> (660, 760));

    help.setSize (350, 400);
    // The text view starts at y = 70, below three button rows 22 pixels apart, and keeps the other
    // 330 of the 400 pixels.
    EXPECT_EQ (help.getTextView().getBounds(), juce::Rectangle<int> (0, 70, 350, 330));

    // Seven to a row at W/7, the last row's six at W/6.
    EXPECT_EQ (help.getButton (0).getBounds(), juce::Rectangle<int> (1, 1, 48, 20));
    EXPECT_EQ (help.getButton (6).getBounds(), juce::Rectangle<int> (301, 1, 48, 20));
    EXPECT_EQ (help.getButton (7).getBounds(), juce::Rectangle<int> (1, 23, 48, 20));
    EXPECT_EQ (help.getButton (14).getBounds(), juce::Rectangle<int> (1, 45, 56, 20));
    // 350 / 6 is cut to 58, so the sixth button starts at 5 * 58 + 1 = 291 and is 58 - 2 = 56
    // wide.
    EXPECT_EQ (help.getButton (19).getBounds(), juce::Rectangle<int> (291, 45, 56, 20));
}

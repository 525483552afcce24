/*
 * Checks the plug-in editor as a whole: its sizes, machine panels, fault light, meters, transport,
 * look and feel and help window. The size rules are tested through static functions; the other
 * tests build a ProcessorHarness and put an editor on its processor. Where the editor follows
 * outside state, the test changes a parameter, runs audio or publishes a transport, then calls
 * tick() by hand, because the editor takes up such changes on a tick and not at once. The harness
 * is declared before the editor, so the editor is destroyed first and its processor stays valid
 * throughout.
 */
#include "editor/OrvelEditor.h"
#include "support/HeadlessDisplay.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::editor;

namespace
{
int tickedSizeItem (float scale)
{
    // 0 stands for no tick and -1 for several. A third tick leaves -1 in place, since -1 is not 0
    // either, so a faulty menu cannot end on a valid ID.
    int ticked = 0;
    const auto menu = OrvelEditor::makeSizeMenu (scale);

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ticked = ticked == 0 ? it.getItem().itemID : -1; // more than one tick is a fault

    return ticked;
}

/** Pixels of a picture's area that are plainly red: the FAULT text. */
int redPixels (const juce::Image& picture, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // The limits are strict on all three channels, so white text, grey panels and the
            // dark, blended edges of red letters are not counted.
            const auto c = picture.getPixelAt (x, y);
            count += c.getRed() > 150 && c.getGreen() < 60 && c.getBlue() < 60 ? 1 : 0;
        }

    return count;
}

std::vector<float> constant (int n, float value)
{
    return std::vector<float> ((size_t) n, value);
}
} // namespace

TEST (OrvelEditor, SizeMenuTicksTheSizeOfTheStoredScale)
{
    const struct
    {
        // The pairs 0.87/0.88 and 1.12/1.13 sit on either side of the midpoints 0.875 and 1.125
        // between the sizes 0.75, 1.0 and 1.5 or their neighbours as the menu divides them. The
        // stored scale need not equal a size exactly to tick it.
        float scale;
        int ticked;
    } cases[] { { 0.75f, OrvelEditor::small }, { 0.87f, OrvelEditor::small },  { 0.88f, OrvelEditor::medium },
                { 1.0f, OrvelEditor::medium }, { 1.12f, OrvelEditor::medium }, { 1.13f, OrvelEditor::large },
                { 1.5f, OrvelEditor::large } };

    for (const auto& c : cases)
        EXPECT_EQ (tickedSizeItem (c.scale), c.ticked) << c.scale;
}

TEST (OrvelEditor, TheDisplayLimitsTheScaleToNinetyPercentOfItsUserArea)
{
    // Ninety percent of 1280 x 720 is 1152 x 648. The width would allow 1152 / 896 = 1.286 and the
    // height 648 / 575 = 1.127, so the height decides, and 896 * 1.127 gives the 1010 expected
    // below.
    const juce::Rectangle<int> smallDisplay (0, 0, 1280, 720);
    const auto limit = OrvelEditor::largestScaleFor (smallDisplay, 1.0f, 1.0f);
    const auto large = std::min (1.5f, limit);

    EXPECT_EQ (juce::roundToInt (OrvelEditor::baseWidth * large), 1010);
    EXPECT_EQ (juce::roundToInt (OrvelEditor::baseHeight * large), 648);
    EXPECT_GT (limit, 1.0f); // Medium fits as it is

    // An editor the host shows at twice its size on screen may only take half the scale.
    EXPECT_FLOAT_EQ (OrvelEditor::largestScaleFor (smallDisplay, 2.0f, 2.0f), limit / 2.0f);
}

TEST (OrvelEditor, OpensAtFullSizeAndScalesAsOnePicture)
{
    test::ProcessorHarness h;
    OrvelEditor editor (h.processor);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (896, 575));
    EXPECT_FALSE (editor.isResizable());

    // The skip leaves the test here, after the full-size checks have run. The rest expects exactly
    // 0.75, which a limit from a real display could lower.
    if (! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "a display is known, so it limits the scale";

    editor.setUiScale (0.75f);
    // 896 * 0.75 is 672 and 575 * 0.75 is 431.25, which becomes 431 whole pixels.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (672, 431));
    EXPECT_EQ (tickedSizeItem (editor.getUiScale()), OrvelEditor::small);

    // Children keep their base bounds and scale with the editor.
    auto& mode = editor.getModeBox();
    EXPECT_EQ (mode.getBounds(), juce::Rectangle<int> (574, 10, 110, 24));
    // getBounds() leaves a component's transform out, while getBoundsInParent() applies it.
    // Comparing both shows that the scale is a transform and not a new layout.
    const auto shown = mode.getBoundsInParent();
    // The exact values are 430.5, 82.5 and 25.5, but the rectangle holds whole pixels, hence the
    // tolerance of one. The 34 is the base bottom edge, 10 + 24.
    EXPECT_NEAR (shown.getX(), 574 * 0.75, 1.0);
    EXPECT_NEAR (shown.getWidth(), 110 * 0.75, 1.0);
    EXPECT_NEAR (shown.getBottom(), 34 * 0.75, 1.0);
}

TEST (OrvelEditor, ThePanelFollowsTheHostsModeWithinOneTick)
{
    test::ProcessorHarness h;
    OrvelEditor editor (h.processor);
    EXPECT_EQ (editor.getShownMachine(), params::homeDeck);

    h.set ("tapeMode", (float) params::broadcast);
    editor.tick();

    EXPECT_EQ (editor.getShownMachine(), params::broadcast);
    // Combo box IDs are one above the machine index, because JUCE keeps ID 0 for "nothing
    // selected".
    EXPECT_EQ (editor.getModeBox().getSelectedId(), params::broadcast + 1);

    // Hidden panels are checked as well as the shown one, so controls left over from the previous
    // machine would fail here.
    for (int machine = 0; machine < params::numMachines; ++machine)
    {
        auto& panel = editor.getPanel (machine);

        for (int i = 0; i < panel.size(); ++i)
        {
            EXPECT_EQ (panel.knob (i).isVisible(), machine == params::broadcast);
            EXPECT_EQ (panel.caption (i).isVisible(), machine == params::broadcast);
        }
    }

    // The visible panel is placed at its base bounds: Broadcast's first knob under its caption.
    EXPECT_EQ (editor.getPanel (params::broadcast).knob (0).getBounds(), juce::Rectangle<int> (196, 355, 72, 80));
}

TEST (OrvelEditor, FaultIsShownUntilResetEngine)
{
    test::ProcessorHarness h;
    h.set ("tapeMode", (float) params::cassette);
    h.processor.prepareToPlay (h.rate, h.block);
    OrvelEditor editor (h.processor);
    // The area is in base coordinates, so it matches the snapshots only while the editor is at its
    // full size.
    const juce::Rectangle<int> faultArea (666, 10, 50, 24);

    // The counter is set straight on the harness's machine, so the fault does not depend on
    // producing non-finite audio. The blocks run next give the processor the chance to pass it on
    // before the tick.
    h.machine (params::cassette).replacedNonFiniteBlocks = 3;
    h.run (constant (3 * h.block, 0.5f));
    editor.tick();

    EXPECT_TRUE (editor.isFaultShown());
    EXPECT_GT (redPixels (editor.createComponentSnapshot (editor.getLocalBounds()), faultArea), 20);

    // The button's handler is called directly, so no message loop is needed. The editor is ticked
    // again before the fault state is read.
    editor.getResetEngineButton().onClick();
    editor.tick();

    EXPECT_FALSE (editor.isFaultShown());
    EXPECT_EQ (redPixels (editor.createComponentSnapshot (editor.getLocalBounds()), faultArea), 0);
}

TEST (OrvelEditor, MetersCatchAPeakBetweenTwoTicks)
{
    test::ProcessorHarness h (makeDefaultMachines());
    OrvelEditor editor (h.processor);

    // A full-scale block and then quiet ones, all before the editor looks.
    h.run (constant (h.block, 1.0f));
    // Five blocks pass before the single tick. A meter that looked only at the latest block would
    // see 0.01, or -40 dB, and miss the clip.
    h.run (constant (4 * h.block, 0.01f));
    editor.tick();

    EXPECT_TRUE (editor.getMeter (0).isClipLit());
    EXPECT_TRUE (editor.getMeter (1).isClipLit());
}

TEST (OrvelEditor, TheTransportFollowsThePublishedHostTransportAndTheMachinesBypass)
{
    test::ProcessorHarness h;
    OrvelEditor editor (h.processor);
    auto& display = h.processor.getDisplay();

    display.setHostTransport (true, 30.0);
    editor.tick();
    // At 30 s the pack heads for 0.53. One tick closes 15 % of the gap from 0.85, which lands near
    // 0.80, so a single tick is enough for the check below.
    const auto turned = editor.getTransport().getReelAngleLeft();
    EXPECT_GT (turned, 0.0f);
    EXPECT_LT (editor.getTransport().getPackLeft(), 0.85f);

    h.set ("hdBypass", 1.0f);
    editor.tick();
    // Exact equality is meant: a bypassed machine adds no angle at all, however small.
    EXPECT_EQ (editor.getTransport().getReelAngleLeft(), turned);

    // The bypass is lifted before the transport stops, so the stop alone has to hold the reels
    // still.
    h.set ("hdBypass", 0.0f);
    display.setHostTransport (false, 30.0);
    editor.tick();
    EXPECT_EQ (editor.getTransport().getReelAngleLeft(), turned);
}

TEST (OrvelEditor, ItsLookAndFeelIsTheDefaultOnlyWhileItLives)
{
    test::ProcessorHarness h;

    {
        OrvelEditor editor (h.processor);
        EXPECT_NE (dynamic_cast<VintageLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_EQ (&editor.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    }

    // The inner scope has ended and the editor is gone, so the application-wide default must not
    // be its look and feel any more.
    EXPECT_EQ (dynamic_cast<VintageLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (OrvelEditor, TheHelpWindowFitsOnASmallDisplayAndIsReplacedWhenOpenedAgain)
{
    // Declared first so that it is destroyed last and the display is still there while the windows
    // close.
    const test::ScopedHeadlessDisplay screen ({ 0, 0, 1280, 720 });
    test::ProcessorHarness h;
    auto editor = std::make_unique<OrvelEditor> (h.processor);

    editor->showHelp();
    // A SafePointer turns null when its component is deleted, so the checks below can tell a
    // replaced window from one merely hidden.
    juce::Component::SafePointer<juce::DialogWindow> first (editor->getHelpWindow());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Orvel Help");

    // Under a real display (Wine, say) that display's area holds it instead of the stand-in.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_TRUE (display->userArea.contains (first->getBounds()));
    // A lower bound on the height keeps the window from passing the fit check by being very small.
    EXPECT_GT (first->getHeight(), 600);

    editor->showHelp();
    EXPECT_EQ (first, nullptr);
    juce::Component::SafePointer<juce::DialogWindow> second (editor->getHelpWindow());
    ASSERT_NE (second, nullptr);

    // It goes with the editor.
    editor.reset();
    EXPECT_EQ (second, nullptr);
}

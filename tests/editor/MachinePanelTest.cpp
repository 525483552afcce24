/*
 * Checks the knobs on the machine panels against the parameter table: which knobs exist, where
 * they sit, what text they show and how they exchange values with the processor. The layout and
 * text tests work on the static control tables alone. The others build an OrvelEditor on a
 * ProcessorHarness, set parameters through the harness, then type into a knob's text box or call
 * its mouse methods and read the parameter back. The harness is created before the editor, so the
 * processor outlives it.
 */
#include "editor/MachinePanel.h"
#include "editor/EditorTestSupport.h"
#include "editor/OrvelEditor.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::editor;

namespace
{
/** The text box of a knob: the one label the slider owns. */
juce::Label* textBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

// Searches the panels of all machines by parameter id. It returns a reference and so can't report
// a miss as null; an id that isn't there throws and fails the test that used it.
const PanelControl& controlFor (std::string_view id)
{
    for (int machine = 0; machine < params::numMachines; ++machine)
        for (const auto& control : panelControlsFor (machine))
            if (control.parameterId == id)
                return control;

    throw std::runtime_error ("no such control");
}
} // namespace

TEST (MachinePanel, EveryMachineParameterHasExactlyOneKnobOnItsOwnPanel)
{
    test::ProcessorHarness h;
    OrvelEditor editor (h.processor);

    for (const auto& spec : params::parameters)
    {
        // A negative machine number marks a parameter that belongs to no machine panel.
        if (spec.machine < 0)
            continue;

        for (int machine = 0; machine < params::numMachines; ++machine)
        {
            auto* knob = editor.getPanel (machine).findKnob (spec.id);
            // Asks each panel, not just the expected one, so a knob that also appears on a second
            // panel fails the test.
            EXPECT_EQ (knob != nullptr, machine == spec.machine) << spec.id;
        }

        // Switches flip on a click, three-position selectors step while dragged.
        const auto& control = controlFor (spec.id);
        auto& knob = *editor.getPanel (spec.machine).findKnob (spec.id);
        // The two properties don't coincide. A bypass switch flips but keeps the drag distance of
        // 250, a selector has the short distance of 80 but doesn't flip, and a switch knob has
        // both.
        const auto flips = control.kind == ControlKind::bypassSwitch || control.kind == ControlKind::switchKnob;
        EXPECT_EQ (knob.isSwitch, flips) << spec.id;
        EXPECT_EQ (knob.getMouseDragSensitivity(), control.kind == ControlKind::selector || control.kind == ControlKind::switchKnob ? 80 : 250)
            << spec.id;
    }
}

TEST (MachinePanel, KnobsOfAPanelSitInsideTheEditorWithoutOverlapping)
{
    for (int machine = 0; machine < params::numMachines; ++machine)
    {
        const auto& layout = panelLayoutFor (machine);
        std::vector<juce::Rectangle<int>> taken;

        for (const auto& control : panelControlsFor (machine))
        {
            // The control table counts rows from 1, while the layout arrays start at 0.
            const auto row = control.row - 1;
            // The rectangle covers the caption as well as the knob, so a caption running into a
            // neighbouring control counts as an overlap.
            const juce::Rectangle<int> bounds (layout.firstColumnX[row] + control.column * layout.columnStep, layout.rowTop[row],
                                               MachinePanel::knobWidth, MachinePanel::captionHeight + MachinePanel::knobHeight);

            EXPECT_TRUE (juce::Rectangle<int> (OrvelEditor::baseWidth, OrvelEditor::baseHeight).contains (bounds)) << control.parameterId;

            // Comparing with the controls already placed covers each pair once. Rectangles that
            // merely touch at an edge don't intersect.
            for (const auto& other : taken)
                EXPECT_FALSE (bounds.intersects (other)) << control.parameterId;

            taken.push_back (bounds);
        }
    }
}

TEST (MachinePanel, ValueTexts)
{
    // A switch turns on only above the middle, so 0.5 reads "Off" and 0.51 "On". A pitch of -0.04
    // rounds to zero and must lose its sign, giving "0.0" and not "-0.0". The record level gives
    // an empty text.
    const struct
    {
        std::string_view id;
        double value;
        const char* text;
    } cases[] {
        { "hdSpeed", 0.0, "3 3/4" },      { "hdSpeed", 1.0, "7.5" },        { "hdBypass", 0.5, "Off" },
        { "hdBypass", 0.51, "On" },       { "cassTapeType", 0.0, "Normal" }, { "cassTapeType", 1.0, "Chrome" },
        { "cassTapeType", 2.0, "Metal" }, { "cassDolby", 1.0, "B" },         { "cassDolby", 2.0, "C" },
        { "cassSpeed", 0.0, "1 7/8" },    { "mtDbxNR", 1.0, "On" },          { "bcEqCurve", 1.0, "IEC" },
        { "s2EqCurve", 1.0, "CCIR" },     { "s2Speed", 1.0, "30" },          { "hrtHeadSelect", 1.0, "Sync" },
        { "cassPitch", 0.04, "0.0" },     { "cassPitch", -0.04, "0.0" },     { "cassPitch", -5.0, "-5.0" },
        { "mtPitch", 2.5, "2.5" },        { "hdRecLevel", 65.0, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (valueText (controlFor (c.id), c.value), juce::String (c.text)) << c.id << " " << c.value;
}

TEST (MachinePanel, KnobsAndParametersFollowEachOtherBothWays)
{
    test::ProcessorHarness h;
    OrvelEditor editor (h.processor);
    auto& deck = editor.getPanel (params::homeDeck);

    // Host automation moves the knob and its text.
    h.set ("hdSpeed", 0.0f);
    // Starting from 0 makes this a real change, whatever the parameter's default is.
    h.set ("hdSpeed", 1.0f);
    auto& speed = *deck.findKnob ("hdSpeed");
    EXPECT_EQ (speed.getValue(), 1.0);
    EXPECT_EQ (speed.getTextFromValue (speed.getValue()), "7.5");
    // The label is checked separately from the conversion, because it shows the new text only if
    // the slider has refreshed it.
    EXPECT_EQ (textBoxOf (speed)->getText(), "7.5");

    // A value typed into a text box goes through the parameter's own text conversion; a switch or
    // selector also takes its position texts, in any case; text that is no value of the control
    // leaves it where it was.
    const struct
    {
        int machine;
        std::string_view id;
        // Set before typing, so that a rejected text can be told from one read as zero: "abc" must
        // leave 83 and not give 0. "3 3/4" must select position 0, although its leading number is
        // 3.
        float before;
        const char* typed;
        float expected;
    } typed[] { { params::homeDeck, "hdInputTrim", 0.0f, "-6.5", -6.5f },
                { params::homeDeck, "hdOutputTrim", 0.0f, "+3 dB", 3.0f },
                { params::homeDeck, "hdRecLevel", 83.0f, "42", 42.0f },
                { params::homeDeck, "hdRecLevel", 83.0f, "abc", 83.0f },
                { params::homeDeck, "hdRecLevel", 83.0f, "", 83.0f },
                { params::homeDeck, "hdMix", 100.0f, "dry", 100.0f },
                { params::homeDeck, "hdSpeed", 1.0f, "3 3/4", 0.0f },
                { params::homeDeck, "hdSpeed", 0.0f, "fast", 0.0f },
                { params::homeDeck, "hdBypass", 0.0f, "On", 1.0f },
                { params::homeDeck, "hdBypass", 1.0f, "maybe", 1.0f },
                { params::broadcast, "bcEqCurve", 0.0f, "iec", 1.0f },
                { params::cassette, "cassTapeType", 0.0f, "Chrome", 1.0f },
                { params::cassette, "cassTapeType", 2.0f, "tape", 2.0f },
                { params::cassette, "cassPitch", 2.0f, "-1.5", -1.5f },
                { params::cassette, "cassPitch", 2.0f, "up", 2.0f } };

    for (const auto& t : typed)
    {
        h.set (t.id, t.before);
        auto* box = textBoxOf (*editor.getPanel (t.machine).findKnob (t.id));
        ASSERT_NE (box, nullptr);
        // The synchronous notification runs the label's listeners inside this call, as if the user
        // had finished editing, so the parameter can be read on the next line without a message
        // loop.
        box->setText (t.typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (h.get (t.id), t.expected) << t.id << " typed \"" << t.typed << "\"";
    }
}

// The knobs as the editor binds them: a double click returns a knob to 0 in its own range, not
// to the parameter's default (the attachment sets that as the knob's return value).
TEST (MachinePanel, ADoubleClickReturnsABoundKnobToZeroInItsOwnRange)
{
    test::ProcessorHarness h;
    OrvelEditor editor (h.processor);

    // Each starting value differs from 0, so a double click that does nothing fails. For the trims
    // and the pitch, 0 lies inside the range, so falling to the minimum would fail too.
    const struct
    {
        int machine;
        std::string_view id;
        float before, expected;
    } cases[] { { params::homeDeck, "hdRecLevel", 83.0f, 0.0f },     { params::homeDeck, "hdNoise", 44.0f, 0.0f },
                { params::homeDeck, "hdMix", 100.0f, 0.0f },         { params::homeDeck, "hdInputTrim", 6.0f, 0.0f },
                { params::broadcast, "bcHfTrim", -3.0f, 0.0f },      { params::cassette, "cassPitch", 3.2f, 0.0f },
                { params::cassette, "cassTapeType", 2.0f, 0.0f },    { params::cassette, "cassDolby", 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        h.set (c.id, c.before);
        auto& knob = *editor.getPanel (c.machine).findKnob (c.id);
        const auto centre = knob.getLocalBounds().getCentre().toFloat();

        // Sends the two presses of a double click, with click counts 1 and 2. The component's
        // mouseDoubleClick isn't called here, so the knob has to react to the count it gets in
        // mouseDown and mouseUp.
        for (int clicks : { 1, 2 })
        {
            knob.mouseDown (editor::testing::mouseEvent (knob, centre, centre, {}, clicks));
            knob.mouseUp (editor::testing::mouseEvent (knob, centre, centre, {}, clicks));
        }

        // Reads the parameter and not the knob, so the reset must also have passed through the
        // attachment to the processor.
        EXPECT_FLOAT_EQ (h.get (c.id), c.expected) << c.id;
    }
}

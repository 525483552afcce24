/*
 * Describes the controls of the six machines in a static table and builds the knobs and captions
 * for one of them. The constructor walks that machine's entries twice: first it creates each knob
 * and attaches it to its parameter, then it installs the panel's own text functions over those the
 * attachment set. From then on valueText turns values into shown text and typedValue turns typed
 * text back into values. The panel owns the knobs and captions, but they are children of the
 * editor, so showing, hiding and placing them goes through the panel one control at a time.
 */
#include "editor/MachinePanel.h"

#include "core/ParameterTable.h"
#include "editor/Text.h"

#include <cmath>

namespace orvel::editor
{

namespace
{
using K = ControlKind;

// Captions of the controls every machine has.
constexpr std::string_view input = "INPUT", bypass = "BYPASS", speed = "SPEED", recLevel = "REC LEVEL", bias = "BIAS",
                           hfTrim = "HF TRIM", noise = "NOISE", wowFlutter = "WOW/FLTR", age = "AGE", mix = "MIX",
                           output = "OUTPUT", pitch = "PITCH", nr = "NR", eqCurve = "EQ CURVE";

constexpr juce::uint32 captionColour = 0xffd4c5a9;
constexpr float captionFontHeight = 10.0f;

// Indexed by machine number, so the order of these lists must follow the machine indexes. An entry
// gives the row (from 1), the column (from 0), the caption, the parameter id, the kind and the
// position texts. A switchKnob needs two texts and a selector three, because valueText relies on
// those counts. Panels keep pointers to the entries, so the table must stay unchanged while the
// program runs.
const std::array<std::vector<PanelControl>, params::numMachines> controlTable {
    std::vector<PanelControl> {
        { 1, 0, input, "hdInputTrim", K::knob },
        { 1, 1, bypass, "hdBypass", K::bypassSwitch },
        { 1, 2, speed, "hdSpeed", K::switchKnob, { "3 3/4", "7.5" } },
        { 1, 3, recLevel, "hdRecLevel", K::knob },
        { 1, 4, bias, "hdBias", K::knob },
        { 1, 5, hfTrim, "hdHfTrim", K::knob },
        { 2, 0, noise, "hdNoise", K::knob },
        { 2, 1, wowFlutter, "hdWowFlutter", K::knob },
        { 2, 2, age, "hdAge", K::knob },
        { 2, 3, mix, "hdMix", K::knob },
        { 2, 4, output, "hdOutputTrim", K::knob },
    },
    std::vector<PanelControl> {
        { 1, 0, input, "cassInputTrim", K::knob },
        { 1, 1, bypass, "cassBypass", K::bypassSwitch },
        { 1, 2, "TAPE TYPE", "cassTapeType", K::selector, { "Normal", "Chrome", "Metal" } },
        { 1, 3, speed, "cassSpeed", K::switchKnob, { "1 7/8", "3 3/4" } },
        { 1, 4, recLevel, "cassRecLevel", K::knob },
        { 1, 5, bias, "cassBias", K::knob },
        { 1, 6, hfTrim, "cassHfTrim", K::knob },
        { 2, 0, noise, "cassNoise", K::knob },
        { 2, 1, wowFlutter, "cassWowFlutter", K::knob },
        { 2, 2, age, "cassAge", K::knob },
        { 2, 3, mix, "cassMix", K::knob },
        { 2, 4, nr, "cassDolby", K::selector, { "Off", "B", "C" } },
        { 2, 5, pitch, "cassPitch", K::pitchKnob },
        { 2, 6, output, "cassOutputTrim", K::knob },
    },
    std::vector<PanelControl> {
        { 1, 0, input, "mtInputTrim", K::knob },
        { 1, 1, bypass, "mtBypass", K::bypassSwitch },
        { 1, 2, pitch, "mtPitch", K::pitchKnob },
        { 1, 3, recLevel, "mtRecLevel", K::knob },
        { 1, 4, bias, "mtBias", K::knob },
        { 1, 5, hfTrim, "mtHfTrim", K::knob },
        { 2, 0, noise, "mtNoise", K::knob },
        { 2, 1, wowFlutter, "mtWowFlutter", K::knob },
        { 2, 2, age, "mtAge", K::knob },
        { 2, 3, mix, "mtMix", K::knob },
        { 2, 4, nr, "mtDbxNR", K::switchKnob, { "Off", "On" } },
        { 2, 5, output, "mtOutputTrim", K::knob },
    },
    std::vector<PanelControl> {
        { 1, 0, input, "bcInputTrim", K::knob },
        { 1, 1, bypass, "bcBypass", K::bypassSwitch },
        { 1, 2, speed, "bcSpeed", K::switchKnob, { "7 1/2", "15" } },
        { 1, 3, recLevel, "bcRecLevel", K::knob },
        { 1, 4, bias, "bcBias", K::knob },
        { 1, 5, hfTrim, "bcHfTrim", K::knob },
        { 2, 0, noise, "bcNoise", K::knob },
        { 2, 1, wowFlutter, "bcWowFlutter", K::knob },
        { 2, 2, age, "bcAge", K::knob },
        { 2, 3, mix, "bcMix", K::knob },
        { 2, 4, eqCurve, "bcEqCurve", K::switchKnob, { "NAB", "IEC" } },
        { 2, 5, output, "bcOutputTrim", K::knob },
    },
    std::vector<PanelControl> {
        { 1, 0, input, "s2InputTrim", K::knob },
        { 1, 1, bypass, "s2Bypass", K::bypassSwitch },
        { 1, 2, speed, "s2Speed", K::switchKnob, { "15", "30" } },
        { 1, 3, recLevel, "s2RecLevel", K::knob },
        { 1, 4, bias, "s2Bias", K::knob },
        { 1, 5, hfTrim, "s2HfTrim", K::knob },
        { 2, 0, noise, "s2Noise", K::knob },
        { 2, 1, wowFlutter, "s2WowFlutter", K::knob },
        { 2, 2, age, "s2Age", K::knob },
        { 2, 3, mix, "s2Mix", K::knob },
        { 2, 4, eqCurve, "s2EqCurve", K::switchKnob, { "NAB", "CCIR" } },
        { 2, 5, output, "s2OutputTrim", K::knob },
    },
    std::vector<PanelControl> {
        { 1, 0, input, "hrtInputTrim", K::knob },
        { 1, 1, bypass, "hrtBypass", K::bypassSwitch },
        { 1, 2, speed, "hrtSpeed", K::switchKnob, { "7 1/2", "15" } },
        { 1, 3, recLevel, "hrtRecLevel", K::knob },
        { 1, 4, bias, "hrtBias", K::knob },
        { 1, 5, hfTrim, "hrtHfTrim", K::knob },
        { 2, 0, noise, "hrtNoise", K::knob },
        { 2, 1, wowFlutter, "hrtWowFlutter", K::knob },
        { 2, 2, age, "hrtAge", K::knob },
        { 2, 3, mix, "hrtMix", K::knob },
        { 2, 4, "HEAD SEL", "hrtHeadSelect", K::switchKnob, { "Normal", "Sync" } },
        { 2, 5, output, "hrtOutputTrim", K::knob },
    },
};

// Home Deck's second row has five knobs and starts half a step right, centred under the first.
constexpr PanelLayout homeDeckLayout { { 340, 451 }, { 196, 238 }, 84 };
// Seven controls to a row need the narrower step: the columns run from 189 to 189 + 6 * 74 = 633.
constexpr PanelLayout cassetteLayout { { 340, 451 }, { 189, 189 }, 74 };
constexpr PanelLayout reelLayout { { 340, 451 }, { 196, 196 }, 84 };

} // namespace

// A machine number outside the table is moved to the nearest end, so a valid list is returned for
// any index.
const std::vector<PanelControl>& panelControlsFor (int machine)
{
    return controlTable[(size_t) juce::jlimit (0, params::numMachines - 1, machine)];
}

const PanelLayout& panelLayoutFor (int machine)
{
    switch (machine)
    {
        case params::homeDeck: return homeDeckLayout;
        case params::cassette: return cassetteLayout;
        default: return reelLayout;
    }
}

juce::String valueText (const PanelControl& control, double value)
{
    switch (control.kind)
    {
        // A plain knob has no text of its own here; the constructor leaves it with the parameter's
        // text function and does not call this for it.
        case K::knob:
            return {};

        case K::pitchKnob:
            // Values that would round to zero are caught first, so -0.04 reads "0.0" and not
            // "-0.0".
            return std::abs (value) < 0.05 ? juce::String ("0.0") : juce::String (value, 1);

        case K::bypassSwitch:
            return value > 0.5 ? "On" : "Off";

        case K::switchKnob:
        case K::selector:
        {
            // Positions by the value's integer part; anything past the last reads as the last.
            const auto labels = control.kind == K::switchKnob ? 2 : 3;
            // The cast cuts off the fraction, so 1.9 is position 1. For a two-position switch a
            // value of 5 also ends at position 1, and a negative value ends at 0.
            const auto position = juce::jlimit (0, labels - 1, (int) value);
            return toJuceString (control.positionTexts[(size_t) position]);
        }
    }

    return {};
}

// Returns nothing when the text can't be understood, which leaves the decision to the caller; the
// knobs then keep their present value. Knobs and pitch knobs read a number, the other kinds look
// for a position by its text.
std::optional<double> typedValue (const PanelControl& control, const juce::RangedAudioParameter& parameter, const juce::String& text,
                                  const std::function<double (const juce::String&)>& parameterReading)
{
    const auto typed = text.trim();

    if (control.kind == K::knob || control.kind == K::pitchKnob)
    {
        // A number first, as the parameter reads it ("-3", "+1.5 dB", ".5", "50 %").
        auto digits = typed;

        // One sign and one point are removed only to see whether a digit follows; the number
        // itself is read from the full text. "-.5" passes, while "abc", an empty text and "- 3" do
        // not.
        if (digits.startsWithChar ('-') || digits.startsWithChar ('+'))
            digits = digits.substring (1);

        if (digits.startsWithChar ('.'))
            digits = digits.substring (1);

        if (digits.isEmpty() || ! juce::CharacterFunctions::isDigit (digits[0]))
            return std::nullopt;

        // The parameter's own reading is preferred, as it knows the units it writes. Without one,
        // the leading number of the text is used.
        return parameterReading != nullptr ? parameterReading (typed) : typed.getDoubleValue();
    }

    // A position by its own text: the parameter's ("Off", "On", "7.5") or the panel's.
    const auto parameterTexts = parameter.getAllValueStrings();

    // The parameter's texts are tried first, so they win if the panel uses the same text for
    // another position.
    for (int position = 0; position < parameterTexts.size(); ++position)
        if (typed.equalsIgnoreCase (parameterTexts[position]))
            return (double) position;

    // Lets the user type what the panel shows: "3 3/4" on the cassette's SPEED is its second text
    // and gives 1. Empty entries are skipped so that an empty input can't match a position that
    // has no text.
    for (size_t position = 0; position < control.positionTexts.size(); ++position)
        if (! control.positionTexts[position].empty() && typed.equalsIgnoreCase (toJuceString (control.positionTexts[position])))
            return (double) position;

    return std::nullopt;
}

//==============================================================================
MachinePanel::MachinePanel (int machineIndex, juce::Component& editor, juce::AudioProcessorValueTreeState& parameters)
    : machine (machineIndex)
{
    // This must be a reference and not a copy, because each control keeps a pointer to its entry
    // in the table.
    const auto& specs = panelControlsFor (machine);
    controls.reserve (specs.size());

    for (const auto& spec : specs)
    {
        // Knob and caption live on the heap, so their addresses stay the same when the control is
        // moved into the vector. The editor and the text functions set below depend on that.
        Control control { &spec, std::make_unique<VintageRotarySlider>(), std::make_unique<juce::Label>(), nullptr };
        const auto caption = toJuceString (spec.caption);

        if (spec.kind == K::switchKnob || spec.kind == K::selector)
            setupSelectorKnob (*control.knob, *control.caption, caption, editor);
        else
            setupKnob (*control.knob, *control.caption, caption, spec.kind == K::bypassSwitch, editor);

        // Only two-position controls are marked as switches. The bypass is marked in setupKnob,
        // and a three-position selector is left unmarked.
        if (spec.kind == K::switchKnob)
            control.knob->isSwitch = true;

        // The attachment listens to the knob and refers to it, so it has to be destroyed before
        // the knob is. It also gives the slider the parameter's range, which is why no range is
        // set here for the other kinds.
        control.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            parameters, toJuceString (spec.parameterId), *control.knob);

        controls.push_back (std::move (control));
    }

    // Making an attachment installs the parameter's own text functions and makes a double click
    // return to the parameter's default, so ours come after.
    for (auto& control : controls)
    {
        auto& knob = *control.knob;
        const auto* spec = control.spec;
        // getParameter returns null for an unknown id and the function below dereferences the
        // result, so each id in the table must exist in the parameter tree.
        const auto* parameter = parameters.getParameter (toJuceString (spec->parameterId));

        // The empty ModifierKeys turns off the slider's reset by a click with a modifier key held,
        // which leaves the double click.
        knob.setDoubleClickReturnValue (true, VintageRotarySlider::doubleClickValue, juce::ModifierKeys());

        // The capture copies the attachment's reading function before the assignment replaces it,
        // so typedValue can still call it. Text that can't be read falls back to the knob's
        // current value, and the knob stays where it is.
        knob.valueFromTextFunction = [&knob, spec, parameter, parameterReading = knob.valueFromTextFunction] (const juce::String& text) {
            return typedValue (*spec, *parameter, text, parameterReading).value_or (knob.getValue());
        };

        if (spec->kind != K::knob)
        {
            knob.textFromValueFunction = [spec] (double value) { return valueText (*spec, value); };
            // The attachment has already filled the text box using the parameter's text, so it has
            // to be written again with the new function.
            knob.updateText();
        }
    }
}

// Sets up the look and adds both components to the editor, which shows them but does not own them.
// It runs before the attachment is made, so no parameter is involved yet.
void MachinePanel::setupKnob (VintageRotarySlider& knob, juce::Label& caption, const juce::String& text, bool isBypass,
                              juce::Component& editor)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, VintageRotarySlider::textBoxWidth, VintageRotarySlider::textBoxHeight);

    if (isBypass)
    {
        knob.setRange (0.0, 1.0, 1.0);
        knob.isSwitch = true;
    }

    // Keeps the drawn knob as an image, so repainting something around it doesn't run its drawing
    // code again.
    knob.setBufferedToImage (true);
    editor.addAndMakeVisible (knob);

    caption.setText (text, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setFont (juce::Font (captionFontHeight, juce::Font::bold));
    caption.setColour (juce::Label::textColourId, juce::Colour (captionColour));
    editor.addAndMakeVisible (caption);
}

void MachinePanel::setupSelectorKnob (VintageRotarySlider& knob, juce::Label& caption, const juce::String& text,
                                      juce::Component& editor)
{
    setupKnob (knob, caption, text, false, editor);
    // The number of pixels a drag must cover to go through the whole range. It is set apart from
    // the plain knobs because a selector has only a few positions.
    knob.setMouseDragSensitivity (selectorDragPixels);
}

// Knobs and captions are siblings inside the editor, with no common parent to hide, so each is
// switched by itself.
void MachinePanel::setVisible (bool shouldBeVisible)
{
    for (auto& control : controls)
    {
        control.knob->setVisible (shouldBeVisible);
        control.caption->setVisible (shouldBeVisible);
    }
}

// Works in unscaled editor coordinates and leaves all scaling to the transform, so the bounds must
// not be multiplied by the scale as well. It needs to run again whenever the scale changes.
void MachinePanel::layout (const juce::AffineTransform& editorScale)
{
    const auto& place = panelLayoutFor (machine);

    for (auto& control : controls)
    {
        // Rows count from 1 in the table and from 0 in the layout. The cassette's OUTPUT, row 2
        // and column 6, gets x = 189 + 6 * 74 = 633 and y = 451.
        const auto row = control.spec->row - 1;
        const auto x = place.firstColumnX[row] + control.spec->column * place.columnStep;
        const auto y = place.rowTop[row];

        // The old transform is removed first, so the new bounds are set without the previous scale
        // in effect.
        control.caption->setTransform ({});
        control.caption->setBounds (x, y, knobWidth, captionHeight);
        control.caption->setTransform (editorScale);

        control.knob->setTransform ({});
        control.knob->setBounds (x, y + captionHeight, knobWidth, knobHeight);
        control.knob->setTransform (editorScale);
    }
}

// Returns null when this machine has no control for the id, for example "cassPitch" on the Home
// Deck panel. The panel keeps ownership, so the pointer must not be deleted or used after the
// panel is gone.
VintageRotarySlider* MachinePanel::findKnob (std::string_view parameterId)
{
    for (auto& control : controls)
        if (control.spec->parameterId == parameterId)
            return control.knob.get();

    return nullptr;
}

} // namespace orvel::editor

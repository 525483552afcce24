#pragma once

#include "editor/VintageRotarySlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel::editor
{

/** How a control behaves and what its text box says. */
enum class ControlKind
{
    knob,         // continuous, the parameter's own text
    pitchKnob,    // continuous, semitones with one decimal
    bypassSwitch, // a click flips it; "On" above 0.5
    switchKnob,   // two positions, a click flips it; its labels by position
    selector      // three positions, steps while dragged; its labels by position
};

/** One knob of a machine panel: where it sits, what it is called and what it controls. */
struct PanelControl
{
    int row; // 1: the record path, 2: what comes back off the tape
    int column;
    std::string_view caption;
    std::string_view parameterId;
    ControlKind kind;
    std::array<std::string_view, 3> positionTexts {}; // switches and selectors: the text of each position
};

/** Where a machine's two rows of knobs sit, in the editor's base units. */
struct PanelLayout
{
    int rowTop[2];
    int firstColumnX[2];
    int columnStep;
};

/** The controls and layout of every machine, in machine order. */
const std::vector<PanelControl>& panelControlsFor (int machine);
const PanelLayout& panelLayoutFor (int machine);

/** The text a switch, selector or pitch knob shows for a value; empty for a plain knob, whose
    text is the parameter's own. */
juce::String valueText (const PanelControl& control, double value);

/** What text typed into a control's box sets it to, in the knob's own units: a number for a
    knob, read by the parameter (`parameterReading`), or a position by its text for a switch or
    selector, in any case. Nothing for text that is not a value of the control ("abc"), which
    leaves the control where it was. */
std::optional<double> typedValue (const PanelControl& control, const juce::RangedAudioParameter& parameter, const juce::String& text,
                                  const std::function<double (const juce::String&)>& parameterReading);

/** The knobs and captions of one machine, each knob bound to its parameter. Every control is
    built, added to the editor and attached in the constructor; the panel is shown, hidden and
    placed as a whole. */
class MachinePanel
{
public:
    static constexpr int captionHeight = 15;
    static constexpr int knobWidth = 72;
    static constexpr int knobHeight = 80;
    static constexpr int selectorDragPixels = 80; // the whole range of a stepped control

    MachinePanel (int machine, juce::Component& editor, juce::AudioProcessorValueTreeState& parameters);

    void setVisible (bool shouldBeVisible);

    /** Places every knob and caption at its base bounds, then scales it with the editor. */
    void layout (const juce::AffineTransform& editorScale);

    int getMachine() const noexcept { return machine; }
    int size() const noexcept { return (int) controls.size(); }
    VintageRotarySlider& knob (int index) { return *controls[(size_t) index].knob; }
    juce::Label& caption (int index) { return *controls[(size_t) index].caption; }
    const PanelControl& control (int index) const { return *controls[(size_t) index].spec; }

    /** The knob bound to a parameter ID, or nullptr. */
    VintageRotarySlider* findKnob (std::string_view parameterId);

private:
    struct Control
    {
        const PanelControl* spec;
        std::unique_ptr<VintageRotarySlider> knob;
        std::unique_ptr<juce::Label> caption;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment; // dies before its knob
    };

    static void setupKnob (VintageRotarySlider& knob, juce::Label& caption, const juce::String& text, bool isBypass, juce::Component& editor);
    static void setupSelectorKnob (VintageRotarySlider& knob, juce::Label& caption, const juce::String& text, juce::Component& editor);

    int machine;
    std::vector<Control> controls;
};

} // namespace orvel::editor

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::editor
{

/** A knob that tells a click from a drag, so one class serves as a continuous knob, a
    two-position switch (a click flips it) and a stepped selector. A press alone never changes
    the value; a drag starts only once the mouse has moved more than 3 pixels. Every change it
    makes itself is wrapped as one host gesture. */
class VintageRotarySlider : public juce::Slider
{
public:
    static constexpr float dragThresholdPixels = 3.0f;
    static constexpr int dragSensitivityPixels = 250;
    static constexpr int textBoxWidth = 58;
    static constexpr int textBoxHeight = 15;
    static constexpr juce::uint32 textBoxBackground = 0xff2d2d2d;
    static constexpr double doubleClickValue = 0.0; // 0 in the knob's own range: 0 dB, the bottom of a percentage

    VintageRotarySlider();

    /** A two-position switch: a click moves it to whichever end of its range it is not nearer. */
    bool isSwitch = false;

    /** True between the slider's startedDragging and stoppedDragging. */
    bool isBeingDragged() const noexcept { return isDragging; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void startedDragging() override;
    void stoppedDragging() override;

private:
    // Sets the value inside a begin/end gesture, so the host records one change.
    void setValueAsGesture (double value);

    juce::Point<float> mouseDownPosition;
    double valueAtMouseDown = 0.0;
    bool clickPending = false;
    bool dragStarted = false;
    bool isDragging = false;
};

} // namespace orvel::editor

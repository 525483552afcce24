#include "editor/VintageRotarySlider.h"

#include "editor/EditorColours.h"

namespace orvel::editor
{

VintageRotarySlider::VintageRotarySlider()
{
    setSliderStyle (RotaryHorizontalVerticalDrag);
    setTextBoxStyle (TextBoxBelow, true, textBoxWidth, textBoxHeight);
    setColour (textBoxOutlineColourId, juce::Colour (colours::midGrey));
    setColour (textBoxTextColourId, juce::Colour (colours::paleText));
    setColour (textBoxBackgroundColourId, juce::Colour (textBoxBackground));
    setMouseDragSensitivity (dragSensitivityPixels);
    // 7π/6 to 17π/6: a 300-degree sweep from seven o'clock to five o'clock.
    setRotaryParameters (juce::MathConstants<float>::pi * 7.0f / 6.0f, juce::MathConstants<float>::pi * 17.0f / 6.0f, true);
    // No single-click modifier: JUCE's default (alt) would reset the knob at the start of an
    // alt-drag, and a click with a modifier must do nothing.
    setDoubleClickReturnValue (true, doubleClickValue, juce::ModifierKeys());
}

void VintageRotarySlider::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    // The press is not handed to Slider: a press alone never changes the value.
    mouseDownPosition = e.position;
    valueAtMouseDown = getValue();
    clickPending = true;
    dragStarted = false;
}

void VintageRotarySlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (clickPending)
    {
        if (e.position.getDistanceFrom (mouseDownPosition) <= dragThresholdPixels)
            return;

        clickPending = false;
        dragStarted = true;
        Slider::mouseDown (e); // the drag starts here, from this position
        Slider::mouseDrag (e);
    }
    else if (dragStarted)
    {
        Slider::mouseDrag (e);
    }
}

void VintageRotarySlider::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled())
    {
        clickPending = false;
        dragStarted = false;
        return;
    }

    const bool modifierHeld = e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown();

    if (clickPending && ! modifierHeld)
    {
        if (isSwitch)
        {
            const auto midpoint = (getMinimum() + getMaximum()) / 2.0;
            setValueAsGesture (midpoint > valueAtMouseDown ? getMaximum() : getMinimum());
        }
        else if (e.getNumberOfClicks() >= 2 && isDoubleClickReturnEnabled())
        {
            setValueAsGesture (getDoubleClickReturnValue());
        }
    }
    else if (dragStarted)
    {
        Slider::mouseUp (e);
    }

    clickPending = false;
    dragStarted = false;
}

void VintageRotarySlider::mouseDoubleClick (const juce::MouseEvent&)
{
    // Handled in mouseUp, where the click count is known.
}

void VintageRotarySlider::startedDragging()
{
    isDragging = true;
}

void VintageRotarySlider::stoppedDragging()
{
    isDragging = false;
}

void VintageRotarySlider::setValueAsGesture (double value)
{
    const ScopedDragNotification gesture (*this);
    setValue (value, juce::sendNotificationSync);
}

} // namespace orvel::editor

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace orvel
{

/** A two-position switch as a host parameter: whatever value between off and on a host sets, it
    holds 0 or 1 (on from 0.5), so the position a host reads back is the one the audio hears and
    the session saves. The framework's boolean parameter kept the in-between value, so a host
    that restored a session whose saved position equalled the current one read back its own
    in-between value instead. A value that is not a number leaves the switch where it was. */
class SwitchParameter final : public juce::RangedAudioParameter
{
public:
    SwitchParameter (const juce::ParameterID& parameterID, const juce::String& parameterName, bool defaultOn,
                     const juce::AudioProcessorParameterWithIDAttributes& attributes = {})
        : RangedAudioParameter (parameterID, parameterName, attributes)
        , value (positionOf (defaultOn ? 1.0f : 0.0f))
        , defaultValue (value.load())
    {
    }

    bool get() const noexcept { return value.load (std::memory_order_relaxed) >= 0.5f; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    float getValue() const override { return value.load (std::memory_order_relaxed); }

    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            value.store (positionOf (newValue), std::memory_order_relaxed);
    }

    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

    juce::String getText (float normalisedValue, int) const override { return normalisedValue >= 0.5f ? "On" : "Off"; }

    /** The framework's boolean reading: on, yes, true or a non-zero number is on. */
    float getValueForText (const juce::String& text) const override
    {
        const auto lower = text.trim().toLowerCase();

        if (lower == "on" || lower == "yes" || lower == "true")
            return 1.0f;

        if (lower == "off" || lower == "no" || lower == "false")
            return 0.0f;

        return lower.getIntValue() != 0 ? 1.0f : 0.0f;
    }

private:
    static float positionOf (float normalisedValue) noexcept { return normalisedValue >= 0.5f ? 1.0f : 0.0f; }

    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    const float defaultValue;
};

} // namespace orvel

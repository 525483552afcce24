#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace orvel
{

/** Keeps one parameter at its last number when a host sends one that is not.

    A normalised NaN passes the framework's range clamp unchanged: the parameter would hold NaN,
    and the session would save it. The guard hears every change (on whichever thread the host
    makes it, the audio thread included: it neither allocates nor locks) and puts the last finite
    value back at once. */
class FiniteParameterGuard : public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit FiniteParameterGuard (juce::RangedAudioParameter& parameterToGuard) noexcept
        : parameter (parameterToGuard)
        , lastFinite (parameterToGuard.getValue())
    {
    }

    void parameterChanged (const juce::String&, float newValue) override
    {
        if (std::isfinite (newValue))
            lastFinite.store (parameter.convertTo0to1 (newValue), std::memory_order_relaxed);
        else
            parameter.setValueNotifyingHost (lastFinite.load (std::memory_order_relaxed));
    }

private:
    juce::RangedAudioParameter& parameter;
    std::atomic<float> lastFinite;
};

} // namespace orvel

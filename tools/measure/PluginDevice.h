#pragma once

#include "Measurements.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace orvel::measure
{

/** The plug-in as the device measured: one instance loaded from its bundle through JUCE's VST3
    hosting, holding one unit. Every run starts from that unit's default state with the given
    settings on top, freshly prepared, so runs do not depend on each other. */
class PluginDevice final : public Device
{
public:
    /** Loads the bundle and gives it the unit; throws ToolError with the reason on failure. */
    PluginDevice (const juce::File& bundle, juce::int64 serial, double sampleRate, int blockSize);
    ~PluginDevice() override;

    double sampleRate() const override { return rate; }

    juce::AudioBuffer<float> process (const Settings& settings, const juce::AudioBuffer<float>& input) override;

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock defaultState;
    double rate;
    int blockSize;
};

} // namespace orvel::measure

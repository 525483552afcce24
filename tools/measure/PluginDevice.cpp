/*
 * Hosts the plug-in in stereo, outside real time, and turns a whole input buffer into an output of
 * equal length with the reported latency removed. The constructor fixes the bus layout and the
 * unit, then saves the state that each process call reloads before applying its settings. Failures
 * reported by the host helpers are thrown as ToolError with their message.
 */
#include "PluginDevice.h"

#include "host/HostedOrvel.h"
#include "render/AudioFiles.h"

namespace orvel::measure
{

PluginDevice::PluginDevice (const juce::File& bundle, juce::int64 serial, double sampleRate, int samplesPerBlock)
    : rate (sampleRate)
    , blockSize (samplesPerBlock)
{
    juce::String error;
    plugin = host::loadPlugin (bundle, rate, blockSize, error);

    if (plugin == nullptr)
        throw tools::ToolError { error };

    auto layout = plugin->getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        throw tools::ToolError { bundle.getFullPathName() + " has no main input and output" };

    // Only the main buses are changed; further buses keep the layout the plug-in reported.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    if (! plugin->setBusesLayout (layout))
        throw tools::ToolError { "the plug-in refused stereo input and output" };

    plugin->setNonRealtime (true);

    // The serial goes in before the state is saved, so reloading that state comes after the unit
    // was set. If the first call fails the second is skipped, and error keeps the first reason.
    if (! host::applySerial (*plugin, serial, error) || ! host::saveState (*plugin, defaultState, error))
        throw tools::ToolError { error };
}

PluginDevice::~PluginDevice()
{
    if (plugin != nullptr)
        plugin->releaseResources();
}

juce::AudioBuffer<float> PluginDevice::process (const Settings& settings, const juce::AudioBuffer<float>& input)
{
    juce::String error;

    if (! host::loadState (*plugin, defaultState, error))
        throw tools::ToolError { error };

    for (const auto& [id, value] : settings)
        if (! host::setParameter (*plugin, id, value, error))
            throw tools::ToolError { error };

    // Prepared after the settings, so the machine starts from them rather than gliding to them.
    host::prepareToPlay (*plugin, rate, blockSize);

    const int length = input.getNumSamples();
    const int latency = std::max (0, plugin->getLatencySamples());
    juce::AudioBuffer<float> output (2, length);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // Sample k of the block at `position` belongs at output index position + k - latency; the
    // input runs out into silence while the last of it comes through.
    for (int position = 0; position < length + latency; position += blockSize)
    {
        const int numSamples = std::min (blockSize, length + latency - position);
        block.clear();

        // A mono input feeds both channels, because the source index is capped at its last
        // channel. Past the input's end nothing is copied and the cleared block stays silent.
        for (int channel = 0; channel < 2; ++channel)
            if (position < length)
                block.copyFrom (channel, 0, input, std::min (channel, input.getNumChannels() - 1), position, std::min (numSamples, length - position));

        // The view shares the block's memory, so the plug-in works in place and the last call can
        // be shorter.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, numSamples);
        plugin->processBlock (view, midi);

        // With length 1000, latency 100 and blocks of 512, the first block gives its samples 100
        // to 511 to output 0 to 411, the second fills 412 to 923, and the last, 76 long, fills 924
        // to 999. A block wholly inside the latency has end at or below first and is dropped.
        const int first = std::max (position, latency);
        const int end = std::min (position + numSamples, latency + length);

        for (int channel = 0; channel < 2 && end > first; ++channel)
            output.copyFrom (channel, first - latency, block, channel, first - position, end - first);
    }

    plugin->releaseResources();
    return output;
}

} // namespace orvel::measure

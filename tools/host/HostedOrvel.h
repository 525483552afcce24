#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string_view>

// Loads the built Orvel.vst3 through JUCE's VST3 hosting, the way a DAW does, and speaks to it
// in the plug-in's own terms: string parameter IDs and values in the parameters' own units.
namespace orvel::host
{

/** The bundle produced by this build tree. */
juce::File builtPluginBundle();

/** The installed bundle: on Linux the first of ~/.vst3, /usr/local/lib/vst3 and /usr/lib/vst3
    (where the source install, the tarball and the Debian package put it) that holds one, else
    the first; on Windows %CommonProgramFiles%\VST3\Orvel.vst3. */
juce::File installedPluginBundle();

/** The file a host opens for a bundle: the bundle itself, or on Windows the DLL inside it. */
juce::File moduleFileOf (const juce::File& bundle);

/** Loads the bundle and returns the instance, or nullptr with a one-line reason in error. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

/** Prepares the instance so that getLatencySamples() then gives the plug-in's latency at this
    sample rate. Use it instead of calling prepareToPlay directly. */
void prepareToPlay (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

/** The hosted parameter for a string ID (e.g. "hdRecLevel"), or nullptr for an unknown ID.
    Hosts see numeric IDs and display names only, so the mapping goes through our own table. */
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, std::string_view id);

/** Converts a value in the parameter's own units (dB, percent, semitones, a choice label or
    index, on/off) into the normalised 0..1 value. Returns false with a reason when the text is
    not a value of that parameter or lies outside its range. */
bool normalisedValueFor (std::string_view id, const juce::String& text, float& normalised, juce::String& error);

/** normalisedValueFor, then set on the hosted parameter. */
bool setParameter (juce::AudioPluginInstance& plugin, std::string_view id, const juce::String& text, juce::String& error);

/** Known parameter IDs closest to an unknown one, for error messages. */
juce::StringArray nearMatches (const juce::String& unknownId, int maxResults = 3);

/** Machine index for a mode name ("Studio 2\"", "studio2", "broadcast") or index text; -1 if none. */
int machineIndexFor (const juce::String& text);

/** The units a parameter's values are given in: "dB", "%" or "semitones"; empty for choices,
    switches and unknown IDs. */
juce::String unitsFor (std::string_view id);

/** Gives the loaded plug-in a unit serial through its session state, as a host restoring a
    project does. Restoring state rewrites every parameter, so call this before setting any.
    Returns false with a reason when the state cannot be read back or the serial was not taken. */
bool applySerial (juce::AudioPluginInstance& plugin, juce::int64 serial, juce::String& error);

/** Restores a saved session state: the plug-in's own block, exactly the bytes a host stores for
    it, handed over as they are. Rewrites every parameter and, when the block carries a serial,
    the unit. Returns false with a reason when the plug-in's state cannot be reached. */
bool loadState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& stateBlock, juce::String& error);

/** The plug-in's own session block as a host stores it, the bytes loadState takes back; false
    with a reason when the plug-in's state cannot be reached or read. */
bool saveState (juce::AudioPluginInstance& plugin, juce::MemoryBlock& stateBlock, juce::String& error);

/** The unit serial the plug-in's session state carries; false with a reason when it has none. */
bool readSerial (juce::AudioPluginInstance& plugin, juce::int64& serial, juce::String& error);

} // namespace orvel::host

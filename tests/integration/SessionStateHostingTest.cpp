#include "core/ParameterTable.h"
#include "host/HostedOrvel.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// The built Orvel.vst3 saved and reopened as a host saves and reopens a project: the session
// state carries every parameter and the unit, and the reopened instance sounds the same.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto plugin = orvel::host::loadPlugin (orvel::host::builtPluginBundle(), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

/** Prepares the instance and runs the same noise through it, both channels in a row. */
std::vector<float> renderNoise (juce::AudioPluginInstance& plugin)
{
    orvel::host::prepareToPlay (plugin, sampleRate, blockSize);

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> output;

    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        plugin.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            output.insert (output.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }

    plugin.releaseResources();
    return output;
}
} // namespace

TEST (HostedSessionState, AReopenedProjectHasItsSettingsItsUnitAndItsSound)
{
    constexpr juce::int64 serial = -987654321;
    auto saved = load();
    ASSERT_NE (saved, nullptr);

    juce::String error;
    ASSERT_TRUE (orvel::host::applySerial (*saved, serial, error)) << error;

    for (const auto& [id, value] : std::array<std::pair<const char*, const char*>, 4> {
             { { "tapeMode", "cassette" }, { "quality", "Master" }, { "cassRecLevel", "70" }, { "hrtBias", "35" } } })
        ASSERT_TRUE (orvel::host::setParameter (*saved, id, value, error)) << error;

    juce::MemoryBlock project;
    saved->getStateInformation (project);
    const auto savedSound = renderNoise (*saved);

    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (project.getData(), (int) project.getSize());

    juce::int64 reopenedSerial = 0;
    ASSERT_TRUE (orvel::host::readSerial (*reopened, reopenedSerial, error)) << error;
    EXPECT_EQ (reopenedSerial, serial);

    for (const auto& spec : orvel::params::parameters)
    {
        SCOPED_TRACE (std::string (spec.id));
        auto* before = orvel::host::findParameter (*saved, spec.id);
        auto* after = orvel::host::findParameter (*reopened, spec.id);
        ASSERT_TRUE (before != nullptr && after != nullptr);
        EXPECT_EQ (after->getValue(), before->getValue());
    }

    EXPECT_EQ (renderNoise (*reopened), savedSound);
}

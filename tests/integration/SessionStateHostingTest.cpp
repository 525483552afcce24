#include "core/ParameterTable.h"
#include "host/HostedOrvel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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

// The check reviewers run: every parameter set through the host to a value between its steps,
// read back, saved; set to other values; the state restored: each comes back at the position it
// took from the first value (a switch at the nearer of off and on, a choice at the nearer choice,
// a knob at the nearer step), whichever position the second value had given it.
TEST (HostedSessionState, ParametersSetBetweenTheirStepsComeBackAtTheirPositionsWhenRestored)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (20241214);
    const auto setAll = [&] {
        for (const auto& spec : orvel::params::parameters)
            orvel::host::findParameter (*plugin, spec.id)->setValue (random.nextFloat());
    };

    // The normalised value of the position a parameter takes for a normalised value.
    const auto positionOf = [] (const orvel::params::ParameterSpec& spec, float normalised) {
        const auto& range = spec.range;
        const float steps = (range.maximum - range.minimum) / range.step;
        return std::floor (normalised * steps + 0.5f) / steps;
    };

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        setAll();

        std::vector<float> setFirst;

        for (const auto& spec : orvel::params::parameters)
            setFirst.push_back (orvel::host::findParameter (*plugin, spec.id)->getValue());

        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        setAll();
        plugin->setStateInformation (state.getData(), (int) state.getSize());

        for (size_t i = 0; i < orvel::params::parameters.size(); ++i)
        {
            const auto& spec = orvel::params::parameters[i];
            EXPECT_NEAR (orvel::host::findParameter (*plugin, spec.id)->getValue(), positionOf (spec, setFirst[i]), 1.0e-5f)
                << spec.id << " set to " << setFirst[i];
        }
    }
}

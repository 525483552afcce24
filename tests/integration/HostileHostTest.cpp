#include "core/OrvelEngine.h"
#include "core/ParameterTable.h"
#include "core/SessionState.h"
#include "host/HostedOrvel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

// The built Orvel.vst3 driven by a careless or hostile host through JUCE's VST3 hosting: odd
// block sizes, rates from 8 kHz to 384 kHz, prepares out of order, extreme input, parameter values
// outside 0..1 and damaged session blocks. Whatever the host does, the output stays finite and
// within the ceiling, the latency stays as reported and the settings survive.

namespace
{
constexpr float ceiling = 4.0f;

// Fills every channel with one kind of input, runs one block and says whether what came back is
// safe: finite and within the ceiling.
enum class Input
{
    noise,
    nan,
    infinity,
    denormal,
    huge,    // +-1e30, alternating
    maximum, // +-FLT_MAX, alternating
    silence
};

bool runBlock (juce::AudioPluginInstance& plugin, int numSamples, Input input = Input::noise, int seed = 1)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::MidiBuffer midi;
    std::mt19937 random ((unsigned) seed);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float sign = i % 2 == 0 ? 1.0f : -1.0f;
            float x = 0.0f;

            switch (input)
            {
                case Input::noise: x = noise (random); break;
                case Input::nan: x = std::numeric_limits<float>::quiet_NaN(); break;
                case Input::infinity: x = sign * std::numeric_limits<float>::infinity(); break;
                case Input::denormal: x = sign * std::numeric_limits<float>::denorm_min() * 1000.0f; break;
                case Input::huge: x = sign * 1.0e30f; break;
                case Input::maximum: x = sign * std::numeric_limits<float>::max(); break;
                case Input::silence: break;
            }

            buffer.setSample (c, i, x);
        }
    }

    plugin.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (const float y = buffer.getSample (c, i); ! std::isfinite (y) || std::abs (y) > ceiling)
                return false;

    return true;
}

/** Loudest sample of a run of noise blocks: sound, once the latency has passed. */
float peakOfNoise (juce::AudioPluginInstance& plugin, int blocks, int blockSize)
{
    float peak = 0.0f;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, noise (random));

        plugin.processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, blockSize));
    }

    return peak;
}

// The plug-in's own block, as the host stores it; empty when it cannot be read.
juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    juce::String error;
    EXPECT_TRUE (orvel::host::saveState (plugin, block, error)) << error;
    return block;
}

void restoreState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    juce::String error;
    ASSERT_TRUE (orvel::host::loadState (plugin, block, error)) << error;
}

class HostileHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = orvel::host::loadPlugin (orvel::host::builtPluginBundle(), 44100.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void setMode (int machine)
    {
        juce::String error;
        ASSERT_TRUE (orvel::host::setParameter (*plugin, "tapeMode", juce::String (machine), error)) << error;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

TEST_F (HostileHost, BlocksOfAnySizeTheHostPreparedFor)
{
    // Zero, one and seven samples, and blocks of 8192 and more, prepared for the largest.
    orvel::host::prepareToPlay (*plugin, 44100.0, 16384);
    const int latency = plugin->getLatencySamples();

    for (int machine = 0; machine < orvel::params::numMachines; ++machine)
    {
        setMode (machine);

        for (const int size : { 0, 1, 7, 8192, 8193, 16384, 0, 1, 511, 7 })
            EXPECT_TRUE (runBlock (*plugin, size)) << "machine " << machine << ", " << size << " samples";
    }

    EXPECT_EQ (plugin->getLatencySamples(), latency);
    EXPECT_EQ (latency, orvel::OrvelEngine::latencyForSampleRate (44100.0));
}

TEST_F (HostileHost, BlocksLongerThanPreparedPlayAsThePreparedSizeWould)
{
    // A host that breaks its promise of a largest block: the framework's wrapper would copy the
    // block past the end of its buffers; the plug-in hands it over in slices instead, and the
    // output is what blocks of the prepared size give.
    juce::String error;
    auto reference = orvel::host::loadPlugin (orvel::host::builtPluginBundle(), 44100.0, 512, error);
    ASSERT_NE (reference, nullptr) << error;

    for (auto* instance : { plugin.get(), reference.get() })
    {
        ASSERT_TRUE (orvel::host::applySerial (*instance, 0x5EED, error)) << error;
        orvel::host::prepareToPlay (*instance, 44100.0, 512);
    }

    constexpr int length = 3 * 8192 + 1;
    juce::AudioBuffer<float> whole (2, length), sliced (2, length);
    std::mt19937 random (9);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            whole.setSample (c, i, noise (random));

    sliced.makeCopyOf (whole);
    juce::MidiBuffer midi;

    int start = 0;

    for (const int size : { 513, 2048, 8193, 1, length - 513 - 2048 - 8193 - 1 })
    {
        juce::AudioBuffer<float> block (whole.getArrayOfWritePointers(), 2, start, size);
        plugin->processBlock (block, midi);
        start += size;
    }

    for (start = 0; start < length; start += 512)
    {
        juce::AudioBuffer<float> block (sliced.getArrayOfWritePointers(), 2, start, std::min (512, length - start));
        reference->processBlock (block, midi);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (whole.getSample (c, i), sliced.getSample (c, i)) << "channel " << c << ", sample " << i;

    EXPECT_EQ (plugin->getLatencySamples(), orvel::OrvelEngine::latencyForSampleRate (44100.0));
}

TEST_F (HostileHost, RatesFrom8kTo384kInAnyOrderKeepTheirLatency)
{
    for (const double rate : { 8000.0, 384000.0, 11025.0, 22050.0, 352800.0, 44100.0, 192000.0, 8000.0, 96000.0, 48000.0, 176400.0, 88200.0 })
    {
        orvel::host::prepareToPlay (*plugin, rate, 512);
        EXPECT_EQ (plugin->getLatencySamples(), orvel::OrvelEngine::latencyForSampleRate (rate)) << rate << " Hz";

        for (int machine = 0; machine < orvel::params::numMachines; ++machine)
        {
            setMode (machine);
            EXPECT_TRUE (runBlock (*plugin, 512)) << rate << " Hz, machine " << machine;
        }
    }
}

TEST_F (HostileHost, PreparesAndReleasesOutOfOrder)
{
    // Prepared twice in a row, released and prepared again, released twice, and blocks in
    // between: each prepare starts clean, whatever came before.
    orvel::host::prepareToPlay (*plugin, 44100.0, 512);
    orvel::host::prepareToPlay (*plugin, 96000.0, 256);
    EXPECT_TRUE (runBlock (*plugin, 256));
    plugin->releaseResources();
    plugin->releaseResources();
    orvel::host::prepareToPlay (*plugin, 48000.0, 1024);
    orvel::host::prepareToPlay (*plugin, 48000.0, 1024);
    EXPECT_EQ (plugin->getLatencySamples(), orvel::OrvelEngine::latencyForSampleRate (48000.0));
    EXPECT_GT (peakOfNoise (*plugin, 12, 1024), 0.01f) << "sound after the latency";
}

TEST_F (HostileHost, ExtremeInputLeavesSafeOutputAndSoundReturnsAfterIt)
{
    orvel::host::prepareToPlay (*plugin, 44100.0, 512);

    for (int machine = 0; machine < orvel::params::numMachines; ++machine)
    {
        setMode (machine);

        for (const auto input : { Input::denormal, Input::huge, Input::maximum, Input::nan, Input::infinity })
        {
            for (int b = 0; b < 4; ++b)
                EXPECT_TRUE (runBlock (*plugin, 512, input)) << "machine " << machine << ", input kind " << (int) input;
        }

        // Three blocks of non-finite input reset the machines; then sound comes back.
        EXPECT_GT (peakOfNoise (*plugin, 16, 512), 0.01f) << "machine " << machine;
    }
}

TEST_F (HostileHost, ParameterValuesOutsideZeroToOneAreHeldInRangeAndNaNChangesNothing)
{
    orvel::host::prepareToPlay (*plugin, 44100.0, 512);
    const float bad[] = { -1.0f, 2.0f, 1.0e30f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    auto& parameters = plugin->getParameters();

    for (const float value : bad)
    {
        const auto before = saveState (*plugin);

        for (auto* parameter : parameters)
            parameter->setValue (value);

        // A value that is not a number leaves every parameter where it was.
        if (std::isnan (value))
            EXPECT_EQ (saveState (*plugin), before);

        for (int b = 0; b < 4; ++b)
            EXPECT_TRUE (runBlock (*plugin, 512, Input::noise, b)) << "every parameter at " << value;

        // What the plug-in keeps is a value of each parameter's own range.
        const auto block = saveState (*plugin);
        const auto xml = orvel::session::readStateXml (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);

        for (const auto* param : xml->getChildIterator())
        {
            const auto id = param->getStringAttribute ("id");
            const auto* spec = std::find_if (orvel::params::parameters.begin(), orvel::params::parameters.end(),
                                             [&] (const auto& s) { return id == juce::String (s.id.data(), s.id.size()); });
            ASSERT_NE (spec, orvel::params::parameters.end()) << id;
            const double stored = param->getDoubleAttribute ("value");
            EXPECT_TRUE (std::isfinite (stored) && stored >= spec->range.minimum && stored <= spec->range.maximum)
                << id << " holds " << stored << " after " << value;
        }
    }
}

TEST_F (HostileHost, DamagedStateBlocksKeepTheSettingsAndAFutureOneLoadsWhatItKnowsAndKeepsTheRest)
{
    orvel::host::prepareToPlay (*plugin, 44100.0, 512);
    juce::String error;
    ASSERT_TRUE (orvel::host::setParameter (*plugin, "hdRecLevel", "80", error)) << error;
    const auto before = saveState (*plugin);
    ASSERT_GT (before.getSize(), 64u);

    juce::MemoryBlock garbage (4096);
    std::mt19937 random (5);

    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) (random() & 0xff);

    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } damaged[] = {
        { "empty", juce::MemoryBlock() },
        { "header only", juce::MemoryBlock (before.getData(), 8) },
        { "truncated", juce::MemoryBlock (before.getData(), before.getSize() / 2) },
        { "cut before its end tag", juce::MemoryBlock (before.getData(), before.getSize() - 12) },
        { "random bytes", garbage },
    };

    for (const auto& [name, block] : damaged)
    {
        restoreState (*plugin, block);
        EXPECT_EQ (saveState (*plugin), before) << name;
        EXPECT_TRUE (runBlock (*plugin, 512)) << name;
    }

    // A later version may add attributes and parameters: what this one knows of it loads, and
    // the rest is kept for the later version to find again.
    const auto* bytes = static_cast<const char*> (before.getData());
    auto text = juce::String::fromUTF8 (bytes + 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
    text = text.replace ("OrvelVersion=\"1.0\"", "OrvelVersion=\"9.3\" OrvelFutureThing=\"yes\"")
               .replace ("<PARAM id=\"hdRecLevel\" value=\"80.0\"/>", "<PARAM id=\"hdRecLevel\" value=\"30.0\"/><PARAM id=\"futureKnob\" value=\"3.0\"/>");
    ASSERT_TRUE (text.contains ("futureKnob")) << text.substring (0, 400);

    juce::MemoryBlock future;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), future);
    restoreState (*plugin, future);

    const auto after = saveState (*plugin);
    const auto xml = orvel::session::readStateXml (after.getData(), (int) after.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "hdRecLevel")->getDoubleAttribute ("value"), 30.0);
    EXPECT_NE (xml->getChildByAttribute ("id", "futureKnob"), nullptr);
    EXPECT_TRUE (runBlock (*plugin, 512));
}

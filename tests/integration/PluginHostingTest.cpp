#include "core/ParameterTable.h"
#include "host/HostedOrvel.h"
#include "machines/Latency.h"
#include "support/MessageLoop.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

// The built Orvel.vst3 loaded through JUCE's VST3 hosting, as a DAW loads it: what the host sees
// of the plug-in (description, parameters, programs, latency, tail, bus layouts) and the audio
// that comes back from the real binary.

namespace
{
constexpr double defaultSampleRate = 44100.0;
constexpr int maximumBlockSize = 512;
constexpr float ceiling = 4.0f;
constexpr int numTableParameters = (int) orvel::params::parameters.size();

juce::String toString (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::unique_ptr<juce::AudioPluginInstance> loadOrvel (juce::String& error)
{
    return orvel::host::loadPlugin (orvel::host::builtPluginBundle(), defaultSampleRate, maximumBlockSize, error);
}

/** The plug-in's own VST3 component behind a hosted instance, for what JUCE's host does not pass on. */
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.component;
}

/** The latency the plug-in itself reports through IAudioProcessor, or -1 if it cannot be asked. */
int latencyReportedByComponent (juce::AudioPluginInstance& plugin)
{
    auto* component = componentOf (plugin);

    if (component == nullptr)
        return -1;

    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (component);
    return processor != nullptr ? (int) processor->getLatencySamples() : -1;
}

/** JUCE's host reads the latency before it activates the plug-in, so the value set in
    prepareToPlay reaches it through the plug-in's restart request (kLatencyChanged), which
    travels as a message to the host's message thread. Delivers the host's messages until the
    hosted latency is the expected one or a generous bound has passed, and returns it. */
int hostedLatencyOnceDelivered (juce::AudioPluginInstance& plugin, int expected)
{
    constexpr int maximumWaitMs = 3000;
    orvel::test::runMessageLoopUntil ([&] { return plugin.getLatencySamples() == expected; }, maximumWaitMs);
    return plugin.getLatencySamples();
}

//==============================================================================
using Channels = std::array<std::vector<float>, 2>;

// Block sizes that do not divide any latency and include single samples, so a slip at a block
// or ring boundary shows up as a wrong sample.
constexpr std::array<int, 7> blockPattern { 512, 1, 97, 512, 333, 2, 480 };

enum class HostBypass
{
    off,
    byParameter,           // the wrapper's bypass parameter engaged, then processBlock
    byProcessBlockBypassed // JUCE's host call, which engages the same parameter
};

/** Runs the input through the hosted plug-in block by block, as a host does (never more samples
    than the prepared block size), and returns the output. */
Channels render (juce::AudioPluginInstance& plugin, const Channels& input, HostBypass bypass = HostBypass::off)
{
    const size_t length = input[0].size();
    Channels output { std::vector<float> (length), std::vector<float> (length) };
    const int blockSize = plugin.getBlockSize();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    if (bypass == HostBypass::byParameter)
        plugin.getBypassParameter()->setValueNotifyingHost (1.0f);

    for (size_t start = 0, block = 0; start < length; ++block)
    {
        const int numSamples = (int) std::min<size_t> ((size_t) std::min (blockPattern[block % blockPattern.size()], blockSize), length - start);
        buffer.setSize (2, numSamples, false, false, true);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + start, numSamples);

        if (bypass == HostBypass::byProcessBlockBypassed)
            plugin.processBlockBypassed (buffer, midi);
        else
            plugin.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            std::copy_n (buffer.getReadPointer (c), numSamples, output[(size_t) c].data() + start);

        start += (size_t) numSamples;
    }

    return output;
}

/** Plays 1.5 s of silence: a machine's transport, dry and print-through rings keep what they
    held across a prepare, and this clears them, so a render that follows starts as from a new
    instance (new instances cost the host more, and each is a moment where the framework's own
    message thread and the host's construction of the instance overlap). */
void playSilence (juce::AudioPluginInstance& plugin, double sampleRate)
{
    const auto length = (size_t) (1.5 * sampleRate);
    render (plugin, Channels { std::vector<float> (length), std::vector<float> (length) });
}

Channels concatenate (const Channels& first, const Channels& second)
{
    Channels joined = first;

    for (size_t c = 0; c < 2; ++c)
        joined[c].insert (joined[c].end(), second[c].begin(), second[c].end());

    return joined;
}

Channels slice (const Channels& signal, size_t start, size_t end)
{
    Channels part;

    for (size_t c = 0; c < 2; ++c)
        part[c].assign (signal[c].begin() + (long) start, signal[c].begin() + (long) end);

    return part;
}

/** Uniform noise in [-amplitude, amplitude], different on each channel, the same on every run. */
Channels noise (size_t length, float amplitude, int seed)
{
    juce::Random random (seed);
    Channels signal { std::vector<float> (length), std::vector<float> (length) };

    for (auto& channel : signal)
        for (auto& sample : channel)
            sample = amplitude * (2.0f * random.nextFloat() - 1.0f);

    return signal;
}

// What the processing path makes of an input sample on its dry path (a pass-through stand-in, or a
// tape model with its Mix at 0): non-finite samples become 0 and everything stays within +-4.
float throughProcessing (float x)
{
    return std::isfinite (x) ? juce::jlimit (-ceiling, ceiling, x) : 0.0f;
}

// The output stage of a tape model adds a noise floor at every setting, Mix 0 and its own bypass
// included: 5e-6 times the unit's hiss tolerance (at most 1.25) times sqrt (fs / 44100). Plus
// the rounding of a float sample near full scale.
float noiseFloorBound (double sampleRate)
{
    return (float) (5.0e-6 * 1.25 * std::sqrt (sampleRate / 44100.0) + 1.0e-7);
}

// What the host-bypass path makes of an input sample: the dry input, only non-finite samples zeroed.
float throughHostBypass (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}

/** Checks output[n] == expectedFor (input[n - delay]) for every n in [from, to), and 0 before
    the delay, exactly or (after the delay) within `tolerance`; reports the first sample that
    differs. */
::testing::AssertionResult isDelayedInput (const std::vector<float>& output, const std::vector<float>& input, int delay,
                                           const std::function<float (float)>& expectedFor, size_t from = 0, size_t to = SIZE_MAX,
                                           float tolerance = 0.0f)
{
    to = std::min (to, output.size());

    for (size_t n = from; n < to; ++n)
    {
        const bool beforeTheLatency = n < (size_t) delay;
        const float expected = beforeTheLatency ? 0.0f : expectedFor (input[n - (size_t) delay]);
        // A machine's own noise floor may start before the latency (the pitch machines carry it).
        const bool matches = tolerance == 0.0f ? output[n] == expected : std::abs (output[n] - expected) <= tolerance;

        if (! matches)
            return ::testing::AssertionFailure() << "sample " << n << " is " << output[n] << ", expected " << expected
                                                 << (tolerance > 0.0f ? " within " + std::to_string (tolerance) : std::string())
                                                 << (beforeTheLatency ? " (before the latency)" : " (input sample " + std::to_string (n - (size_t) delay) + ")");
    }

    return ::testing::AssertionSuccess();
}

/** True when every sample is finite and within the ceiling; otherwise says which is not. */
::testing::AssertionResult isFiniteWithinTheCeiling (const std::vector<float>& samples)
{
    const auto outside = std::find_if (samples.begin(), samples.end(), [] (float y) { return ! std::isfinite (y) || std::abs (y) > ceiling; });

    if (outside == samples.end())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "sample " << (outside - samples.begin()) << " is " << *outside;
}

/** Root mean square of samples [from, to). */
double rms (const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, samples.size());
    double sum = 0.0;

    for (size_t n = from; n < to; ++n)
        sum += (double) samples[n] * samples[n];

    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

/** Root mean square of the difference of two signals over [from, to). */
double rmsOfDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    std::vector<float> difference;

    for (size_t n = from; n < to; ++n)
        difference.push_back (a[n] - b[n]);

    return rms (difference);
}

size_t indexOfPeak (const std::vector<float>& samples)
{
    size_t peak = 0;

    for (size_t n = 1; n < samples.size(); ++n)
        if (std::abs (samples[n]) > std::abs (samples[peak]))
            peak = n;

    return peak;
}

//==============================================================================
class HostedOrvel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = loadOrvel (error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void prepare (double sampleRate, int blockSize = maximumBlockSize)
    {
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

} // namespace

//==============================================================================
TEST_F (HostedOrvel, IdentifiesAsTheOrvelEffectByNebbWithOneProgram)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, orvel::host::moduleFileOf (orvel::host::builtPluginBundle()).getFullPathName());
    ASSERT_EQ (found.size(), 1) << "one effect class in the bundle";

    for (const auto& description : { *found[0], plugin->getPluginDescription() })
    {
        EXPECT_EQ (description.name, "Orvel");
        EXPECT_EQ (description.descriptiveName, "Orvel");
        EXPECT_EQ (description.manufacturerName, "Nebb");
        EXPECT_EQ (description.version, "1.0.0");
        EXPECT_EQ (description.category, "Fx");
        EXPECT_EQ (description.pluginFormatName, "VST3");
        EXPECT_FALSE (description.isInstrument);
        EXPECT_EQ (description.numInputChannels, 2);
        EXPECT_EQ (description.numOutputChannels, 2);
    }

    EXPECT_EQ (plugin->getName(), "Orvel");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_FALSE (plugin->isMidiEffect());

    // JUCE's host lists programs only through a program-change parameter, which the plug-in
    // side exports only for more than one program; so the hosted instance shows none and the
    // one program is read where a VST3 host finds it, in the component's unit information.
    EXPECT_EQ (plugin->getNumPrograms(), 0);

    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    Steinberg::FUnknownPtr<Steinberg::Vst::IUnitInfo> units (component);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 programName {};
    ASSERT_EQ (units->getProgramName (list.id, 0, programName), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) programName)), "Default");
}

//==============================================================================
TEST_F (HostedOrvel, ShowsTheParameterTableInOrderPlusTheHostBypass)
{
    const auto& hosted = plugin->getParameters();
    ASSERT_EQ (hosted.size(), numTableParameters + 1) << "the table's parameters and the wrapper's bypass";

    for (int i = 0; i < numTableParameters; ++i)
    {
        const auto& row = orvel::params::parameters[(size_t) i];
        SCOPED_TRACE (std::string (row.id));
        auto* parameter = hosted[i];

        EXPECT_EQ (parameter->getName (1024), toString (row.name));
        EXPECT_EQ (parameter->getLabel(), juce::String()) << "no unit label";
        EXPECT_EQ (parameter->isAutomatable(), row.id != "quality") << "everything but quality is automatable";

        const auto& range = row.range;

        switch (row.kind)
        {
            case orvel::params::Kind::floating:
            {
                EXPECT_NEAR (parameter->getDefaultValue(), (row.defaultValue - range.minimum) / (range.maximum - range.minimum), 1.0e-6);

                // Steps of 1 show whole numbers, steps of 0.5 and 0.1 one decimal.
                const auto expectedText = range.step >= 1.0f ? juce::String (juce::roundToInt (row.defaultValue))
                                                             : juce::String (row.defaultValue, 1);
                EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 1024), expectedText);

                // JUCE's VST3 wrapper exports ranged floats as continuous (step count 0).
                EXPECT_FALSE (parameter->isDiscrete());
                EXPECT_EQ (parameter->getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
                break;
            }

            case orvel::params::Kind::choice:
            {
                const int numLabels = row.numLabels;
                EXPECT_NEAR (parameter->getDefaultValue(), row.defaultValue / (float) (numLabels - 1), 1.0e-6);
                EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 1024), toString (row.labels[(size_t) row.defaultValue]));
                EXPECT_TRUE (parameter->isDiscrete());
                EXPECT_EQ (parameter->getNumSteps(), numLabels);

                for (int choice = 0; choice < numLabels; ++choice)
                {
                    const float normalised = (float) choice / (float) (numLabels - 1);
                    const auto label = toString (row.labels[(size_t) choice]);
                    EXPECT_EQ (parameter->getText (normalised, 1024), label);
                    EXPECT_NEAR (parameter->getValueForText (label), normalised, 1.0e-6) << label;
                }
                break;
            }

            case orvel::params::Kind::boolean:
                EXPECT_EQ (parameter->getDefaultValue(), row.defaultValue);
                EXPECT_EQ (parameter->getText (0.0f, 1024), "Off");
                EXPECT_EQ (parameter->getText (1.0f, 1024), "On");
                EXPECT_TRUE (parameter->isDiscrete());
                EXPECT_EQ (parameter->getNumSteps(), 2);
                break;
        }
    }

    auto* bypass = hosted[numTableParameters];
    EXPECT_EQ (plugin->getBypassParameter(), bypass) << "the last parameter is the host's bypass";
    EXPECT_EQ (bypass->getName (1024), "Bypass");
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    EXPECT_EQ (bypass->getNumSteps(), 2);
    EXPECT_TRUE (bypass->isAutomatable());

    // What a host shows for particular values, written out rather than derived from the table.
    struct Shown
    {
        std::string_view id;
        float normalised;
        const char* text;
    };

    const Shown shown[] = {
        { "tapeMode", 0.0f, "Home Deck" },
        { "tapeMode", 0.8f, "Studio 2\"" },
        { "tapeMode", 1.0f, "Heritage" },
        { "quality", 0.5f, "Studio" },
        { "hdSpeed", 0.0f, "3 3/4" },
        { "hdSpeed", 1.0f, "7.5" },
        { "cassDolby", 1.0f, "C" },
        { "hdRecLevel", 0.65f, "65" },
        { "hdInputTrim", 0.0f, "-24.0" },
        { "hdInputTrim", 1.0f, "24.0" },
        { "hdHfTrim", 0.75f, "3.0" },
        { "cassPitch", 1.0f, "12.0" },
        { "mtPitch", 0.0f, "-12.0" },
    };

    for (const auto& [id, normalised, text] : shown)
    {
        auto* parameter = orvel::host::findParameter (*plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (parameter->getText (normalised, 1024), juce::String::fromUTF8 (text)) << id << " at " << normalised;
    }

    // Character by character: the label ends in a double-quote used as an inch mark.
    const auto studio2 = hosted[orvel::params::tapeModeIndex]->getText (0.8f, 1024);
    const juce::juce_wchar expected[] = { 'S', 't', 'u', 'd', 'i', 'o', ' ', '2', '"' };
    ASSERT_EQ (studio2.length(), (int) std::size (expected));

    for (int i = 0; i < studio2.length(); ++i)
        EXPECT_EQ (studio2[i], expected[i]) << "character " << i;
}

//==============================================================================
TEST_F (HostedOrvel, ReportsTheLatencyOfEachSampleRateAndAFixedTail)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        int latency;
    };

    // Rates in an order that changes the latency at every step, back and forth.
    const Case cases[] = {
        { 44100.0, 512, 4104 },
        { 48000.0, 512, 4466 },
        { 96000.0, 512, 8933 },
        { 48000.0, 256, 4466 },
        { 44100.0, 1024, 4104 },
        { 96000.0, 64, 8933 },
    };

    for (const auto& [sampleRate, blockSize, latency] : cases)
    {
        SCOPED_TRACE ("at " + std::to_string (sampleRate) + " Hz, blocks of " + std::to_string (blockSize));
        prepare (sampleRate, blockSize);

        EXPECT_EQ (latencyReportedByComponent (*plugin), latency) << "asked through IAudioProcessor";
        EXPECT_EQ (hostedLatencyOnceDelivered (*plugin, latency), latency) << "as the host sees it";
        EXPECT_NEAR (plugin->getTailLengthSeconds(), 0.05, 1.0e-9);
    }

    // Neither the machine nor the pitch changes the latency.
    juce::String error;

    for (const auto& [id, value] : { std::pair { "tapeMode", "Cassette" }, { "cassPitch", "12" }, { "tapeMode", "Multitrack" }, { "mtPitch", "-12" }, { "tapeMode", "Heritage" } })
    {
        SCOPED_TRACE (std::string (id) + " " + value);
        ASSERT_TRUE (orvel::host::setParameter (*plugin, id, value, error)) << error;
        render (*plugin, noise (2048, 0.5f, 7));
        EXPECT_EQ (latencyReportedByComponent (*plugin), 8933);
        EXPECT_EQ (hostedLatencyOnceDelivered (*plugin, 8933), 8933);
    }
}

//==============================================================================
TEST_F (HostedOrvel, AcceptsStereoOutputWithStereoMonoOrNoInputOnly)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input, output;
        bool accepted;
    };

    const Case cases[] = {
        { "stereo in, stereo out", Set::stereo(), Set::stereo(), true },
        { "mono in, stereo out", Set::mono(), Set::stereo(), true },
        { "no input, stereo out", Set::disabled(), Set::stereo(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "mono in, mono out", Set::mono(), Set::mono(), false },
        { "no input, mono out", Set::disabled(), Set::mono(), false },
        { "stereo in, 5.1 out", Set::stereo(), Set::create5point1(), false },
        { "5.1 in, 5.1 out", Set::create5point1(), Set::create5point1(), false },
        { "5.1 in, stereo out", Set::create5point1(), Set::stereo(), false },
        { "LCR in, stereo out", Set::createLCR(), Set::stereo(), false },
        { "stereo in, quadraphonic out", Set::stereo(), Set::quadraphonic(), false },
    };

    // A VST3 host may switch any bus off, and JUCE's wrapper accepts that whatever the processor
    // answers (it then renders silence), so a disabled output is not a layout the plug-in can
    // refuse and is left out here.

    // Layouts are negotiated while the plug-in is inactive, as hosts do.
    plugin->releaseResources();

    for (const auto& [name, input, output, accepted] : cases)
    {
        SCOPED_TRACE (name);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);

        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), accepted);

        const auto before = plugin->getBusesLayout();
        EXPECT_EQ (plugin->setBusesLayout (layout), accepted);
        EXPECT_TRUE (plugin->getBusesLayout() == (accepted ? layout : before)) << "a refused layout leaves the buses as they were";
    }
}

//==============================================================================
// Every machine is a tape model: filters, saturation and a 35 ms transport delay in its wet path,
// and a noise floor at every setting. With its Mix at 0 its output is the dry signal plus that
// floor, held back as long as the tape: at 48 and 96 kHz, where the transport's 35 ms is a whole
// number of samples, the input moved by exactly the latency through the fault guard and the
// ceiling. (At 44.1 kHz the half sample is an allpass's; see the blend tests below.)

TEST_F (HostedOrvel, EveryMachineDelaysItsDrySignalByExactlyTheLatency)
{
    constexpr size_t impulseAt = 1000;

    for (const auto& [sampleRate, latency] : { std::pair { 48000.0, 4466 }, { 96000.0, 8933 } })
    {
        for (const char* mode : { "0", "1", "2", "3", "4", "5" })
        {
            SCOPED_TRACE ("at " + std::to_string (sampleRate) + " Hz, mode " + mode);
            juce::String error;
            ASSERT_TRUE (orvel::host::setParameter (*plugin, "tapeMode", mode, error)) << error;

            // A machine at Mix 0 is heard as its dry signal, within its noise floor.
            for (const char* mix : { "hdMix", "cassMix", "mtMix", "bcMix", "s2Mix", "hrtMix" })
                ASSERT_TRUE (orvel::host::setParameter (*plugin, mix, "0", error)) << error;

            const float tolerance = noiseFloorBound (sampleRate);

            // A host only re-prepares an instance it has released; the new prepare starts on the
            // chosen machine with empty rings.
            plugin->releaseResources();
            prepare (sampleRate);
            playSilence (*plugin, sampleRate);

            // Quiet noise with an impulse of each polarity, one sample apart, so a shift, a channel
            // swap or a lost block all show.
            auto input = noise (impulseAt + (size_t) latency + 3000, 0.25f, latency);
            input[0][impulseAt] = 1.0f;
            input[1][impulseAt + 1] = -1.0f;

            const auto output = render (*plugin, input);

            EXPECT_EQ (indexOfPeak (output[0]), impulseAt + (size_t) latency);
            EXPECT_EQ (indexOfPeak (output[1]), impulseAt + 1 + (size_t) latency);
            EXPECT_NEAR (output[0][impulseAt + (size_t) latency], 1.0f, tolerance);
            EXPECT_NEAR (output[1][impulseAt + 1 + (size_t) latency], -1.0f, tolerance);

            for (size_t c = 0; c < 2; ++c)
                EXPECT_TRUE (isDelayedInput (output[c], input[c], latency, throughProcessing, 0, SIZE_MAX, tolerance)) << "channel " << c;
        }
    }
}

TEST_F (HostedOrvel, HostBypassOutputsTheDryInputDelayedByTheLatency)
{
    constexpr int latency = orvel::reportedLatencySamples (defaultSampleRate);
    constexpr size_t processedLength = latency + 700;

    // Samples beyond the ceiling and non-finite ones show which path ran: the tape model colours,
    // delays and limits, the bypass passes the dry input and zeroes only what is not finite. Some
    // are fed before the bypass is engaged and come out after it, from the input history.
    auto input = noise (3 * latency, 0.9f, 11);
    const std::pair<size_t, float> marks[] = {
        { 200, 10.0f },
        { processedLength - 100, 10.0f },
        { processedLength - 99, -10.0f },
        { processedLength + 50, 7.5f },
        { processedLength + 51, std::numeric_limits<float>::quiet_NaN() },
        { processedLength + 52, -std::numeric_limits<float>::infinity() },
        { processedLength + 900, -10.0f },
    };

    for (const auto& [position, value] : marks)
        for (auto& channel : input)
            channel[position] = value;

    for (auto route : { HostBypass::byParameter, HostBypass::byProcessBlockBypassed })
    {
        SCOPED_TRACE (route == HostBypass::byParameter ? "bypass parameter engaged" : "processBlockBypassed");

        juce::String error;
        auto bypassed = loadOrvel (error);
        ASSERT_NE (bypassed, nullptr) << error;
        ASSERT_NE (bypassed->getBypassParameter(), nullptr);
        bypassed->prepareToPlay (defaultSampleRate, maximumBlockSize);

        // Home Deck at its default settings until the bypass.
        const auto processed = render (*bypassed, slice (input, 0, processedLength));
        const auto output = concatenate (processed, render (*bypassed, slice (input, processedLength, input[0].size()), route));

        EXPECT_EQ (bypassed->getBypassParameter()->getValue(), 1.0f);

        for (size_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE ("channel " + std::to_string (c));

            EXPECT_TRUE (isFiniteWithinTheCeiling (processed[c])) << "before the bypass";
            EXPECT_FALSE (isDelayedInput (output[c], input[c], latency, throughProcessing, latency, processedLength, 0.01f))
                << "before the bypass the tape model is heard, not the dry input";

            EXPECT_TRUE (isDelayedInput (output[c], input[c], latency, throughHostBypass, processedLength)) << "bypassed";
        }

        EXPECT_EQ (output[0][processedLength - 100 + latency], 10.0f) << "fed while processing, out while bypassed";
        EXPECT_EQ (output[1][processedLength - 99 + latency], -10.0f) << "fed while processing, out while bypassed";
    }
}

//==============================================================================
// Every machine is heard at the latency it reports, the tape, a blend's dry signal and the
// machine's own bypass alike, so a host's delay compensation puts a track through it back on the
// grid, and a blend is the signal with its own tape copy, in time.

namespace
{
constexpr std::array<double, 3> alignmentRates { 44100.0, 48000.0, 96000.0 };

// The tape's own filters may put an impulse's peak a sample or two late (more samples at a higher
// rate, the same time): the sound, not the latency. 3 samples at 44.1 and 48 kHz, 68 us.
int alignmentTolerance (double sampleRate)
{
    return (int) std::ceil (3.0 * sampleRate / 48000.0);
}

enum class Blend
{
    tape,    // Mix 100
    half,    // Mix 50
    dry,     // Mix 0
    bypassed // the machine's Bypass switch on
};

const char* nameOf (Blend blend)
{
    switch (blend)
    {
        case Blend::tape: return "Mix 100";
        case Blend::half: return "Mix 50";
        case Blend::dry: return "Mix 0";
        case Blend::bypassed: return "Bypass on";
    }

    return "";
}

/** Sets one control of a machine by its value text. */
::testing::AssertionResult setControl (juce::AudioPluginInstance& plugin, int machine, orvel::params::Control control, const juce::String& text)
{
    const int index = orvel::params::parameterIndex (machine, control);
    juce::String error;

    if (index < 0 || ! orvel::host::setParameter (plugin, orvel::params::parameters[(size_t) index].id, text, error))
        return ::testing::AssertionFailure() << "cannot set control " << (int) control << " of machine " << machine << ": " << error;

    return ::testing::AssertionSuccess();
}

/** Puts the instance on the machine, with its Noise and Wow/Flutter at 0 and the blend, for a
    known unit, prepared at the rate and cleared of what it played before. */
::testing::AssertionResult prepareMachine (juce::AudioPluginInstance& plugin, double sampleRate, int machine, Blend blend)
{
    using Control = orvel::params::Control;
    constexpr juce::int64 unitSerial = 0x0A11'6E3D;
    juce::String error;

    if (! orvel::host::applySerial (plugin, unitSerial, error) || ! orvel::host::setParameter (plugin, "tapeMode", juce::String (machine), error))
        return ::testing::AssertionFailure() << error;

    for (const auto& [control, text] : { std::pair { Control::noise, "0" },
                                         { Control::wowFlutter, "0" },
                                         { Control::mix, blend == Blend::half ? "50" : (blend == Blend::dry ? "0" : "100") },
                                         { Control::bypass, blend == Blend::bypassed ? "On" : "Off" } })
        if (auto result = setControl (plugin, machine, control, text); ! result)
            return result;

    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, maximumBlockSize);
    playSilence (plugin, sampleRate);
    return ::testing::AssertionSuccess();
}

/** The lag in [from, to] at which output follows input best over input[start, start + length),
    and the correlation there, normalised (1 for a delayed copy). */
std::pair<int, double> bestLag (const std::vector<float>& input, const std::vector<float>& output, int from, int to, size_t start, size_t length)
{
    std::pair<int, double> best { from, -2.0 };
    const double inputEnergy = std::pow (rms (input, start, start + length), 2.0) * (double) length;

    for (int lag = from; lag <= to; ++lag)
    {
        double product = 0.0;

        for (size_t n = start; n < start + length; ++n)
            product += (double) input[n] * output[n + (size_t) lag];

        const double outputEnergy = std::pow (rms (output, start + (size_t) lag, start + (size_t) lag + length), 2.0) * (double) length;
        const double correlation = product / std::sqrt (inputEnergy * outputEnergy + 1.0e-30);

        if (correlation > best.second)
            best = { lag, correlation };
    }

    return best;
}
} // namespace

TEST_F (HostedOrvel, EveryMachineAndBlendIsHeardAtTheReportedLatency)
{
    constexpr size_t impulseAt = 1000, noiseLength = 8192;
    constexpr int searchedLags = 64;

    for (double sampleRate : alignmentRates)
    {
        const int latency = orvel::reportedLatencySamples (sampleRate);
        const int tolerance = alignmentTolerance (sampleRate);

        for (int machine = 0; machine < orvel::params::numMachines; ++machine)
        {
            for (auto blend : { Blend::tape, Blend::half, Blend::bypassed })
            {
                SCOPED_TRACE (std::to_string ((int) sampleRate) + " Hz, machine " + std::to_string (machine) + ", " + nameOf (blend));
                ASSERT_TRUE (prepareMachine (*plugin, sampleRate, machine, blend));
                ASSERT_EQ (latencyReportedByComponent (*plugin), latency);

                // An impulse, then once it has passed, noise: each channel its own.
                const size_t noiseAt = impulseAt + (size_t) latency + 4000;
                auto input = concatenate (Channels { std::vector<float> (noiseAt), std::vector<float> (noiseAt) },
                                          noise (noiseLength + (size_t) latency + 2 * searchedLags, 0.25f, machine));
                input[0][impulseAt] = 0.5f;
                input[1][impulseAt] = -0.5f;

                const auto output = render (*plugin, input);

                // The left channel: Cassette's right one carries the unit's azimuth error besides.
                const auto impulseLag = (int) indexOfPeak (slice (output, 0, noiseAt)[0]) - (int) impulseAt;
                EXPECT_NEAR (impulseLag, latency, tolerance) << "impulse";

                const auto [lag, correlation] = bestLag (input[0], output[0], latency - searchedLags, latency + searchedLags, noiseAt, noiseLength);
                EXPECT_NEAR (lag, latency, tolerance) << "noise";
                EXPECT_GT (correlation, 0.5) << "noise: the output does not follow the input near the latency";

                std::printf ("%d Hz, machine %d, %s: impulse %+d, noise %+d (correlation %.3f) samples from the latency\n", (int) sampleRate,
                             machine, nameOf (blend), impulseLag - latency, lag - latency, correlation);
            }
        }
    }
}

TEST_F (HostedOrvel, AHalfBlendOfASineIsTheAverageOfTapeAndDryWithoutAComb)
{
    // 35.5 periods in 35 ms: where a blend with a dry signal 35 ms early cancelled deepest.
    constexpr double frequency = 35.5 / 0.035;
    constexpr double toleranceDb = 0.5;

    const auto levelDb = [] (double gain) { return 20.0 * std::log10 (gain); };

    for (double sampleRate : alignmentRates)
    {
        const int latency = orvel::reportedLatencySamples (sampleRate);
        const auto settled = (size_t) latency + (size_t) (0.2 * sampleRate), length = settled + (size_t) (0.3 * sampleRate);
        Channels sine { std::vector<float> (length), std::vector<float> (length) };

        for (size_t n = 0; n < length; ++n)
            sine[0][n] = sine[1][n] = (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) n / sampleRate));

        for (int machine = 0; machine < orvel::params::numMachines; ++machine)
        {
            SCOPED_TRACE (std::to_string ((int) sampleRate) + " Hz, machine " + std::to_string (machine));
            std::map<Blend, double> level;

            for (auto blend : { Blend::tape, Blend::dry, Blend::half })
            {
                ASSERT_TRUE (prepareMachine (*plugin, sampleRate, machine, blend));
                level[blend] = rms (render (*plugin, sine)[0], settled);
            }

            const double blendDb = levelDb (level[Blend::half]), averageDb = levelDb ((level[Blend::tape] + level[Blend::dry]) / 2.0);
            EXPECT_NEAR (blendDb, averageDb, toleranceDb) << "tape " << levelDb (level[Blend::tape]) << " dB, dry " << levelDb (level[Blend::dry]) << " dB";
            std::printf ("%d Hz, machine %d: Mix 50 at %.2f dB, %+.2f dB from the average of tape and dry\n", (int) sampleRate, machine, blendDb,
                         blendDb - averageDb);
        }
    }
}

TEST_F (HostedOrvel, MonoInputRunsAsDualMonoAndNoInputAsSilence)
{
    constexpr int latency = orvel::reportedLatencySamples (defaultSampleRate);
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input;
    };

    for (const auto& [name, inputSet] : { Case { "mono in", Set::mono() }, Case { "no input", Set::disabled() } })
    {
        SCOPED_TRACE (name);

        juce::String error;
        auto hosted = loadOrvel (error);
        ASSERT_NE (hosted, nullptr) << error;

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputSet);
        layout.outputBuses.add (Set::stereo());
        ASSERT_TRUE (hosted->setBusesLayout (layout));
        hosted->prepareToPlay (defaultSampleRate, maximumBlockSize);
        ASSERT_EQ (hosted->getTotalNumInputChannels(), inputSet.size());

        // Channels without an input hold whatever the host's buffer held: here a loud constant
        // on the right and, with no input at all, noise on the left.
        auto input = noise ((size_t) latency + 12000, 0.8f, 3);
        std::fill (input[1].begin(), input[1].end(), 0.75f);

        const auto output = render (*hosted, input);
        const auto silence = [] (float) { return 0.0f; };

        // Before the frame's alignment nothing at all comes out (after it, a machine's own noises
        // that it adds behind its transport may).
        const int alignment = orvel::fixedLatencySamples (defaultSampleRate);

        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (isDelayedInput (output[c], input[c], alignment, silence, 0, (size_t) alignment)) << "channel " << c << " before the alignment";
            EXPECT_TRUE (isFiniteWithinTheCeiling (output[c])) << "channel " << c;
        }

        // Past the latency and the transport delay, where the tape path is heard.
        const size_t from = (size_t) latency + 2000, to = output[0].size();

        if (inputSet.size() == 1)
        {
            // Both channels run the model on the mono input and differ only by the unit's
            // per-channel tolerances (output level +-0.2 dB, HF cut-off +-6 %, head bump) and
            // noise: over hundreds of serials their levels stay within 6 % and their difference
            // below 17 % of the signal. Stale, silent or shifted data in the right channel makes
            // the difference as large as the signal or larger.
            const double left = rms (output[0], from, to), right = rms (output[1], from, to);
            EXPECT_GT (left, 0.1) << "the mono input is heard";
            EXPECT_NEAR (right, left, 0.15 * left);
            EXPECT_LT (rmsOfDifference (output[0], output[1], from, to), 0.35 * left) << "right carries the mono input";
        }
        else
        {
            // Silence in, so only the model's hiss, hum, age noise and noise floor come out: at
            // the default settings far below -30 dBFS peak and -45 dBFS RMS.
            for (size_t c = 0; c < 2; ++c)
            {
                SCOPED_TRACE ("channel " + std::to_string (c));
                const auto& out = output[c];
                const float peak = std::abs (out[indexOfPeak (out)]);
                EXPECT_LT (peak, 0.03f);
                EXPECT_LT (rms (out, from, to), 0.005);
                EXPECT_GT (rms (out, from, to), 1.0e-5) << "the tape's own noise is there";
            }
        }
    }
}

TEST_F (HostedOrvel, OutputStaysFiniteAndWithinTheCeilingAndRecoversFromAFault)
{
    // A rate where the transport's 35 ms is a whole number of samples, so the dry path can be
    // compared sample by sample.
    constexpr double sampleRate = 48000.0;
    constexpr int latency = orvel::reportedLatencySamples (sampleRate);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    auto input = noise ((size_t) latency + 14000, 0.9f, 5);

    // Single troublesome samples, on one channel or both.
    const std::tuple<size_t, float, float> marks[] = {
        { 100, 10.0f, 0.5f },
        { 101, -10.0f, 10.0f },
        { 102, 4.0f, -4.0f },
        { 103, 4.5f, -4.001f },
        { 104, 3.999f, -3.999f },
        { 500, nan, 0.25f },
        { 501, infinity, nan },
        { 502, -infinity, -infinity },
        { 503, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() },
    };

    for (const auto& [position, left, right] : marks)
    {
        input[0][position] = left;
        input[1][position] = right;
    }

    // Then several blocks in a row of nothing but NaN and infinities on the left. The tape
    // model's filter states catch them, so its output is non-finite (and zeroed) block after
    // block until the plug-in resets its machines; the right carries on meanwhile.
    constexpr size_t faultEnd = 5000;

    for (size_t n = 3000; n < faultEnd; ++n)
        input[0][n] = n % 3 == 0 ? infinity : nan;

    // After the last fault block the guard needs up to three more blocks to reset the machines,
    // and the tape path then refills its 35 ms transport: well within 4000 samples.
    const size_t recovered = faultEnd + 4000 + (size_t) latency;

    for (const char* mix : { "100", "0" })
    {
        SCOPED_TRACE (std::string ("Home Deck at Mix ") + mix);
        juce::String error;
        auto hosted = loadOrvel (error);
        ASSERT_NE (hosted, nullptr) << error;
        ASSERT_TRUE (orvel::host::setParameter (*hosted, "hdMix", mix, error)) << error;
        ASSERT_TRUE (orvel::host::setParameter (*hosted, "hdWowFlutter", "0", error)) << error;
        hosted->prepareToPlay (sampleRate, maximumBlockSize);

        const auto output = render (*hosted, input);

        for (size_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE ("channel " + std::to_string (c));
            EXPECT_TRUE (isFiniteWithinTheCeiling (output[c])) << "throughout";
            EXPECT_GT (rms (output[c], recovered, output[c].size()), 0.1) << "sound again after the reset";
        }

        if (std::string (mix) == "0")
        {
            // The dry path shows the ceiling sample by sample, up to the first NaN, which the
            // model's states then carry (the tape's, with the wow at 0, as the dry signal's but
            // for the two samples its interpolator reads ahead); after the reset the dry signal is
            // back.
            const float tolerance = noiseFloorBound (sampleRate);
            constexpr size_t interpolatorLead = 2;

            for (size_t c = 0; c < 2; ++c)
            {
                EXPECT_TRUE (isDelayedInput (output[c], input[c], latency, throughProcessing, 0, 500 - interpolatorLead + latency, tolerance))
                    << "channel " << c;
                EXPECT_TRUE (isDelayedInput (output[c], input[c], latency, throughProcessing, recovered, SIZE_MAX, tolerance)) << "channel " << c << " after the reset";
            }

            EXPECT_EQ (output[0][100 + latency], 4.0f) << "+10 leaves as +4";
            EXPECT_EQ (output[0][101 + latency], -4.0f) << "-10 leaves as -4";
            EXPECT_EQ (output[1][103 + latency], -4.0f) << "-4.001 leaves as -4";
            EXPECT_NEAR (output[0][104 + latency], 3.999f, tolerance) << "below the ceiling passes";
            EXPECT_EQ (output[0][500 + latency], 0.0f) << "NaN leaves as 0";
        }
    }
}

TEST_F (HostedOrvel, FlagsExactlyTheSilentOutputChannelsWhateverTheHostSet)
{
    // The host flags its outputs silent before each block, as some do; the plug-in must say
    // which are. JUCE's host passes the flags through untouched, so the block goes straight to
    // the plug-in's audio processor here.
    prepare (defaultSampleRate);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (component);
    ASSERT_NE (processor, nullptr);

    constexpr int numSamples = 256;
    Channels in { std::vector<float> (numSamples), std::vector<float> (numSamples) };
    Channels out { std::vector<float> (numSamples), std::vector<float> (numSamples) };
    float* inputs[] = { in[0].data(), in[1].data() };
    float* outputs[] = { out[0].data(), out[1].data() };

    Steinberg::Vst::AudioBusBuffers inputBus {}, outputBus {};
    inputBus.numChannels = outputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputs;
    outputBus.channelBuffers32 = outputs;

    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;

    const auto flagsAfterSilentInput = [&] {
        inputBus.silenceFlags = 3;
        outputBus.silenceFlags = ~Steinberg::uint64 { 0 };
        EXPECT_EQ (processor->process (data), Steinberg::kResultOk);
        return outputBus.silenceFlags;
    };

    // Tape hiss, once the latency has passed: the output is not silent.
    render (*plugin, Channels { std::vector<float> (4096), std::vector<float> (4096) });
    EXPECT_EQ (flagsAfterSilentInput(), 0u);
    EXPECT_GT (std::abs (out[0][numSamples - 1]) + std::abs (out[1][numSamples - 1]), 0.0f);

    // The host's bypass passes the silent input: both channels are silent and say so.
    plugin->getBypassParameter()->setValueNotifyingHost (1.0f);
    render (*plugin, Channels { std::vector<float> (512), std::vector<float> (512) });
    EXPECT_EQ (flagsAfterSilentInput(), 3u);
}

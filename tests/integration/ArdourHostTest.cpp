#include "core/ParameterTable.h"
#include "host/HostedOrvel.h"
#include "render/AudioFiles.h"
#include "testing/RunProgram.h"
#include "unit/UnitFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The built bundles in a real DAW: Debian's Ardour 7, headless. Ardour's Lua interpreter builds a
// session with Orvel on a stereo track (ardour-session.lua beside this file), the test gives the
// track a region by editing the saved session (Ardour's Lua cannot import audio without its GUI),
// and ardour7-export renders the master in freewheel, through Ardour's own latency compensation.
// Each test runs Ardour in a scratch home of its own, holding Ardour's settings and plug-in cache,
// links to the bundles where Ardour looks for them, the pinned default unit, the sessions and the
// renders, so nothing is written anywhere else.
namespace
{
using orvel::tools::testing::RunResult;

enum class Format
{
    vst3,
    lv2
};

juce::String nameOf (Format format) { return format == Format::vst3 ? "VST3" : "LV2"; }

void PrintTo (Format format, std::ostream* stream) { *stream << nameOf (format); }

// A parameter in its own units: dB, percent, or a choice's index.
struct Setting
{
    std::string_view id;
    float value;
};

// What the alignment and the level are measured through: Studio 2" at its defaults, dry of hiss
// and wow, all wet.
const std::vector<Setting> cleanStudio2 { { "tapeMode", 4.0f }, { "s2Noise", 0.0f }, { "s2WowFlutter", 0.0f }, { "s2Mix", 100.0f } };

// A session worth restoring: Broadcast with settings away from its defaults and loud hiss, which
// is drawn from the unit.
const std::vector<Setting> hissyBroadcast {
    { "tapeMode", 3.0f }, { "bcNoise", 60.0f }, { "bcOutputTrim", -6.0f }, { "bcEqCurve", 1.0f }, { "bcRecLevel", 70.0f }
};

constexpr juce::int64 unitSerial = 0x5EED0000A4D0ll;

// The signal, in seconds: an impulse, white noise, then a 1 kHz sine at -20 dBFS, each with
// silence around it.
constexpr double impulseAt = 0.5;
constexpr double noiseFrom = 1.0, noiseTo = 2.0;
constexpr double sineFrom = 2.5, sineTo = 3.5;
constexpr double signalLength = 4.0;
constexpr float impulseHeight = 0.5f;
constexpr float sineAmplitude = 0.1f;

// How far either way the output is searched for the input.
constexpr double searchedLag = 0.1;

constexpr int alignmentTolerance = 3; // samples
constexpr double levelTolerance = 0.05; // dB

int samplesOf (double seconds, double rate) { return (int) std::lround (seconds * rate); }

juce::AudioBuffer<float> makeSignal (double rate)
{
    juce::AudioBuffer<float> signal (2, samplesOf (signalLength, rate));
    signal.clear();
    juce::Random random (1);

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        float sample = 0.0f;
        const double seconds = i / rate;

        if (i == samplesOf (impulseAt, rate))
            sample = impulseHeight;
        else if (seconds >= noiseFrom && seconds < noiseTo)
            sample = random.nextFloat() * 0.5f - 0.25f;
        else if (seconds >= sineFrom && seconds < sineTo)
            sample = sineAmplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (seconds - sineFrom));

        for (int channel = 0; channel < 2; ++channel)
            signal.setSample (channel, i, sample);
    }

    return signal;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    orvel::tools::AudioFileWriter writer (file, rate, buffer.getNumChannels());
    writer.write (buffer, 0, buffer.getNumSamples());
    writer.commit();
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    const auto reader = orvel::tools::openAudioFile (file);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// The lag (output behind input, in samples) at which the output's channel best matches the
// input's span [from, to): the largest cross-correlation within the searched lags.
int lagOf (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channel, int from, int to, int maximumLag)
{
    const float* x = input.getReadPointer (channel);
    const float* y = output.getReadPointer (channel);
    int bestLag = 0;
    double best = std::numeric_limits<double>::lowest();

    for (int lag = -maximumLag; lag <= maximumLag; ++lag)
    {
        double sum = 0.0;

        for (int i = std::max (from, -lag); i < std::min (to, output.getNumSamples() - lag); ++i)
            sum += (double) x[i] * y[i + lag];

        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    return bestLag;
}

// The level of the middle of the sine, in dB.
double sineLevel (const juce::AudioBuffer<float>& buffer, int channel, double rate)
{
    const int from = samplesOf (sineFrom + 0.25, rate);
    return juce::Decibels::gainToDecibels ((double) buffer.getRMSLevel (channel, from, samplesOf (0.5, rate)), -200.0);
}

// Runs a program to its end, killed should it hang, which Ardour's tools now and then do (it
// then exits with 137, as a crash reads 128 plus its signal).
RunResult run (const juce::String& program, const juce::StringArray& arguments)
{
    juce::StringArray command { "-s", "KILL", "120", program };
    command.addArray (arguments);
    return orvel::tools::testing::runProgram ("timeout", command);
}

bool crashed (const RunResult& result) { return result.exitCode >= 128; }

// Whether a render holds the whole signal, in stereo.
bool coversTheSignal (const juce::AudioBuffer<float>& render, double rate)
{
    return render.getNumChannels() == 2 && render.getNumSamples() >= samplesOf (signalLength, rate);
}

// The first sample at which two renders differ, or -1 when they are the same bits.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (std::memcmp (a.getReadPointer (channel, i), b.getReadPointer (channel, i), sizeof (float)) != 0)
                return i;

    return -1;
}

// One test's Ardour: a scratch home, gone with the object.
class ArdourHome
{
public:
    ArdourHome()
    {
        EXPECT_TRUE (home.createDirectory());

        setEnvironment ("HOME", home);
        setEnvironment ("XDG_CONFIG_HOME", config());
        setEnvironment ("XDG_CACHE_HOME", home.getChildFile (".cache"));
        setEnvironment ("XDG_DATA_HOME", home.getChildFile (".local/share"));
        setEnvironment ("TMPDIR", home);

        // Ardour looks for VST3 bundles in ~/.vst3 and for LV2 bundles in ~/.lv2 among others.
        const auto vst3 = home.getChildFile (".vst3/Orvel.vst3");
        EXPECT_TRUE (vst3.getParentDirectory().createDirectory());
        EXPECT_TRUE (orvel::host::builtPluginBundle().createSymbolicLink (vst3, true));

        const auto lv2 = home.getChildFile (".lv2/Orvel.lv2");
        EXPECT_TRUE (lv2.getParentDirectory().createDirectory());
        EXPECT_TRUE (juce::File (ORVEL_BUILT_LV2_PATH).createSymbolicLink (lv2, true));

        // Headless Ardour lists only VST3 plug-ins its scanner has cached; the scanner comes with
        // Ardour but outside its library path.
        const auto scan = run ("env", { "LD_LIBRARY_PATH=/usr/lib/ardour7", "/usr/lib/ardour7/ardour-vst3-scanner", "-q", vst3.getFullPathName() });
        EXPECT_EQ (scan.exitCode, 0) << "Ardour's VST3 scanner (the Debian package ardour; scripts/install-deps.sh installs it):\n" << scan.output;

        pin();
    }

    ~ArdourHome()
    {
        for (const auto& [name, value] : replacedEnvironment)
        {
            if (value.has_value())
                setenv (name, value->toRawUTF8(), 1);
            else
                unsetenv (name);
        }

        home.deleteRecursively();
    }

    // New instances open with the test's unit.
    void pin() const { EXPECT_TRUE (orvel::units::pinUnit (pinFile(), unitSerial)); }

    // New instances open with fresh units.
    void unpin() const { EXPECT_TRUE (pinFile().deleteFile()); }

    // A session with the plug-in on its track with these settings, saved while the pin is in
    // place, and the signal as the track's region. Returns the session's folder, or no file when
    // the session could not be made.
    juce::File makeSession (const juce::String& name, Format format, double rate, const std::vector<Setting>& settings) const
    {
        const auto folder = home.getChildFile (name);
        juce::StringArray arguments { ORVEL_ARDOUR_SESSION_SCRIPT, folder.getFullPathName(), name, juce::String ((int) rate) };
        arguments.add (nameOf (format));
        arguments.add (format == Format::vst3 ? "Orvel" : lv2Uri);

        for (const auto& setting : settings)
            arguments.add (controlFor (format, setting));

        const auto made = run ("ardour7-lua", arguments);

        if (made.exitCode != 0)
        {
            ADD_FAILURE() << "ardour7-lua " << arguments.joinIntoString (" ") << "\n" << made.output;
            return {};
        }

        return addRegion (folder, name, rate) ? folder : juce::File();
    }

    // The session's master, rendered by Ardour; empty when it could not be.
    juce::AudioBuffer<float> render (const juce::File& session, const juce::String& renderName) const
    {
        // ardour7-export waits for ever for a session that is not there.
        if (! session.isDirectory())
            return {};

        const auto output = home.getChildFile (renderName + ".wav");
        const juce::StringArray arguments { "-b", "float", "-o", output.getFullPathName(), session.getFullPathName(), session.getFileName() };

        // Ardour 7.3's exporter now and then overruns a buffer of its own while it renders (one
        // render in seven or so here, with or without a plug-in in the session): it then aborts or
        // hangs, and what it wrote cannot be trusted. Such a render is made again.
        constexpr int attempts = 5;

        for (int attempt = 1; attempt <= attempts; ++attempt)
        {
            const auto rendered = run ("ardour7-export", arguments);

            if (! crashed (rendered))
            {
                if (rendered.exitCode == 0 && output.existsAsFile())
                    return readWav (output);

                ADD_FAILURE() << "ardour7-export failed (" << rendered.exitCode << "):\n" << rendered.output;
                return {};
            }

            std::cout << "ardour7-export crashed (" << rendered.exitCode << ") rendering " << renderName << ", attempt " << attempt
                      << " of " << attempts << ":\n" << rendered.output << std::endl;
        }

        ADD_FAILURE() << "ardour7-export crashed " << attempts << " times rendering " << renderName;
        return {};
    }

    // The signal through orvel-render with the same settings and unit, from the same bundle.
    juce::AudioBuffer<float> renderTool (double rate, const std::vector<Setting>& settings) const
    {
        const auto input = home.getChildFile ("tool-input.wav");
        const auto output = home.getChildFile ("tool-output.wav");
        writeWav (input, makeSignal (rate), rate);

        juce::StringArray arguments { input.getFullPathName(), output.getFullPathName(), "--quiet", "--serial", juce::String (unitSerial),
                                      "--plugin", orvel::host::builtPluginBundle().getFullPathName() };

        for (const auto& setting : settings)
            arguments.addArray ({ "--set", juce::String (setting.id.data(), setting.id.size()) + "=" + juce::String (setting.value) });

        const auto rendered = run (ORVEL_RENDER_PATH, arguments);

        if (rendered.exitCode != 0 || ! output.existsAsFile())
        {
            ADD_FAILURE() << "orvel-render failed (" << rendered.exitCode << "):\n" << rendered.output;
            return {};
        }

        return readWav (output);
    }

private:
    static constexpr const char* lv2Uri = "urn:nebb:orvel";

    juce::File home = juce::File::createTempFile ("orvel-ardour");
    std::vector<std::pair<const char*, std::optional<juce::String>>> replacedEnvironment;

    // Ardour, the plug-in in it and orvel-render inherit this process's environment.
    void setEnvironment (const char* name, const juce::File& folder)
    {
        const char* old = std::getenv (name);
        replacedEnvironment.emplace_back (name, old != nullptr ? std::optional<juce::String> (old) : std::nullopt);
        setenv (name, folder.getFullPathName().toRawUTF8(), 1);
    }

    juce::File config() const { return home.getChildFile (".config"); }
    juce::File pinFile() const { return config().getChildFile ("NebbAudio").getChildFile ("OrvelDefaultUnit.json"); }

    // Ardour names a VST3 plug-in's controls as the plug-in does and takes their values
    // normalised; an LV2 plug-in's parameters are properties named by URI, with plain values.
    static juce::String controlFor (Format format, const Setting& setting)
    {
        const auto& spec = orvel::params::parameters[(size_t) orvel::params::indexOf (setting.id)];

        if (format == Format::lv2)
            return "property-" + juce::String (lv2Uri) + ":" + juce::String (spec.id.data(), spec.id.size()) + "=" + juce::String (setting.value);

        const float normalised = (setting.value - spec.range.minimum) / (spec.range.maximum - spec.range.minimum);
        return juce::String (spec.name.data(), spec.name.size()) + "=" + juce::String (normalised, 9);
    }

    // Puts the signal on the track as a region from the session's start, and the session's range
    // around it: sources are the session's files, and the region goes into the track's playlist.
    static bool addRegion (const juce::File& folder, const juce::String& name, double rate)
    {
        const auto sessionFile = folder.getChildFile (name + ".ardour");
        const auto session = juce::XmlDocument::parse (sessionFile);
        auto* sources = session != nullptr ? session->getChildByName ("Sources") : nullptr;
        auto* playlists = session != nullptr ? session->getChildByName ("Playlists") : nullptr;
        auto* playlist = playlists != nullptr ? playlists->getChildByName ("Playlist") : nullptr;
        auto* locations = session != nullptr ? session->getChildByName ("Locations") : nullptr;

        if (sources == nullptr || playlist == nullptr || locations == nullptr)
        {
            ADD_FAILURE() << "no session with a track saved in " << folder.getFullPathName();
            return false;
        }

        const auto signal = makeSignal (rate);
        writeWav (folder.getChildFile ("interchange").getChildFile (name).getChildFile ("audiofiles").getChildFile ("input.wav"), signal, rate);

        // Ardour counts time in 282240000ths of a second.
        const auto length = "a" + juce::String ((juce::int64) signal.getNumSamples() * 282240000 / (juce::int64) rate);

        // Objects are numbered from the session's counter on.
        const auto firstId = session->getIntAttribute ("id-counter");
        session->setAttribute ("id-counter", firstId + 4);
        const auto idOf = [firstId] (int n) { return juce::String (firstId + n); };

        using Attributes = std::initializer_list<std::pair<const char*, juce::String>>;

        const auto addElement = [] (juce::XmlElement& parent, const char* tag, Attributes attributes) {
            auto* element = parent.createNewChildElement (tag);

            for (const auto& [attribute, value] : attributes)
                element->setAttribute (attribute, value);
        };

        for (int channel = 0; channel < 2; ++channel)
            addElement (*sources, "Source", { { "name", "input.wav" }, { "type", "audio" }, { "flags", "" }, { "id", idOf (channel) },
                                              { "channel", juce::String (channel) }, { "captured-for", "" }, { "origin", "" }, { "gain", "1" } });

        addElement (*playlist, "Region",
                    { { "name", "input" }, { "id", idOf (2) }, { "type", "audio" }, { "channels", "2" },
                      { "source-0", idOf (0) }, { "source-1", idOf (1) }, { "master-source-0", idOf (0) }, { "master-source-1", idOf (1) },
                      { "position", "a0" }, { "start", "a0" }, { "length", length + "@a0" }, { "sync-position", "a0" },
                      { "ancestral-start", "a0" }, { "ancestral-length", "a0@a0" }, { "stretch", "1" }, { "shift", "1" },
                      { "layering-index", "0" }, { "scale-amplitude", "1" }, { "envelope-active", "0" },
                      // No fades: the region plays its samples as they are.
                      { "fade-in-active", "0" }, { "fade-out-active", "0" }, { "default-fade-in", "0" }, { "default-fade-out", "0" },
                      { "muted", "0" }, { "opaque", "1" }, { "locked", "0" }, { "video-locked", "0" }, { "automatic", "0" },
                      { "whole-file", "0" }, { "import", "0" }, { "external", "0" }, { "sync-marked", "0" }, { "left-of-split", "0" },
                      { "right-of-split", "0" }, { "hidden", "0" }, { "position-locked", "0" }, { "valid-transients", "0" },
                      { "tags", "" }, { "contents", "0" }, { "first-edit", "nothing" } });

        // ardour7-export renders the session's range.
        addElement (*locations, "Location", { { "id", idOf (3) }, { "name", "session" }, { "start", "a0" }, { "end", length },
                                              { "flags", "IsSessionRange" }, { "locked", "0" }, { "timestamp", "0" }, { "cue", "0" } });

        return session->writeTo (sessionFile);
    }
};

struct RenderCase
{
    Format format;
    double rate;
};

void PrintTo (const RenderCase& renderCase, std::ostream* stream) { *stream << nameOf (renderCase.format) << " at " << renderCase.rate << " Hz"; }

std::string renderCaseName (const ::testing::TestParamInfo<RenderCase>& info)
{
    return (nameOf (info.param.format) + "At" + juce::String ((int) info.param.rate)).toStdString();
}

std::string formatName (const ::testing::TestParamInfo<Format>& info) { return nameOf (info.param).toStdString(); }

class ArdourRender : public ::testing::TestWithParam<RenderCase>
{
protected:
    ArdourHome ardour;
};

class ArdourSession : public ::testing::TestWithParam<Format>
{
protected:
    ArdourHome ardour;
};
} // namespace

// Ardour delays every track by what its plug-ins report, so the render lines up with the input
// only when the plug-in reports the latency it has.
TEST_P (ArdourRender, OutputLinesUpWithTheInput)
{
    const auto [format, rate] = GetParam();
    const auto input = makeSignal (rate);
    const auto output = ardour.render (ardour.makeSession ("aligned", format, rate, cleanStudio2), "aligned");
    ASSERT_TRUE (coversTheSignal (output, rate));

    const int searched = samplesOf (searchedLag, rate);
    const int impulse = samplesOf (impulseAt, rate);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto peak = std::max_element (output.getReadPointer (channel, impulse - searched), output.getReadPointer (channel, impulse + searched),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        const int impulseLag = (int) (peak - output.getReadPointer (channel, impulse));
        const int noiseLag = lagOf (input, output, channel, samplesOf (noiseFrom, rate), samplesOf (noiseTo, rate), searched);

        EXPECT_LE (std::abs (impulseLag), alignmentTolerance) << "channel " << channel << ": the impulse comes out " << impulseLag << " samples late";
        EXPECT_LE (std::abs (noiseLag), alignmentTolerance) << "channel " << channel << ": the noise comes out " << noiseLag << " samples late";
    }
}

TEST_P (ArdourRender, PlaysAtTheRenderToolsLevel)
{
    const auto [format, rate] = GetParam();
    const auto output = ardour.render (ardour.makeSession ("level", format, rate, cleanStudio2), "level");
    const auto expected = ardour.renderTool (rate, cleanStudio2);
    ASSERT_TRUE (coversTheSignal (output, rate) && coversTheSignal (expected, rate));

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (sineLevel (output, channel, rate), sineLevel (expected, channel, rate), levelTolerance) << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourRender,
                          ::testing::Values (RenderCase { Format::vst3, 48000.0 }, RenderCase { Format::vst3, 44100.0 },
                                             RenderCase { Format::lv2, 48000.0 }, RenderCase { Format::lv2, 44100.0 }),
                          renderCaseName);

TEST_P (ArdourSession, RendersTheSameBitsTwice)
{
    const auto session = ardour.makeSession ("twice", GetParam(), 48000.0, hissyBroadcast);
    const auto first = ardour.render (session, "first");
    const auto second = ardour.render (session, "second");
    ASSERT_TRUE (coversTheSignal (first, 48000.0));
    EXPECT_EQ (firstDifference (first, second), -1) << "the first sample where the renders differ";
}

// Noise is drawn from the unit, so without the pin a session that lost its unit would hiss
// differently, and one that lost its settings would not play at the render tool's level.
TEST_P (ArdourSession, ReopensWithItsUnitAndSettings)
{
    constexpr double rate = 48000.0;
    const auto session = ardour.makeSession ("reopened", GetParam(), rate, hissyBroadcast);
    const auto pinned = ardour.render (session, "pinned");

    ardour.unpin();
    const auto reopened = ardour.render (session, "reopened");
    const auto expected = ardour.renderTool (rate, hissyBroadcast);
    ASSERT_TRUE (coversTheSignal (pinned, rate) && coversTheSignal (reopened, rate) && coversTheSignal (expected, rate));
    EXPECT_EQ (firstDifference (pinned, reopened), -1) << "the first sample where the reopened session's render differs";

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR (sineLevel (reopened, channel, rate), sineLevel (expected, channel, rate), levelTolerance) << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession, ::testing::Values (Format::vst3, Format::lv2), formatName);

#include "host/HostedOrvel.h"
#include "unit/UnitFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// The built Orvel.lv2 in the LV2 reference host from Debian, jalv, which runs a plug-in as a JACK
// client: a JACK server with its dummy driver (no sound card) runs the plug-in in blocks of 512,
// and jack_rec records what comes out. With silent input that is the tape hiss of Home Deck, the
// machine a new instance opens with, and the hiss is drawn from the unit: so the recording must
// be, sample for sample, a stretch of what the VST3 bundle gives for the same unit. (LV2's own
// file processor, lv2apply, instantiates plug-ins with no host features at all, which the
// framework's LV2 wrapper needs, so it cannot run this plug-in.)
//
// And the bundle's description files read as valid Turtle, with nothing for lv2_validate to find
// but the framework's own use of the vocabulary.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr juce::int64 unitSerial = 0x5EED0000C0FFEEll;
constexpr int recordedSeconds = 2;

// The recording is a stretch of the VST3's output from some point in its first seconds, as
// long as it took jalv to start before jack_rec did.
constexpr int searchedSeconds = 20;

// jack_rec writes 32-bit integers: a float sample comes back within one step of 2^-31.
constexpr float recordingTolerance = 1.0e-7f;

// The build's bundle, or another copy of it (the release's checks point this at the packaged one).
juce::File builtLv2Bundle()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("ORVEL_LV2_BUNDLE", ORVEL_BUILT_LV2_PATH));
}

// A process of its own group with its standard input held open (jalv stops at end of input),
// stopped with its children when the test ends.
class Background
{
public:
    explicit Background (const std::vector<std::string>& command)
    {
        int input[2];

        if (pipe (input) != 0)
            return;

        pid = fork();

        if (pid == 0)
        {
            setpgid (0, 0);
            dup2 (input[0], STDIN_FILENO);
            close (input[1]);

            const int quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, STDOUT_FILENO);

            std::vector<char*> arguments;

            for (const auto& argument : command)
                arguments.push_back (const_cast<char*> (argument.c_str()));

            arguments.push_back (nullptr);
            execvp (arguments[0], arguments.data());
            _exit (127);
        }

        close (input[0]);
        heldInput = input[1];
    }

    ~Background()
    {
        if (pid <= 0)
            return;

        kill (-pid, SIGTERM);

        for (int waited = 0; waited < 50 && waitpid (pid, nullptr, WNOHANG) == 0; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));

        kill (-pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        close (heldInput);
    }

    bool running() const { return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0; }

private:
    pid_t pid = -1;
    int heldInput = -1;
};

// Runs a short command to its end; its output, or an empty string with `ok` false on failure.
juce::String run (const juce::StringArray& command, bool& ok, int timeoutMs = 30000)
{
    juce::ChildProcess process;
    ok = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);

    if (! ok)
        return {};

    const auto output = process.readAllProcessOutput();
    ok = process.waitForProcessToFinish (timeoutMs) && process.getExitCode() == 0;
    return output;
}

bool waitFor (std::function<bool()> condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    return condition();
}

// The VST3 bundle's raw output (latency included) for silence, stereo, from its first block.
juce::AudioBuffer<float> vst3Silence (int seconds)
{
    juce::String error;
    auto plugin = orvel::host::loadPlugin (orvel::host::builtPluginBundle(), sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        ADD_FAILURE() << error;
        return {};
    }

    EXPECT_TRUE (orvel::host::applySerial (*plugin, unitSerial, error)) << error;
    orvel::host::prepareToPlay (*plugin, sampleRate, blockSize);

    const int length = seconds * (int) sampleRate;
    juce::AudioBuffer<float> output (2, length);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int position = 0; position < length; position += blockSize)
    {
        block.clear();
        plugin->processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, position, block, channel, 0, std::min (blockSize, length - position));
    }

    plugin->releaseResources();
    return output;
}

// Where `part` starts inside `whole`, matching its first samples; -1 when nowhere.
int findStretch (const juce::AudioBuffer<float>& whole, const juce::AudioBuffer<float>& part)
{
    constexpr int matched = 64;

    for (int start = 0; start + part.getNumSamples() <= whole.getNumSamples(); ++start)
    {
        int i = 0;

        while (i < matched && std::abs (whole.getSample (0, start + i) - part.getSample (0, i)) <= recordingTolerance)
            ++i;

        if (i == matched)
            return start;
    }

    return -1;
}
} // namespace

TEST (Lv2Host, JalvPlaysTheSameHissAsTheVst3ForTheSameUnit)
{
    // Everything the plug-in and the JACK server read or write lives in a scratch home, where a
    // pinned default gives every new instance this test's unit.
    const auto home = juce::File::createTempFile ("orvel-lv2-home");
    ASSERT_TRUE (home.createDirectory());
    const auto config = home.getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    setenv ("LV2_PATH", builtLv2Bundle().getParentDirectory().getFullPathName().toRawUTF8(), 1);
    setenv ("JACK_DEFAULT_SERVER", ("orvel-lv2-" + juce::String (getpid())).toRawUTF8(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);

    ASSERT_TRUE (orvel::units::pinUnit (config.getChildFile ("NebbAudio").getChildFile ("OrvelDefaultUnit.json"), unitSerial));

    const auto recording = home.getChildFile ("jalv.wav");
    {
        Background server ({ "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", juce::String (blockSize).toStdString() });
        bool ok = false;
        run ({ "jack_wait", "-w", "-t", "10" }, ok);
        ASSERT_TRUE (ok && server.running()) << "the JACK server did not start";

        Background jalv ({ "jalv", "-x", "-n", "orvel", "urn:nebb:orvel" });
        ASSERT_TRUE (waitFor ([] {
            bool listed = false;
            return run ({ "jack_lsp", "orvel:audio_out_2" }, listed).contains ("orvel:audio_out_2");
        }, 20000)) << "jalv did not bring up the plug-in's ports";

        run ({ "jack_rec", "-f", recording.getFullPathName(), "-d", juce::String (recordedSeconds), "-b", "32", "orvel:audio_out_1", "orvel:audio_out_2" }, ok);
        ASSERT_TRUE (ok) << "jack_rec failed";
        EXPECT_TRUE (jalv.running()) << "jalv stopped while recording";
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (recording.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_GE (reader->lengthInSamples, (juce::int64) sampleRate);

    juce::AudioBuffer<float> recorded (2, (int) reader->lengthInSamples);
    reader->read (&recorded, 0, recorded.getNumSamples(), 0, true, true);
    EXPECT_GT (recorded.getMagnitude (0, recorded.getNumSamples()), 1.0e-5f) << "no hiss came through";

    const auto expected = vst3Silence (searchedSeconds);
    const int start = findStretch (expected, recorded);
    ASSERT_GE (start, 0) << "the recording is not a stretch of the VST3's output";

    float largest = 0.0f;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < recorded.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (recorded.getSample (channel, i) - expected.getSample (channel, start + i)));

    EXPECT_LE (largest, recordingTolerance) << "from VST3 sample " << start;
    home.deleteRecursively();
}

TEST (Lv2Host, TheDescriptionValidatesButForTheFrameworksOwnVocabulary)
{
    const auto bundle = builtLv2Bundle();
    bool ok = false;
    const auto report = run ({ "lv2_validate", bundle.getChildFile ("manifest.ttl").getFullPathName(),
                               bundle.getChildFile ("dsp.ttl").getFullPathName(), bundle.getChildFile ("ui.ttl").getFullPathName() },
                             ok);

    // Every file reads: a syntax error would hide the rest of the description from hosts.
    EXPECT_FALSE (report.contains ("error reading")) << report;
    EXPECT_FALSE (report.contains ("Invalid syntax")) << report;
    EXPECT_TRUE (report.contains ("Found ")) << report;

    // What is left is how JUCE 7's wrapper describes any plug-in: its parameters carry port
    // properties (enumeration, toggled), its preset names a property of its own, its UI lists
    // an extension and a feature under each other's names, and the plug-in is not declared a
    // doap:Project for its maintainer and release.
    const juce::StringArray frameworkOwn {
        "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>",
        "Subject not in domain <http://usefulinc.com/ns/doap#Project>",
        "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>",
        "Object not in range <http://lv2plug.in/ns/lv2core#Feature>",
        "Use of undefined property",
        "Property <urn:nebb:orvel:Program> has no label",
    };

    for (const auto& line : juce::StringArray::fromLines (report))
    {
        if (! line.startsWith ("error:"))
            continue;

        const bool known = std::any_of (frameworkOwn.begin(), frameworkOwn.end(), [&] (const auto& text) { return line.contains (text); });
        EXPECT_TRUE (known) << line;
    }
}

/*
 * Drives the command-line render and compare programs as separate processes and judges them by
 * exit code, printed text and the files they write. The fixture gives a test its own temporary
 * folder, where helpers write impulse files and session states whose paths then go on a command
 * line. A test runs the program, checks the exit code before it opens the output, and then
 * compares samples, lengths or raw bytes. Because one test may write the same file name many
 * times, a result must be read before the next run replaces it.
 */
#include "AudioFiles.h"
#include "core/ParameterTable.h"
#include "testing/RunProgram.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

// Runs the real orvel-render binary, as a user does, on files made here: latency compensation
// and tail length, repeatable output, output formats, and the refusals of bad command lines.
namespace
{
using orvel::tools::AudioFileWriter;
using orvel::tools::canWriteFlac;
using orvel::tools::openAudioFile;
using orvel::tools::testing::RunResult;

// Tail the tests expect after the input: 2205 samples at 44100 Hz and 2400 at 48000 Hz. If the
// renderer's tail changes, this must change with it, because the expected lengths are worked out
// from it.
constexpr double tailSeconds = 0.05;

// Callers put the input path first, then the output path, then the options. The program's path is
// a macro that the build has to define.
RunResult runRender (const juce::StringArray& arguments)
{
    return orvel::tools::testing::runProgram (ORVEL_RENDER_PATH, arguments, 60000);
}

class RenderTool : public ::testing::Test
{
protected:
    // createTempFile only picks an unused name and creates nothing, so SetUp still has to make the
    // folder. GoogleTest builds a new fixture object for each test, so tests do not see one
    // another's files.
    juce::File folder = juce::File::createTempFile ("orvel-render-test");

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    // Silence with one full-scale sample at `index` on every channel.
    juce::String writeImpulse (const juce::String& name, double rate, int channels, int length, int index) const
    {
        // The index must lie within 0 to length - 1, since setSample does not range-check it in
        // release builds.
        juce::AudioBuffer<float> buffer (channels, length);
        // A new AudioBuffer holds uninitialised memory. Without the clear, the samples around the
        // impulse would be random and the exact-zero checks would fail.
        buffer.clear();

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, index, 1.0f);

        // The whole buffer goes out in one write, and the commit comes before the path is handed
        // back, so callers get the name of a finished file.
        AudioFileWriter writer (folder.getChildFile (name), rate, channels);
        writer.write (buffer, 0, length);
        writer.commit();
        return path (name);
    }

    // A session state block as the plug-in writes one: every parameter (the given ones changed,
    // the rest at their defaults) and, unless empty, the serial attribute.
    juce::String writeState (const juce::String& name, const std::map<std::string, float>& changed, const juce::String& serial) const
    {
        juce::XmlElement root ("OrvelState");
        root.setAttribute ("OrvelVersion", "1.0");

        if (serial.isNotEmpty())
            root.setAttribute ("OrvelSerial", serial);

        root.setAttribute ("OrvelTolEngineVer", 1);

        // The loop walks the parameter table, not the map, so a key in `changed` that matches no
        // table id has no effect. Check the spelling of ids when adding a case.
        for (const auto& spec : orvel::params::parameters)
        {
            const std::string id (spec.id);
            auto* param = root.createNewChildElement ("PARAM");
            param->setAttribute ("id", juce::String (id));
            param->setAttribute ("value", changed.count (id) > 0 ? changed.at (id) : spec.defaultValue);
        }

        juce::MemoryBlock block;
        // JUCE wraps the XML in its own binary header, the form getXmlFromBinary expects. Plain
        // XML text in the file would not count as a state.
        juce::AudioProcessor::copyXmlToBinary (root, block);
        folder.getChildFile (name).replaceWithData (block.getData(), block.getSize());
        return path (name);
    }

    /** Options for a render and what its summary line must name. */
    struct RenderCase
    {
        // Options alone, without the input and output paths, which renderEach puts in front.
        juce::StringArray options;
        // Pieces of text that must each appear somewhere in the program's output; their order does
        // not matter.
        juce::StringArray summary;
    };

    /** Renders `input` once per case into out0.wav, out1.wav, ..., each of which must succeed and
        name everything its case expects. */
    template <size_t numCases>
    void renderEach (const juce::String& input, const RenderCase (&cases)[numCases])
    {
        // The array is taken by reference so that its size is deduced. The index becomes part of
        // the file name, so the position of a case decides which outN.wav it writes, and callers
        // that compare out0.wav with out1.wav depend on the order of their cases.
        for (size_t i = 0; i < numCases; ++i)
        {
            SCOPED_TRACE (cases[i].options.joinIntoString (" "));
            auto arguments = cases[i].options;
            // Both inserts go to the front, so the output is inserted first and the input second.
            // For case 0 with --unit the result is: input, out0.wav, --unit, its file.
            arguments.insert (0, path ("out" + juce::String ((int) i) + ".wav"));
            arguments.insert (0, input);

            const auto result = runRender (arguments);
            // A failed ASSERT leaves this helper only, not the test that called it. That test
            // still runs its next statements, but is already marked as failed.
            ASSERT_EQ (result.exitCode, 0) << result.output;

            for (const auto& expected : cases[i].summary)
                EXPECT_TRUE (result.output.contains (expected)) << result.output;
        }
    }

    // Takes a name inside the test folder, not a full path. A file that cannot be read gives an
    // empty block, and two empty blocks compare equal, so check that the renders succeeded before
    // relying on a comparison.
    juce::MemoryBlock bytesOf (const juce::String& name) const
    {
        juce::MemoryBlock data;
        folder.getChildFile (name).loadFileAsData (data);
        return data;
    }

    // Loads a whole file into memory as float samples and reports its sample rate through `rate`.
    // Takes a full path, unlike bytesOf.
    static juce::AudioBuffer<float> readAll (const juce::String& file, double& rate)
    {
        const auto reader = openAudioFile (juce::File (file));
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Integer formats are converted to floats in the range -1 to 1 by this read, so callers
        // compare samples the same way for any file format.
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        rate = reader->sampleRate;
        return buffer;
    }
};

// The host bypass gives the input back delayed by exactly the reported latency, whatever the
// machines do to the sound, so after compensation the impulse must sit where it was.
TEST_F (RenderTool, ImpulseLandsAtItsOwnIndexAndTheTailFollows)
{
    constexpr int length = 20000;
    // Not a multiple of any block size used below: 7777 is 121 * 64 + 33, 15 * 512 + 97 and 7 *
    // 1000 + 777. Counted from the start of the file, the impulse therefore falls inside a block
    // and not on its edge, where an offset error could hide.
    constexpr int impulseAt = 7777;

    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            for (const int block : { 64, 512, 1000 })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " channels, blocks of " + juce::String (block));

                // The input is written again on each pass because its rate and channel count
                // change, and out.wav is replaced as well.
                const auto input = writeImpulse ("impulse.wav", rate, channels, length, impulseAt);
                const auto result = runRender ({ input, path ("out.wav"), "--bypass", "--block", juce::String (block), "--quiet" });
                ASSERT_EQ (result.exitCode, 0) << result.output;

                double outputRate = 0.0;
                const auto output = readAll (path ("out.wav"), outputRate);

                EXPECT_EQ (outputRate, rate);
                // The output is stereo even for a mono input. This has to be an ASSERT, since the
                // loop below indexes channels.
                ASSERT_EQ (output.getNumChannels(), 2);
                // 20000 + 2205 = 22205 samples at 44100 Hz, and 22400 at 48000 Hz. Latency must
                // not show up in the length, neither as extra samples nor as missing ones.
                ASSERT_EQ (output.getNumSamples(), length + juce::roundToInt (tailSeconds * rate));

                // A mono input feeds the left channel; what the right one carries is the plug-in's business.
                for (int c = 0; c < channels; ++c)
                {
                    // Exact equality is possible because the bypassed sample passes through a
                    // 32-bit float WAV, which stores 1.0 without rounding.
                    EXPECT_EQ (output.getSample (c, impulseAt), 1.0f) << "channel " << c;
                    EXPECT_EQ (output.getMagnitude (c, 0, impulseAt), 0.0f) << "channel " << c << " before the impulse";
                    // getMagnitude returns the largest absolute value in the range, so zero means
                    // total silence. At 44100 Hz the range starts at 7778 and covers 22205 - 7777
                    // - 1 = 14427 samples, up to the end of the tail.
                    EXPECT_EQ (output.getMagnitude (c, impulseAt + 1, output.getNumSamples() - impulseAt - 1), 0.0f)
                        << "channel " << c << " after the impulse";
                }
            }
        }
    }
}

// Runs without --bypass, so the sample values depend on the mode and are not checked. Only the
// shape of the file is: two channels and 10000 + 2400 = 12400 samples in each mode.
TEST_F (RenderTool, TheProcessedSoundIsAsLongAsTheInputPlusTheTail)
{
    const auto input = writeImpulse ("impulse.wav", 48000.0, 2, 10000, 5000);

    for (const juce::String mode : { "home-deck", "cassette", "multitrack", "broadcast", "studio-2", "heritage" })
    {
        SCOPED_TRACE (mode);
        const auto result = runRender ({ input, path ("out.wav"), "--mode", mode, "--quiet" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        double rate = 0.0;
        const auto output = readAll (path ("out.wav"), rate);
        EXPECT_EQ (output.getNumChannels(), 2);
        EXPECT_EQ (output.getNumSamples(), 10000 + juce::roundToInt (tailSeconds * 48000.0));
    }
}

TEST_F (RenderTool, SameInputAndOptionsGiveTheSameBytes)
{
    const auto input = writeImpulse ("impulse.wav", 44100.0, 2, 30000, 100);

    juce::StringArray extensions { ".wav", ".aiff" };

    // FLAC is tried only where canWriteFlac reports support, so the test also passes in a build
    // without it.
    if (canWriteFlac())
        extensions.add (".flac");

    for (const auto& extension : extensions)
    {
        SCOPED_TRACE (extension);
        const juce::StringArray options { "--mode", "broadcast", "--quality", "master", "--set", "bcRecLevel=70", "--quiet" };

        auto first = options;
        // Output first, then input, both at the front, which leaves the input as the first
        // argument.
        first.insert (0, path ("a" + extension));
        first.insert (0, input);
        auto second = options;
        second.insert (0, path ("b" + extension));
        second.insert (0, input);

        ASSERT_EQ (runRender (first).exitCode, 0);
        ASSERT_EQ (runRender (second).exitCode, 0);

        juce::MemoryBlock a, b;
        // Loading is asserted here because two unreadable files would give two equal empty blocks
        // and pass the comparison.
        ASSERT_TRUE (juce::File (path ("a" + extension)).loadFileAsData (a));
        ASSERT_TRUE (juce::File (path ("b" + extension)).loadFileAsData (b));
        EXPECT_TRUE (a == b);
    }
}

TEST_F (RenderTool, OutputFormatFollowsTheExtension)
{
    // A mono source on purpose: the channel check below then shows that the output is stereo
    // whatever the input has.
    const auto input = writeImpulse ("impulse.wav", 48000.0, 1, 4800, 10);

    struct Expected
    {
        const char* name;
        unsigned int bits;
        bool isFloat;
    };

    // WAV is the float format here. AIFF, under either extension, and FLAC are 24-bit integer.
    std::vector<Expected> outputs { { "out.wav", 32, true }, { "out.aif", 24, false }, { "out.aiff", 24, false } };

    if (canWriteFlac())
        outputs.push_back ({ "out.flac", 24, false });

    for (const auto& expected : outputs)
    {
        SCOPED_TRACE (expected.name);
        ASSERT_EQ (runRender ({ input, path (expected.name), "--quiet" }).exitCode, 0);

        const auto reader = openAudioFile (juce::File (path (expected.name)));
        EXPECT_EQ (reader->bitsPerSample, expected.bits);
        EXPECT_EQ (reader->usesFloatingPointData, expected.isFloat);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
    }
}

TEST_F (RenderTool, BadCommandLinesFailWithOneLineAndLeaveTheOutputAlone)
{
    const auto input = writeImpulse ("impulse.wav", 44100.0, 2, 1000, 10);
    const auto existing = path ("existing.wav");
    // Plain text stands in for an earlier render. Any run that touched the output before refusing
    // its command line would change it.
    ASSERT_TRUE (juce::File (existing).replaceWithText ("keep me"));
    ASSERT_TRUE (juce::File (path ("not-audio.wav")).replaceWithText ("not audio"));
    // Together with impulse.wav, existing.wav and not-audio.wav this makes four entries, the
    // number counted at the end. A new file created in this test must raise that count.
    ASSERT_TRUE (juce::File (path ("folder")).createDirectory());

    struct Case
    {
        juce::StringArray arguments;
        // Text the message must contain. It is the part that helps the user, such as the right
        // parameter id for a misspelt one, or the allowed range for a value outside it.
        const char* mentions;
    };

    // Most cases name existing.wav as the output and have one thing wrong, so the message can be
    // tied to that fault. For example, hdRecLevel=150 is a known id with a value above its limit
    // of 100.
    const std::vector<Case> cases {
        { { path ("missing.wav"), existing }, "no such file" },
        { { path ("not-audio.wav"), existing }, "not a WAV, AIFF or FLAC file" },
        { { input, path ("no-such-folder/out.wav") }, "does not exist" },
        { { input, path ("out.mp3") }, ".wav" },
        { { input, path ("folder") }, "folder" },
        { { input, existing, "--set", "hdRecLvl=80" }, "hdRecLevel" },
        { { input, existing, "--set", "hdRecLevel=150" }, "0 to 100" },
        { { input, existing, "--set", "hdInputTrim=-30" }, "-24 to 24 dB" },
        { { input, existing, "--set", "hdRecLevel" }, "ID=VALUE" },
        { { input, existing, "--mode", "reel-to-reel" }, "home-deck" },
        { { input, existing, "--quality", "best" }, "eco, studio or master" },
        { { input, existing, "--block", "0" }, "block size" },
        { { input, existing, "--block", "lots" }, "block size" },
        { { input, existing, "--plugin", path ("Nothing.vst3") }, "plug-in not found" },
        { { input, existing, "--serial", "0" }, "serial" },
        { { input, existing, "--state" }, "needs a value" },
        { { input }, "input and an output" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = runRender (c.arguments);

        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.startsWith ("orvel-render: ")) << result.output;
        // trimEnd drops the final line break, so any line break still found means a second line of
        // output.
        EXPECT_EQ (result.output.trimEnd().indexOfChar ('\n'), -1) << "more than one line: " << result.output;
        EXPECT_TRUE (result.output.contains (c.mentions)) << result.output;
        // Checked after each run and not once at the end, so the trace names the command line that
        // did the damage.
        EXPECT_EQ (juce::File (existing).loadFileAsString(), "keep me");
    }

    // No temporary files left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 4);
    // Names that begin with a dot are hidden on Unix-like systems, and the count above skips
    // hidden files, so they need a search of their own.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
}

TEST_F (RenderTool, CompareTellsEqualDifferentAndIncomparableFilesApart)
{
    const auto a = writeImpulse ("a.wav", 44100.0, 2, 1000, 10);
    const auto same = writeImpulse ("same.wav", 44100.0, 2, 1000, 10);
    // Moving the impulse by one sample makes samples 10 and 11 differ from a.wav by 1.0 each. A
    // tolerance of 1 accepts that, so a difference equal to the tolerance still counts as within
    // it, while 0.5 does not.
    const auto moved = writeImpulse ("moved.wav", 44100.0, 2, 1000, 11);
    // One sample shorter with the impulse in the same place, so length alone makes the pair
    // incomparable.
    const auto shorter = writeImpulse ("shorter.wav", 44100.0, 2, 999, 10);
    ASSERT_TRUE (juce::File (path ("not-audio.wav")).replaceWithText ("not audio"));

    // 0: within the tolerance; 1: beyond it; 2: cannot be compared, which a script must never
    // take for a difference.
    const struct
    {
        juce::StringArray arguments;
        int exitCode;
    } cases[] {
        { { a, same }, 0 },
        { { a, moved, "--tolerance", "1" }, 0 },
        { { a, moved }, 1 },
        { { a, moved, "--tolerance", "0.5" }, 1 },
        { { a, shorter }, 2 },
        { { a, path ("missing.wav") }, 2 },
        { { path ("not-audio.wav"), a }, 2 },
        { { a, same, "--tolerance", "tiny" }, 2 },
        { { a, same, "--tolerance", "-1" }, 2 },
        { { a }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        // Runs the compare program, not the renderer, so runRender cannot be used.
        const auto result = orvel::tools::testing::runProgram (ORVEL_COMPARE_PATH, c.arguments, 60000);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
    }
}

TEST_F (RenderTool, ReplacesAnExistingOutputOnlyWhenComplete)
{
    const auto input = writeImpulse ("impulse.wav", 44100.0, 2, 1000, 10);
    const auto existing = path ("existing.wav");
    ASSERT_TRUE (juce::File (existing).replaceWithText ("old contents"));

    ASSERT_EQ (runRender ({ input, existing, "--quiet" }).exitCode, 0);

    double rate = 0.0;
    // 1000 + 2205 = 3205 samples. Reading the file as audio also shows that the old text is gone.
    EXPECT_EQ (readAll (existing, rate).getNumSamples(), 1000 + juce::roundToInt (tailSeconds * 44100.0));
}

TEST_F (RenderTool, TheSameSerialAndSettingsGiveTheSameBytesAndTheSummaryNamesTheUnit)
{
    const auto input = writeImpulse ("impulse.wav", 44100.0, 2, 20000, 100);

    struct Case
    {
        // Put after the common options. The first case adds nothing and so shows the default unit.
        juce::StringArray serialOptions;
        const char* unit;
    };

    // The summary prints the serial as 64 bits in grouped upper-case hex. Decimal 12345 is 0x3039,
    // and -2 appears in two's complement as FFFF-FFFF-FFFF-FFFE. The grouped form is read as hex,
    // in either letter case.
    const Case cases[] = {
        { {}, "unit 0000-0000-0000-0001" },
        { { "--serial", "12345" }, "unit 0000-0000-0000-3039" },
        { { "--serial", "-2" }, "unit FFFF-FFFF-FFFF-FFFE" },
        { { "--serial", "0123-4567-89ab-cdef" }, "unit 0123-4567-89AB-CDEF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.unit);
        juce::StringArray options { "--mode", "cassette", "--set", "cassRecLevel=70" };
        options.addArray (c.serialOptions);

        for (const auto* name : { "a.wav", "b.wav" })
        {
            auto arguments = options;
            arguments.insert (0, path (name));
            arguments.insert (0, input);
            const auto result = runRender (arguments);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (result.output.contains (c.unit)) << result.output;
        }

        // Compares two runs of the same unit. Nothing here says whether different units sound
        // different.
        EXPECT_TRUE (bytesOf ("a.wav") == bytesOf ("b.wav"));
    }
}

TEST_F (RenderTool, AStateFileSetsTheParametersAndTheUnitAndOptionsApplyOnTop)
{
    const auto input = writeImpulse ("impulse.wav", 48000.0, 2, 12000, 300);
    // The state stores choices as numbers: the cases below expect tapeMode 3 to be reported as
    // Broadcast and quality 2 as Master.
    const std::map<std::string, float> broadcast { { "tapeMode", 3.0f }, { "quality", 2.0f }, { "bcRecLevel", 70.0f } };
    const auto state = writeState ("broadcast.state", broadcast, "12345");
    const auto stateWithoutSerial = writeState ("no-serial.state", broadcast, {});

    // The first two cases must stay first and in step, because their files are compared below. In
    // the third, the options replace the unit and the mode while the quality still comes from the
    // state, which shows that options override single values and do not discard the rest.
    const RenderCase cases[] = {
        { { "--state", state }, { "Broadcast,", "Master quality", "unit 0000-0000-0000-3039" } },
        { { "--mode", "broadcast", "--quality", "master", "--set", "bcRecLevel=70", "--serial", "12345" },
          { "Broadcast,", "Master quality", "unit 0000-0000-0000-3039" } },
        { { "--state", state, "--serial", "7", "--mode", "heritage" }, { "Heritage,", "Master quality", "unit 0000-0000-0000-0007" } },
        { { "--state", stateWithoutSerial }, { "Broadcast,", "unit 0000-0000-0000-0001" } },
    };

    renderEach (input, cases);

    // The state and the same settings given as options render the same bytes.
    EXPECT_TRUE (bytesOf ("out0.wav") == bytesOf ("out1.wav"));
}

TEST_F (RenderTool, AStateFileThePlugInWouldIgnoreStopsTheRender)
{
    const auto input = writeImpulse ("impulse.wav", 44100.0, 2, 1000, 10);
    // writeState returns a full path and bytesOf wants a bare name, hence the detour through
    // juce::File.
    const auto good = bytesOf (juce::File (writeState ("good.state", {}, "5")).getFileName());

    ASSERT_TRUE (folder.getChildFile ("text.state").replaceWithText ("not a state"));
    // Half of a valid state: the beginning is genuine, so the loader has to notice that the rest
    // is absent.
    ASSERT_TRUE (folder.getChildFile ("cut.state").replaceWithData (good.getData(), good.getSize() / 2));

    const std::pair<const char*, const char*> cases[] = {
        { "missing.state", "no such file" },
        { "text.state", "not a session state" },
        { "cut.state", "not a session state" },
    };

    for (const auto& [name, mentions] : cases)
    {
        SCOPED_TRACE (name);
        const auto result = runRender ({ input, path ("out.wav"), "--state", path (name) });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.startsWith ("orvel-render: ")) << result.output;
        EXPECT_TRUE (result.output.contains (mentions)) << result.output;
        // None of these runs may succeed, so out.wav must not exist after any of them.
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    }
}

TEST_F (RenderTool, PatchCardsAndUnitFilesApplyAsThePlugInAppliesThem)
{
    const auto input = writeImpulse ("impulse.wav", 44100.0, 2, 8000, 200);
    const auto writeText = [this] (const juce::String& name, const juce::String& text) {
        // The byte count leaves out the terminating zero, so the file holds exactly the JSON text.
        folder.getChildFile (name).replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return path (name);
    };

    // 70.4 snaps to 70, as the plug-in snaps it.
    const auto card = writeText ("card.json", "{\"NebbPatchType\": \"Orvel\", \"serial\": \"12345\", \"tapeMode\": 3, "
                                              "\"quality\": 2, \"bcRecLevel\": 70.4}");
    const auto unit = writeText ("unit.json", "{\"NebbFileType\": \"Nebb Orvel Unit\", \"serial\": \"7\"}");

    // The first two cases are compared byte for byte below, so keep their places. With
    // --settings-only the card's serial is ignored and the unit is 1 instead of 0x3039. With
    // --unit the unit file's serial wins over the card's, and --mode replaces the card's mode but
    // not its quality.
    const RenderCase cases[] = {
        { { "--patch", card }, { "Broadcast,", "Master quality", "unit 0000-0000-0000-3039" } },
        { { "--mode", "broadcast", "--quality", "master", "--set", "bcRecLevel=70", "--serial", "12345" }, { "unit 0000-0000-0000-3039" } },
        { { "--patch", card, "--settings-only" }, { "Broadcast,", "unit 0000-0000-0000-0001" } },
        { { "--patch", card, "--unit", unit, "--mode", "heritage" }, { "Heritage,", "Master quality", "unit 0000-0000-0000-0007" } },
        { { "--unit", unit }, { "Home Deck,", "unit 0000-0000-0000-0007" } },
    };

    renderEach (input, cases);

    EXPECT_TRUE (bytesOf ("out0.wav") == bytesOf ("out1.wav"));

    // The files are written while this array is built, so they exist before the first run.
    // typo.json differs from a valid unit file by one trailing space in its type, which shows that
    // the type must match exactly.
    const std::pair<juce::StringArray, const char*> refusals[] = {
        { { "--patch", writeText ("other.json", "{\"NebbPatchType\": \"Vellum\", \"hdAge\": 3}") }, "of Vellum, not of Orvel" },
        { { "--patch", writeText ("deep.json", "{\"x\": " + juce::String::repeatedString ("[", 40) + "}") }, "not a patch card" },
        { { "--patch", path ("missing.json") }, "no such file" },
        { { "--unit", writeText ("typo.json", "{\"NebbFileType\": \"Nebb Orvel Unit \", \"serial\": \"7\"}") }, "not an Orvel unit file" },
        { { "--settings-only" }, "--patch" },
        { { "--unit", unit, "--serial", "5" }, "not both" },
    };

    for (const auto& [options, mentions] : refusals)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        // The case is const, so the paths are added to a copy.
        auto arguments = options;
        arguments.insert (0, path ("refused.wav"));
        arguments.insert (0, input);

        const auto result = runRender (arguments);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.startsWith ("orvel-render: ")) << result.output;
        EXPECT_TRUE (result.output.contains (mentions)) << result.output;
        EXPECT_FALSE (folder.getChildFile ("refused.wav").exists());
    }
}
} // namespace

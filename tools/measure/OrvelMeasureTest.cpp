/*
 * Each test gets its own temporary folder, runs the measuring program and judges it by exit code,
 * printed text and the files left behind. One test makes the same two-unit run into two sibling
 * folders, compares the results byte for byte, then checks picture size and the text that ties
 * each tag to its serial. The other walks a table of command lines, expecting exit code 2 for a
 * wrong line and 1 for a path that cannot be used.
 */
#include "testing/RunProgram.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

// Runs the real orvel-measure binary, as a user does: the files of a run, two units on one chart,
// repeatable output, and the refusals of bad command lines.
namespace
{
orvel::tools::testing::RunResult runMeasure (const juce::StringArray& arguments)
{
    return orvel::tools::testing::runProgram (ORVEL_MEASURE_PATH, arguments);
}

class MeasureTool : public ::testing::Test
{
protected:
    // createTempFile only picks an unused name; nothing is on disk until SetUp creates the folder.
    juce::File folder = juce::File::createTempFile ("orvel-measure-test");

    // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F (MeasureTool, TwoUnitsShareEachChartAndTheSameRunGivesTheSameFiles)
{
    const auto first = folder.getChildFile ("first"), second = folder.getChildFile ("second");

    for (const auto& out : { first, second })
    {
        // One serial is given short and one grouped: the notes checked below must show "1" as
        // 0000-0000-0000-0001. The order matters too, as the first serial becomes tag A and the
        // second B.
        const auto run = runMeasure ({ "--machine", "multitrack", "--serial", "1", "--serial", "0000-0000-0000-0002", "--out", out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }

    for (const auto* name : { "multitrack-response", "multitrack-level", "multitrack-noise", "multitrack-flutter" })
    {
        for (const auto* extension : { ".png", ".csv" })
        {
            const auto file = first.getChildFile (juce::String (name) + extension);
            ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

            juce::MemoryBlock a, b;
            // Both loads must succeed before the comparison, since two blocks left empty by failed
            // reads would count as equal.
            ASSERT_TRUE (file.loadFileAsData (a) && second.getChildFile (file.getFileName()).loadFileAsData (b));
            EXPECT_TRUE (a == b) << file.getFileName() << " differs between two runs";
        }

        const auto image = juce::ImageFileFormat::loadFrom (first.getChildFile (juce::String (name) + ".png"));
        EXPECT_EQ (image.getWidth(), 1200);
        EXPECT_EQ (image.getHeight(), 700);
    }

    // Both units are on the response chart, under their tags, and the notes say which is which.
    const auto csv = first.getChildFile ("multitrack-response.csv").loadFileAsString();
    EXPECT_TRUE (csv.contains ("A: Defaults") && csv.contains ("B: Defaults")) << csv;
    EXPECT_TRUE (csv.contains ("# A: unit 0000-0000-0000-0001") && csv.contains ("# B: unit 0000-0000-0000-0002")) << csv;

    // Named after the machine, so a whole set's summary.md in the same folder would stay.
    EXPECT_FALSE (first.getChildFile ("summary.md").exists());
    const auto summary = first.getChildFile ("multitrack-summary.md").loadFileAsString();
    EXPECT_TRUE (summary.contains ("| Multitrack | 0000-0000-0000-0001 |") && summary.contains ("| Multitrack | 0000-0000-0000-0002 |")) << summary;
}

TEST_F (MeasureTool, RefusesBadCommandLinesAndSaysWhy)
{
    // A usable output folder, so that a case which passes it is refused for its own mistake and
    // not for the path.
    const auto out = folder.getFullPathName();
    const auto aFile = folder.getChildFile ("a-file");
    ASSERT_TRUE (aFile.replaceWithText ("not a folder"));

    // The text in says is a fragment to find anywhere in the output, so the wording around it can
    // change without breaking a case.
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    };

    const Case cases[] = {
        { {}, 2, "give --all" },
        { { "--machine", "tape-loop", "--out", out }, 2, "unknown machine \"tape-loop\"" },
        { { "--all", "--machine", "cassette", "--out", out }, 2, "either --all or --machine" },
        { { "--machine", "cassette" }, 2, "--out FOLDER" },
        { { "--machine", "cassette", "--out", out, "--serial", "0" }, 2, "0 means no unit" },
        { { "--machine", "cassette", "--out", out, "--rate", "1000" }, 2, "bad sample rate" },
        { { "--machine", "cassette", "--out", out, "--quality", "ultra" }, 2, "bad quality" },
        { { "--machine", "cassette", "--out", out, "--frobnicate" }, 2, "unknown option --frobnicate" },
        { { "--machine", "cassette", "--out", out, "--plugin", folder.getChildFile ("none.vst3").getFullPathName() }, 1, "plug-in not found" },
        { { "--machine", "cassette", "--out", aFile.getFullPathName() }, 1, "it is a file" },
    };

    for (const auto& c : cases)
    {
        const auto run = runMeasure (c.arguments);
        // Non-fatal checks let the remaining cases run after one fails; the joined arguments tell
        // which case it was.
        EXPECT_EQ (run.exitCode, c.exitCode) << c.arguments.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << c.arguments.joinIntoString (" ") << "\n" << run.output;
    }

    // Several cases name the cassette and this folder, so a refusal that came only after measuring
    // would have left its summary here.
    EXPECT_FALSE (folder.getChildFile ("cassette-summary.md").exists());
}

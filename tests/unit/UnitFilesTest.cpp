/*
 * Checks how a unit, known by its serial, travels between a processor and JSON files: saving and
 * loading a unit file, pinning a unit in the settings file, and what a newly constructed processor
 * opens with. The fixture redirects the user folders, so a pin written by one processor is found
 * by the next one constructed in the same test, which is how start-up adoption is observed. A
 * derived fixture writes both files first and then makes writing fail, to compare the bytes before
 * and after. The last tests go below the processor, to file replacement from several threads,
 * text-to-serial conversion and the check on JSON text before parsing.
 */
#include "TemporaryUserFolders.h"
#include "support/ProcessorHarness.h"
#include "unit/JsonFiles.h"
#include "platform/SafeFileWrite.h"
#include "unit/UnitFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using namespace orvel;
using namespace orvel::test;

namespace
{
// The two ends of the serial range. Both are valid serials, so a conversion cannot use either of
// them to signal overflow.
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// Takes the normalised values in the processor's own order. Two snapshots are compared with ==, so
// a parameter that moves by the smallest step already counts as a change.
std::vector<float> parameterValues (OrvelProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : static_cast<juce::AudioProcessor&> (processor).getParameters())
        values.push_back (parameter->getValue());

    return values;
}

// The serial is pasted in as raw JSON, so the caller decides its type: 12345 makes a number, the
// same digits in escaped quotes make a string, and null or true can be tried as well.
juce::String unitFileWithSerial (const juce::String& serialJson, const juce::String& type = "Nebb Orvel Unit")
{
    return "{\"NebbFileType\": \"" + type + "\", \"serial\": " + serialJson + ", \"tolEngineVer\": 1, \"name\": \"x\"}";
}

class UnitFiles : public TemporaryUserFolders
{
protected:
    // Asks the library for the path on each call, so the tests look where the library itself reads
    // and writes.
    juce::File settingsFile() const { return UnitLibrary::getDefaultUnitSettingsFile(); }
};
} // namespace

//==============================================================================
TEST_F (UnitFiles, FoldersSitInTheUserFolders)
{
    EXPECT_EQ (UnitLibrary::getUnitsFolder(), root.getChildFile ("Documents/Nebb Units/Orvel"));
    // The units folder has to exist once it has been asked for, whereas the settings file must not
    // appear before something is pinned.
    EXPECT_TRUE (UnitLibrary::getUnitsFolder().isDirectory());
    EXPECT_EQ (settingsFile(), root.getChildFile ("AppData/NebbAudio/OrvelDefaultUnit.json"));
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (UnitFiles, SavedNewLoadedBringsBackTheExactUnitAndLeavesParametersAlone)
{
    ProcessorHarness harness;
    auto& processor = harness.processor;
    harness.set ("hdRecLevel", 80.0f);
    harness.set ("cassPitch", -1.5f);

    const auto saved = processor.getEngine().getUnitRecord();
    const auto file = UnitLibrary::getUnitsFolder().getChildFile ("Orvel Unit - mine.json");
    ASSERT_TRUE (processor.getUnits().saveUnitFile (file, "Orvel Unit - mine"));

    // Taken after the save and before newUnit(), so one snapshot serves twice: neither drawing a
    // new unit nor loading a file may move a parameter.
    const auto parameters = parameterValues (processor);
    processor.newUnit();
    // Without this a load that did nothing would pass, because the saved serial would still be in
    // place.
    ASSERT_NE (processor.getSerial(), saved.serial);
    EXPECT_EQ (parameterValues (processor), parameters);

    ASSERT_TRUE (processor.getUnits().loadUnitFile (file));
    EXPECT_EQ (processor.getSerial(), saved.serial);
    EXPECT_TRUE (sameBits (processor.getEngine().getUnitRecord(), saved));

    // The machines hold a record as well as the engine. Looking at the engine alone would miss a
    // machine left on the previous unit.
    for (int m = 0; m < params::numMachines; ++m)
        EXPECT_TRUE (sameBits (processor.getEngine().getMachine (m).getUnitRecord(), saved)) << "machine " << m;

    EXPECT_EQ (parameterValues (processor), parameters);
    // The load has to be complete when it returns, with no work still pending in the engine.
    EXPECT_FALSE (processor.getEngine().isBusy());
}

TEST_F (UnitFiles, WrittenAsMultiLineJsonWithKeysInOrderAndCrLfOnEveryLine)
{
    OrvelProcessor processor (makeKnownMachines());
    // A negative serial shows that the sign ends up inside the quoted text. As a string the serial
    // keeps its 64 bits even in readers that hold JSON numbers as doubles, which are exact only up
    // to 2^53.
    processor.setSerial (-42);

    const auto unitFile = root.getChildFile ("u.json");
    ASSERT_TRUE (processor.getUnits().saveUnitFile (unitFile, "My Unit"));
    ASSERT_TRUE (processor.getUnits().pinCurrentUnit());

    // Byte for byte: key order, two-space indent, CR LF after every line including the last,
    // no byte-order mark.
    EXPECT_EQ (readRaw (unitFile),
               "{\r\n  \"NebbFileType\": \"Nebb Orvel Unit\",\r\n  \"serial\": \"-42\",\r\n  \"tolEngineVer\": 1,\r\n"
               "  \"name\": \"My Unit\"\r\n}\r\n");
    EXPECT_EQ (readRaw (settingsFile()),
               "{\r\n  \"NebbFileType\": \"Nebb Orvel Unit\",\r\n  \"serial\": \"-42\",\r\n  \"tolEngineVer\": 1,\r\n"
               "  \"autoAdopt\": true\r\n}\r\n");

    // This rewrites the pin that is already there: the flag changes, the serial stays, and so the
    // unit can still be recalled later.
    ASSERT_TRUE (processor.getUnits().useNewUnitEachTime());
    EXPECT_TRUE (readRaw (settingsFile()).endsWith ("  \"autoAdopt\": false\r\n}\r\n"));

    // A name outside ASCII is escaped, so the file stays plain UTF-8 whatever the name.
    ASSERT_TRUE (processor.getUnits().saveUnitFile (unitFile, juce::String::fromUTF8 ("B\xc3\xa4nd")));
    // The bytes C3 A4 are one character, U+00E4, so they must come out as one escape and not as
    // two.
    EXPECT_TRUE (readRaw (unitFile).contains ("\"name\": \"B\\u00e4nd\"\r\n"));

    // No temporary file is left beside the targets.
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
    // The count above leaves hidden files out and finds just u.json. This one looks for names that
    // begin with a dot, which the first count would not see.
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
}

TEST_F (UnitFiles, LoadAcceptsOnlyAnOrvelUnitWithAUsableSerial)
{
    OrvelProcessor processor (makeKnownMachines());
    // The serial a refused load has to leave alone. It differs from the serials in the table, so
    // an unwanted change cannot go unnoticed.
    constexpr int64_t before = 777;

    // An expected 0 means that the load is refused. It can serve as the marker because a file
    // naming serial 0 is refused too.
    const std::pair<juce::String, int64_t> cases[] = {
        { unitFileWithSerial ("\"12345\""), 12345 },
        { unitFileWithSerial ("12345"), 12345 }, // a JSON number works as well as text
        { unitFileWithSerial ("12345.0"), 12345 },
        { unitFileWithSerial ("\"-9\""), -9 },
        { unitFileWithSerial ("\"  88 apples\""), 88 }, // conversion stops at the first non-digit
        { unitFileWithSerial ("\"-9223372036854775808\""), int64Min },
        { unitFileWithSerial ("\"9223372036854775807\""), int64Max },
        { "[1, 2]", 0 },
        { "not json", 0 },
        { "", 0 },
        { unitFileWithSerial ("\"12345\"", "Nebb Orvel Unit "), 0 }, // trailing space in the type
        { unitFileWithSerial ("\"12345\"", "nebb orvel unit"), 0 },
        { "{\"serial\": \"12345\"}", 0 },
        { unitFileWithSerial ("\"0\""), 0 },
        { unitFileWithSerial ("\"apples\""), 0 },
        { unitFileWithSerial ("true"), 0 },
        { unitFileWithSerial ("null"), 0 },
        { unitFileWithSerial ("\"9223372036854775808\""), 0 }, // beyond 64 bits names no unit
        { unitFileWithSerial ("\"-99999999999999999999999\""), 0 },
        { unitFileWithSerial ("99999999999999999999999"), 0 }, // refused before the parser overflows
        { unitFileWithSerial ("1e30"), 0 },
    };

    const auto file = root.getChildFile ("unit.json");

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        // Set again for each case, so that a serial accepted in the previous case cannot pass for
        // the result of this one.
        processor.setSerial (before);
        const auto parameters = parameterValues (processor);

        EXPECT_EQ (processor.getUnits().loadUnitFile (writeRaw (file, text)), expected != 0);
        EXPECT_EQ (processor.getSerial(), expected != 0 ? expected : before);
        EXPECT_EQ (parameterValues (processor), parameters);
    }

    // A missing file and a folder in place of a file are refused like unreadable text. The serial
    // is still the starting one here because the last case of the table is a refused one.
    EXPECT_FALSE (processor.getUnits().loadUnitFile (root.getChildFile ("missing.json")));
    EXPECT_FALSE (processor.getUnits().loadUnitFile (root));
    EXPECT_EQ (processor.getSerial(), before);
}

TEST_F (UnitFiles, PinThenNewUnitEachTimeThenRecall)
{
    OrvelProcessor first (makeKnownMachines());
    first.setSerial (0x5EED);

    // No pin yet: nothing to recall, and "new unit each time" has nothing to write.
    EXPECT_FALSE (first.getUnits().hasPinnedUnit());
    EXPECT_FALSE (first.getUnits().isAutoAdoptEnabled());
    EXPECT_FALSE (first.getUnits().recallPinnedUnit());
    // Without a pin new instances already draw their own unit, so the request counts as met and
    // returns true although no file is written.
    EXPECT_TRUE (first.getUnits().useNewUnitEachTime());
    EXPECT_FALSE (settingsFile().exists());

    ASSERT_TRUE (first.getUnits().pinCurrentUnit());
    EXPECT_TRUE (first.getUnits().hasPinnedUnit());
    EXPECT_TRUE (first.getUnits().isAutoAdoptEnabled());
    // Adoption happens during construction, so a temporary processor is enough to see which serial
    // a new instance opens with.
    EXPECT_EQ (OrvelProcessor (makeKnownMachines()).getSerial(), 0x5EED);

    ASSERT_TRUE (first.getUnits().useNewUnitEachTime());
    EXPECT_TRUE (first.getUnits().hasPinnedUnit());
    EXPECT_FALSE (first.getUnits().isAutoAdoptEnabled());

    // With adoption off the instance draws a serial that the test cannot know. What can be checked
    // is that it is not the pinned one and that the record is the one belonging to whatever serial
    // came out.
    OrvelProcessor fresh (makeKnownMachines());
    EXPECT_NE (fresh.getSerial(), 0x5EED);
    EXPECT_TRUE (sameBits (fresh.getEngine().getUnitRecord(), drawUnitRecord (fresh.getSerial())));

    // Recalling works although adoption is off: the flag governs what happens at start-up, not
    // whether the pin can be used.
    ASSERT_TRUE (fresh.getUnits().recallPinnedUnit());
    EXPECT_EQ (fresh.getSerial(), 0x5EED);
    EXPECT_TRUE (sameBits (fresh.getEngine().getUnitRecord(), drawUnitRecord (0x5EED)));
    EXPECT_FALSE (fresh.getEngine().isBusy());

    // Pinning again replaces the old pin and adopts once more.
    fresh.setSerial (31);
    ASSERT_TRUE (fresh.getUnits().pinCurrentUnit());
    EXPECT_TRUE (fresh.getUnits().isAutoAdoptEnabled());
    // One look shows both effects of the second pin: the serial is 31 and no longer 0x5EED, and
    // adoption is on again after having been switched off.
    EXPECT_EQ (OrvelProcessor (makeKnownMachines()).getSerial(), 31);
}

TEST_F (UnitFiles, SettingsFileDecidesWhatNewInstancesOpenWith)
{
    // What a settings file with the given text leads to. The two flags are what the library
    // reports and startsWith is what construction picks. They can disagree: without a type the
    // flags are true, yet the instance starts with a fresh serial.
    struct Case
    {
        const char* text;
        bool pinned, adopts;
        int64_t startsWith; // 0: a fresh serial
    };

    const Case cases[] = {
        { "{\"NebbFileType\": \"Nebb Orvel Unit\", \"serial\": \"4242\"}", true, true, 4242 }, // no "autoAdopt": adopts
        { "{\"NebbFileType\": \"Nebb Orvel Unit\", \"serial\": 4242, \"autoAdopt\": true}", true, true, 4242 },
        { "{\"NebbFileType\": \"Nebb Orvel Unit\", \"serial\": \"4242\", \"autoAdopt\": false}", true, false, 0 },
        { "{\"NebbFileType\": \"Nebb Orvel Unit\", \"serial\": \"4242\", \"autoAdopt\": 0}", true, false, 0 },
        // The menu does not look at the type; only the start-up adoption insists on it.
        { "{\"serial\": \"4242\"}", true, true, 0 },
        { "{\"NebbFileType\": \"Other\", \"serial\": \"4242\"}", true, true, 0 },
        { "{\"NebbFileType\": \"Nebb Orvel Unit\", \"serial\": \"0\"}", false, false, 0 },
        { "{\"NebbFileType\": \"Nebb Orvel Unit\"}", false, false, 0 },
        { "{\"NebbFileType\": \"Nebb Orvel Unit\", \"serial\": \"42", false, false, 0 },
        { "\"4242\"", false, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The file has to be in place before the processor is constructed, since that is when the
        // pin is adopted.
        writeRaw (settingsFile(), c.text);

        OrvelProcessor processor (makeKnownMachines());
        EXPECT_EQ (processor.getUnits().hasPinnedUnit(), c.pinned);
        EXPECT_EQ (processor.getUnits().isAutoAdoptEnabled(), c.adopts);

        // A fresh serial cannot be predicted, so the check is merely that the instance did not
        // start with 4242.
        if (c.startsWith != 0)
            EXPECT_EQ (processor.getSerial(), c.startsWith);
        else
            EXPECT_NE (processor.getSerial(), 4242);

        EXPECT_TRUE (sameBits (processor.getEngine().getUnitRecord(), drawUnitRecord (processor.getSerial())));
    }

    // A folder where the file should be means no pin, and nothing is written into it.
    settingsFile().deleteFile();
    ASSERT_TRUE (settingsFile().createDirectory().wasOk());
    // Construction has to cope with the folder. Recalling and pinning then report failure, while
    // asking for a new unit each time still succeeds, as it does when there is no pin.
    OrvelProcessor processor (makeKnownMachines());
    EXPECT_FALSE (processor.getUnits().hasPinnedUnit());
    EXPECT_FALSE (processor.getUnits().recallPinnedUnit());
    EXPECT_TRUE (processor.getUnits().useNewUnitEachTime());
    EXPECT_FALSE (processor.getUnits().pinCurrentUnit());
    EXPECT_TRUE (settingsFile().isDirectory());
}

TEST_F (UnitFiles, OversizedOrOverDeepFilesAreRefusedBeforeParsing)
{
    OrvelProcessor processor (makeKnownMachines());
    processor.setSerial (5);

    // The depth counts the object as well: for 3 the value of "x" is [[]], two arrays inside one
    // object.
    const auto nested = [] (int depth) {
        // The object itself is one level; the value of "x" brings the rest.
        return "{\"NebbFileType\": \"Nebb Orvel Unit\", \"serial\": \"99\", \"x\": " + juce::String::repeatedString ("[", depth - 1)
               + juce::String::repeatedString ("]", depth - 1) + "}";
    };

    // Spaces after the object are valid JSON, so the text stays readable at this length. The
    // characters are plain ASCII, so length() equals the number of bytes and the file lands
    // exactly on the wanted size.
    const auto padded = [] (juce::int64 size) {
        const juce::String object = unitFileWithSerial ("\"99\"");
        return object + juce::String::repeatedString (" ", (int) (size - object.length()));
    };

    // Both limits are inclusive: the limit itself is accepted and one more is refused. At a depth
    // of 100000 a recursive parser would need that many nested calls, so the refusal has to come
    // before parsing.
    const std::pair<juce::String, bool> cases[] = {
        { nested (json::maximumNesting), true },
        { nested (json::maximumNesting + 1), false },
        { nested (100000), false },
        { padded (json::maximumFileBytes), true },
        { padded (json::maximumFileBytes + 1), false },
    };

    for (const auto& [text, accepted] : cases)
    {
        // The message is cut short because the padded and deeply nested texts would otherwise
        // swamp the output.
        SCOPED_TRACE (text.substring (0, 120));
        processor.setSerial (5);
        EXPECT_EQ (processor.getUnits().loadUnitFile (writeRaw (root.getChildFile ("unit.json"), text)), accepted);
        EXPECT_EQ (processor.getSerial(), accepted ? 99 : 5);

        // The same text now serves as the settings file, which shows that the limits hold for the
        // pin as well as for unit files.
        writeRaw (settingsFile(), text);
        EXPECT_EQ (processor.getUnits().hasPinnedUnit(), accepted);
    }
}

namespace
{
/** A unit file and a pin written, then a new serial: every save from here on would change them. */
class FailedUnitWrites : public UnitFiles
{
protected:
    void SetUp() override
    {
        UnitFiles::SetUp();
        processor.setSerial (1234);
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on
        // both files being present.
        ASSERT_TRUE (processor.getUnits().saveUnitFile (unitFile(), "kept"));
        ASSERT_TRUE (processor.getUnits().pinCurrentUnit());
        // Raw contents are kept rather than parsed values, so a shortened or reformatted file
        // would show up as well.
        oldUnit = readRaw (unitFile());
        oldSettings = readRaw (settingsFile());
        processor.setSerial (98765);
    }

    juce::File unitFile() const { return UnitLibrary::getUnitsFolder().getChildFile ("kept.json"); }

    // The caller must already have made writing impossible, because success of a save counts as
    // the failure here. Each save goes through its own entry point, so one of them ignoring a
    // write error is reported by name.
    void expectEverySaveFailsAndOldFilesStayWhole()
    {
        const std::pair<const char*, std::function<bool()>> saves[] = {
            { "saveUnitFile", [&] { return processor.getUnits().saveUnitFile (unitFile(), "replaced"); } },
            { "pinCurrentUnit", [&] { return processor.getUnits().pinCurrentUnit(); } },
            { "useNewUnitEachTime", [&] { return processor.getUnits().useNewUnitEachTime(); } },
        };

        for (const auto& [name, save] : saves)
            EXPECT_FALSE (save()) << name;

        EXPECT_EQ (readRaw (unitFile()), oldUnit);
        EXPECT_EQ (readRaw (settingsFile()), oldSettings);

        // Counting hidden files too: no temporary file is left behind.
        EXPECT_EQ (unitFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
        EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    }

    // Constructed together with the fixture, before SetUp() runs, so it opens before the pin of
    // this test is written.
    OrvelProcessor processor { makeKnownMachines() };
    juce::String oldUnit, oldSettings;
};
} // namespace

TEST_F (FailedUnitWrites, AWriteFailingPartWayReturnsFalseAndLeavesTheOldFileWhole)
{
    {
        // The limit falls inside the first key: the brace, CR LF, two spaces and the quote take 6
        // bytes and the key name 12 more. The block ends the limit before the plain file below is
        // written.
        const ScopedFileSizeLimit limit (16); // as a full disk would

        if (! limit.isActive())
            GTEST_SKIP() << "cannot limit the file size on this platform";

        expectEverySaveFailsAndOldFilesStayWhole();
    }

    // A target whose folder is a regular file cannot be written by anyone.
    const auto notAFolder = writeRaw (root.getChildFile ("plain"), "x");
    // The target lies beneath a regular file, so its folder can neither exist nor be created. The
    // file in the way must keep its single byte.
    EXPECT_FALSE (processor.getUnits().saveUnitFile (notAFolder.getChildFile ("unit.json"), "unit"));
    EXPECT_EQ (readRaw (notAFolder), "x");
}

TEST_F (FailedUnitWrites, ReadOnlyFoldersRefuseTheWriteAndKeepTheOldFile)
{
    ASSERT_TRUE (unitFile().getParentDirectory().setReadOnly (true));
    ASSERT_TRUE (settingsFile().getParentDirectory().setReadOnly (true));

    // Marking a folder read-only does not prove that this user is stopped by it, so creating a
    // real file is tried first. Where that works, the saves would succeed too and the test has
    // nothing to observe.
    const auto probe = unitFile().getSiblingFile ("probe");

    if (probe.create().wasOk())
    {
        probe.deleteFile();
        GTEST_SKIP() << "folder permissions do not stop this user (root)";
    }

    expectEverySaveFailsAndOldFilesStayWhole();
}

//==============================================================================
TEST_F (UnitFiles, AMinusSignBeforeAZeroByteIsRefusedBeforeParsing)
{
    // Found by fuzzing: the parser took the zero byte for a digit and gathered the digits behind
    // it into an overflowing integer.
    const char bytes[] = "[-\n\0" "1" "99999999999999999999999999999999e999,";
    const auto file = root.getChildFile ("minus.json");
    // Written as counted bytes, because text handled as a C string would end at the zero byte. The
    // - 1 leaves out the terminator that the literal adds itself.
    ASSERT_TRUE (file.replaceWithData (bytes, sizeof (bytes) - 1));
    // Both readers are called directly, and they refuse in different ways: the unit file reader
    // returns 0 and the pin reader an empty optional.
    EXPECT_EQ (units::readUnitFile (file), 0);
    EXPECT_FALSE (units::readPinnedUnit (file).has_value());
}

TEST_F (UnitFiles, WritersOnSeveralThreadsEachLeaveOneWholeFileAndNoTemporaryFiles)
{
    // Hosts destroy instances where they like, and each may save as it goes: several writers of
    // one file at once must each replace it whole, never share a temporary file.
    const auto target = root.getChildFile ("writers").getChildFile ("shared.json");
    constexpr int writers = 6, writesEach = 20;
    // Writer w repeats one letter 100000 + w times, so writer 0 has 100000 times a and writer 2
    // has 100002 times c. Contents differ in letter and in length, so a mixed or shortened file
    // matches none of them.
    std::vector<std::string> contents;

    for (int w = 0; w < writers; ++w)
        contents.push_back (std::string ((size_t) (100000 + w), (char) ('a' + w)));

    // Several threads may count a failure at the same moment, hence the atomic. It is read after
    // the threads have been joined.
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;

    // w is captured by value because the loop changes it while the threads are already running.
    // The objects captured by reference outlive the threads, since these are joined below.
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w] {
            for (int i = 0; i < writesEach; ++i)
                if (! platform::replaceFileWithData (target, contents[(size_t) w].data(), contents[(size_t) w].size()))
                    ++failures;
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures, 0);
    // Which writer finishes last is left to chance, so whichever content is found is fine as long
    // as it is whole.
    const auto written = readRaw (target).toStdString();
    EXPECT_NE (std::find (contents.begin(), contents.end(), written), contents.end());
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST (SerialText, ConvertsLenientlyAndRefusesWhatDoesNotFit64Bits)
{
    // 0 is the answer both for text without a leading number and for a number out of range, so
    // overflow is not held at the nearest limit: 9223372036854775807 is kept and one more gives 0.
    // The long run of zeros before 42 shows that the value decides, not the number of digits.
    const std::pair<const char*, int64_t> cases[] = {
        { "12345", 12345 },
        { "-42", -42 },
        { "+7", 7 },
        { " \t 19", 19 },
        { "123abc", 123 },
        { "1.9", 1 },
        { "00000000000000000000000000042", 42 },
        { "9223372036854775807", int64Max },
        { "-9223372036854775808", int64Min },
        { "", 0 },
        { "-", 0 },
        { "abc", 0 },
        { "--5", 0 },
        { "9223372036854775808", 0 },
        { "-9223372036854775809", 0 },
        { "18446744073709551616", 0 },
        { "99999999999999999999999999999999999999", 0 },
        { "-99999999999999999999999999999999999999", 0 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (json::serialFromText (text), expected) << '"' << text << '"';

    // Fractions are cut toward zero, so -12.9 gives -12. 9.3e18 lies beyond 2^63, about 9.22e18,
    // and converting such a double to int64_t is undefined, so it has to be refused beforehand,
    // like infinity and NaN. A true is not taken for 1.
    const std::pair<juce::var, int64_t> values[] = {
        { juce::var (12345), 12345 },
        { juce::var ((juce::int64) int64Min), int64Min },
        { juce::var (-12.9), -12 },
        { juce::var (9.3e18), 0 },
        { juce::var (-9.3e18), 0 },
        { juce::var (std::numeric_limits<double>::infinity()), 0 },
        { juce::var (std::numeric_limits<double>::quiet_NaN()), 0 },
        { juce::var (true), 0 },
        { juce::var(), 0 },
        { juce::var ("77"), 77 },
    };

    for (const auto& [value, expected] : values)
        EXPECT_EQ (json::serialFromJson (value), expected) << value.toString();
}

TEST (JsonText, RefusesWhatTheParserWouldOverflowOrRecurseOn)
{
    // The flag says whether the text may go to the parser, not whether it is valid JSON: -x passes
    // although it is no number. Digits inside quotes do not count, which is why the lowest 64-bit
    // serial can be stored as text but is refused as a bare number. An exponent of nine digits
    // passes and one of ten does not, leading zeros aside.
    const std::pair<juce::String, bool> cases[] = {
        { "{\"a\": 9223372036854775807}", true },
        { "{\"a\": -9223372036854775807}", true },
        { "{\"a\": 9223372036854775808}", false },
        { "{\"a\": -9223372036854775808}", false },
        { "{\"a\": 99999999999999999999.5}", false },
        { "{\"a\": 0.99999999999999999999999999}", true },
        { "{\"a\": 1e999999999}", true },
        { "{\"a\": 1e-0000000000000999999999}", true },
        { "{\"a\": 1E+9999999999}", false },
        { "{\"a\": \"99999999999999999999999\"}", true },
        { "{\"a\": \"[[[[[[[[[[[[[[[[[[[[\"}", true },
        { "{\"a\": -x99}", false },
        { "{\"a\": -1}", true },
        { "{\"a\": -x}", true },
        // A minus sign at the end: the parser would read past the terminator (a file with a zero
        // byte after it made it gather the digits there).
        { "[-", false },
        { "{\"a\": - \n", false },
        // Both quote styles are strings to the parser, so a double quote inside single quotes
        // hides nothing.
        { "{'a\"': 99999999999999999999999}", false },
        { "['\"', [[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]], '\"']", false },
        { "{\"a\": \"\\\"\", \"b\": 99999999999999999999999}", false },
        { juce::String::repeatedString ("[", json::maximumNesting), true },
        { juce::String::repeatedString ("[", json::maximumNesting + 1), false },
        { "{" + juce::String::repeatedString ("\"k\": 1,", json::maximumMembers - 1) + "\"k\": 1}", true },
        { "{" + juce::String::repeatedString ("\"k\": 1,", json::maximumMembers) + "\"k\": 1}", false },
    };

    // In the member cases the closing pair counts too: maximumMembers - 1 repeats and the last "k"
    // make exactly the limit, which is still accepted.
    for (const auto& [text, safe] : cases)
        EXPECT_EQ (json::isSafeToParse (text), safe) << text.substring (0, 100);
}

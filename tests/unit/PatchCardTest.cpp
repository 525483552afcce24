/*
 * Saves, reads and recalls patch cards through a real processor and checks parameters, unit and
 * event log after each step. A typical test takes a snapshot of parameter values, unit and log
 * write count, performs one card operation, and compares against the snapshot. Cards are either
 * saved by the processor or written byte for byte by the test, so malformed input reaches the
 * reader unchanged. The fixture redirects the user folders and supplies the folder in which the
 * cards are kept.
 */
#include "TemporaryUserFolders.h"
#include "support/ProcessorHarness.h"
#include "unit/JsonFiles.h"
#include "unit/PatchCard.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace
{
// The values are normalised to 0 to 1 and listed in the processor's parameter order, so two
// snapshots can be compared whole.
std::vector<float> parameterValues (OrvelProcessor& processor)
{
    std::vector<float> values;

    // The cast reaches the base class's parameter list, which the processor's own getParameters
    // hides.
    for (auto* parameter : static_cast<juce::AudioProcessor&> (processor).getParameters())
        values.push_back (parameter->getValue());

    return values;
}

juce::String idOf (size_t index)
{
    // A string_view need not end in a null character, so the length is passed along.
    const auto id = params::parameters[index].id;
    return juce::String (id.data(), id.size());
}

/** Events of a code posted since `from` (a write count), oldest first. */
std::vector<EventRecord> eventsSince (EventLog& log, uint32_t from, uint16_t code)
{
    std::vector<EventRecord> found;

    // The write count keeps rising while the slots repeat, hence the mask. The events since `from`
    // must still fit in the ring, or newer records are read in place of overwritten ones.
    for (uint32_t i = from; i < log.writeCount(); ++i)
        if (const auto record = log.readSlot (i & EventLog::slotMask); record.code == code)
            found.push_back (record);

    return found;
}

class PatchCards : public TemporaryUserFolders
{
};
} // namespace

//==============================================================================
TEST_F (PatchCards, RecallUnitBringsBackUnitAndSettingsApplySettingsOnlyKeepsTheUnit)
{
    ProcessorHarness harness;
    auto& processor = harness.processor;
    // Every value is non-zero, so the scramble below, which sets them all to 0, really moves them.
    const std::pair<const char*, float> settings[] = {
        { "tapeMode", 4.0f },
        { "quality", 2.0f },
        { "hdRecLevel", 81.0f },
        { "hdInputTrim", -6.5f },
        { "cassPitch", 0.3f },
        { "cassTapeType", 2.0f },
        { "mtBypass", 1.0f },
        { "hrtHfTrim", 5.5f },
        { "s2Age", 100.0f },
        { "bcEqCurve", 1.0f },
        { "mtPitch", -11.9f },
    };

    for (const auto& [id, value] : settings)
        harness.set (id, value);

    // The whole unit is kept, not just its serial, so the recall can be compared bit for bit,
    // channels and mains frequency included.
    const auto saved = processor.getEngine().getUnitRecord();
    const auto savedParameters = parameterValues (processor);
    const auto card = root.getChildFile ("card.json");
    const auto eventsBefore = processor.getEventLog().writeCount();
    ASSERT_TRUE (processor.getUnits().savePatchCard (card));
    EXPECT_EQ (eventsSince (processor.getEventLog(), eventsBefore, event::patchSaved).size(), 1u);

    // Moves both parameters and unit away from the saved state and asserts that they differ;
    // without this, a load that did nothing could pass the comparisons that follow.
    const auto scramble = [&] {
        for (const auto& [id, value] : settings)
            harness.set (id, 0.0f);

        processor.newUnit();
        ASSERT_NE (parameterValues (processor), savedParameters);
        ASSERT_NE (processor.getSerial(), saved.serial);
    };

    scramble();
    // With false the card brings back unit and settings; with true, further down, only the
    // settings.
    ASSERT_TRUE (processor.getUnits().loadPatchCard (card, false));
    EXPECT_TRUE (sameBits (processor.getEngine().getUnitRecord(), saved));
    EXPECT_EQ (parameterValues (processor), savedParameters);
    // The display has to follow the recalled tapeMode of 4.
    EXPECT_EQ (processor.getDisplay().currentMachine(), 4);

    scramble();
    // Taken after the second scramble, because a settings-only load must keep the unit drawn there
    // rather than return to the saved one.
    const auto currentUnit = processor.getEngine().getUnitRecord();
    ASSERT_TRUE (processor.getUnits().loadPatchCard (card, true));
    EXPECT_TRUE (sameBits (processor.getEngine().getUnitRecord(), currentUnit));
    EXPECT_EQ (parameterValues (processor), savedParameters);
    EXPECT_FALSE (processor.getEngine().isBusy());
}

TEST_F (PatchCards, WrittenWithKeysInOrderCrLfLinesAndStepSnappedValues)
{
    ProcessorHarness harness;
    auto& processor = harness.processor;
    // A negative serial shows that the sign survives in the quoted text, "-3".
    processor.setSerial (-3);
    harness.set ("cassPitch", 0.3f);
    harness.set ("hdInputTrim", -0.5f);
    harness.set ("hdRecLevel", 65.0f);

    const auto file = root.getChildFile ("card.json");
    ASSERT_TRUE (processor.getUnits().savePatchCard (file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    ASSERT_GT (bytes.getSize(), 3u);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{'); // no byte-order mark
    EXPECT_TRUE (text.endsWith ("\r\n}\r\n"));
    // Once every CR LF pair is removed, a CR or LF still found must have stood alone.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1); // no bare CR or LF

    juce::StringArray lines;
    // The tokeniser splits at CR and at LF separately, so each line break also yields an empty
    // token, which is removed next.
    lines.addTokens (text.upToLastOccurrenceOf ("\r\n", false, false), "\r\n", "");
    lines.removeEmptyStrings();

    juce::StringArray expected { "{", "  \"plugin\": \"Orvel\",", "  \"NebbPatchType\": \"Orvel\",", "  \"version\": \"1.0.0\",",
                                 "  \"serial\": \"-3\",", "  \"tolEngineVer\": 1," };
    // Six header lines, one line for each parameter and the closing brace: a table of 10
    // parameters would give 17 lines.
    ASSERT_EQ (lines.size(), expected.size() + (int) params::parameters.size() + 1);

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (lines[i], expected[i]);

    for (size_t p = 0; p < params::parameters.size(); ++p)
        EXPECT_TRUE (lines[expected.size() + (int) p].startsWith ("  \"" + idOf (p) + "\": ")) << lines[expected.size() + (int) p];

    // Values appear as their step shows them, so 0.3 carries no float rounding digits and 65 no
    // decimal point. hrtMix has no comma because it is the last key.
    for (const char* line : { "  \"cassPitch\": 0.3,", "  \"hdInputTrim\": -0.5,", "  \"hdRecLevel\": 65,", "  \"tapeMode\": 0,", "  \"hrtMix\": 100" })
        EXPECT_TRUE (lines.contains (line)) << line;
}

TEST_F (PatchCards, ACardNamingOneParameterChangesOnlyItSnappedToRangeAndStep)
{
    ProcessorHarness harness;
    auto& processor = harness.processor;
    const int recLevel = params::indexOf ("hdRecLevel");
    const auto file = root.getChildFile ("card.json");

    // An empty expectation means the number is ignored and the parameter stays put. Others are
    // rounded to the step (65.4 to 65, 65.5 to 66) and limited to the range (150 to 100, -3 to 0);
    // quoted numbers, true and null are read as numbers too.
    const std::pair<const char*, std::optional<float>> cases[] = {
        { "65.4", 65.0f }, { "150", 100.0f }, { "-3", 0.0f }, { "65.5", 66.0f }, { "\"70\"", 70.0f }, { "true", 1.0f }, { "null", 0.0f }, { "\"nan\"", std::nullopt }, { "1e999", std::nullopt }, { "\"1e99999999999\"", std::nullopt }, // text the framework would read through an overflow
    };

    for (const auto& [value, expected] : cases)
    {
        SCOPED_TRACE (value);
        // None of the expected results is 40, so an ignored value cannot be mistaken for an
        // applied one.
        harness.set ("hdRecLevel", 40.0f);
        const auto serial = processor.getSerial();
        auto before = parameterValues (processor);
        const auto eventsBefore = processor.getEventLog().writeCount();

        TemporaryUserFolders::writeRaw (file, "{\"hdRecLevel\": " + juce::String (value) + "}");
        ASSERT_TRUE (processor.getUnits().loadPatchCard (file, false));

        // Only this entry of the snapshot is altered, so the comparison also proves that no other
        // parameter moved. The range is 0 to 100, so 65 is stored as 0.65.
        if (expected.has_value())
            before[(size_t) recLevel] = *expected / 100.0f;

        EXPECT_EQ (harness.get ("hdRecLevel"), expected.value_or (40.0f));
        EXPECT_EQ (parameterValues (processor), before);
        EXPECT_EQ (processor.getSerial(), serial);

        const auto loaded = eventsSince (processor.getEventLog(), eventsBefore, event::patchLoaded);
        // The load is logged once with the same contents in every case, even when the card's only
        // value was ignored.
        ASSERT_EQ (loaded.size(), 1u);
        EXPECT_EQ (loaded[0].a, 0);
        EXPECT_EQ (loaded[0].b, 1);
    }
}

TEST_F (PatchCards, ForeignUnreadableOrHostileCardsChangeNothing)
{
    ProcessorHarness harness;
    auto& processor = harness.processor;
    processor.setSerial (11);
    const auto file = root.getChildFile ("card.json");

    // In order: another product, this product's name with a trailing space, an array at the top
    // level, an object left open, nesting one level past the limit (the outer object adds one), a
    // 31-digit integer, and a file longer than the size limit by the length of its object. Most of
    // them carry a valid hdRecLevel, so a partial load would show.
    const juce::String refused[] = {
        "{\"plugin\": \"Vellum\", \"NebbPatchType\": \"Vellum\", \"serial\": \"5\", \"hdRecLevel\": 10}",
        "{\"NebbPatchType\": \"Orvel \", \"hdRecLevel\": 10}",
        "[{\"hdRecLevel\": 10}]",
        "{\"hdRecLevel\": 10",
        "{\"hdRecLevel\": 10, \"x\": " + juce::String::repeatedString ("[", json::maximumNesting) + juce::String::repeatedString ("]", json::maximumNesting) + "}",
        "{\"hdRecLevel\": 10, \"x\": 1" + juce::String::repeatedString ("0", 30) + "}",
        "{\"hdRecLevel\": 10}" + juce::String::repeatedString (" ", (int) json::maximumFileBytes),
    };

    const auto before = parameterValues (processor);

    for (const auto& text : refused)
    {
        // Shortened, as the last text is longer than the largest file accepted.
        SCOPED_TRACE (text.substring (0, 100));
        const auto eventsBefore = processor.getEventLog().writeCount();

        EXPECT_FALSE (processor.getUnits().loadPatchCard (TemporaryUserFolders::writeRaw (file, text), false));
        // Reads the same file again in settings-only mode, which must refuse it just as a full
        // recall does.
        EXPECT_FALSE (processor.getUnits().loadPatchCard (file, true));
        EXPECT_EQ (parameterValues (processor), before);
        EXPECT_EQ (processor.getSerial(), 11);
        EXPECT_TRUE (eventsSince (processor.getEventLog(), eventsBefore, event::patchLoaded).empty());
    }

    EXPECT_FALSE (processor.getUnits().loadPatchCard (root.getChildFile ("missing.json"), false));

    // A card that names no product, or names this one, is taken.
    for (const char* type : { "", "Orvel" })
    {
        TemporaryUserFolders::writeRaw (file, "{\"NebbPatchType\": \"" + juce::String (type) + "\", \"serial\": \"5\", \"hdAge\": 33}");
        EXPECT_TRUE (processor.getUnits().loadPatchCard (file, false)) << type;
        EXPECT_EQ (processor.getSerial(), 5);
        EXPECT_EQ (harness.get ("hdAge"), 33.0f);
        // Back to 11, so that the next card has to change the serial again to pass.
        processor.setSerial (11);
    }
}

TEST_F (PatchCards, InfoReadsTypeSerialAndVersionWithoutApplying)
{
    const auto file = root.getChildFile ("card.json");

    struct Case
    {
        const char* text;
        bool hasSerial;
        const char* patchType;
        int64_t serial;
        int tolEngineVer;
    };

    // The type is reported even for another product, which loading would refuse. A serial of "0",
    // or one too large for 64 bits, counts as none and reads 0. The version may be quoted, and
    // 1e300 is limited to the largest int. Text that is not a JSON object gives the empty
    // defaults.
    const Case cases[] = {
        { "{\"NebbPatchType\": \"Orvel\", \"serial\": \"-12\", \"tolEngineVer\": 1}", true, "Orvel", -12, 1 },
        { "{\"NebbPatchType\": \"Vellum\", \"serial\": 12}", true, "Vellum", 12, 0 },
        { "{\"serial\": \"0\", \"tolEngineVer\": \"7\"}", false, "", 0, 7 },
        { "{\"serial\": \"99999999999999999999\", \"tolEngineVer\": 1e300}", false, "", 0, std::numeric_limits<int>::max() },
        { "{\"tolEngineVer\": -2147483648}", false, "", 0, std::numeric_limits<int>::min() },
        { "[\"Orvel\"]", false, "", 0, 0 },
        { "not json", false, "", 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto info = UnitLibrary::readPatchCardInfo (TemporaryUserFolders::writeRaw (file, c.text));
        EXPECT_EQ (info.hasSerial, c.hasSerial);
        EXPECT_EQ (info.patchType, c.patchType);
        EXPECT_EQ (info.serial, c.serial);
        EXPECT_EQ (info.tolEngineVer, c.tolEngineVer);
    }

    EXPECT_EQ (UnitLibrary::readPatchCardInfo (root.getChildFile ("missing.json")).patchType, "");
}

TEST_F (PatchCards, AFailedSaveReturnsFalseAndLeavesTheOldCardWhole)
{
    OrvelProcessor processor (makeKnownMachines());
    const auto file = root.getChildFile ("card.json");
    ASSERT_TRUE (processor.getUnits().savePatchCard (file));
    const auto old = readRaw (file);
    // Makes the next card differ from the old one, so an overwrite could not go unnoticed.
    processor.setSerial (424242);

    {
        // Too small for a card: its first three lines take 3 + 22 + 29 = 54 bytes, and the fourth
        // passes 64. The inner block lifts the limit again before the files are compared, and also
        // when the test is skipped.
        const ScopedFileSizeLimit limit (64);

        if (! limit.isActive())
            GTEST_SKIP() << "cannot limit the file size on this platform";

        const auto eventsBefore = processor.getEventLog().writeCount();
        EXPECT_FALSE (processor.getUnits().savePatchCard (file));
        EXPECT_TRUE (eventsSince (processor.getEventLog(), eventsBefore, event::patchSaved).empty());
    }

    EXPECT_EQ (readRaw (file), old);
    // The card must be the only file, so the failed save may leave no partial or temporary file
    // beside it.
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

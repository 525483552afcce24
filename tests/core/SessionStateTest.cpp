/*
 * Saves instances into the host's state block and restores them from good, edited and damaged
 * ones. Most tests follow one path: save a block, take out its XML text, change it, wrap it again
 * and restore it, then compare parameters, machine, serial and unit records. The nesting check
 * that guards the parser is tested on its own, against fixed texts and against random ones that
 * JUCE's parser must then read. The last two tests run audio or a save while a restore is still in
 * progress.
 */
#include "core/SessionState.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <thread>

using namespace orvel;
using namespace orvel::test;

// Saving and restoring an instance through the host's state block, and what a damaged or hostile
// block must not do.
namespace
{
juce::MemoryBlock save (OrvelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (OrvelProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

std::string xmlTextOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    // The text starts after 4 bytes of magic and 4 of little-endian length. The length field is
    // used as it stands, so this is only for blocks that came from a save.
    return std::string (bytes + 8, juce::ByteOrder::littleEndianInt (bytes + 4));
}

/** A block around any text, with the length field given or the text's own. */
juce::MemoryBlock blockOf (const std::string& text, std::optional<uint32_t> lengthField = std::nullopt)
{
    juce::MemoryOutputStream out;
    // Writes the layout a save produces: magic, length, text and a closing zero byte, 9 bytes more
    // than the text. Only the length field can be made to disagree with the data.
    out.writeInt ((int) session::blockMagic);
    out.writeInt ((int) lengthField.value_or ((uint32_t) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** What a restore could touch: every parameter, the machine, the unit in all six machines. */
struct Snapshot
{
    explicit Snapshot (OrvelProcessor& processor)
        : serial (processor.getSerial())
        , machine (processor.getDisplay().currentMachine())
        , events (processor.getEventLog().writeCount())
    {
        for (auto* parameter : processor.getParameters().processor.getParameters())
            values.push_back (parameter->getValue());

        for (int m = 0; m < params::numMachines; ++m)
            units.push_back (processor.getEngine().getMachine (m).getUnitRecord());

        // The engine's own record goes in after those of the machines, so a failure naming unit
        // record 6 means the engine and not a machine.
        units.push_back (processor.getEngine().getUnitRecord());
    }

    // The event count is left out on purpose, because a restore that succeeds posts an event.
    // Tests that expect silence compare it themselves.
    void expectSameAs (const Snapshot& other) const
    {
        EXPECT_EQ (values, other.values);
        EXPECT_EQ (serial, other.serial);
        EXPECT_EQ (machine, other.machine);

        for (size_t i = 0; i < units.size(); ++i)
            EXPECT_TRUE (sameBits (units[i], other.units[i])) << "unit record " << i;
    }

    std::vector<float> values;
    int64_t serial;
    int machine;
    uint32_t events;
    std::vector<UnitRecord> units;
};

/** An instance with every parameter away from its default, Studio 2" selected, Eco quality and a
    negative serial, so that a restore that forgets anything shows. */
void moveEverything (ProcessorHarness& h, int64_t serial)
{
    for (auto* hosted : h.processor.getParameters().processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hosted);
        const auto& range = parameter->getNormalisableRange();
        // Moves a parameter in the lower half of its range to 0.8 and any other to 0.2, so each
        // target lies in the opposite half. Snapping then puts the value on one the parameter can
        // really hold, which it must be to survive a save unchanged.
        const auto value = range.snapToLegalValue (range.convertFrom0to1 (parameter->getValue() < 0.5f ? 0.8f : 0.2f));
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Set after the loop, which has moved these two as well and would otherwise decide the machine
    // and quality.
    h.set ("tapeMode", 4.0f);
    h.set ("quality", 0.0f);
    h.processor.setSerial (serial);
}

/** Element levels, character data not counted. */
int depthOf (const juce::XmlElement& element)
{
    // An element with no child elements counts as 1, so a root holding one empty child gives 2.
    int deepest = 0;

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, depthOf (*child));

    return deepest + 1;
}

// Builds elements one inside the other: two levels give <a><a></a></a>. Placed inside a root
// element, the result is one level deeper than the number given.
std::string nested (int levels)
{
    std::string text;

    for (int i = 0; i < levels; ++i)
        text += "<a>";

    for (int i = 0; i < levels; ++i)
        text += "</a>";

    return text;
}
} // namespace

TEST (SessionState, SaveThenRestoreOnAFreshInstanceBringsEverythingBack)
{
    ProcessorHarness saved;
    // A serial of 19 digits has more than a double can hold exactly, so a path through floating
    // point would bring back a different number.
    moveEverything (saved, -1234567890123456789);
    const Snapshot original (saved.processor);
    const auto block = save (saved.processor);

    ProcessorHarness fresh;
    // The new instance must start with another serial, or the comparison below could pass without
    // the restore having set it.
    ASSERT_NE (fresh.processor.getSerial(), original.serial);
    restore (fresh.processor, block);

    Snapshot (fresh.processor).expectSameAs (original);
    EXPECT_EQ (fresh.processor.getDisplay().currentMachine(), 4);
    EXPECT_EQ (fresh.get ("quality"), 0.0f);
    EXPECT_FALSE (fresh.processor.getEngine().isBusy());

    const auto loaded = fresh.events().back();
    EXPECT_EQ (loaded.code, event::stateLoaded);
    // The event carries the block's size twice: in whole KiB, rounded down, and in bytes as a
    // float.
    EXPECT_EQ (loaded.a, (int) block.getSize() / 1024);
    EXPECT_EQ (loaded.f, (float) block.getSize());
    EXPECT_EQ (fresh.countEvents (event::stateLoaded), 1);

    // Restored with its unit, the instance saves the same block again.
    EXPECT_EQ (save (fresh.processor), block);
}

TEST (SessionState, BlockIsTheFrameworkWrapperAroundOneLineOfXmlWithTheSerialLast)
{
    ProcessorHarness h;
    h.processor.setSerial (-42);
    const auto block = save (h.processor);
    const auto* bytes = static_cast<const char*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The 9 bytes outside the text are the 8 of the header and the closing zero, which the length
    // field leaves out.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_EQ (text.find ('\n'), std::string::npos);

    const auto xml = juce::parseXML (juce::String (text));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OrvelState");

    // The three attributes are looked up from the end, so that others may come before them without
    // failing the test.
    const int n = xml->getNumAttributes();
    ASSERT_GE (n, 3);
    EXPECT_EQ (xml->getAttributeName (n - 3), "OrvelVersion");
    EXPECT_EQ (xml->getAttributeValue (n - 3), "1.0");
    EXPECT_EQ (xml->getAttributeName (n - 2), "OrvelSerial");
    EXPECT_EQ (xml->getAttributeValue (n - 2), "-42");
    EXPECT_EQ (xml->getAttributeName (n - 1), "OrvelTolEngineVer");
    EXPECT_EQ (xml->getAttributeValue (n - 1), "1");

    EXPECT_EQ (xml->getNumChildElements(), (int) params::parameters.size());

    for (size_t i = 0; i < params::parameters.size(); ++i)
    {
        // Children are checked for an id the tree knows, but not for the table's order; only their
        // number is fixed.
        auto* child = xml->getChildElement ((int) i);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("value"));
        EXPECT_TRUE (h.processor.getParameters().getParameter (child->getStringAttribute ("id")) != nullptr);
    }

    // Written on the copy only.
    EXPECT_FALSE (h.processor.getParameters().state.hasProperty ("OrvelSerial"));

    const auto saved = h.events().back();
    EXPECT_EQ (saved.code, event::stateSaved);
    EXPECT_EQ (saved.a, (int) block.getSize() / 1024);
    EXPECT_EQ (saved.f, (float) block.getSize());
}

TEST (SessionState, OurAttributesFollowAForeignTreesOwnUnderTheOrvelStateRoot)
{
    ProcessorHarness h;
    // The foreign root already has a serial and a version, placed before and between its own
    // attributes. Saving must take both out and add them again at the end, with the version
    // brought to 1.0.
    restore (h.processor, blockOf (R"(<Other foo="1" OrvelSerial="5" OrvelVersion="0.9" bar="2"/>)"));
    ASSERT_EQ (h.processor.getSerial(), 5);

    const auto xml = juce::parseXML (juce::String (xmlTextOf (save (h.processor))));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OrvelState");

    juce::StringArray names;

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i) + "=" + xml->getAttributeValue (i));

    EXPECT_EQ (names.joinIntoString (" "), "foo=1 bar=2 OrvelVersion=1.0 OrvelSerial=5 OrvelTolEngineVer=1");
}

TEST (SessionState, ASerialThatIsZeroAbsentOrNotANumberKeepsTheUnit)
{
    ProcessorHarness source;
    // The level and the mode act as markers: finding them after a restore shows that the rest of
    // the state was taken even where the serial was not.
    source.set ("hdRecLevel", 80.0f);
    source.set ("tapeMode", 3.0f);
    source.processor.setSerial (777);
    const auto text = xmlTextOf (save (source.processor));

    struct Case
    {
        const char* attribute; // replaces OrvelSerial="777"; empty removes it
        std::optional<int64_t> applied;
    };

    // A serial counts only if the whole text is an integer that fits 64 bits. 9223372036854775808
    // is one above the largest and is refused instead of clamped, while the smallest negative
    // value is accepted. Spaces around the number and a plus sign are allowed, as " +31 " shows.
    const Case cases[] = {
        { R"(OrvelSerial="0")", std::nullopt },
        { "", std::nullopt },
        { R"(OrvelSerial="")", std::nullopt },
        { R"(OrvelSerial="abc")", std::nullopt },
        { R"(OrvelSerial="12 34")", std::nullopt },
        { R"(OrvelSerial="1.5")", std::nullopt },
        { R"(OrvelSerial="9223372036854775808")", std::nullopt },
        { R"(OrvelSerial="-99999999999999999999999")", std::nullopt },
        { R"(OrvelSerial="-9223372036854775808")", std::numeric_limits<int64_t>::min() },
        { R"(OrvelSerial=" +31 ")", 31 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute[0] != 0 ? c.attribute : "no OrvelSerial");
        auto edited = text;
        edited.replace (edited.find (R"(OrvelSerial="777")"), std::strlen (R"(OrvelSerial="777")"), c.attribute);

        ProcessorHarness h;
        // Every case needs an instance of its own, and its unit is recorded first because a
        // refused serial has to leave that very unit in place.
        const auto unitBefore = h.processor.getEngine().getUnitRecord();
        restore (h.processor, blockOf (edited));

        EXPECT_EQ (h.get ("hdRecLevel"), 80.0f);
        EXPECT_EQ (h.processor.getDisplay().currentMachine(), 3); // the controls were read
        EXPECT_EQ (h.countEvents (event::stateLoaded), 1);

        // The expected record is drawn again from the serial alone, which works because one serial
        // gives the same unit each time.
        if (c.applied.has_value())
            EXPECT_TRUE (sameBits (h.processor.getEngine().getUnitRecord(), drawUnitRecord (*c.applied)));
        else
            EXPECT_TRUE (sameBits (h.processor.getEngine().getUnitRecord(), unitBefore));

        // The machines and the engine must hold the same record, so a unit applied to only some of
        // them fails here.
        for (int m = 0; m < params::numMachines; ++m)
            EXPECT_TRUE (sameBits (h.processor.getEngine().getMachine (m).getUnitRecord(), h.processor.getEngine().getUnitRecord()));
    }
}

TEST (SessionState, DamagedOrHostileBlocksChangeNothingAndPostNothing)
{
    // A good block that would change every parameter and the unit if it were taken.
    ProcessorHarness source;
    moveEverything (source, 99);
    const auto good = save (source.processor);
    const auto text = xmlTextOf (good);
    const auto goodBytes = std::string (static_cast<const char*> (good.getData()), good.getSize());
    // The start of the first parameter element. Content inserted there becomes a direct child of
    // the root, on level 2.
    const auto insideRoot = text.find ("<PARAM");

    // Passing the size explicitly keeps zero bytes that lie inside the data.
    const auto withBytes = [] (const std::string& bytes) { return juce::MemoryBlock (bytes.data(), bytes.size()); };
    const auto withRootContent = [&] (const std::string& content) {
        auto edited = text;
        edited.insert (insideRoot, content);
        return blockOf (edited);
    };

    // Each entry spoils one thing in a block that would otherwise be taken. As signed numbers, the
    // lengths 0xFFFFFFFF and 0x80000000 are negative. The 64 nested levels reach 65 with the root,
    // one too many. The zero byte replaces a character, so the length still fits, and a comment as
    // long as the text limit pushes the whole text over it.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", {} },
        { "four bytes", withBytes (goodBytes.substr (0, 4)) },
        { "the header alone", withBytes (goodBytes.substr (0, 8)) },
        { "no magic", withBytes ("VC3!" + goodBytes.substr (4)) },
        { "zero length", blockOf (text, 0) },
        { "negative length", blockOf (text, 0xFFFFFFFF) },
        { "length of 2 GiB", blockOf (text, 0x80000000) },
        { "huge length, text cut short", withBytes (goodBytes.substr (0, 4) + std::string ("\xff\xff\xff\x7f", 4) + text.substr (0, text.size() / 2)) },
        { "length shorter than the text", blockOf (text, (uint32_t) text.size() - 20) },
        { "block cut inside the text", withBytes (goodBytes.substr (0, goodBytes.size() / 2)) },
        { "a zero byte inside the text", withBytes (goodBytes.substr (0, 8 + text.size() / 2) + '\0' + goodBytes.substr (9 + text.size() / 2)) },
        { "not XML", blockOf ("hello, world") },
        { "binary", withBytes (goodBytes.substr (0, 8) + std::string ("\x80\xff\x00\x13\xfe", 5)) },
        { "not UTF-8", withRootContent ("<a b=\"\xc3\x28\"/>") },
        { "nested 65 deep", withRootContent (nested (64)) },
        { "nested 200000 deep", withRootContent (nested (200000)) },
        { "self-referencing entity", blockOf ("<!DOCTYPE r [<!ENTITY a \"&a;\">]>" + text.substr (text.find ("<OrvelState"))) },
        { "entity hiding markup", withRootContent ("&" + nested (100) + ";") },
        { "unknown entity", withRootContent ("&nbsp;") },
        // Found by fuzzing: a parameter read one value and was saved with the other.
        { "an attribute given twice", withRootContent ("<PARAM id=\"hdNoise\" value=\"1.0\" value=\"90.0\"/>") },
        { "text over 1 MiB", withRootContent ("<!--" + std::string (session::maximumTextBytes, '-') + "-->") },
    };

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        ProcessorHarness h;
        // Taken from a new instance for every case, so that damage done by one block cannot hide
        // or cause a failure in the next.
        const Snapshot before (h.processor);

        h.processor.setStateInformation (block.getData(), (int) block.getSize());

        Snapshot after (h.processor);
        after.expectSameAs (before);
        // Refusing a block must also be silent: a load event would tell of a restore that did not
        // happen.
        EXPECT_EQ (after.events, before.events);
        EXPECT_FALSE (h.processor.getEngine().isBusy());
    }

    // A null pointer with a size, as a broken host might pass.
    ProcessorHarness h;
    const Snapshot before (h.processor);
    h.processor.setStateInformation (nullptr, 1000);
    Snapshot (h.processor).expectSameAs (before);
}

TEST (SessionState, ASavedBlockHoldsEveryParameterAtTheValueItTookWhateverWasRestored)
{
    // Found by fuzzing: a block lacking parameters or holding a value outside a parameter's range
    // was saved back as it stood, so the saved session said other than the instance held.
    ProcessorHarness h;
    // Two parameters are present and the rest are missing, and 12.0 lies outside the range of
    // hrtSpeed.
    restore (h.processor, blockOf (R"(<?xml version="1.0" encoding="UTF-8"?><OrvelState OrvelSerial="9">)"
                                   R"(<PARAM id="hrtSpeed" value="12.0"/><PARAM id="hdNoise" value="30.0"/></OrvelState>)"));
    ASSERT_EQ (h.processor.getSerial(), 9);

    const auto block = save (h.processor);
    const auto xml = juce::parseXML (juce::String (xmlTextOf (block)));
    ASSERT_NE (xml, nullptr);

    for (const auto& spec : params::parameters)
    {
        const juce::String id (spec.id.data(), spec.id.size());
        const auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        ASSERT_TRUE (child->hasAttribute ("value")) << id;
        // The text is read as a double and narrowed to float, the type the parameter holds, so
        // that an exact comparison is fair.
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), h.get (spec.id)) << id;
    }

    // The out-of-range 12 was clamped to 1, the top of the range, and 30 was within range and
    // kept.
    EXPECT_EQ (h.get ("hrtSpeed"), 1.0f);
    EXPECT_EQ (h.get ("hdNoise"), 30.0f);

    // And it restores to itself.
    restore (h.processor, block);
    // The block written after the repair is complete, so a second round of restoring and saving
    // must give the same bytes.
    EXPECT_EQ (save (h.processor), block);
}

TEST (SessionState, ALengthFieldBeyondTheDataReadsWhatIsPresent)
{
    // At most the length and at most the bytes present: a complete text with a length field that
    // overstates it is read up to the end of the block, as the framework reads it.
    ProcessorHarness source;
    source.set ("hdRecLevel", 80.0f);
    source.processor.setSerial (4242);
    const auto text = xmlTextOf (save (source.processor));

    // One byte more than the text takes in the closing zero byte; the other two lengths reach past
    // the end of the block. All three must yield the full text.
    for (const uint32_t length : { (uint32_t) text.size() + 1, (uint32_t) text.size() + 1000, 0x7FFFFFFFu })
    {
        SCOPED_TRACE (length);
        ProcessorHarness h;
        restore (h.processor, blockOf (text, length));
        EXPECT_EQ (h.processor.getSerial(), 4242);
        EXPECT_EQ (h.get ("hdRecLevel"), 80.0f);
    }
}

TEST (SessionState, NestingCheckFollowsTheParser)
{
    ProcessorHarness h;
    const auto ours = xmlTextOf (save (h.processor));

    struct Case
    {
        std::string text;
        // The deepest level allowed, with the root counted as 1. A saved session needs 2: the root
        // and its parameters.
        int limit;
        bool accepted;
    };

    // The entries come in pairs around each rule. 64 levels pass a limit of 64 and 65 do not; the
    // character reference 10FFFF, the highest in Unicode, passes and 110000 does not; the named
    // entities of XML pass and nbsp does not. The text with a zero byte is given its length of 8,
    // since the literal alone would end at the zero.
    const Case cases[] = {
        { ours, 2, true },
        { "<r/>", 1, true },
        { "  <?xml version=\"1.0\"?>\n<!-- note --><r a='1' b = \"2\"/>", 1, true },
        { nested (64), 64, true },
        { nested (65), 64, false },
        { "<r>" + std::string (2000, ' ') + "<p x=\"1\"/><p/><p></p>text</r>", 2, true },
        { "<r a=\"<b><b><b>\" c='<d>'/>", 1, true },             // markup inside values is text
        { "<r><!-- <a><a> --><![CDATA[<a><a>]]></r>", 1, true }, // and inside comments and CDATA
        { "<r><!-- x --><a><a></a></a></r>", 2, false },
        { "<r>&lt;&GT;&amp;&quot;&apos;&#60;&#x3c;&#x10FFFF;</r>", 1, true },
        { "<r/><a><a><a>", 1, true }, // the parser stops after the root
        { "<r>\xc3\xa9t\xc3\xa9</r>", 1, true },
        { "", 1, false },
        { "   ", 1, false },
        { "hello", 1, false },
        { "<!DOCTYPE r><r/>", 1, false },
        { "<r>&nbsp;</r>", 1, false },
        { "<r a=\"&x;\"/>", 1, false },
        { "<r>&#0;</r>", 1, false },
        { "<r>&#x110000;</r>", 1, false },
        { "<r>&#x123456789;</r>", 1, false },
        { "<r>&#1234567890123;</r>", 1, false },
        { "<r>&" + nested (3) + ";</r>", 1, false },
        { "<r><!-- open</r>", 1, false },
        { "<r><?pi</r>", 1, false },
        { "<r><?pi?>text</r>", 1, false }, // the parser would never finish this one
        { "<r><![CDATA[open</r>", 1, false },
        { "<r a=\"open/>", 1, false },
        { "<r></r", 1, false },
        { "<r>", 1, false },
        { "<r a=1/>", 1, false },
        { "<r a/>", 1, false },
        { "<r <!-- c -->/>", 1, false },
        { "< r/>", 1, false },
        { "<r><!x></r>", 1, false },
        { std::string ("<r>\0</r>", 8), 1, false },
        { "<r a=\"\xff\"/>", 1, false },
    };

    // The message is cut to 200 characters because some of the texts run to thousands.
    for (const auto& c : cases)
        EXPECT_EQ (session::isWithinParserLimits (c.text, c.limit), c.accepted) << c.text.substr (0, 200);
}

TEST (SessionState, WhateverTheCheckAcceptsTheParserReadsWithinTheLimit)
{
    // Random text made of the pieces that matter to nesting. Whenever the check lets a text
    // through, the framework's parser must read it, and no deeper than the limit.
    const char* pieces[] = { "<a>", "</a>", "<a/>", "<b x=\"", "\">", "'", "\"", "&amp;", "&q;", "&#62;", "<!--", "-->",
                             "<![CDATA[", "]]>", "<?", "?>", " ", "t", ">", "<", "/>", "=", " y='", "&" };
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random (20240601);
    int accepted = 0;

    for (int i = 0; i < 200000; ++i)
    {
        std::string text = "<r>";
        // From 1 to 24 pieces, placed inside a root so that many texts stay well formed enough to
        // be accepted.
        const int length = 1 + (int) (random() % 24);

        for (int p = 0; p < length; ++p)
            text += pieces[random() % std::size (pieces)];

        text += "</r>";

        // Refused texts are passed over, so this test cannot see a text refused wrongly; the fixed
        // cases in the test before cover that. The limit of 3 includes the root, which leaves two
        // levels for the pieces.
        if (! session::isWithinParserLimits (text, 3))
            continue;

        ++accepted;
        const auto xml = juce::parseXML (juce::String (text));
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_LE (depthOf (*xml), 3) << text;
    }

    // Without enough accepted texts the loop would have proved nothing, for instance if the check
    // refused everything.
    EXPECT_GT (accepted, 1000);
}

TEST (SessionState, BlocksProcessedDuringARestoreAreSilent)
{
    ProcessorHarness source;
    // Must differ from the value in the other instance, or the restore would not change the
    // parameter and the listener would not be called.
    source.set ("hdRecLevel", 80.0f);
    const auto block = save (source.processor);

    ProcessorHarness h;
    // Gets sound going before the restore, so that the silence measured later is not just that of
    // an instance which has not played yet.
    h.run (test::constant (2048, 1.0f));

    // The parameter tree tells its listeners while the state is being replaced; a block run from
    // there runs while the restore is in progress.
    struct BlockDuringRestore : juce::AudioProcessorValueTreeState::Listener
    {
        explicit BlockDuringRestore (ProcessorHarness& harness)
            : h (harness)
        {
        }

        // Called on the restoring thread in the middle of the restore, so the timing is certain
        // and needs no second thread.
        void parameterChanged (const juce::String&, float) override
        {
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 256);

            h.process (buffer);
            // The buffer went in at full level, so a peak of 0 means the block was silenced and
            // not passed through.
            peak = std::max (peak, buffer.getMagnitude (0, 256));
            ++blocks;
        }

        ProcessorHarness& h;
        float peak = 0.0f;
        int blocks = 0;
    } listener (h);

    h.processor.getParameters().addParameterListener ("hdRecLevel", &listener);
    restore (h.processor, block);
    h.processor.getParameters().removeParameterListener ("hdRecLevel", &listener);

    // The peak starts at 0 and would pass the next check even if no block had run, so the count is
    // checked as well.
    EXPECT_EQ (listener.blocks, 1);
    EXPECT_EQ (listener.peak, 0.0f);

    // And sound comes back once it is done.
    EXPECT_GT (test::firstAbove (h.run (test::constant (4096, 1.0f)), 0.0f), -1);
}

TEST (SessionState, ABlockSavedWhileAnotherThreadRestoresHoldsTheSettingsAndUnitOfOneState)
{
    ProcessorHarness h;
    h.set ("hdNoise", 10.0f);
    h.processor.setSerial (111);
    const auto first = save (h.processor);
    h.set ("hdNoise", 90.0f);
    h.processor.setSerial (222);
    const auto second = save (h.processor);
    // Puts the first state back, so that a save made too early would hold something other than the
    // second state.
    restore (h.processor, first);

    // The host restores the second state on a thread of its own and is held half way, with the
    // settings replaced and the unit being drawn; meanwhile it saves on another thread.
    std::promise<void> restoring, release;
    auto released = release.get_future().share();
    std::atomic<bool> held { false };
    h.machine (params::cassette).onDrawTolerances = [&] {
        // Only the first draw is held. A later call must pass straight through, because setting
        // the promise a second time would throw.
        if (! held.exchange (true))
        {
            restoring.set_value();
            released.wait();
        }
    };

    std::thread restorer ([&] { restore (h.processor, second); });
    // Waits until the restore stands inside the draw, so the save below is certain to start in the
    // middle of it.
    restoring.get_future().wait();

    juce::MemoryBlock saved;
    std::thread saver ([&] { saved = save (h.processor); });
    std::this_thread::sleep_for (std::chrono::milliseconds (100)); // time for a save that does not wait
    // The restoring thread is still held at this point, so the release has to come before the
    // joins, which would otherwise wait for ever.
    release.set_value();
    restorer.join();
    saver.join();
    // The callback refers to local variables that are destroyed before the harness, so it is taken
    // out while they still exist.
    h.machine (params::cassette).onDrawTolerances = nullptr;

    // The save waits for the restore to finish instead of mixing the new settings with the old unit.
    EXPECT_EQ (saved, second);
}

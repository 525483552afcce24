/*
 * Checks how an instance claims a numbered slot, turns its event log into a report file on a tick
 * and moves an earlier run's file aside before its first write. Each test creates its
 * RedirectedUserFolders first, so that it is destroyed last, after the objects that may still
 * write into it. Slots are shared by the whole process, so a test that expects slot 0 relies on
 * the tests before it having destroyed their instances. The last two tests drive the same path
 * through a complete OrvelProcessor, whose timer does the ticking.
 */
#include "DiagnosticsTestSupport.h"
#include "diagnostics/InstanceDiagnostics.h"
#include "support/MessageLoop.h"
#include "support/TestMachines.h"
#include "core/OrvelProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::diagnostics;

namespace
{
// Splitting drops the line ends, so the CRLF report files can be compared with plain strings.
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    return lines;
}

/** The event lines of a report file, between its "--- Event Log ---" and "--- End ---". */
juce::StringArray eventLinesOf (const juce::File& file)
{
    const auto lines = linesOf (file);
    juce::StringArray events;

    // A missing start marker makes indexOf return -1, so i begins at 0 and the i > 0 condition
    // ends the loop at once with an empty result. A file without the end marker is read to its
    // last line.
    for (int i = lines.indexOf ("--- Event Log ---") + 1; i > 0 && i < lines.size() && lines[i] != "--- End ---"; ++i)
        events.add (lines[i]);

    return events;
}

/** The event lines without their time stamps, which depend on how busy the machine is. */
juce::StringArray untimedEventLinesOf (const juce::File& file)
{
    auto events = eventLinesOf (file);

    // For example "[0.10s] ENGINE_RESET a=0 b=0" becomes "ENGINE_RESET a=0 b=0". A line without "]
    // " becomes empty.
    for (auto& line : events)
        line = line.fromFirstOccurrenceOf ("] ", false, false);

    return events;
}

// Only the serial is fixed. The other fields describe the real machine, so tests using this must
// not compare whole reports with literal text.
ReportInfo infoWithSerial (int64_t serial)
{
    auto info = systemReportInfo();
    info.serial = serial;
    return info;
}

/** Sets an environment variable for its lifetime. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameToSet, const char* value)
        : name (nameToSet)
    {
#if JUCE_WINDOWS
        _putenv_s (name, value);
#else
        setenv (name, value, 1);
#endif
    }

    ~ScopedEnvironment()
    {
#if JUCE_WINDOWS
        _putenv_s (name, ""); // an empty value removes the variable
#else
        unsetenv (name);
#endif
    }

    // Only the pointer is kept and the destructor uses it again, so the string passed in must
    // outlive this object, as a literal does.
    const char* name;
};
} // namespace

TEST (InstanceDiagnostics, WritesNothingBeforeTheFirstTick)
{
    test::RedirectedUserFolders folders;
    EventLog log;

    {
        // The inner scope destroys the instance before the folder is inspected, so a file written
        // on destruction would be caught too.
        InstanceDiagnostics diagnostics (log, {});
        log.postEvent (event::appStarted);
        // Asking for a report directly is not enough: without an earlier tick this call leaves no
        // file.
        diagnostics.writeRollingReport (infoWithSerial (1));
    }

    EXPECT_TRUE (folders.allFiles().isEmpty());
}

TEST (InstanceDiagnostics, RewritesOnlyWhenChangedAndKeepsThePreviousRunOnce)
{
    test::RedirectedUserFolders folders;
    const auto folder = folders.diagnostics().getChildFile ("Orvel");
    ASSERT_TRUE (folder.createDirectory());
    // Plants a report under the name slot 0 will use, as an earlier run would have left it.
    ASSERT_TRUE (folder.getChildFile ("Orvel_0_diag.txt").replaceWithText ("the run before"));

    juce::String lastOfFirstRun;

    {
        EventLog log;
        // With the stepping clock two writes can't carry the same "Written:" time, so identical
        // text later proves that the file was not rewritten. The log is declared first because the
        // instance works on it and must be destroyed before it.
        InstanceDiagnostics first (log, {}, test::SteppingClock {});
        ASSERT_EQ (first.getSlot(), 0);
        log.postEvent (event::appStarted);

        first.tick (infoWithSerial (1));
        const auto written = first.getReportFile().loadFileAsString();
        EXPECT_EQ (first.getPreviousReportFile().loadFileAsString(), "the run before");
        EXPECT_TRUE (written.contains ("\r\nReason:      rolling\r\n"));

        // Nothing changed: the file keeps its old "Written:" time although the clock moved on.
        first.tick (infoWithSerial (1));
        EXPECT_EQ (first.getReportFile().loadFileAsString(), written);

        // A new event changes it; the previous run's file is not touched again.
        log.postEvent (event::engineReset);
        first.tick (infoWithSerial (1));
        lastOfFirstRun = first.getReportFile().loadFileAsString();
        EXPECT_NE (lastOfFirstRun, written);
        // One line each for APP_STARTED and ENGINE_RESET: a rewrite lists the whole log again and
        // doesn't append.
        EXPECT_EQ (eventLinesOf (first.getReportFile()).size(), 2);
        EXPECT_EQ (first.getPreviousReportFile().loadFileAsString(), "the run before");
    }

    // The next instance takes slot 0 again and moves the first one's file aside at its first write.
    EventLog log;
    InstanceDiagnostics second (log, {});
    ASSERT_EQ (second.getSlot(), 0);
    log.postEvent (event::appStarted);
    second.tick (infoWithSerial (2));

    // The match also shows that destroying the first instance left its file as the last tick wrote
    // it.
    EXPECT_EQ (second.getPreviousReportFile().loadFileAsString(), lastOfFirstRun);
    // The serial is padded to 16 hexadecimal digits in groups of four, and nothing follows it, not
    // even a line end.
    EXPECT_TRUE (second.getReportFile().loadFileAsString().endsWith ("Serial: 0000-0000-0000-0002"));
}

TEST (InstanceDiagnostics, TwoInstancesWriteSlotsZeroAndOneSideBySide)
{
    test::RedirectedUserFolders folders;
    EventLog logs[2];
    // The declarators are constructed from left to right, so a claims slot 0 and b slot 1.
    InstanceDiagnostics a (logs[0], {}), b (logs[1], {});
    logs[0].postEvent (event::engineReset);
    logs[1].postEvent (event::patchReset);

    a.tick (infoWithSerial (1));
    b.tick (infoWithSerial (2));

    const auto folder = folders.diagnostics().getChildFile ("Orvel");
    EXPECT_EQ (a.getReportFile(), folder.getChildFile ("Orvel_0_diag.txt"));
    EXPECT_EQ (b.getReportFile(), folder.getChildFile ("Orvel_1_diag.txt"));
    // Comparing the complete list shows that an event posted to one log doesn't turn up in the
    // other instance's report.
    EXPECT_EQ (untimedEventLinesOf (a.getReportFile()), juce::StringArray ("ENGINE_RESET a=0 b=0"));
    EXPECT_EQ (untimedEventLinesOf (b.getReportFile()), juce::StringArray ("PATCH_RESET a=0 b=0"));
}

TEST (InstanceDiagnostics, HostContextNamesTheFolderTheFileAndTheHost)
{
    test::RedirectedUserFolders folders;
    EventLog log;
    InstanceDiagnostics diagnostics (log, "Rack A");
    diagnostics.tick (infoWithSerial (1));

    // The context names the subfolder and is repeated in the file name, ahead of the slot number.
    EXPECT_EQ (diagnostics.getReportFile(), folders.diagnostics().getChildFile ("Rack A").getChildFile ("Orvel_Rack A_0_diag.txt"));
    // Index 3 is the fourth header line, after "Run started:", "Written:" and "Reason:".
    EXPECT_EQ (linesOf (diagnostics.getReportFile())[3],
               "Loaded by:   Nebb Rack A  (hosted in a slot - 'Host Type' below is the OUTER host)");
}

TEST (InstanceDiagnostics, HostileHostContextStaysInsideTheDiagnosticsFolder)
{
    test::RedirectedUserFolders folders;
    // This lies below the temporary root but beside the diagnostics folder, so a file that strays
    // here is still found by allFiles() and removed with the root.
    const auto outside = folders.root.getChildFile ("outside");

    // The entries mix parent steps, absolute paths, bare dots, overlong text, control characters,
    // device names, trailing dots and spaces, and malformed UTF-8. Each must still give a usable
    // single folder name.
    const juce::String hostile[] {
        "../../x", "..", ".", "...", outside.getFullPathName(), outside.getFullPathName() + "/", "C:\\Windows\\x", "a/../../..",
        juce::String::repeatedString ("a", 10000), juce::String::repeatedString ("../", 3000), "ctl\n\r\t\x01x", "CON", "lpt1.txt",
        " ", "trailing. ", juce::String::fromUTF8 ("\xff\xfe/..\xc0\xaf\xed\xa0\x80"), juce::CharPointer_UTF8 ("R\xc3\xa4"
                                                                                                               "ck/..\\\xe2\x80\x8f")
    };

    for (const auto& context : hostile)
    {
        const auto name = safeContextName (context);
        EXPECT_TRUE (name.isNotEmpty());
        EXPECT_LE (name.length(), maximumContextNameLength);
        EXPECT_FALSE (name.containsAnyOf ("/\\:"));
        EXPECT_FALSE (name.startsWithChar ('.'));
        EXPECT_FALSE (name.endsWithChar ('.') || name.endsWithChar (' '));

        // Goes through the name by code point and rejects control characters, DEL, surrogates and
        // values beyond the Unicode range.
        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            EXPECT_TRUE (*p >= 0x20 && *p != 0x7f && *p <= 0x10ffff && (*p < 0xd800 || *p > 0xdfff)) << (int) *p;

        EventLog log;
        {
            InstanceDiagnostics diagnostics (log, context);
            log.postEvent (event::appStarted);
            diagnostics.tick (infoWithSerial (1));
            // Crash records are written for live instances, so this has to run before the inner
            // scope ends.
            instances::writeCrashRecords();

            const auto report = diagnostics.getReportFile();
            ASSERT_TRUE (report.existsAsFile()) << context.substring (0, 64);
            // The report must be exactly two levels down, as folder and file. A separator
            // surviving in the name would add a level, and a parent step would remove one.
            EXPECT_EQ (report.getParentDirectory().getParentDirectory(), folders.diagnostics());
            EXPECT_EQ (diagnostics.getCrashFile().getParentDirectory(), report.getParentDirectory());
            EXPECT_TRUE (diagnostics.getCrashFile().existsAsFile());

            // The header keeps its shape: no injected line breaks.
            const auto lines = linesOf (report);
            // An unescaped line break in the context would push the blank line and the report
            // title below indexes 4 and 5.
            EXPECT_TRUE (lines[3].startsWith ("Loaded by:   Nebb "));
            EXPECT_EQ (lines[4], "");
            EXPECT_EQ (lines[5], "=== Orvel Diagnostics ===");
        }

        // The instance is gone by now, so files written during destruction are covered as well.
        // Files from earlier contexts are still there and are checked again.
        for (const auto& file : folders.allFiles())
            EXPECT_TRUE (file.isAChildOf (folders.diagnostics())) << file.getFullPathName();

        EXPECT_FALSE (outside.exists());
    }
}

TEST (InstanceDiagnostics, BeyondSixtyFourInstancesTheExtraOneHasNoSlotAndWritesAsSlotZero)
{
    test::RedirectedUserFolders folders;
    // The logs are declared before the instances that refer to them and so are destroyed after
    // them.
    std::vector<std::unique_ptr<EventLog>> logs;
    std::vector<std::unique_ptr<InstanceDiagnostics>> live;

    // The inclusive bound creates 65 instances: indexes 0 to 63 fill the slots and index 64 finds
    // none free.
    for (int i = 0; i <= instances::maximumInstances; ++i)
    {
        logs.push_back (std::make_unique<EventLog>());
        live.push_back (std::make_unique<InstanceDiagnostics> (*logs.back(), juce::String()));
    }

    EXPECT_EQ (live[63]->getSlot(), 63);
    EXPECT_EQ (live[64]->getSlot(), -1);
    // Without a slot the file name falls back to number 0, so this instance shares its path with
    // live[0].
    EXPECT_EQ (live[64]->getReportFile().getFileName(), "Orvel_0_diag.txt");

    // Freed slots are reused from the lowest.
    live[5].reset();
    EventLog log;
    InstanceDiagnostics next (log, {});
    // Getting 5 also shows that the instance without a slot, live[64], did not move into the freed
    // one.
    EXPECT_EQ (next.getSlot(), 5);
}

//==============================================================================
TEST (ProcessorDiagnostics, ReadsTheHostContextAndLeavesNoFileWithoutATick)
{
    test::RedirectedUserFolders folders;
    // Must be set before the processor is constructed, because the context is checked straight
    // after construction.
    const ScopedEnvironment context ("NEBB_HOST_CONTEXT", "Rack A");

    {
        // No message loop runs in this test, so the processor's timer can't call back and no tick
        // takes place.
        OrvelProcessor processor (test::makeKnownMachines());
        const auto& diagnostics = processor.getDiagnostics();
        EXPECT_EQ (diagnostics.getSlot(), 0);
        EXPECT_EQ (diagnostics.getHostContext(), "Rack A");
        EXPECT_EQ (diagnostics.getReportFile(), folders.diagnostics().getChildFile ("Rack A/Orvel_Rack A_0_diag.txt"));
    }

    EXPECT_TRUE (folders.allFiles().isEmpty());
    // Destroying the processor has to give its slot back as well, or later instances in this
    // process would start at a higher number.
    EXPECT_EQ (instances::recordInSlot (0), nullptr);
}

TEST (ProcessorDiagnostics, AfterItsFirstTickTheFinalReportRunsFromAppStartedToCleanExit)
{
    test::RedirectedUserFolders folders;
    juce::File report;
    int64_t serial = 0;

    {
        OrvelProcessor processor (test::makeKnownMachines());
        // The path and the serial are copied out because they are needed after the processor has
        // been destroyed.
        report = processor.getDiagnostics().getReportFile();
        serial = processor.getSerial();

        // The processor's own one-second timer writes the first rolling report.
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return report.existsAsFile(); }, 10000));
        EXPECT_TRUE (eventLinesOf (report).size() >= 1);
    }

    // Read after destruction, so this is the final report. It needs at least two events, since the
    // first and last are checked as different ones.
    const auto events = eventLinesOf (report);
    ASSERT_GE (events.size(), 2);
    EXPECT_TRUE (events[0].endsWith ("] APP_STARTED a=0 b=0"));
    EXPECT_TRUE (events[events.size() - 1].endsWith ("] CLEAN_EXIT a=0 b=0"));
    EXPECT_TRUE (report.loadFileAsString().endsWith ("\r\nSerial: " + juce::String (formatSerial (serial))));
}

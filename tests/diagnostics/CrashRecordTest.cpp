#include "DiagnosticsTestSupport.h"
#include "core/OrvelProcessor.h"
#include "diagnostics/CrashRecord.h"
#include "diagnostics/InstanceDiagnostics.h"
#include "support/MessageLoop.h"
#include "unit/UnitRecord.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvel;
using namespace orvel::diagnostics;

namespace
{
ReportInfo knownInfo()
{
    ReportInfo info;
    info.operatingSystem = "Linux";
    info.cpuBrand = "Test CPU";
    info.sampleRate = 44100.0;
    info.blockSize = 256;
    info.hostDescription = "Steinberg Cubase";
    info.serial = -2;
    return info;
}
} // namespace

TEST (CrashRecord, WritesThePreparedTextWithTheLiveLogAndKeepsTheRecordBefore)
{
    test::RedirectedUserFolders folders;
    const auto folder = folders.diagnostics().getChildFile ("Rack");

    EventLog log;

    // More lines than the writer's buffer holds, so it has to write in several pieces.
    for (int i = 0; i < 3000; ++i)
        log.postEvent (event::nanDetected, i, -i, (float) i * 0.5f);

    CrashRecord record (log);
    record.setFiles (folder, "Orvel_Rack_7");
    EXPECT_FALSE (record.write (0)); // nothing prepared yet: no file
    EXPECT_FALSE (folder.exists());

    const FileHeader header { "7 Mar 2024 3:04:05pm", {}, true, "Rack" };
    const int offset = 3600;
    record.prepare (header, knownInfo(), offset);

    // Events posted after the text was prepared are in the record all the same.
    log.postEvent (event::engineReset);

    const auto expectedFor = [&] (int64_t crashTime) {
        auto atCrash = header;
        atCrash.written = localTimeText (crashTime, offset);
        return composeFileText (atCrash, composeReport (knownInfo(), snapshotOf (log)));
    };

    ASSERT_TRUE (record.write (1709823845));
    const auto first = record.getFile().loadFileAsString();
    EXPECT_EQ (record.getFile(), folder.getChildFile ("Orvel_Rack_7_CRASH.txt"));
    EXPECT_EQ (first, expectedFor (1709823845));
    EXPECT_TRUE (first.contains ("\r\nWritten:     7 Mar 2024 4:04:05pm\r\nReason:      CRASH\r\n"));
    EXPECT_FALSE (record.getPreviousFile().exists());

    log.postEvent (event::patchReset);
    ASSERT_TRUE (record.write (1709823846));
    EXPECT_EQ (record.getFile().loadFileAsString(), expectedFor (1709823846));
    EXPECT_EQ (record.getPreviousFile().loadFileAsString(), first);

    // No temporary file is left behind.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 2);
}

TEST (CrashRecord, TheHookWritesOneRecordForEveryLiveInstance)
{
    test::RedirectedUserFolders folders;
    EventLog logs[2];
    InstanceDiagnostics a (logs[0], {}), b (logs[1], {});
    logs[0].postEvent (event::appStarted);
    logs[1].postEvent (event::engineReset);

    // Before the first tick the crash record is there all the same.
    instances::writeCrashRecords();

    for (auto* diagnostics : { &a, &b })
    {
        const auto text = diagnostics->getCrashFile().loadFileAsString();
        EXPECT_TRUE (text.contains ("\r\nReason:      CRASH\r\n"));
        EXPECT_TRUE (text.contains ("\r\nTotal events: 1\r\n"));
    }

    EXPECT_EQ (a.getCrashFile().getFileName(), "Orvel_0_CRASH.txt");
    EXPECT_EQ (b.getCrashFile().getFileName(), "Orvel_1_CRASH.txt");
    EXPECT_TRUE (a.getCrashFile().loadFileAsString().contains ("] APP_STARTED a=0 b=0\r\n"));
    EXPECT_TRUE (b.getCrashFile().loadFileAsString().contains ("] ENGINE_RESET a=0 b=0\r\n"));
}

TEST (CrashRecord, AProcessorsRecordShowsItsPrepareAndItsUnitAtOnce)
{
    test::RedirectedUserFolders folders;
    constexpr int64_t savedSerial = 0x0123456789AB, laterSerial = 0x0BADC0FFEE;

    juce::MemoryBlock saved;
    {
        OrvelProcessor source;
        source.setSerial (savedSerial);
        source.getStateInformation (saved);
    }

    OrvelProcessor processor;
    const auto crashText = [&] {
        instances::writeCrashRecords();
        return processor.getDiagnostics().getCrashFile().loadFileAsString();
    };

    // A crash right after each change, long before the diagnostics timer's next second.
    processor.prepareToPlay (44100.0, 128);
    EXPECT_TRUE (crashText().contains ("Sample Rate: 44100 Hz\r\nBlock Size: 128\r\n"));

    processor.setSerial (laterSerial);
    EXPECT_TRUE (crashText().contains ("Serial: " + juce::String (formatSerial (laterSerial))));

    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (crashText().contains ("Serial: " + juce::String (formatSerial (savedSerial))));

    // A host restoring state on a thread of its own: the record follows at the message loop's next
    // turn, not at the timer's next second.
    processor.setSerial (laterSerial);
    std::thread host ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
    host.join();
    test::runMessageLoop (50);
    EXPECT_TRUE (crashText().contains ("Serial: " + juce::String (formatSerial (savedSerial))));
}

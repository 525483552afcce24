#pragma once

#include "diagnostics/ReportText.h"
#include "platform/CrashHook.h"

#include <array>
#include <atomic>
#include <vector>

namespace orvel::diagnostics
{

/** One instance's crash record, prepared so that the crash hook only has to write it.

    The message thread fixes the file names once and refreshes the fixed parts of the text every
    second; the crash hook then formats the time and the live event log into a buffer of its own
    and writes the file with plain system calls. Nothing on the hook's path allocates or locks,
    and the log's last events before the crash are in the record.
*/
class CrashRecord
{
public:
    explicit CrashRecord (const EventLog& logToRecord);

    /** Fixes where the record goes: `folder`/`baseName`_CRASH.txt, the one before it kept as
        _CRASH_prev.txt. Message thread, once, before the record is published. */
    void setFiles (const juce::File& folder, const juce::String& baseName);

    /** Renders the fixed parts of the record: the header (with "Reason: CRASH"), the report's
        head and its closing lines. Message thread. Skipped while a crash is being written, so
        the writer never reads text that is changing. */
    void prepare (const FileHeader& header, const ReportInfo& info, int utcOffsetSeconds);

    /** Writes the record for the crash moment `utcSeconds`: a temporary file, the old record
        moved to _CRASH_prev.txt, the new one moved into place. Async-signal-safe. False when
        nothing was prepared or a step failed. */
    bool write (int64_t utcSeconds) noexcept;

    juce::File getFile() const { return crashFile; }
    juce::File getPreviousFile() const { return previousFile; }

private:
    static constexpr size_t fixedTextCapacity = 8192;
    static constexpr size_t writeBufferCapacity = 16384;

    // The four fixed pieces of the text between which the time, the event count and the event
    // lines go.
    struct FixedParts
    {
        std::array<char, fixedTextCapacity> storage {};
        std::array<size_t, 5> pieceStart {}; // piece i is [pieceStart[i], pieceStart[i + 1])
        int utcOffsetSeconds = 0;
    };

    bool flush (platform::crashsafe::OutputFile& file, FixedText& text) noexcept;

    const EventLog& log;
    juce::File crashFile, previousFile;
    std::vector<platform::NativePath> foldersOutermostFirst;
    platform::NativePath crashPath, previousPath, temporaryPath;

    FixedParts parts[2];
    std::atomic<int> publishedParts { 0 };
    std::atomic<bool> prepared { false };
    std::array<char, writeBufferCapacity> writeBuffer {};

    JUCE_DECLARE_NON_COPYABLE (CrashRecord)
};

//==============================================================================
/** The process-wide table of live instances that the crash hook visits. */
namespace instances
{
    inline constexpr int maximumInstances = 64;

    /** Claims the first free slot for `record` (compare-and-swap from empty); -1 when all 64
        are taken, and the crash hook then never sees the record. */
    int claimSlot (CrashRecord& record) noexcept;

    /** Empties the slot and waits until no crash writer can still be reading its record. */
    void releaseSlot (int slot) noexcept;

    CrashRecord* recordInSlot (int slot) noexcept;

    /** True while the crash hook is writing records. */
    bool isCrashWriteInProgress() noexcept;

    /** The crash hook's work: a record for every live instance, in slot order. */
    void writeCrashRecords() noexcept;
} // namespace instances

} // namespace orvel::diagnostics

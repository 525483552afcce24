/*
 * Composes the text of a crash record ahead of time, so that at the crash only the changing values
 * are left to fill in. prepare cuts the composed text at three marks into four pieces and stores
 * them in whichever of two buffers is not published. write joins those pieces with the time, the
 * event count and the events read live from the log. The slot table links the two sides:
 * writeCrashRecords walks it and calls write on each record it finds, and releaseSlot waits for
 * that walk to end. The order is setFiles, then prepare, then write.
 */
#include "diagnostics/CrashRecord.h"

#include "platform/SystemInfo.h"

#include <thread>

namespace orvel::diagnostics
{

namespace
{
    // Stand in for the parts the crash hook fills; loadedByText turns control characters of the
    // host context into '?', so only the splitting below ever sees these.
    constexpr char timeMark = '\x01';
    constexpr char totalMark = '\x02';
    constexpr char eventsMark = '\x03';
} // namespace

CrashRecord::CrashRecord (const EventLog& logToRecord)
    : log (logToRecord)
{
}

void CrashRecord::setFiles (const juce::File& folder, const juce::String& baseName)
{
    // write reads these paths without a lock, so they must be final before the first prepare sets
    // the flag.
    jassert (! prepared.load());

    crashFile = folder.getChildFile (baseName + "_CRASH.txt");
    previousFile = folder.getChildFile (baseName + "_CRASH_prev.txt");
    crashPath = platform::nativePathOf (crashFile);
    previousPath = platform::nativePathOf (previousFile);
    temporaryPath = platform::nativePathOf (folder.getChildFile ("." + baseName + "_CRASH.txt.tmp"));

    foldersOutermostFirst.clear();

    // Walks up to the root, which is its own parent and is left out: /a/b/c gives /a, /a/b,
    // /a/b/c.
    for (auto f = folder; f.getFullPathName().isNotEmpty() && f != f.getParentDirectory(); f = f.getParentDirectory())
        foldersOutermostFirst.insert (foldersOutermostFirst.begin(), platform::nativePathOf (f));
}

void CrashRecord::prepare (const FileHeader& header, const ReportInfo& info, int utcOffsetSeconds)
{
    // The path stays empty when setFiles was never called; prepared then stays false and write
    // does nothing.
    if (crashPath.empty() || instances::isCrashWriteInProgress())
        return;

    // Built through the same composer as the rolling file, so the two read alike.
    auto withMarks = header;
    withMarks.crash = true;
    withMarks.written = juce::String::charToString (timeMark);

    const auto report = composeReportHead (info) + "Total events: " + juce::String::charToString (totalMark)
                        + "\n\n--- Event Log ---\n" + juce::String::charToString (eventsMark) + composeReportTail (info.serial);
    // In UTF-8 a byte below 0x80 is never part of a longer character, so a byte search for the
    // marks cannot hit the middle of one.
    const auto text = composeFileText (withMarks, report).toStdString();

    // The header holds no marks of its own, but the system's texts in the report head might.
    const auto timeAt = text.find (timeMark);
    const auto totalAt = text.rfind (totalMark);
    const auto eventsAt = text.rfind (eventsMark);

    if (timeAt == std::string::npos || totalAt == std::string::npos || eventsAt == std::string::npos || ! (timeAt < totalAt && totalAt < eventsAt))
    {
        jassertfalse;
        return;
    }

    // Fills the buffer that write is not pointed at; the first call fills parts[1].
    const int target = 1 - publishedParts.load (std::memory_order_acquire);
    auto& next = parts[target];
    FixedText storage (next.storage.data(), next.storage.size());

    // Each piece skips the mark before it. With 1000 bytes and marks at 100, 600 and 640, the
    // lengths are 100, 499, 39 and 359, and pieceStart becomes 0, 100, 599, 638, 997.
    const size_t pieceBounds[4][2] { { 0, timeAt }, { timeAt + 1, totalAt }, { totalAt + 1, eventsAt }, { eventsAt + 1, text.size() } };

    for (size_t piece = 0; piece < 4; ++piece)
    {
        next.pieceStart[piece] = storage.size();
        storage.append (text.data() + pieceBounds[piece][0], pieceBounds[piece][1] - pieceBounds[piece][0]);
    }

    next.pieceStart[4] = storage.size();
    next.utcOffsetSeconds = utcOffsetSeconds;

    // Published only after the pieces are complete: the release store pairs with the acquire load
    // in write. The flag follows, so write never starts on the empty initial buffer.
    publishedParts.store (target, std::memory_order_release);
    prepared.store (true, std::memory_order_release);
}

bool CrashRecord::flush (platform::crashsafe::OutputFile& file, FixedText& text) noexcept
{
    const bool ok = file.write (text.data(), text.size());
    text.clear();
    return ok;
}

bool CrashRecord::write (int64_t utcSeconds) noexcept
{
    if (! prepared.load (std::memory_order_acquire))
        return false;

    const auto& fixed = parts[publishedParts.load (std::memory_order_acquire)];
    const auto piece = [&fixed] (size_t i) { return fixed.storage.data() + fixed.pieceStart[i]; };
    const auto pieceLength = [&fixed] (size_t i) { return fixed.pieceStart[i + 1] - fixed.pieceStart[i]; };

    // A folder can only be created inside an existing one, hence the order. Failures surface when
    // the file does not open.
    for (const auto& folder : foldersOutermostFirst)
        platform::crashsafe::createFolder (folder);

    platform::crashsafe::OutputFile file (temporaryPath);

    if (! file.isOpen())
        return false;

    FixedText text (writeBuffer.data(), writeBuffer.size());
    bool ok = true;

    text.append (piece (0), pieceLength (0));
    appendLocalTime (text, utcSeconds, fixed.utcOffsetSeconds);
    text.append (piece (1), pieceLength (1));

    // The same records, in the same order, as the rolling report's snapshot.
    const uint32_t total = log.totalEvents();
    const uint32_t count = total < EventLog::capacity ? total : EventLog::capacity;
    // Once the ring has wrapped, only the last 2048 events remain: with 5000 posted, first is
    // 2952. postEvent raises writeCounter before totalCounter, so reading the total first keeps it
    // from exceeding the write count.
    const uint32_t first = log.writeCount() - count;

    text.appendUnsigned (total);
    text.append (piece (2), pieceLength (2));

    for (uint32_t i = 0; i < count && ok; ++i)
    {
        const auto record = log.readSlot (first + i);

        // Still empty, or claimed by a post that has not stored its code yet; the printed total
        // may therefore exceed the number of lines.
        if (record.code == 0)
            continue;

        // Makes room for the longest possible line first, so no event is split or cut at the end
        // of the buffer.
        if (writeBuffer.size() - text.size() < maximumEventLineLength)
            ok = flush (file, text);

        appendEventLine (text, record, "\r\n");
    }

    text.append (piece (3), pieceLength (3));
    ok = ok && flush (file, text);
    // close comes first in the expression so that it runs even after a failed write.
    ok = file.close() && ok;

    if (! ok)
    {
        platform::crashsafe::removeFile (temporaryPath);
        return false;
    }

    // The previous record survives once; when there is none the move simply fails.
    platform::crashsafe::moveOver (crashPath, previousPath);
    return platform::crashsafe::moveOver (temporaryPath, crashPath);
}

//==============================================================================
namespace instances
{
    namespace
    {
        std::atomic<CrashRecord*> table[maximumInstances] {};
        std::atomic<int> activeCrashWriters { 0 };
    } // namespace

    int claimSlot (CrashRecord& record) noexcept
    {
        for (int slot = 0; slot < maximumInstances; ++slot)
        {
            // Reset for each slot, because a failed exchange stores the pointer it found here and
            // the next slot would be compared with that.
            CrashRecord* expected = nullptr;

            if (table[slot].compare_exchange_strong (expected, &record))
                return slot;
        }

        return -1;
    }

    // The record must stay alive until this returns. A slot of -1, from a failed claim, is
    // accepted and ignored.
    void releaseSlot (int slot) noexcept
    {
        if (slot < 0 || slot >= maximumInstances)
            return;

        // Sequentially consistent on both sides: either a crash writer counted itself before it
        // read the slot, and we wait for it, or it reads the slot empty.
        table[slot].store (nullptr);

        while (activeCrashWriters.load() > 0)
            std::this_thread::yield();
    }

    CrashRecord* recordInSlot (int slot) noexcept
    {
        return slot >= 0 && slot < maximumInstances ? table[slot].load() : nullptr;
    }

    bool isCrashWriteInProgress() noexcept { return activeCrashWriters.load() > 0; }

    // One time is taken for the whole walk, so all records of a crash agree. A record that fails
    // to write does not stop the others.
    void writeCrashRecords() noexcept
    {
        activeCrashWriters.fetch_add (1);
        const auto now = platform::currentUtcSeconds();

        for (auto& slot : table)
            if (auto* record = slot.load())
                record->write (now);

        activeCrashWriters.fetch_sub (1);
    }
} // namespace instances

} // namespace orvel::diagnostics

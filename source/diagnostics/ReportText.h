#pragma once

#include "diagnostics/EventLog.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::diagnostics
{

/** Text appended into a fixed character array; whatever no longer fits is dropped. Allocates
    nothing and takes no lock, so the crash hook formats with it, and the report composer uses
    the same formatting so both files read alike. */
class FixedText
{
public:
    FixedText (char* storage, size_t capacity) noexcept;

    FixedText& append (const char* text) noexcept;
    FixedText& append (const char* text, size_t numBytes) noexcept;
    FixedText& appendUnsigned (uint64_t value) noexcept;
    FixedText& appendSigned (int64_t value) noexcept;

    /** The value with exactly `decimals` digits after the point, rounded to nearest with ties
        to even as printf does; every finite float prints in full
        ("340282346638528859811704183484516925440.0000"). */
    FixedText& appendFixedPoint (double value, int decimals) noexcept;

    const char* data() const noexcept { return storage; }
    size_t size() const noexcept { return used; }
    bool overflowed() const noexcept { return dropped; }
    void clear() noexcept;

private:
    char* storage;
    size_t capacity;
    size_t used = 0;
    bool dropped = false;
};

/** Room for the longest event line the formatter can produce. */
inline constexpr size_t maximumEventLineLength = 160;

/** "[1.25s] PREPARED a=441 b=512 f=44100.0000" followed by `lineEnd`; the " f=" part only when
    |f| > 1e-9. */
void appendEventLine (FixedText& text, const EventRecord& record, const char* lineEnd) noexcept;

/** Local date and time as the framework's Time::toString (true, true) writes it
    ("7 Mar 2024 3:04:05pm"), from UTC seconds and the local offset. */
void appendLocalTime (FixedText& text, int64_t utcSeconds, int utcOffsetSeconds) noexcept;

juce::String localTimeText (int64_t utcSeconds, int utcOffsetSeconds);

//==============================================================================
/** What the report says about the run besides the event log. */
struct ReportInfo
{
    juce::String build = buildStamp();
    juce::String operatingSystem;
    juce::String cpuBrand;
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::String hostDescription; // empty when the host is not recognised: no "Host:" line
    int64_t serial = 0;

    /** This binary's build date and time, "Mar  7 2024 15:04:05". */
    static juce::String buildStamp();
};

/** The records a report lists: the last min (total, 2048), oldest first. */
struct LogSnapshot
{
    std::vector<EventRecord> records;
    uint32_t totalEvents = 0;
};

/** Reads the log without a lock, as the report does. */
LogSnapshot snapshotOf (const EventLog& log);

/** The report's first lines, "=== Orvel Diagnostics ===" up to the optional "Host:" line. */
juce::String composeReportHead (const ReportInfo& info);

/** "--- End ---", the empty line and "Serial: ...", with no line end after the serial. */
juce::String composeReportTail (int64_t serial);

/** The whole report, lines ending in "\n"; a pure function of its inputs. */
juce::String composeReport (const ReportInfo& info, const LogSnapshot& log);

/** What the file says before the report. */
struct FileHeader
{
    juce::String runStarted;
    juce::String written;
    bool crash = false;
    juce::String hostContext; // as the environment gave it; empty when loaded by the DAW directly
};

/** "Nebb X  (hosted in a slot - ...)" or "the DAW directly". The host context is shown as
    given, except that control characters and undecodable bytes become '?' (no line can be forged
    into the file) and a very long value is cut short. */
juce::String loadedByText (const juce::String& hostContext);

/** The header lines, the empty line and the report, every line end written as "\r\n". */
juce::String composeFileText (const FileHeader& header, const juce::String& report);

} // namespace orvel::diagnostics

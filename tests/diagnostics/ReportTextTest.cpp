/*
 * Checks the exact text of diagnostics reports, from single event lines through the complete
 * report to the file header around it. EventRecord values are formatted into fixed buffers through
 * FixedText, snapshotOf turns a live log into a list ordered from oldest to newest, composeReport
 * builds the body from that list and a ReportInfo, and composeFileText adds the header and
 * converts the line ends. Most inputs are fixed, so results can be compared character by
 * character. Number and time formatting are also compared with the C library and with JUCE.
 */
#include "diagnostics/ReportText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

using namespace orvel;
using namespace orvel::diagnostics;

namespace
{
juce::String eventLine (const EventRecord& record)
{
    char storage[maximumEventLineLength];
    FixedText text (storage, sizeof (storage));
    appendEventLine (text, record, "\n");
    // The length is passed explicitly, so the result doesn't depend on a terminating zero in the
    // buffer.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

ReportInfo knownInfo()
{
    ReportInfo info;
    info.build = "Mar  7 2024 15:04:05";
    info.operatingSystem = "Linux";
    info.cpuBrand = "Test CPU @ 3.00GHz";
    info.sampleRate = 48000.0;
    info.blockSize = 512;
    // The sixteen hexadecimal digits are all different and in order, so a swapped group or a lost
    // leading zero shows up in the printed serial.
    info.serial = 0x0123456789ABCDEF;
    return info;
}
} // namespace

TEST (ReportText, EventLines)
{
    struct Case
    {
        EventRecord record;
        const char* line;
    };

    // Times are milliseconds rounded to hundredths of a second: 1234 gives 1.23, 1995 gives 2.00.
    // The largest 32-bit time, 4294967295, must give 4294967.30, so the rounding must not overflow
    // 32 bits. Code 3 has no name but is still listed, as UNKNOWN.
    const Case cases[] {
        { { 0, 1, 0, 0, 0.0f }, "[0.00s] APP_STARTED a=0 b=0\n" },
        { { 1234, 10, 480, 512, 48000.0f }, "[1.23s] PREPARED a=480 b=512 f=48000.0000\n" },
        { { 1995, 60, 2, -1, 0.0f }, "[2.00s] TAPE_MODE_CHANGED a=2 b=-1\n" }, // milliseconds round half up
        { { 4294967295u, 3, -32768, 32767, -2.5f }, "[4294967.30s] UNKNOWN a=-32768 b=32767 f=-2.5000\n" },
        { { 10, 12, 1, 0, 1.0e-10f }, "[0.01s] STATE_LOADED a=1 b=0\n" },          // |f| at most 1e-9: no f
        { { 5, 13, 0, 0, 2.0e-9f }, "[0.01s] STATE_SAVED a=0 b=0 f=0.0000\n" },    // just above it: printed
        { { 0, 13, 0, 0, -0.99999f }, "[0.00s] STATE_SAVED a=0 b=0 f=-1.0000\n" }, // rounding carries
        { { 0, 13, 0, 0, 0.03125f }, "[0.00s] STATE_SAVED a=0 b=0 f=0.0312\n" },   // a true tie goes to even
        { { 0, 13, 0, 0, 3.4028235e38f }, "[0.00s] STATE_SAVED a=0 b=0 f=340282346638528859811704183484516925440.0000\n" },
        { { 0, 13, 0, 0, std::numeric_limits<float>::infinity() }, "[0.00s] STATE_SAVED a=0 b=0 f=inf\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (eventLine (c.record), juce::String (c.line)) << c.line;
}

TEST (ReportText, FloatsPrintAsPrintfPrintsThem)
{
    // The fixed seed repeats the same 20000 values on each run. Drawing raw bits instead of
    // numbers spreads them over all exponents, so very small and very large floats are tested as
    // often as ordinary ones.
    std::mt19937 random (7);
    std::uniform_int_distribution<uint32_t> bits;

    for (int i = 0; i < 20000; ++i)
    {
        const auto raw = bits (random);
        float value;
        std::memcpy (&value, &raw, sizeof (value));

        // Infinities and NaNs are skipped here. Positive infinity has its own row in the event
        // line cases.
        if (! std::isfinite (value))
            continue;

        // The largest float has 39 digits before the point, so with sign, point and four decimals
        // the text needs 45 characters and fits easily.
        char expected[400];
        std::snprintf (expected, sizeof (expected), "%.4f", (double) value);

        char storage[400];
        FixedText text (storage, sizeof (storage));
        text.appendFixedPoint (value, 4);
        // The message gives the raw bits, from which the failing float can be rebuilt exactly.
        ASSERT_EQ (std::string (text.data(), text.size()), std::string (expected)) << raw;
    }
}

TEST (ReportText, WholeReport)
{
    LogSnapshot log;
    log.totalEvents = 3;
    // The middle record has code 0, an empty slot. It must be left out of the listing while the
    // total stays at 3.
    log.records = { { 100, 1, 0, 0, 0.0f }, { 0, 0, 0, 0, 0.0f }, { 250, 10, 480, 512, 48000.0f } };

    // The expected text is split where the optional host line belongs, between the block size and
    // the event total.
    const juce::String top = "=== Orvel Diagnostics ===\n"
                             "Version: 1.0\n"
                             "Build: Mar  7 2024 15:04:05\n"
                             "OS: Linux\n"
                             "CPU: Test CPU @ 3.00GHz\n"
                             "Sample Rate: 48000 Hz\n"
                             "Block Size: 512\n";
    const juce::String rest = "Total events: 3\n"
                              "\n"
                              "--- Event Log ---\n"
                              "[0.10s] APP_STARTED a=0 b=0\n"
                              "[0.25s] PREPARED a=480 b=512 f=48000.0000\n"
                              "--- End ---\n"
                              "\n"
                              "Serial: 0123-4567-89AB-CDEF";

    // The host line appears only for a host the framework recognises.
    for (const juce::String host : { "", "Steinberg Cubase" })
    {
        auto info = knownInfo();
        info.hostDescription = host;
        const auto hostLine = host.isEmpty() ? juce::String() : "Host: " + host + "\n";
        // With an empty host the whole line disappears, with no bare "Host: " and no blank line in
        // its place.
        EXPECT_EQ (composeReport (info, log), top + hostLine + rest);
    }
}

TEST (ReportText, ListsTheLast2048Of3000EventsAndCountsThemAll)
{
    EventLog log;

    for (int i = 0; i < 3000; ++i)
        log.postEvent (event::nanDetected, i);

    // A snapshot runs from oldest to newest, the reverse of how newest (n) counts, so its front is
    // event 3000 - 2048 = 952.
    const auto snapshot = snapshotOf (log);
    ASSERT_EQ (snapshot.records.size(), 2048u);
    EXPECT_EQ (snapshot.records.front().a, 3000 - 2048);
    EXPECT_EQ (snapshot.records.back().a, 2999);

    const auto report = composeReport (knownInfo(), snapshot);
    EXPECT_TRUE (report.contains ("\nTotal events: 3000\n"));

    juce::StringArray lines;
    lines.addLines (report);
    int eventLines = 0;

    // The pattern includes the bracket that closes the time stamp, so only event lines are
    // counted.
    for (const auto& line : lines)
        eventLines += line.contains ("] NAN_DETECTED a=") ? 1 : 0;

    EXPECT_EQ (eventLines, 2048);
    EXPECT_TRUE (lines[lines.indexOf ("--- Event Log ---") + 1].endsWith ("NAN_DETECTED a=952 b=0"));
}

TEST (ReportText, LocalTimeReadsAsTheFrameworkWritesIt)
{
    struct Case
    {
        int64_t utcSeconds;
        int offset;
        const char* text;
    };

    // Midnight and noon both print as 12, with am and pm. The offset is in seconds and may change
    // the date: 15:04:05 on 7 March less 16 hours is 11:04:05pm on 6 March. The other rows cover a
    // leap day and the last second of a year.
    for (const auto& c : { Case { 0, 0, "1 Jan 1970 12:00:00am" }, Case { 43200, 0, "1 Jan 1970 12:00:00pm" },
                           Case { 1709823845, 0, "7 Mar 2024 3:04:05pm" }, Case { 1709823845, -16 * 3600, "6 Mar 2024 11:04:05pm" },
                           Case { 951782400, 0, "29 Feb 2000 12:00:00am" }, Case { 4102444799, 0, "31 Dec 2099 11:59:59pm" } })
        EXPECT_EQ (localTimeText (c.utcSeconds, c.offset), juce::String (c.text));

    // And in this machine's own time zone, as the framework's own conversion gives it.
    for (const int64_t t : { (int64_t) 0, (int64_t) 1000000000, (int64_t) 1709823845, (int64_t) 1720000000 })
    {
        const juce::Time time (t * 1000);
        // The offset is asked of each time separately, because daylight saving can make it differ
        // between dates in one zone.
        EXPECT_EQ (localTimeText (t, time.getUTCOffsetSeconds()), time.toString (true, true)) << t;
    }
}

TEST (ReportText, FileTextHeaderAndLineEnds)
{
    const juce::String slotNote = "  (hosted in a slot - 'Host Type' below is the OUTER host)";

    struct Case
    {
        bool crash;
        juce::String context;
        juce::String loadedBy;
    };

    // Control characters are replaced one for one: the line feed in "x\ny\r\tz" gives one question
    // mark, the carriage return and tab give two. A long context is cut to 200 characters,
    // followed by three dots.
    const Case cases[] {
        { false, "", "the DAW directly" },
        { true, "Rack A", "Nebb Rack A" + slotNote },
        { false, "x\ny\r\tz", "Nebb x?y??z" + slotNote }, // no line can be forged into the header
        { false, juce::String::repeatedString ("a", 10000), "Nebb " + juce::String::repeatedString ("a", 200) + "..." + slotNote },
    };

    for (const auto& c : cases)
    {
        // The body uses a bare line feed, which must come out as CRLF like the header lines. No
        // line end is added after the last line.
        const auto text = composeFileText ({ "7 Mar 2024 3:04:05pm", "7 Mar 2024 3:04:06pm", c.crash, c.context }, "A\nB");
        EXPECT_EQ (text, "Run started: 7 Mar 2024 3:04:05pm\r\nWritten:     7 Mar 2024 3:04:06pm\r\nReason:      "
                             + juce::String (c.crash ? "CRASH" : "rolling") + "\r\nLoaded by:   " + c.loadedBy + "\r\n\r\nA\r\nB");
    }
}

/*
 * Posts events to an EventLog and reads them back by age, where newest (0) is the latest record
 * and larger indexes go further into the past. The tests cover the fixed capacity of 2048, the
 * range of the stored arguments, posting from two threads at once and the table of code names.
 * They use no files and share no state, since each builds its own log.
 */
#include "diagnostics/EventLog.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace orvel;

TEST (EventLog, KeepsTheLast2048AndCountsEveryEvent)
{
    EventLog log;

    // 3000 posts exceed the 2048 slots, so the first 952 records (a = 0 to 951) are overwritten.
    for (int i = 0; i < 3000; ++i)
        log.postEvent (event::nanDetected, i);

    EXPECT_EQ (log.totalEvents(), 3000u);
    EXPECT_EQ (log.writeCount(), 3000u);

    // The newest event is the last one posted, the oldest kept is number 3000 - 2048.
    EXPECT_EQ (log.newest (0).a, 2999);
    EXPECT_EQ (log.newest (2047).a, 3000 - 2048);
    // One step past the oldest kept record gives an empty one with code 0, just as an empty log
    // does.
    EXPECT_EQ (log.newest (2048).code, 0);

    for (uint32_t n = 0; n < EventLog::capacity; ++n)
        ASSERT_EQ (log.newest (n).a, (int) (2999 - n));
}

TEST (EventLog, RecordsFieldsAndSaturatesArguments)
{
    EventLog log;
    EXPECT_EQ (log.newest (0).code, 0);

    log.postEvent (event::prepared, 441, 512, 44100.0f);
    // Neither argument fits in 16 signed bits, so each must clamp to the nearest limit instead of
    // wrapping.
    log.postEvent (event::stateSaved, 100000, -100000, 1.5f);

    const auto first = log.newest (1);
    EXPECT_EQ (first.code, event::prepared);
    EXPECT_EQ (first.a, 441);
    EXPECT_EQ (first.b, 512);
    EXPECT_FLOAT_EQ (first.f, 44100.0f);
    EXPECT_LT (first.timeMs, 10000u);
    EXPECT_EQ (log.readSlot (0).code, event::prepared); // the first event takes slot 0

    const auto second = log.newest (0);
    EXPECT_EQ (second.a, 32767);
    EXPECT_EQ (second.b, -32768);
}

TEST (EventLog, ConcurrentPostersGetDistinctSlots)
{
    EventLog log;
    // Both threads together post 2000 events, fewer than the 2048 slots, so a missing pair can
    // only mean a lost or overwritten record and not normal wrap-around.
    constexpr int perThread = 1000;

    std::thread a ([&] { for (int i = 0; i < perThread; ++i) log.postEvent (event::tapeModeChanged, 1, i); });
    std::thread b ([&] { for (int i = 0; i < perThread; ++i) log.postEvent (event::qualityChanged, 2, i); });
    a.join();
    b.join();

    EXPECT_EQ (log.totalEvents(), 2u * perThread);
    std::set<std::pair<int, int>> seen;

    for (uint32_t n = 0; n < 2 * perThread; ++n)
    {
        const auto e = log.newest (n);
        ASSERT_TRUE (e.code == event::tapeModeChanged || e.code == event::qualityChanged);
        seen.insert ({ e.a, e.b });
    }

    EXPECT_EQ (seen.size(), 2u * perThread); // no event overwrote another
}

TEST (EventLog, NamesTheKnownCodes)
{
    struct Case
    {
        int code;
        const char* name;
    };

    for (auto [code, name] : { Case { 1, "APP_STARTED" }, Case { 11, "RATE_CHANGED" }, Case { 52, "NAN_NUCLEAR_RESET" },
                               Case { 60, "TAPE_MODE_CHANGED" }, Case { 71, "ENGINE_RESET" }, Case { 122, "PATCH_RESET" },
                               Case { 17, "BUS_LAYOUT" }, Case { 3, "UNKNOWN" }, Case { 0, "UNKNOWN" }, Case { 999, "UNKNOWN" } })
        EXPECT_STREQ (event::nameOf (code), name) << code;
}

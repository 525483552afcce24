#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel
{

// Diagnostic event codes. The names are what the report prints; codes this plug-in never posts
// keep their names so reports stay comparable across products.
namespace event
{
    enum Code : uint16_t
    {
        appStarted = 1,
        cleanExit = 2,
        prepared = 10,
        rateChanged = 11,
        stateLoaded = 12,
        stateSaved = 13,
        busLayout = 17,
        nanDetected = 50,
        nanNuclearReset = 52,
        overload = 53,
        tapeModeChanged = 60,
        engineReset = 71,
        bulkStart = 80,
        bulkEnd = 81,
        qualityChanged = 90,
        osInit = 91,
        pluginLoaded = 100,
        pluginRemoved = 101,
        pluginFaulted = 102,
        routingChanged = 110,
        slotCount = 111,
        patchSaved = 120,
        patchLoaded = 121,
        patchReset = 122
    };

    /** The report name of a code; "UNKNOWN" for any other value. */
    const char* nameOf (int code) noexcept;
} // namespace event

/** One logged event as read back by the report writer. */
struct EventRecord
{
    uint32_t timeMs = 0;
    uint16_t code = 0; // 0 marks an empty slot
    int16_t a = 0;
    int16_t b = 0;
    float f = 0.0f;
};

/** The last 2048 notable events of one instance.

    postEvent is lock-free, wait-free and allocation-free, so any thread may post, the audio
    thread included. Readers take no lock either: a record being written at that moment may be
    read half-updated, which is accepted because the log is advisory. Every field is a relaxed
    atomic so that such a read is a benign race rather than undefined behaviour.
*/
class EventLog
{
public:
    static constexpr uint32_t capacity = 2048;
    static constexpr uint32_t slotMask = capacity - 1;

    EventLog() noexcept;

    /** Empties the ring and restarts the clock and both counters. */
    void clear() noexcept;

    /** Records an event. Arguments that do not fit 16 bits saturate. */
    void postEvent (uint16_t code, int a = 0, int b = 0, float f = 0.0f) noexcept;

    /** Pushes so far; the newest record sits in slot (writeCount() - 1) & slotMask. */
    uint32_t writeCount() const noexcept { return writeCounter.load (std::memory_order_acquire); }

    /** Every event ever posted, including those the ring has since overwritten. */
    uint32_t totalEvents() const noexcept { return totalCounter.load (std::memory_order_acquire); }

    EventRecord readSlot (uint32_t slot) const noexcept;

    /** The n-th newest record (0 = newest); an empty record when fewer were posted. */
    EventRecord newest (uint32_t n) const noexcept;

    uint32_t creationTimeMs() const noexcept { return creationTime.load (std::memory_order_relaxed); }

private:
    struct Slot
    {
        std::atomic<uint32_t> timeMs { 0 };
        std::atomic<uint16_t> code { 0 };
        std::atomic<int16_t> a { 0 };
        std::atomic<int16_t> b { 0 };
        std::atomic<float> f { 0.0f };
    };

    std::array<Slot, capacity> slots;
    std::atomic<uint32_t> writeCounter { 0 };
    std::atomic<uint32_t> totalCounter { 0 };
    std::atomic<uint32_t> creationTime { 0 };
};

} // namespace orvel

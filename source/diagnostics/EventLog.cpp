/*
 * Keeps the latest events in a fixed ring that is written and read without locks. postEvent takes
 * a ticket from writeCounter, and the ticket's low bits pick the slot, so new events overwrite the
 * oldest. Readers start from writeCount and step back through the same mask. Times are stored
 * relative to creationTime, which clear sets.
 */
#include "diagnostics/EventLog.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

namespace orvel
{

const char* event::nameOf (int code) noexcept
{
    switch (code)
    {
        case appStarted: return "APP_STARTED";
        case cleanExit: return "CLEAN_EXIT";
        case prepared: return "PREPARED";
        case rateChanged: return "RATE_CHANGED";
        case stateLoaded: return "STATE_LOADED";
        case stateSaved: return "STATE_SAVED";
        case busLayout: return "BUS_LAYOUT";
        case nanDetected: return "NAN_DETECTED";
        case nanNuclearReset: return "NAN_NUCLEAR_RESET";
        case overload: return "OVERLOAD";
        case tapeModeChanged: return "TAPE_MODE_CHANGED";
        case engineReset: return "ENGINE_RESET";
        case bulkStart: return "BULK_START";
        case bulkEnd: return "BULK_END";
        case qualityChanged: return "QUALITY_CHANGED";
        case osInit: return "OS_INIT";
        case pluginLoaded: return "PLUGIN_LOADED";
        case pluginRemoved: return "PLUGIN_REMOVED";
        case pluginFaulted: return "PLUGIN_FAULTED";
        case routingChanged: return "ROUTING_CHANGED";
        case slotCount: return "SLOT_COUNT";
        case patchSaved: return "PATCH_SAVED";
        case patchLoaded: return "PATCH_LOADED";
        case patchReset: return "PATCH_RESET";
        default: return "UNKNOWN";
    }
}

namespace
{
    // Keeps the sign and a plausible size: 40000 becomes 32767, where a plain cast would give
    // -25536.
    int16_t saturateTo16 (int value) noexcept
    {
        return (int16_t) std::clamp (value, (int) std::numeric_limits<int16_t>::min(), (int) std::numeric_limits<int16_t>::max());
    }
} // namespace

EventLog::EventLog() noexcept
{
    clear();
}

void EventLog::clear() noexcept
{
    for (auto& slot : slots)
    {
        slot.timeMs.store (0, std::memory_order_relaxed);
        slot.code.store (0, std::memory_order_relaxed);
        slot.a.store (0, std::memory_order_relaxed);
        slot.b.store (0, std::memory_order_relaxed);
        slot.f.store (0.0f, std::memory_order_relaxed);
    }

    creationTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    writeCounter.store (0, std::memory_order_release);
    totalCounter.store (0, std::memory_order_release);
}

void EventLog::postEvent (uint16_t code, int a, int b, float f) noexcept
{
    // The value before the increment is this caller's own slot, so the newest event is always
    // at writeCount() - 1.
    const uint32_t ticket = writeCounter.fetch_add (1, std::memory_order_acq_rel);
    // Ticket 2050 lands in slot 2. The mask works because the capacity is a power of two, and for
    // the same reason the sequence stays unbroken when the counter wraps.
    auto& slot = slots[ticket & slotMask];

    const uint32_t now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays right when the millisecond counter wraps: created at 4294967290
    // and now 4 gives 10.
    slot.timeMs.store (now - creationTime.load (std::memory_order_relaxed), std::memory_order_relaxed);
    slot.code.store (code, std::memory_order_relaxed);
    slot.a.store (saturateTo16 (a), std::memory_order_relaxed);
    slot.b.store (saturateTo16 (b), std::memory_order_relaxed);
    slot.f.store (f, std::memory_order_relaxed);

    // Raised last, so the total counts only posts whose fields are stored and may briefly lag
    // behind writeCount.
    totalCounter.fetch_add (1, std::memory_order_acq_rel);
}

// Takes any running position, not just 0 to 2047, so callers need not reduce it first.
EventRecord EventLog::readSlot (uint32_t slot) const noexcept
{
    const auto& s = slots[slot & slotMask];
    return { s.timeMs.load (std::memory_order_relaxed), s.code.load (std::memory_order_relaxed),
             s.a.load (std::memory_order_relaxed), s.b.load (std::memory_order_relaxed),
             s.f.load (std::memory_order_relaxed) };
}

EventRecord EventLog::newest (uint32_t n) const noexcept
{
    const uint32_t written = writeCount();

    // The first test keeps the subtraction below from wrapping under zero; the second stops n =
    // 2048 from returning the newest record again. With 3 written, n = 2 reads slot 0 and n = 3 is
    // empty.
    if (n >= written || n >= capacity)
        return {};

    return readSlot (written - 1 - n);
}

} // namespace orvel

/*
 * Passes meter and transport values from the audio thread to the editor through lock-free atomics.
 * Peaks are held and raised block by block until takeLevels() swaps them for silence, while RMS
 * values are overwritten by each block. The order is relaxed, so each number is whole but a set of
 * them may mix two blocks.
 */
#include "core/DisplayState.h"

#include <cmath>

namespace orvel
{

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free,
               "the display state must never lock");

DisplayState::Levels DisplayState::takeLevels() noexcept
{
    Levels levels;

    for (size_t c = 0; c < 2; ++c)
    {
        // Reading and resetting in one exchange keeps a peak that arrives between a separate load
        // and store from being lost.
        levels.inPeakDb[c] = inPeakDb[c].exchange (silenceDb, std::memory_order_relaxed);
        levels.outPeakDb[c] = outPeakDb[c].exchange (silenceDb, std::memory_order_relaxed);
        levels.inRms[c] = inRms[c].load (std::memory_order_relaxed);
        levels.outRms[c] = outRms[c].load (std::memory_order_relaxed);
    }

    return levels;
}

void DisplayState::raise (std::atomic<float>& held, float value) noexcept
{
    // Only the editor's exchange competes with this, so the loop ends at once in practice.
    float current = held.load (std::memory_order_relaxed);

    // A failed exchange reloads current, so the comparison is repeated against the newest held
    // peak. A NaN value compares false and leaves the peak alone.
    while (value > current && ! held.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

void DisplayState::publishLevels (const MeterReadings& block) noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        raise (inPeakDb[c], block.inPeakDb[c].load (std::memory_order_relaxed));
        raise (outPeakDb[c], block.outPeakDb[c].load (std::memory_order_relaxed));
        inRms[c].store (block.inRms[c].load (std::memory_order_relaxed), std::memory_order_relaxed);
        outRms[c].store (block.outRms[c].load (std::memory_order_relaxed), std::memory_order_relaxed);
    }
}

void DisplayState::publishSilence() noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        // Stored outright, since raise() would never lower a held peak.
        inPeakDb[c].store (silenceDb, std::memory_order_relaxed);
        outPeakDb[c].store (silenceDb, std::memory_order_relaxed);
        inRms[c].store (0.0f, std::memory_order_relaxed);
        outRms[c].store (0.0f, std::memory_order_relaxed);
    }
}

void DisplayState::setHostTransport (bool isPlaying, double timeSeconds) noexcept
{
    hostPlaying.store (isPlaying, std::memory_order_relaxed);
    hostTime.store (std::isfinite (timeSeconds) ? timeSeconds : 0.0, std::memory_order_relaxed);
}

} // namespace orvel

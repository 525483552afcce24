#pragma once

#include "machines/TapeMachine.h"

#include <array>
#include <atomic>

namespace orvel
{

/** What the audio thread publishes for the editor, in one place. Every value is a lock-free
    atomic written whole; the editor reads nothing else of the audio thread's state.

    The peaks are the maximum since the editor last took them, so an editor that polls every
    33 ms sees the loudest of all the blocks in between; the RMS values are the last block's. */
class DisplayState
{
public:
    static constexpr float silenceDb = MeterReadings::silenceDb;

    struct Levels
    {
        std::array<float, 2> inPeakDb { silenceDb, silenceDb }, outPeakDb { silenceDb, silenceDb };
        std::array<float, 2> inRms {}, outRms {};
    };

    /** Editor: the peaks since the last call (then reset to silence) and the latest RMS. */
    Levels takeLevels() noexcept;

    int currentMachine() const noexcept { return machine.load (std::memory_order_relaxed); }
    bool isFaulted() const noexcept { return fault.load(); }
    bool isHostPlaying() const noexcept { return hostPlaying.load (std::memory_order_relaxed); }
    double hostTimeSeconds() const noexcept { return hostTime.load (std::memory_order_relaxed); }

    //==============================================================================
    // Written by the engine.

    /** Raises the held peaks to the block's and takes its RMS. */
    void publishLevels (const MeterReadings& block) noexcept;

    /** The host bypass runs no machine: the meters fall silent. */
    void publishSilence() noexcept;

    void setCurrentMachine (int index) noexcept { machine.store (index, std::memory_order_relaxed); }
    void setFault (bool isFaulted) noexcept { fault.store (isFaulted); }

    /** The host's transport as the play head gave it in this block; a time that is missing or
        not finite reads as 0. */
    void setHostTransport (bool isPlaying, double timeSeconds) noexcept;

private:
    static void raise (std::atomic<float>& held, float value) noexcept;

    std::array<std::atomic<float>, 2> inPeakDb { { silenceDb, silenceDb } }, outPeakDb { { silenceDb, silenceDb } };
    std::array<std::atomic<float>, 2> inRms { { 0.0f, 0.0f } }, outRms { { 0.0f, 0.0f } };
    std::atomic<int> machine { 0 };
    std::atomic<bool> fault { false };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> hostTime { 0.0 };
};

} // namespace orvel

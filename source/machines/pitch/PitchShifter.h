#pragma once

#include "machines/Latency.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvel
{

/** Splice points found by a machine's channel 0 in one block, replayed by channel 1 so both
    channels splice at the same places and stay phase-aligned. One per machine. */
struct SpliceList
{
    static constexpr int capacity = 4096;

    std::array<double, capacity> points {};
    int count = 0;
};

/** Changes pitch without changing timing: a 65536-sample ring read by two heads moving at the
    pitch ratio, each under a raised-cosine window and restarted once per window where the stored
    waveform best continues what the other head plays. Its delay is the frame's alignment,
    latencyInSamples (fs), at every ratio. */
class PitchShifter
{
public:
    static constexpr int ringSize = 65536;
    static constexpr int ringMask = ringSize - 1;

    PitchShifter();

    /** Window, nominal delay, search range and match length for the rate. */
    void setup (double sampleRate) noexcept;

    /** Clears the history and puts both heads D behind the write position, half a window apart. */
    void reset() noexcept;

    /** Once per block before the channels run: the block's ratio, the machine's splice list
        (whose count the machine has reset to 0) and whether this channel records into it. */
    void beginBlock (double ratio, SpliceList* list, bool record) noexcept;

    /** One sample in, one out. */
    double process (double x) noexcept;

    /** The first `length` of `values` in place, each as process (x) gives it. */
    void process (double* values, int length) noexcept;

    /** Whether this shifter restarts its heads at the same samples as `other`: then, replaying
        other's splice points, it needs each one only once other has found it. */
    bool restartsInStepWith (const PitchShifter& other) const noexcept
    {
        return heads.counterA == other.heads.counterA && heads.counterB == other.heads.counterB;
    }

    int getWindowLength() const noexcept { return windowLength; }
    double getNominalDelay() const noexcept { return nominalDelay; }
    int getSearchRange() const noexcept { return searchRange; }
    int getMatchLength() const noexcept { return matchLength; }

private:
    /** What moves at every sample: the write index, the read heads and their window counters.
        A run of samples keeps a copy in registers, which the ring's stores cannot touch. */
    struct Heads
    {
        uint16_t write = 0;
        double positionA = 0.0, positionB = 0.0;
        int counterA = 0, counterB = 0;
    };

    double step (Heads& moving, double x) noexcept;
    /** The ring at a read position, Catmull-Rom between its neighbours. */
    static double interpolate (const double* history, double position) noexcept;
    double restart (double target, double reference) noexcept;
    double search (double target, double reference) const noexcept;
    double correlation (int position, int reference) const noexcept;

    // settings
    int windowLength = 2048;
    double nominalDelay = latencyInSamples (referenceSampleRate);
    int searchRange = 256;
    int matchLength = 128;

    // coefficients
    std::vector<double> window; // 0.5 - 0.5 cos (2 pi n / N) for every counter value n

    // state
    std::vector<double> ring;
    double ratio = 1.0;
    Heads heads;

    // splice list shared with the machine's other channel
    SpliceList* splices = nullptr;
    int replayIndex = 0;
    bool recording = false;
};

} // namespace orvel

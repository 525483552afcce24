#pragma once

#include "machines/kit/MachineBlockRunner.h"
#include "machines/pitch/PitchShifter.h"

#include <vector>

namespace orvel::kit
{

/** The base of a machine with a pitch control at the head of its chain. It carries the
    plug-in's fixed latency itself: each channel's pitch shifter delays the tape path, and a
    ring delays the dry signal to match. */
class PitchMachine : public MachineBlockRunner
{
public:
    /** Samples by which the dry signal is held back to meet the pitch shifter's output. */
    int dryDelaySamples() const noexcept { return dryDelay; }

protected:
    /** One channel's dry signal, held back by the latency. */
    struct DryDelay
    {
        // Holds the latency up to the rate where the pitch shifter's own ring ends.
        static constexpr int size = 65536;
        static constexpr int mask = size - 1;

        void reset() noexcept
        {
            std::fill (ring.begin(), ring.end(), 0.0);
            write = 0;
        }

        /** Writes x and returns the sample `delay` back. */
        double process (double x, int delay) noexcept
        {
            ring[(size_t) write] = x;
            const double y = ring[(size_t) ((write - delay) & mask)];
            write = (write + 1) & mask;
            return y;
        }

        std::vector<double> ring = std::vector<double> ((size_t) size, 0.0);
        int write = 0;
    };

    /** After configureRunner: the shifters take the rate, start empty with their dry rings so the
        two stay in line, and the pitch starts at unity, gliding to the set ratio from the next
        control read. */
    void configurePitch() noexcept
    {
        dryDelay = std::min (fixedLatencySamples (std::min (fs, maximumSampleRate)), DryDelay::size - 1);

        for (size_t c = 0; c < 2; ++c)
        {
            pitch[c].setup (fs);
            resetPitch (c);
        }

        ramps.pitchRatio.setCurrentAndTargetValue (1.0f);
        settings.pitchRatio.snap (1.0);
    }

    void resetPitch() noexcept
    {
        for (size_t c = 0; c < 2; ++c)
            resetPitch (c);
    }

    /** Once per block, before the channels run, at the block's ratio: channel 0 records its
        splice points, channel 1 replays them, so both splice alike. */
    void beginPitchBlock (double ratio) noexcept
    {
        splices.count = 0;
        pitch[0].beginBlock (ratio, &splices, true);
        pitch[1].beginBlock (ratio, &splices, false);
    }

    /** Whether the channels may run in lock step as far as the pitch goes: channel 1 takes each
        splice point as channel 0 finds it while the heads restart together (a mono block puts
        channel 0 ahead). */
    bool pitchRunsInStep() const noexcept { return pitch[1].restartsInStepWith (pitch[0]); }

    /** Writes x into channel c's dry ring; returns the dry sample that lines up with the tape path. */
    double delayDry (int c, double x) noexcept { return dryDelays[(size_t) c].process (x, dryDelay); }

    std::array<PitchShifter, 2> pitch;

private:
    void resetPitch (size_t c) noexcept
    {
        pitch[c].reset();
        dryDelays[c].reset();
    }

    std::array<DryDelay, 2> dryDelays;
    SpliceList splices;
    int dryDelay = fixedLatencySamples (referenceSampleRate); // the reported latency
};

} // namespace orvel::kit

#pragma once

#include "machines/kit/Delays.h"
#include "machines/kit/MachineBlockRunner.h"
#include "machines/pitch/PitchShifter.h"

namespace orvel::kit
{

/** The base of a machine with a pitch control at the head of its chain. It carries the
    frame's alignment itself: each channel's pitch shifter delays the tape path, and a ring
    delays the dry signal to match. */
class PitchMachine : public MachineBlockRunner
{
public:
    /** Samples by which the dry signal is held back to meet the pitch shifter's output. */
    int dryDelaySamples() const noexcept { return dryDelay; }

protected:
    /** After configureRunner: the shifters take the rate, start empty with their dry rings so the
        two stay in line, and the pitch starts at unity, gliding to the set ratio from the next
        control read. */
    void configurePitch() noexcept
    {
        // The ring holds the alignment up to the rate where the pitch shifter's own ring ends.
        dryDelay = std::min (fixedLatencySamples (std::min (fs, maximumSampleRate)), WholeSampleDelay::size - 1);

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

    std::array<WholeSampleDelay, 2> dryDelays; // each channel's dry signal, held back by the alignment
    SpliceList splices;
    int dryDelay = fixedLatencySamples (referenceSampleRate); // the frame's alignment
};

} // namespace orvel::kit

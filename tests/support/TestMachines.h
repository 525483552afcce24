#pragma once

#include "core/MachineSet.h"

#include <functional>
#include <vector>

namespace orvel::test
{

/** A machine of known output: every sample is multiplied by `gain` and delayed by the
    transport's base, as in every machine. A pitch-slot machine also carries the frame's
    alignment, as the pitch shifter does, so the frame must not delay it again. It can be told to emit a non-finite sample, replaced or raw, to exercise the guard. */
class KnownMachine final : public TapeMachine
{
public:
    KnownMachine (float gainToApply, bool carriesFrameAlignment);

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override;
    void drawTolerances() noexcept override;
    bool processBlock (float* const* channels, int numChannels, int numSamples) noexcept override;

    float gain;
    bool carriesAlignment;
    bool delays = true; // false: the output is the input times the gain, at once

    // Faults to inject into the next blocks.
    int rawNonFiniteBlocks = 0;      // blocks that leave a NaN in the output
    int replacedNonFiniteBlocks = 0; // blocks that zero a sample and report it

    // Called as the machine draws its tolerances for a new unit, for a test to hold a
    // message-side operation half done.
    std::function<void()> onDrawTolerances;

    // What happened to it.
    int configureCount = 0;
    int resetCount = 0;
    long long samplesProcessed = 0;
    double configuredRate = 0.0;

private:
    std::vector<float> delayLine[2];
    int delay = 0;
    int writePosition = 0;
};

/** Pass-through stand-ins in every slot (the pitch slots carrying the latency): the frame's
    behaviour without any model's colour. */
MachineSet makeStandInMachines();

/** Slots 1 and 2 carry the latency themselves; the slot gains are 1, 2, 3 .. 6 tenths. */
MachineSet makeKnownMachines();

/** The KnownMachine in a slot of a set made by makeKnownMachines. The engine shows its machines
    read-only; the test that made the stand-in may still reach into it to inject faults. */
KnownMachine& knownMachine (const TapeMachine& machine);

} // namespace orvel::test

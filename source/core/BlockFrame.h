#pragma once

#include "core/ControlReader.h"
#include "core/DisplayState.h"
#include "core/EngineState.h"
#include "core/MachineSet.h"
#include "diagnostics/EventLog.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orvel
{

/** The per-block audio procedure around the machines.

    Keeps a delayed copy of the input for the host's bypass, brings the controls up to date, runs
    the selected machine, aligns the non-pitch machines with the pitch machines (which carry the
    alignment in their pitch shifter), so every machine is heard at the one reported latency
    (the alignment plus the transport's base delay, which every machine carries), switches
    machines (100 ms pre-roll, 10 ms cross-fade) without clicks, zeroes non-finite samples and
    resets the machines after three such blocks in a row (those running at once, the others just
    before they next run), and clamps the output to +-4. A
    quality change glides inside the machines, where the stages it changes run both ways for
    10 ms, so it is heard at the same instant and without a jump in every machine.

    prepare() runs on the message thread and may allocate; everything else is audio-thread code
    that neither allocates nor locks.
*/
class BlockFrame
{
public:
    static constexpr int minimumRingSize = 16384;
    static constexpr float outputCeiling = 4.0f;
    static constexpr int faultBlocksBeforeReset = 3;

    BlockFrame (MachineSet& machines, EngineState& engine, DisplayState& display, EventLog& log);

    /** Sizes and clears the buffers and rings for the rate and block size, stops any machine
        change and starts on the given machine. */
    void prepare (double sampleRate, int maximumBlockSize, int startingMachine);

    /** Stops any machine cross-fade; buffers stay allocated. */
    void stopFades() noexcept;

    /** One host block with the block's controls. Blocks longer than the prepared maximum run in
        slices of that size. */
    void process (juce::AudioBuffer<float>& buffer, int numInputChannels, double hostSampleRate, const ControlSnapshot& controls) noexcept;

    /** Gives every machine its settings, publishes the machine to run and posts the mode- and
        quality-change events. All six machines are updated in every block, whichever one runs,
        so a machine that becomes active starts from its current settings with its ramps settled. */
    void applyControls (const ControlSnapshot& controls) noexcept;

    /** The host's bypass: the input delayed by the latency, with silent meters. The machines do
        not run; when the bypass is released the bypassed signal goes on for one latency while
        they fill their delays afresh, then fades into them over 10 ms. */
    void processBypassed (juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept;

    /** Resets and reconfigures every machine at the rate, now (Reset Engine). */
    void resetMachines (double sampleRate) noexcept;

    /** Configures every machine for the rate (each already knows its bypass switch from its
        settings, so it starts dry when bypassed). */
    void configureMachines (double sampleRate) noexcept;

    // State, for the processor and for tests.
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    int getLatency() const noexcept { return latency; }
    int getRingSize() const noexcept { return ringMask + 1; }
    int getCapacity() const noexcept { return capacity; }
    int getLastMachine() const noexcept { return lastMachine; }
    int getPreviousMachine() const noexcept { return previousMachine; }
    bool isChangingMachine() const noexcept { return isModeFading; }
    int getModeHoldSamples() const noexcept { return modeHoldSamples; }
    float getModeFadePosition() const noexcept { return modeFadePosition; }
    int getFaultBlockCount() const noexcept { return faultBlockCount; }
    bool isResetPending (int machine) const noexcept { return resetPending[(size_t) machine]; }

private:
    using Ring = std::array<std::vector<double>, 2>;

    void processSlice (float* const* io, int numChannels, int start, int numSamples, double hostSampleRate, const ControlSnapshot& controls) noexcept;
    bool dispatch (int machine, float* const* channels, int numChannels, int numSamples) noexcept;
    void beginMachineChange (int newMachine) noexcept;

    bool runSteady (float* const* io, int numChannels, int numSamples) noexcept;
    bool runPreRoll (float* const* io, int numChannels, int numSamples) noexcept;
    bool runFade (float* const* io, int numChannels, int numSamples) noexcept;
    void continueFromHostBypass (float* const* io, int numChannels, int numSamples, int dryStart) noexcept;
    bool guardNonFinite (float* const* io, int numChannels, int start, int numSamples) noexcept;
    void handleFaultCount (bool blockHadNonFinite, const ControlSnapshot& controls) noexcept;
    void resetMachineNow (int machine) noexcept;

    void copyInputToCrossfade (float* const* io, int numChannels, int numSamples) noexcept;
    float fadeStep() const noexcept;
    size_t ringIndex (int position) const noexcept { return (size_t) ((unsigned) position & (unsigned) ringMask); }

    MachineSet& machines;
    EngineState& engine;
    DisplayState& display;
    EventLog& log;

    // rings and buffers
    Ring dryInputRing, machineOutRing, previousOutRing;
    int ringMask = minimumRingSize - 1;
    int dryWritePosition = 0;
    int ringWritePosition = 0;
    juce::AudioBuffer<float> crossfadeBuffer;
    int capacity = 0;

    // settings of the last prepare
    double preparedSampleRate = 0.0;
    int alignment = fixedLatencySamples (referenceSampleRate); // by which the non-pitch machines are delayed
    int latency = reportedLatencySamples (referenceSampleRate);  // by which the host's bypass is delayed

    // machine change
    int lastMachine = 0;
    int previousMachine = 0;
    bool isModeFading = false;
    int modeHoldSamples = 0;
    float modeFadePosition = 1.0f;

    // leaving the host's bypass
    bool isHostBypassed = false;
    int samplesSinceBypassRelease = 0;       // of the one latency the bypassed signal goes on for
    float bypassReleaseFadePosition = 1.0f; // weight of the machines; 1 once they are heard alone

    // fault guard
    int faultBlockCount = 0;
    std::array<bool, params::numMachines> resetPending {}; // reset by the fault guard, before the machine next runs
};

} // namespace orvel

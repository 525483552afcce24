#pragma once

#include "core/ControlReader.h"
#include "core/EngineState.h"
#include "diagnostics/EventLog.h"
#include "machines/TapeMachine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orvel
{

/** The per-block audio procedure around the machines.

    Keeps a delayed copy of the input for the host's bypass, brings the controls up to date, runs
    the selected machine, aligns the non-pitch machines to the one reported latency, switches
    machines (100 ms pre-roll, 10 ms cross-fade) and quality settings (10 ms fade) without
    clicks, zeroes non-finite samples and resets the machines after three such blocks in a row,
    and clamps the output to +-4.

    prepare() runs on the message thread and may allocate; everything else is audio-thread code
    that neither allocates nor locks.
*/
class BlockFrame
{
public:
    static constexpr int minimumRingSize = 16384;
    static constexpr float outputCeiling = 4.0f;
    static constexpr int faultBlocksBeforeReset = 3;

    BlockFrame (MachineSet& machines, ControlReader& reader, EngineState& engine, EventLog& log);

    /** Sizes and clears the buffers and rings for the rate, block size and latency, stops both
        fades and starts on the given machine. */
    void prepare (double sampleRate, int maximumBlockSize, int latency, int startingMachine);

    /** Stops any machine cross-fade or quality fade; buffers stay allocated. */
    void stopFades() noexcept;

    /** One host block. Blocks longer than the prepared maximum run in slices of that size. */
    void process (juce::AudioBuffer<float>& buffer, int numInputChannels, double hostSampleRate) noexcept;

    /** The host's bypass: the input delayed by the latency, with silent meters. The machines do
        not run; their output rings take the dry signal, so releasing the bypass is seamless. */
    void processBypassed (juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept;

    /** Resets and reconfigures every machine at the prepared rate (fault recovery, Reset Engine). */
    void resetMachines (double sampleRate) noexcept;

    /** Configures every machine for the rate, each knowing its bypass switch. */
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
    bool isFadingQuality() const noexcept { return isQualityFading; }
    int getFaultBlockCount() const noexcept { return faultBlockCount; }

private:
    using Ring = std::array<std::vector<double>, 2>;

    void processSlice (float* const* io, int numChannels, int start, int numSamples, double hostSampleRate) noexcept;
    bool dispatch (int machine, float* const* channels, int numChannels, int numSamples) noexcept;
    void beginMachineChange (int newMachine) noexcept;

    bool runSteady (float* const* io, int numChannels, int numSamples) noexcept;
    bool runPreRoll (float* const* io, int numChannels, int numSamples) noexcept;
    bool runFade (float* const* io, int numChannels, int numSamples) noexcept;
    void fadeFromLastOutput (float* const* io, int numChannels, int numSamples) noexcept;
    bool guardNonFinite (float* const* io, int numChannels, int start, int numSamples) noexcept;
    void handleFaultCount (bool blockHadNonFinite) noexcept;

    void copyInputToCrossfade (float* const* io, int numChannels, int numSamples) noexcept;
    float fadeStep() const noexcept;
    size_t ringIndex (int position) const noexcept { return (size_t) ((unsigned) position & (unsigned) ringMask); }

    MachineSet& machines;
    ControlReader& reader;
    EngineState& engine;
    EventLog& log;

    // rings and buffers
    Ring dryInputRing, machineOutRing, previousOutRing;
    int ringMask = minimumRingSize - 1;
    int dryWritePosition = 0;
    int ringWritePosition = 0;
    juce::AudioBuffer<float> crossfadeBuffer, lastOutputBuffer;
    int capacity = 0;
    int lastOutputLength = 0;

    // settings of the last prepare
    double preparedSampleRate = 0.0;
    int latency = 2560;

    // machine change
    int lastMachine = 0;
    int previousMachine = 0;
    bool isModeFading = false;
    int modeHoldSamples = 0;
    float modeFadePosition = 1.0f;

    // quality change
    int lastQuality = 1;
    bool isQualityFading = false;
    float qualityFadePosition = 1.0f;
    bool hasLastOutput = false;

    // fault guard
    int faultBlockCount = 0;
};

} // namespace orvel

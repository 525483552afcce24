#pragma once

#include "core/BlockFrame.h"
#include "core/ControlReader.h"
#include "core/DisplayState.h"
#include "core/EngineState.h"
#include "core/MachineSet.h"
#include "diagnostics/EventLog.h"
#include "unit/UnitRecord.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel
{

/** Orvel's audio engine: the six machines, the unit they share, the block frame around them and
    the display state the editor reads. It knows nothing of the plug-in format or the parameter
    tree: each block arrives with a plain snapshot of the controls.

    Threads: process() and processBypassed() run on the audio thread and never allocate, lock or
    wait. Everything that rewrites machine state (prepare, reset, a new unit, new controls outside
    a block) runs on the message thread under a ScopedEngineHold (see busyFlags()), which keeps it
    clear of a block in progress; the audio thread meanwhile outputs silence.
*/
class OrvelEngine
{
public:
    /** The six machine slots in index order; tests may hand in machines of known output, and an
        empty slot runs a pass-through stand-in. */
    explicit OrvelEngine (EventLog& log, MachineSet machines = makeDefaultMachines());

    //==============================================================================
    // Message thread.

    /** The flags a ScopedEngineHold raises and waits on. */
    EngineState& busyFlags() noexcept { return state; }

    /** Brings the machines up to the controls, configures them for the rate and prepares the
        frame (rings, buffers, latency), starting on the selected machine. */
    void prepare (double sampleRate, int maximumBlockSize, const ControlSnapshot& controls);

    /** Stops any machine cross-fade; buffers stay allocated. */
    void stopFades() noexcept { frame.stopFades(); }

    /** Reset Engine: every machine cleared and configured again at the rate, the controls
        applied, the fault flag cleared. */
    void resetMachines (double sampleRate, const ControlSnapshot& controls) noexcept;

    /** Gives every machine the unit of this serial (0 does nothing): the record is drawn and
        copied into all six, the five others draw their own tolerances, the machines are
        configured again when prepared, and the controls applied. */
    void setUnit (int64_t serial, const ControlSnapshot& controls) noexcept;

    /** As setUnit, before anything is prepared: the record is only shared out. */
    void shareUnit (int64_t serial) noexcept;

    /** Gives every machine its settings now (outside a block). */
    void applyControls (const ControlSnapshot& controls) noexcept { frame.applyControls (controls); }

    //==============================================================================
    // Audio thread.

    /** One host block; silent while a message-thread operation holds the engine. */
    void process (juce::AudioBuffer<float>& buffer, int numInputChannels, double hostSampleRate, const ControlSnapshot& controls) noexcept;

    /** The host's bypass: the input delayed by the latency, the machines not running. */
    void processBypassed (juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept;

    //==============================================================================
    // Any thread.

    /** What the editor may read. */
    DisplayState& getDisplay() noexcept { return display; }
    const DisplayState& getDisplay() const noexcept { return display; }

    bool isBusy() const noexcept { return state.engineBusy.load(); }

    int64_t getSerial() const noexcept { return state.unitSerial.load(); }
    const UnitRecord& getUnitRecord() const noexcept { return unit; }

    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    int getLatency() const noexcept { return latencySamples; }

    /** Read-only views for diagnostics and tests. */
    const TapeMachine& getMachine (int machine) const noexcept;
    const BlockFrame& getFrame() const noexcept { return frame; }

    /** The frame's alignment plus the transport's base delay, to the nearest sample, the same
        for every machine and pitch. */
    static int latencyForSampleRate (double sampleRate) noexcept;

    /** The rate the frame and machines run at for a host rate: a rate that is not finite or
        not positive counts as 44100 Hz, and rates above the supported maximum are held there. */
    static double usableSampleRate (double sampleRate) noexcept;

private:
    // Copies the record into every machine, Home Deck first; the other five then draw their own.
    void shareUnitRecord() noexcept;

    EngineState state;
    DisplayState display;
    MachineSet machines;
    UnitRecord unit; // neutral until the owner draws a serial
    BlockFrame frame;

    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    int latencySamples = reportedLatencySamples (referenceSampleRate);
};

} // namespace orvel

#pragma once

#include "core/BlockFrame.h"
#include "core/ControlReader.h"
#include "core/EngineState.h"
#include "diagnostics/EventLog.h"
#include "diagnostics/InstanceDiagnostics.h"
#include "machines/TapeMachine.h"
#include "unit/PatchCard.h"
#include "unit/UnitRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvel
{

/** Builds the 75 parameters in the host's index order. */
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

/** The plug-in's audio processor: owns the parameters, the six machines, the block frame and
    the diagnostics, and offers the editor Reset Engine and the per-machine Reset. */
class OrvelProcessor : public juce::AudioProcessor
    , public juce::AudioProcessorValueTreeState::Listener
    , private juce::Timer
{
public:
    /** The six machine slots in index order; tests may hand in machines of known output. */
    explicit OrvelProcessor (MachineSet machineModels = makeDefaultMachines());
    ~OrvelProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Orvel"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.05; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** Clears every machine's processing state, reconfigures it and clears the fault flag. */
    void resetEngine();

    /** Writes the current machine's defaults back, as host gestures, where they differ. */
    void resetCurrentMachine();

    //==============================================================================
    /** Gives every machine the unit of this serial: the record is drawn, copied into all six
        machines, the five others draw their own tolerances, the machines are configured again
        when prepared, and the controls are read. A serial of 0 does nothing. Holds the engine
        while it rewrites the machines, so any caller may use it. */
    void applySerial (int64_t serial);

    /** applySerial with the engine held, for the editor and the unit operations. */
    void setSerial (int64_t serial);

    /** Makes a fresh serial and applies it (the unit menu's New Unit). */
    void newUnit();

    int64_t getSerial() const noexcept { return unit.serial; }
    const UnitRecord& getUnitRecord() const noexcept { return unit; }

    //==============================================================================
    // Unit files and the pinned default (message thread). The save operations return false, and
    // leave the previous file whole, when the file cannot be written.

    /** Documents / "Nebb Units" / "Orvel", created when missing. */
    static juce::File getUnitsFolder();

    /** Application data / "NebbAudio" / "OrvelDefaultUnit.json", the pinned unit (not created). */
    static juce::File getDefaultUnitSettingsFile();

    /** Writes a unit file for the current serial under the given name. */
    bool saveUnitFile (const juce::File& file, const juce::String& name) const;

    /** Applies the unit a unit file names; false, with nothing changed, when it is refused. */
    bool loadUnitFile (const juce::File& file);

    /** A unit is pinned: the settings file is readable and names a serial. */
    bool hasPinnedUnit() const;

    /** A unit is pinned and new instances open with it. */
    bool isAutoAdoptEnabled() const;

    /** Applies the pinned unit; false when none is pinned. */
    bool recallPinnedUnit();

    /** Pins the current unit as the one new instances open with. */
    bool pinCurrentUnit() const;

    /** Keeps the pin but lets new instances draw fresh units; writes nothing when no unit is pinned. */
    bool useNewUnitEachTime() const;

    //==============================================================================
    // Patch cards (message thread): the serial and every parameter value in one file.

    /** Writes a card of the current serial and parameter values. */
    bool savePatchCard (const juce::File& file);

    /** What a card says about itself, without applying it. */
    static cards::PatchCardInfo readPatchCardInfo (const juce::File& file);

    /** Applies the parameters a card names and, unless settingsOnly, its unit. A card that cannot
        be read, or one of another product, changes nothing and gives false. */
    bool loadPatchCard (const juce::File& file, bool settingsOnly);

    //==============================================================================
    int getCurrentMachine() const noexcept { return engine.currentMachine.load (std::memory_order_relaxed); }
    bool isEngineFaulted() const noexcept { return engine.engineFault.load(); }
    bool isEngineBusy() const noexcept { return engine.engineBusy.load(); }
    const MeterReadings& getMeterReadings (int machine) const noexcept;

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    EventLog& getEventLog() noexcept { return eventLog; }
    const diagnostics::InstanceDiagnostics& getDiagnostics() const noexcept { return *instanceDiagnostics; }
    EngineState& getEngineState() noexcept { return engine; }
    const BlockFrame& getFrame() const noexcept { return frame; }
    TapeMachine& getMachine (int machine) noexcept { return *machines[(size_t) juce::jlimit (0, 5, machine)]; }

    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }
    int getLatency() const noexcept { return latencySamples; }

    /** L = round (2560 x rate / 44100), the same for every machine and pitch. */
    static int latencyForSampleRate (double sampleRate) noexcept;

    /** The rate the frame and machines run at for a host rate: a rate that is not finite or
        not positive counts as 44100 Hz, and rates above the supported maximum are held there. */
    static double usableSampleRate (double sampleRate) noexcept;
    static constexpr double maximumSampleRate = orvel::maximumSampleRate;

private:
    void timerCallback() override;

    // What the diagnostic report says about this instance besides its event log.
    diagnostics::ReportInfo diagnosticsReportInfo() const;

    // Copies the record into every machine, Home Deck first; the other five then draw their own.
    void shareUnitRecord();

    // Inside construction: a pinned unit that new instances adopt replaces the fresh serial.
    void adoptPinnedUnitAtStartup();

    // Bypass parameters are read by the frame; everything else goes through the reader.
    juce::AudioProcessorValueTreeState parameters;
    EventLog eventLog;
    std::unique_ptr<diagnostics::InstanceDiagnostics> instanceDiagnostics; // slot and crash hook: constructor to destructor
    EngineState engine;
    MachineSet machines;
    UnitRecord unit; // neutral until the constructor draws the fresh serial
    ControlReader reader;
    BlockFrame frame;

    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    int latencySamples = 2560;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelProcessor)
};

} // namespace orvel

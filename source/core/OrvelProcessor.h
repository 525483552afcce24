#pragma once

#include "core/ControlReader.h"
#include "core/FiniteParameterGuard.h"
#include "core/OrvelEngine.h"
#include "core/UnitLibrary.h"
#include "diagnostics/EventLog.h"
#include "diagnostics/InstanceDiagnostics.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvel
{

/** Builds the 75 parameters in the host's index order. */
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

/** The plug-in: a thin JUCE wrapper around the engine. It owns the parameter tree, the session
    state, the bus layouts, the latency it reports and the editor, takes a snapshot of the
    controls for every block and hands it to the engine, and keeps the diagnostics. */
class OrvelProcessor : public juce::AudioProcessor
    , public juce::AudioProcessorValueTreeState::Listener
    , private juce::Timer
    , private juce::AsyncUpdater
    , public juce::VST3ClientExtensions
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

    /** The VST3 entry point's additions to the component's interfaces (see Vst3Entry.cpp), set
        once as the instance is made; none in tests and tools, which use the framework's own. */
    void setVst3Extensions (std::unique_ptr<juce::VST3ClientExtensions> extensions) noexcept { vst3Extensions = std::move (extensions); }
    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** Reset Engine: clears every machine's processing state, reconfigures it and clears the
        fault flag. */
    void resetEngine();

    /** Writes the current machine's defaults back, as host gestures, where they differ. */
    void resetCurrentMachine();

    /** Gives every machine the unit of this serial (0 does nothing). Holds the engine while it
        rewrites the machines, so any caller on the message side may use it. */
    void setSerial (int64_t serial);

    /** Makes a fresh serial and applies it (the unit menu's New Unit). */
    void newUnit();

    int64_t getSerial() const noexcept { return engine.getSerial(); }

    /** Unit files, the pinned default and patch cards. */
    UnitLibrary& getUnits() noexcept { return units; }

    /** What the editor shows: meters, fault, current machine, the host's transport. */
    DisplayState& getDisplay() noexcept { return engine.getDisplay(); }

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    EventLog& getEventLog() noexcept { return eventLog; }

    /** Read-only views of the engine and the diagnostics, for tests and reports. */
    const OrvelEngine& getEngine() const noexcept { return engine; }
    const diagnostics::InstanceDiagnostics& getDiagnostics() const noexcept { return *instanceDiagnostics; }

private:
    friend class UnitLibrary;

    void timerCallback() override;

    // The crash record shows the rate, the block size and the unit: it is rendered again as soon
    // as one of them changes, here on the message thread, or at the next turn of its loop for a
    // change a host makes on another thread.
    void refreshCrashRecord();
    void handleAsyncUpdate() override;

    // What the diagnostic report says about this instance besides its event log.
    // Read in the holders' turn: hosts prepare on threads of their own while the message thread
    // renders the crash record.
    diagnostics::ReportInfo diagnosticsReportInfo();

    // Gives every parameter's child in a copy of the tree the value the parameter holds.
    void writeParameterValues (juce::ValueTree& state) const;

    // Every parameter's value in its own units, in table order.
    cards::ParameterValues currentParameterValues() const;

    // A read card applied under the engine hold: its unit unless settingsOnly, then every value
    // it names, each as a host gesture.
    void applyPatch (const cards::PatchCard& card, bool settingsOnly);

    // The host's play head, copied into the display state (audio thread).
    void publishHostTransport() noexcept;

    juce::AudioProcessorValueTreeState parameters;
    EventLog eventLog;
    std::unique_ptr<diagnostics::InstanceDiagnostics> instanceDiagnostics; // slot and crash hook: constructor to destructor
    OrvelEngine engine;
    ControlReader reader;
    UnitLibrary units { *this };
    std::vector<std::unique_ptr<FiniteParameterGuard>> finiteGuards; // one per parameter, in table order
    std::unique_ptr<juce::VST3ClientExtensions> vst3Extensions;
    unsigned heartbeat = 0; // seconds the instance has lived, counted by the diagnostics timer

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelProcessor)
};

} // namespace orvel

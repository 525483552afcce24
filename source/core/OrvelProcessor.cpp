/*
 * Adapts the engine to a JUCE host by turning blocks, parameter changes, sessions and patch cards
 * into engine calls. A processed block takes a fresh control snapshot and passes it on with the
 * buffer. Resets, patches and restores take a ScopedEngineHold, do their writes, then give the
 * engine one snapshot of the finished settings, while the diagnostics report and the session save
 * take a ScopedEngineRead on the same flags. A new rate, block size or unit ends in a new crash
 * record, rendered on the message thread. Table row order ties the layout, the finite guards and
 * the patch values together by index.
 */
#include "core/OrvelProcessor.h"

#include "core/ParameterTable.h"
#include "core/SessionState.h"
#include "core/SwitchParameter.h"
#include "editor/OrvelEditor.h"

#include <cmath>

namespace orvel
{

// Rows are added in table order, so a row's position becomes the host's parameter index. Any code
// that indexes the table and the host's list with the same number depends on this.
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : params::parameters)
    {
        // A string_view does not promise a terminating zero, so the length is passed along with
        // the pointer.
        const juce::String id (spec.id.data(), spec.id.size());
        const juce::String name (spec.name.data(), spec.name.size());
        const juce::ParameterID parameterID { id, params::parameterVersionHint };

        switch (spec.kind)
        {
            case params::Kind::floating:
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    parameterID, name, juce::NormalisableRange<float> (spec.range.minimum, spec.range.maximum, spec.range.step),
                    spec.defaultValue, juce::AudioParameterFloatAttributes().withAutomatable (spec.automatable)));
                break;

            case params::Kind::choice:
            {
                juce::StringArray labels;

                // The label array has a fixed size, so the loop stops at numLabels. Quality has 3
                // labels in 6 places; reading on would give the host three empty choices.
                for (int i = 0; i < spec.numLabels; ++i)
                    labels.add (juce::String::fromUTF8 (spec.labels[(size_t) i].data(), (int) spec.labels[(size_t) i].size()));

                // The default is a choice index stored as a float: 1.0 for Quality becomes index
                // 1, "Studio".
                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    parameterID, name, labels, (int) spec.defaultValue,
                    juce::AudioParameterChoiceAttributes().withAutomatable (spec.automatable)));
                break;
            }

            case params::Kind::boolean:
                layout.add (std::make_unique<SwitchParameter> (parameterID, name, spec.defaultValue > 0.5f,
                                                               juce::AudioProcessorParameterWithIDAttributes().withAutomatable (spec.automatable)));
                break;
        }
    }

    return layout;
}

//==============================================================================
OrvelProcessor::OrvelProcessor (MachineSet machineModels)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, session::stateType, makeParameterLayout())
    , engine (eventLog, std::move (machineModels))
    , reader (parameters)
{
    // Hosts that ask before the first prepare already see the latency of the default rate.
    setLatencySamples (engine.getLatency());

    // Slot, host context and crash hook, before the first event is posted.
    instanceDiagnostics = std::make_unique<diagnostics::InstanceDiagnostics> (
        eventLog, juce::SystemStats::getEnvironmentVariable ("NEBB_HOST_CONTEXT", {}));

    eventLog.postEvent (event::appStarted);
    // The period of 1000 ms is what makes heartbeat a count of seconds. Each tick uses
    // instanceDiagnostics, so the timer starts after that object exists.
    startTimer (1000);

    // Every new instance is a unit of its own, unless a pinned unit is adopted at start-up.
    // Nothing is prepared or listening yet, so the record is only shared out; the first prepare
    // configures the machines with it.
    engine.shareUnit (makeFreshSerial());
    engine.shareUnit (UnitLibrary::serialToAdoptAtStartup());

    for (const auto& spec : params::parameters)
    {
        const juce::String id (spec.id.data(), spec.id.size());
        parameters.addParameterListener (id, this);
        // The lookup can be dereferenced without a test because the tree was built from these same
        // rows. Pushing one guard per row keeps finiteGuards in table order, which the destructor
        // relies on.
        finiteGuards.push_back (std::make_unique<FiniteParameterGuard> (*parameters.getParameter (id)));
        parameters.addParameterListener (id, finiteGuards.back().get());
    }
}

OrvelProcessor::~OrvelProcessor()
{
    // Both the timer and the async update use instanceDiagnostics, so they are stopped before it
    // is released below.
    stopTimer();
    cancelPendingUpdate();
    // Posted before the last report is written, so that the log already holds the exit when the
    // report is made.
    eventLog.postEvent (event::cleanExit);
    instanceDiagnostics->writeRollingReport (diagnosticsReportInfo());
    instanceDiagnostics.reset();

    // The tree stores plain listener pointers. The guards are declared after the tree and so are
    // destroyed before it, which means they have to be taken off its lists first.
    for (size_t i = 0; i < params::parameters.size(); ++i)
    {
        const juce::String id (params::parameters[i].id.data(), params::parameters[i].id.size());
        parameters.removeParameterListener (id, this);
        parameters.removeParameterListener (id, finiteGuards[i].get());
    }
}

void OrvelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Hosts may prepare on a thread of their own while the message thread reads the rate and block
    // size for a report; the hold keeps such a read out of the change.
    const ScopedEngineHold hold (engine.busyFlags());

    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, reader.read());

    // The constructor could report only the default rate's latency, so the host is told again if
    // the prepared rate gives another one.
    if (engine.getLatency() != getLatencySamples())
        setLatencySamples (engine.getLatency());

    // The rate is read back from the engine, so the event records what it holds, not what was
    // asked for. At 44100 Hz the integer field gets 441 and the float field 44100.
    const double rate = engine.getPreparedSampleRate();
    eventLog.postEvent (event::prepared, (int) (rate / 100.0), maximumExpectedSamplesPerBlock, (float) rate);
    refreshCrashRecord();
}

void OrvelProcessor::releaseResources()
{
    const ScopedEngineHold hold (engine.busyFlags());
    engine.stopFades();
}

// A missing play head or position counts as stopped at 0 seconds. A host that reports playing
// without a time gives playing with 0 seconds. JUCE allows the position to be asked for only
// during a block callback, so both callbacks run this first.
void OrvelProcessor::publishHostTransport() noexcept
{
    bool playing = false;
    double seconds = 0.0;

    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            playing = position->getIsPlaying();
            seconds = position->getTimeInSeconds().orFallback (0.0);
        }
    }

    getDisplay().setHostTransport (playing, seconds);
}

void OrvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    publishHostTransport();
    // The input count is 0, 1 or 2 according to the accepted layout, while the output is stereo,
    // so the engine has to be told how many buffer channels carry input. The controls are read
    // once, so one block works with one set of settings.
    engine.process (buffer, getTotalNumInputChannels(), getSampleRate(), reader.read());
}

// This is the host's own bypass, separate from the machines' bypass switches, and it needs no
// control snapshot.
void OrvelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    publishHostTransport();
    engine.processBypassed (buffer, getTotalNumInputChannels());
}

juce::AudioProcessorEditor* OrvelProcessor::createEditor()
{
    return new editor::OrvelEditor (*this);
}

int32_t OrvelProcessor::queryIAudioProcessor (const Steinberg::TUID iid, void** obj)
{
    // Once an extension object is set, its answer is final; a refusal is not passed on to the
    // framework's default.
    if (vst3Extensions != nullptr)
        return vst3Extensions->queryIAudioProcessor (iid, obj);

    return VST3ClientExtensions::queryIAudioProcessor (iid, obj);
}

// Mono or stereo into stereo is accepted, and so is a disabled input, which still counts as one
// bus. Mono into mono is refused because of its output.
bool OrvelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() != 1 || layouts.outputBuses.size() != 1)
        return false;

    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input.isDisabled() || input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

void OrvelProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The editor follows a mode change at once, even when no audio is running.
    if (engine.isBusy() || parameterID != "tapeMode" || ! std::isfinite (newValue))
        return;

    // The value arrives in the parameter's own units, so 3 selects the broadcast machine. The
    // finite test comes first because a NaN has no integer to round to.
    getDisplay().setCurrentMachine (ControlSnapshot::roundHalfEven (newValue));
}

void OrvelProcessor::timerCallback()
{
    ++heartbeat;
    instanceDiagnostics->tick (diagnosticsReportInfo());
}

void OrvelProcessor::refreshCrashRecord()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        instanceDiagnostics->prepareCrashRecord (diagnosticsReportInfo());
    else
        triggerAsyncUpdate();
}

// Now on the message thread, so the call takes the direct branch. Several requests may merge into
// one update, which loses nothing because the report reads the state current at that moment.
void OrvelProcessor::handleAsyncUpdate() { refreshCrashRecord(); }

diagnostics::ReportInfo OrvelProcessor::diagnosticsReportInfo()
{
    // The system's part needs no engine state, so it is gathered before the read begins and the
    // read stays short.
    auto info = diagnostics::systemReportInfo();
    const ScopedEngineRead read (engine.busyFlags().holders);
    info.sampleRate = engine.getPreparedSampleRate();
    info.blockSize = engine.getPreparedBlockSize();
    info.serial = engine.getSerial();
    return info;
}

//==============================================================================
void OrvelProcessor::resetEngine()
{
    {
        const ScopedEngineHold hold (engine.busyFlags());
        engine.resetMachines (getSampleRate(), reader.read());
    }

    eventLog.postEvent (event::engineReset);
}

void OrvelProcessor::resetCurrentMachine()
{
    {
        const ScopedEngineHold hold (engine.busyFlags());
        const int machine = getDisplay().currentMachine();

        // Takes a table index, or -1 for a control the machine lacks, which is skipped.
        const auto resetParameter = [this] (int index) {
            if (index < 0)
                return;

            const auto& spec = params::parameters[(size_t) index];
            auto* parameter = parameters.getParameter (juce::String (spec.id.data(), spec.id.size()));
            // Converting to 0..1, back and again puts the default through the same step rounding
            // as a value the parameter holds. HD Rec Level's default of 65 gives 0.65.
            const float target = parameter->convertTo0to1 (parameter->convertFrom0to1 (parameter->convertTo0to1 (spec.defaultValue)));

            // The tolerance absorbs float rounding only. The finest step in the table, 0.1 in a
            // pitch range of 24, is about 0.0042 in 0..1, so a real difference of one step is
            // still written.
            if (std::abs (target - parameter->getValue()) > 1.0e-6f)
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (target);
                parameter->endChangeGesture();
            }
        };

        if (machine == params::cassette)
        {
            for (auto control : params::cassetteResetOrder)
                resetParameter (params::parameterIndex (machine, control));
        }
        else if (machine >= 0 && machine < params::numMachines)
        {
            // The global selectors have machine -1 and never match here, so a reset leaves the
            // mode and the quality alone.
            for (size_t i = 0; i < params::parameters.size(); ++i)
                if (params::parameters[i].machine == machine)
                    resetParameter ((int) i);
        }

        // Read after the last write and still under the hold, so the machines receive the finished
        // set at once.
        engine.applyControls (reader.read());
    }

    eventLog.postEvent (event::patchReset);
}

void OrvelProcessor::setSerial (int64_t serial)
{
    // Nothing to apply, so no block need go silent for it.
    if (serial == 0)
        return;

    {
        const ScopedEngineHold hold (engine.busyFlags());
        engine.setUnit (serial, reader.read());
    }

    refreshCrashRecord();
}

void OrvelProcessor::newUnit()
{
    setSerial (makeFreshSerial());
}

//==============================================================================
cards::ParameterValues OrvelProcessor::currentParameterValues() const
{
    // Values share the table's index. The clamp comes before the conversion: a stored 1.2 on a
    // percent control is read as 1.0 and gives 100.
    cards::ParameterValues values {};

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& spec = params::parameters[i];
        auto* parameter = parameters.getParameter (juce::String (spec.id.data(), spec.id.size()));
        values[i] = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
    }

    return values;
}

void OrvelProcessor::applyPatch (const cards::PatchCard& card, bool settingsOnly)
{
    // Covers the unit and the settings together, so no block falls between them. setSerial takes a
    // second hold on the same flags while this one lives, so holds must be able to nest.
    const ScopedEngineHold hold (engine.busyFlags());

    if (! settingsOnly)
        setSerial (card.info.serial);

    // Every value the card names is written, even an unchanged one, so the host hears of all.
    for (size_t i = 0; i < card.values.size(); ++i)
    {
        // A value the card does not name stays as it is; the loop index is the parameter's table
        // row.
        if (! card.values[i].has_value())
            continue;

        const auto& spec = params::parameters[i];
        auto* parameter = parameters.getParameter (juce::String (spec.id.data(), spec.id.size()));
        parameter->beginChangeGesture();
        // Cards store own units, while the host call expects 0..1: an output trim of 12 becomes
        // (12 + 24) / 48 = 0.75.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (*card.values[i]));
        parameter->endChangeGesture();
    }

    engine.applyControls (reader.read());
}

//==============================================================================
void OrvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state;
    int64_t serial = 0;

    {
        // Hosts save from threads of their own: a restore or a unit change there must not give a
        // block with the new settings and the old unit.
        const ScopedEngineRead read (engine.busyFlags().holders);
        // copyState returns a deep copy, so filling in values below does not touch the live tree
        // or wake its listeners.
        state = parameters.copyState();
        serial = engine.getSerial();
        writeParameterValues (state);
    }

    // Works on the copy and the serial taken above, so the engine need not be kept waiting while
    // the block is written.
    session::writeStateBlock (state, serial, destData);

    const auto size = destData.getSize();
    eventLog.postEvent (event::stateSaved, session::sizeInKiB (size), 0, (float) size);
}

void OrvelProcessor::writeParameterValues (juce::ValueTree& state) const
{
    // The block says what the instance holds. A restored tree may lack parameters (a damaged or
    // partial block), whose children the framework then adds without a value, or carry values a
    // parameter never took (outside its range); saved as they stand, such a session would reopen
    // with other settings than it was saved with.
    static const juce::Identifier parameterType (session::parameterType), idProperty (session::parameterIdAttribute),
        valueProperty (session::parameterValueAttribute);

    for (const auto& spec : params::parameters)
    {
        const juce::String id (spec.id.data(), spec.id.size());
        auto child = state.getChildWithProperty (idProperty, id);

        // A missing child is added to the copy, so the saved block has an entry for each row of
        // the table.
        if (! child.isValid())
        {
            child = juce::ValueTree (parameterType);
            child.setProperty (idProperty, id, nullptr);
            state.appendChild (child, nullptr);
        }

        const auto* parameter = parameters.getParameter (id);
        // Saved in own units, not 0..1: a percent control at the middle is written as 50.
        child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getValue()), nullptr);
    }
}

void OrvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = session::readStateXml (data, sizeInBytes);

    // Data that yields no XML, or XML that yields no valid tree, ends the restore before anything
    // is changed, and no load event is posted.
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

    {
        const ScopedEngineHold hold (engine.busyFlags());
        // The tree goes in first because both branches below read the controls afresh and must see
        // the restored values.
        parameters.replaceState (tree);

        // A stored serial brings its unit back; without one (or with 0, or with text that is not
        // a 64-bit number) the instance keeps the unit it has.
        if (const auto serial = session::storedSerial (tree); serial.has_value() && *serial != 0)
            engine.setUnit (*serial, reader.read());
        else
            engine.applyControls (reader.read());
    }

    eventLog.postEvent (event::stateLoaded, session::sizeInKiB ((size_t) sizeInBytes), 0, (float) sizeInBytes);
    refreshCrashRecord();
}

} // namespace orvel

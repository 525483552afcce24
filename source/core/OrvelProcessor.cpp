#include "core/OrvelProcessor.h"

#include "core/ParameterTable.h"
#include "core/SessionState.h"
#include "unit/UnitFiles.h"

#include <cmath>

namespace orvel
{

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : params::parameters)
    {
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

                for (int i = 0; i < spec.numLabels; ++i)
                    labels.add (juce::String::fromUTF8 (spec.labels[(size_t) i].data(), (int) spec.labels[(size_t) i].size()));

                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    parameterID, name, labels, (int) spec.defaultValue,
                    juce::AudioParameterChoiceAttributes().withAutomatable (spec.automatable)));
                break;
            }

            case params::Kind::boolean:
                layout.add (std::make_unique<juce::AudioParameterBool> (
                    parameterID, name, spec.defaultValue > 0.5f, juce::AudioParameterBoolAttributes().withAutomatable (spec.automatable)));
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
    , machines (std::move (machineModels))
    , reader (parameters)
    , frame (machines, reader, engine, eventLog)
{
    for (size_t m = 0; m < machines.size(); ++m)
        if (machines[m] == nullptr)
            machines[m] = std::make_unique<PassThroughMachine> (params::isPitchMachine ((int) m));

    // Hosts that ask before the first prepare already see the latency of the default rate.
    setLatencySamples (latencySamples);

    // Slot, host context and crash hook, before the first event is posted.
    instanceDiagnostics = std::make_unique<diagnostics::InstanceDiagnostics> (
        eventLog, juce::SystemStats::getEnvironmentVariable ("NEBB_HOST_CONTEXT", {}));

    eventLog.postEvent (event::appStarted);
    startTimer (1000);

    // Every new instance is a unit of its own. Nothing is prepared or listening yet, so the
    // record is only shared out; the first prepare configures the machines with it.
    unit = drawUnitRecord (makeFreshSerial());
    shareUnitRecord();

    adoptPinnedUnitAtStartup();

    for (const auto& spec : params::parameters)
        parameters.addParameterListener (juce::String (spec.id.data(), spec.id.size()), this);
}

OrvelProcessor::~OrvelProcessor()
{
    stopTimer();
    eventLog.postEvent (event::cleanExit);
    instanceDiagnostics->writeRollingReport (diagnosticsReportInfo());
    instanceDiagnostics.reset();

    for (const auto& spec : params::parameters)
        parameters.removeParameterListener (juce::String (spec.id.data(), spec.id.size()), this);
}

double OrvelProcessor::usableSampleRate (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 44100.0;

    return std::min (sampleRate, maximumSampleRate);
}

int OrvelProcessor::latencyForSampleRate (double sampleRate) noexcept
{
    return fixedLatencySamples (usableSampleRate (sampleRate));
}

void OrvelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const ScopedEngineHold hold (engine);

    preparedSampleRate = usableSampleRate (sampleRate);
    preparedBlockSize = std::max (0, maximumExpectedSamplesPerBlock);

    reader.read (machines, engine, eventLog);

    frame.configureMachines (preparedSampleRate);

    latencySamples = latencyForSampleRate (preparedSampleRate);

    // Playback starts on the selected machine, not on whichever one ran before.
    frame.prepare (preparedSampleRate, preparedBlockSize, latencySamples, getCurrentMachine());

    if (latencySamples != getLatencySamples())
        setLatencySamples (latencySamples);

    eventLog.postEvent (event::prepared, (int) (preparedSampleRate / 100.0), maximumExpectedSamplesPerBlock, (float) preparedSampleRate);
}

void OrvelProcessor::releaseResources()
{
    const ScopedEngineHold hold (engine);
    frame.stopFades();
}

void OrvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Marked before engineBusy is looked at: see ScopedEngineHold.
    engine.blockInProgress.store (true);

    if (engine.engineBusy.load())
        buffer.clear();
    else
        frame.process (buffer, getTotalNumInputChannels(), getSampleRate());

    engine.blockInProgress.store (false);
}

void OrvelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    engine.blockInProgress.store (true);

    // The bypass path shares the dry-input ring, which a busy operation (prepare) may resize.
    if (engine.engineBusy.load())
        buffer.clear();
    else
        frame.processBypassed (buffer, getTotalNumInputChannels());

    engine.blockInProgress.store (false);
}

juce::AudioProcessorEditor* OrvelProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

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
    if (engine.engineBusy.load() || parameterID != "tapeMode" || ! std::isfinite (newValue))
        return;

    engine.currentMachine.store (ControlReader::roundHalfEven (newValue), std::memory_order_relaxed);
}

void OrvelProcessor::timerCallback()
{
    engine.heartbeat.fetch_add (1, std::memory_order_relaxed);
    instanceDiagnostics->tick (diagnosticsReportInfo());
}

diagnostics::ReportInfo OrvelProcessor::diagnosticsReportInfo() const
{
    auto info = diagnostics::systemReportInfo();
    info.sampleRate = preparedSampleRate;
    info.blockSize = preparedBlockSize;
    info.serial = unit.serial;
    return info;
}

const MeterReadings& OrvelProcessor::getMeterReadings (int machine) const noexcept
{
    return machines[(size_t) juce::jlimit (0, params::numMachines - 1, machine)]->meters;
}

//==============================================================================
void OrvelProcessor::resetEngine()
{
    {
        const ScopedEngineHold hold (engine);
        frame.resetMachines (getSampleRate());
        reader.read (machines, engine, eventLog);
        engine.engineFault.store (false);
    }

    eventLog.postEvent (event::engineReset);
}

void OrvelProcessor::resetCurrentMachine()
{
    {
        const ScopedEngineHold hold (engine);
        const int machine = getCurrentMachine();

        const auto resetParameter = [this] (int index) {
            if (index < 0)
                return;

            const auto& spec = params::parameters[(size_t) index];
            auto* parameter = parameters.getParameter (juce::String (spec.id.data(), spec.id.size()));
            const float target = parameter->convertTo0to1 (parameter->convertFrom0to1 (parameter->convertTo0to1 (spec.defaultValue)));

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
            for (size_t i = 0; i < params::parameters.size(); ++i)
                if (params::parameters[i].machine == machine)
                    resetParameter ((int) i);
        }

        reader.read (machines, engine, eventLog);
    }

    eventLog.postEvent (event::patchReset);
}

//==============================================================================
void OrvelProcessor::shareUnitRecord()
{
    machines[(size_t) params::homeDeck]->setUnitRecord (unit);

    for (size_t m = (size_t) params::homeDeck + 1; m < machines.size(); ++m)
    {
        machines[m]->setUnitRecord (unit);
        machines[m]->drawTolerances();
    }
}

void OrvelProcessor::applySerial (int64_t serial)
{
    if (serial == 0)
        return;

    const ScopedEngineHold hold (engine);

    unit = drawUnitRecord (serial);
    shareUnitRecord();

    // Filters, levels and noise set at configure follow the tolerances.
    if (preparedSampleRate > 0.0)
        frame.configureMachines (preparedSampleRate);

    reader.read (machines, engine, eventLog);
}

void OrvelProcessor::setSerial (int64_t serial)
{
    // Nothing to apply, so no block need go silent for it.
    if (serial == 0)
        return;

    const ScopedEngineHold hold (engine);
    applySerial (serial);
}

void OrvelProcessor::newUnit()
{
    const ScopedEngineHold hold (engine);
    applySerial (makeFreshSerial());
}

//==============================================================================
juce::File OrvelProcessor::getUnitsFolder()
{
    return units::unitsFolder();
}

juce::File OrvelProcessor::getDefaultUnitSettingsFile()
{
    return units::defaultUnitSettingsFile();
}

bool OrvelProcessor::saveUnitFile (const juce::File& file, const juce::String& name) const
{
    return units::writeUnitFile (file, unit.serial, name);
}

bool OrvelProcessor::loadUnitFile (const juce::File& file)
{
    const auto serial = units::readUnitFile (file);

    if (serial == 0)
        return false;

    setSerial (serial);
    return true;
}

bool OrvelProcessor::hasPinnedUnit() const
{
    return units::readPinnedUnit (getDefaultUnitSettingsFile()).has_value();
}

bool OrvelProcessor::isAutoAdoptEnabled() const
{
    const auto pinned = units::readPinnedUnit (getDefaultUnitSettingsFile());
    return pinned.has_value() && pinned->autoAdopt;
}

bool OrvelProcessor::recallPinnedUnit()
{
    const auto pinned = units::readPinnedUnit (getDefaultUnitSettingsFile());

    if (! pinned.has_value())
        return false;

    setSerial (pinned->serial);
    return true;
}

bool OrvelProcessor::pinCurrentUnit() const
{
    return units::pinUnit (getDefaultUnitSettingsFile(), unit.serial);
}

bool OrvelProcessor::useNewUnitEachTime() const
{
    return units::stopAdoptingPinnedUnit (getDefaultUnitSettingsFile());
}

void OrvelProcessor::adoptPinnedUnitAtStartup()
{
    // Nothing is prepared or listening yet, so the record is only shared out, as for the fresh
    // serial; the first prepare configures the machines with it.
    if (const auto serial = units::serialToAdoptAtStartup (getDefaultUnitSettingsFile()); serial != 0)
    {
        unit = drawUnitRecord (serial);
        shareUnitRecord();
    }
}

//==============================================================================
bool OrvelProcessor::savePatchCard (const juce::File& file)
{
    cards::ParameterValues values {};

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& spec = params::parameters[i];
        auto* parameter = parameters.getParameter (juce::String (spec.id.data(), spec.id.size()));
        values[i] = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()));
    }

    if (! cards::writePatchCard (file, unit.serial, values))
        return false;

    eventLog.postEvent (event::patchSaved);
    return true;
}

cards::PatchCardInfo OrvelProcessor::readPatchCardInfo (const juce::File& file)
{
    return cards::readPatchCardInfo (file);
}

bool OrvelProcessor::loadPatchCard (const juce::File& file, bool settingsOnly)
{
    const auto card = cards::readPatchCard (file);

    if (! card.has_value() || cards::isForeignCard (card->info))
        return false;

    {
        const ScopedEngineHold hold (engine);

        if (! settingsOnly)
            applySerial (card->info.serial);

        // Every value the card names is written, even an unchanged one, so the host hears of all.
        for (size_t i = 0; i < card->values.size(); ++i)
        {
            if (! card->values[i].has_value())
                continue;

            const auto& spec = params::parameters[i];
            auto* parameter = parameters.getParameter (juce::String (spec.id.data(), spec.id.size()));
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (*card->values[i]));
            parameter->endChangeGesture();
        }

        reader.read (machines, engine, eventLog);
    }

    eventLog.postEvent (event::patchLoaded, 0, 1);
    return true;
}

//==============================================================================
void OrvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    session::writeStateBlock (parameters.copyState(), unit.serial, destData);

    const auto size = destData.getSize();
    eventLog.postEvent (event::stateSaved, session::sizeInKiB (size), 0, (float) size);
}

void OrvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = session::readStateXml (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

    {
        const ScopedEngineHold hold (engine);
        parameters.replaceState (tree);

        // A stored serial brings its unit back; without one (or with 0, or with text that is not
        // a 64-bit number) the instance keeps the unit it has.
        if (const auto serial = session::storedSerial (tree); serial.has_value() && *serial != 0)
            applySerial (*serial);
        else
            reader.read (machines, engine, eventLog);
    }

    eventLog.postEvent (event::stateLoaded, session::sizeInKiB ((size_t) sizeInBytes), 0, (float) sizeInBytes);
}

} // namespace orvel

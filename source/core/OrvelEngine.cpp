/*
 * Routes audio blocks to the frame and carries out the rewrites that change the machines between
 * blocks. A block call marks itself in progress, then either runs the frame or outputs silence if
 * the engine is busy. The rewrites raise no flag themselves, so once audio may run their caller
 * must hold a ScopedEngineHold.
 */
#include "core/OrvelEngine.h"

#include <cmath>

namespace orvel
{

OrvelEngine::OrvelEngine (EventLog& eventLog, MachineSet machineModels)
    : machines (std::move (machineModels))
    , frame (machines, state, display, eventLog)
{
    // Fills every empty slot so that later code can dereference without a null test. The frame
    // refers to this same array, so it sees the replacements although it was constructed first.
    for (size_t m = 0; m < machines.size(); ++m)
        if (machines[m] == nullptr)
            machines[m] = std::make_unique<PassThroughMachine> (params::isPitchMachine ((int) m));
}

double OrvelEngine::usableSampleRate (double sampleRate) noexcept
{
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return referenceSampleRate;

    return std::min (sampleRate, maximumSampleRate);
}

int OrvelEngine::latencyForSampleRate (double sampleRate) noexcept
{
    return reportedLatencySamples (usableSampleRate (sampleRate));
}

const TapeMachine& OrvelEngine::getMachine (int machine) const noexcept
{
    // An index outside the set is held to its ends: -1 gives the first machine, 99 the last.
    return *machines[(size_t) std::clamp (machine, 0, params::numMachines - 1)];
}

void OrvelEngine::prepare (double sampleRate, int maximumBlockSize, const ControlSnapshot& controls)
{
    preparedSampleRate = usableSampleRate (sampleRate);
    preparedBlockSize = std::max (0, maximumBlockSize);

    // Comes before configuring, which relies on each machine knowing its bypass switch, and
    // publishes the selection that currentMachine() returns below.
    frame.applyControls (controls);
    frame.configureMachines (preparedSampleRate);

    latencySamples = latencyForSampleRate (preparedSampleRate);

    // Playback starts on the selected machine, not on whichever one ran before.
    frame.prepare (preparedSampleRate, preparedBlockSize, display.currentMachine());
}

void OrvelEngine::resetMachines (double sampleRate, const ControlSnapshot& controls) noexcept
{
    frame.resetMachines (sampleRate);
    frame.applyControls (controls);
    display.setFault (false);
}

void OrvelEngine::shareUnitRecord() noexcept
{
    // Home Deck takes the record without a drawTolerances() call. The loop starts one past it,
    // which covers the other five because its index is 0.
    machines[(size_t) params::homeDeck]->setUnitRecord (unit);

    for (size_t m = (size_t) params::homeDeck + 1; m < machines.size(); ++m)
    {
        machines[m]->setUnitRecord (unit);
        machines[m]->drawTolerances();
    }
}

void OrvelEngine::shareUnit (int64_t serial) noexcept
{
    if (serial == 0)
        return;

    unit = drawUnitRecord (serial);
    shareUnitRecord();
    // Stored last, so a thread that reads the new serial also sees the record writes made before
    // it.
    state.unitSerial.store (serial);
}

void OrvelEngine::setUnit (int64_t serial, const ControlSnapshot& controls) noexcept
{
    // Tested here as well, because the return inside shareUnit() would not stop the configuring
    // below.
    if (serial == 0)
        return;

    shareUnit (serial);

    // Filters, levels and noise set at configure follow the tolerances.
    if (preparedSampleRate > 0.0)
        frame.configureMachines (preparedSampleRate);

    frame.applyControls (controls);
}

void OrvelEngine::process (juce::AudioBuffer<float>& buffer, int numInputChannels, double hostSampleRate,
                           const ControlSnapshot& controls) noexcept
{
    // Marked before engineBusy is looked at: see ScopedEngineHold.
    state.blockInProgress.store (true);

    if (state.engineBusy.load())
        buffer.clear();
    else
        frame.process (buffer, numInputChannels, hostSampleRate, controls);

    // Every path has to reach this store, or a waiting holder would yield for ever.
    state.blockInProgress.store (false);
}

void OrvelEngine::processBypassed (juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept
{
    state.blockInProgress.store (true);

    // The bypass path shares the dry-input ring, which a busy operation (prepare) may resize.
    if (state.engineBusy.load())
        buffer.clear();
    else
        frame.processBypassed (buffer, numInputChannels);

    state.blockInProgress.store (false);
}

} // namespace orvel

#include "core/BlockFrame.h"

#include "platform/FloatingPointMode.h"

#include <cmath>

namespace orvel
{

namespace
{
    // Blocks that arrive before the first prepare still have buffers to run in.
    constexpr int unpreparedCapacity = 4096;

    int ringSizeFor (int latency) noexcept
    {
        int size = BlockFrame::minimumRingSize;

        // Per-sample write-then-read needs only size > latency.
        while (size <= latency)
            size *= 2;

        return size;
    }

    void resizeRing (std::array<std::vector<double>, 2>& ring, int size)
    {
        for (auto& channel : ring)
            channel.assign ((size_t) size, 0.0);
    }

    void copyRing (const std::array<std::vector<double>, 2>& from, std::array<std::vector<double>, 2>& to) noexcept
    {
        for (size_t c = 0; c < 2; ++c)
            std::copy (from[c].begin(), from[c].end(), to[c].begin());
    }

    /** Fades io in from `old`: per sample the weight first advances by `step`, then
        io = (1 - g) * old + g * io. Every channel starts from `start`, so all get the same ramp;
        returns the weight reached. Past `oldLength` (a shorter previous block) there is nothing
        to fade from and io stays as it is. */
    float blendLinear (float* const* io, const float* const* old, int oldLength, int numChannels, int numSamples,
                       float start, float step) noexcept
    {
        float position = start;

        for (int c = 0; c < numChannels; ++c)
        {
            position = start;

            for (int i = 0; i < numSamples; ++i)
            {
                position = std::min (1.0f, position + step);
                const float from = i < oldLength ? old[c][i] : io[c][i];
                io[c][i] = (1.0f - position) * from + position * io[c][i];
            }
        }

        return position;
    }
} // namespace

BlockFrame::BlockFrame (MachineSet& machineSet, ControlReader& controlReader, EngineState& engineState, EventLog& eventLog)
    : machines (machineSet)
    , reader (controlReader)
    , engine (engineState)
    , log (eventLog)
{
    resizeRing (dryInputRing, minimumRingSize);
    resizeRing (machineOutRing, minimumRingSize);
    resizeRing (previousOutRing, minimumRingSize);
    crossfadeBuffer.setSize (2, unpreparedCapacity);
    lastOutputBuffer.setSize (2, unpreparedCapacity);
    crossfadeBuffer.clear();
    lastOutputBuffer.clear();
    capacity = unpreparedCapacity;
}

void BlockFrame::prepare (double sampleRate, int maximumBlockSize, int newLatency, int startingMachine)
{
    preparedSampleRate = sampleRate;
    latency = std::max (0, newLatency);

    const int ringSize = ringSizeFor (latency);

    if (ringSize != ringMask + 1)
    {
        resizeRing (dryInputRing, ringSize);
        resizeRing (machineOutRing, ringSize);
        resizeRing (previousOutRing, ringSize);
        ringMask = ringSize - 1;
    }
    else
    {
        for (auto* ring : { &dryInputRing, &machineOutRing, &previousOutRing })
            for (auto& channel : *ring)
                std::fill (channel.begin(), channel.end(), 0.0);
    }

    dryWritePosition = 0;
    ringWritePosition = 0;

    const int newCapacity = std::max (1, maximumBlockSize);

    if (newCapacity != capacity)
    {
        crossfadeBuffer.setSize (2, newCapacity);
        lastOutputBuffer.setSize (2, newCapacity);
        capacity = newCapacity;
    }

    crossfadeBuffer.clear();
    lastOutputBuffer.clear();
    lastOutputLength = 0;

    stopFades();
    hasLastOutput = false;
    lastMachine = startingMachine;
    previousMachine = startingMachine;
    faultBlockCount = 0;
}

void BlockFrame::stopFades() noexcept
{
    isQualityFading = false;
    qualityFadePosition = 1.0f;
    isModeFading = false;
    modeFadePosition = 1.0f;
    modeHoldSamples = 0;
}

void BlockFrame::resetMachines (double sampleRate) noexcept
{
    for (auto& machine : machines)
        machine->reset();

    configureMachines (sampleRate);
}

void BlockFrame::configureMachines (double sampleRate) noexcept
{
    // Each machine learns its bypass switch first, so that it starts dry when bypassed.
    for (int m = 0; m < params::numMachines; ++m)
    {
        machines[(size_t) m]->setBypass (reader.isBypassOn (m));
        machines[(size_t) m]->configure (sampleRate);
    }
}

//==============================================================================
void BlockFrame::process (juce::AudioBuffer<float>& buffer, int numInputChannels, double hostSampleRate) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    const platform::ScopedFlushDenormals flushDenormals;

    // Hosts hand over two output channels whatever the input layout; a channel without an input
    // holds stale data. Mono runs as dual mono, no input runs as silence.
    if (numInputChannels <= 0)
        buffer.clear();
    else if (numInputChannels == 1 && numChannels > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    auto* const* io = buffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += capacity)
        processSlice (io, numChannels, start, std::min (capacity, numSamples - start), hostSampleRate);
}

void BlockFrame::processSlice (float* const* io, int numChannels, int start, int numSamples, double hostSampleRate) noexcept
{
    const int channels = std::min (numChannels, 2);
    float* slice[2] = { io[0] + start, channels > 1 ? io[1] + start : nullptr };

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            dryInputRing[(size_t) c][ringIndex (dryWritePosition + i)] = slice[c][i];

    dryWritePosition = (int) ringIndex (dryWritePosition + numSamples);

    reader.read (machines, engine, log);

    if (hostSampleRate > 0.0 && std::abs (hostSampleRate - preparedSampleRate) > 1.0)
        log.postEvent (event::rateChanged, 0, 0, (float) hostSampleRate);

    if (const int quality = reader.quality(); quality != lastQuality)
    {
        lastQuality = quality;

        if (hasLastOutput)
        {
            isQualityFading = true;
            qualityFadePosition = 0.0f;
        }
    }

    if (const int current = engine.currentMachine.load (std::memory_order_relaxed); current != lastMachine)
        beginMachineChange (current);

    bool machineReplacedNonFinite = false;

    if (! isModeFading)
        machineReplacedNonFinite = runSteady (slice, channels, numSamples);
    else if (modeHoldSamples >= 1)
        machineReplacedNonFinite = runPreRoll (slice, channels, numSamples);
    else
        machineReplacedNonFinite = runFade (slice, channels, numSamples);

    ringWritePosition = (int) ringIndex (ringWritePosition + numSamples);

    if (isQualityFading && qualityFadePosition < 1.0f && hasLastOutput)
        fadeFromLastOutput (slice, channels, numSamples);

    const bool frameFoundNonFinite = guardNonFinite (io, numChannels, start, numSamples);
    handleFaultCount (machineReplacedNonFinite || frameFoundNonFinite);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clip (io[c] + start, io[c] + start, -outputCeiling, outputCeiling, numSamples);

    for (int c = 0; c < channels; ++c)
        lastOutputBuffer.copyFrom (c, 0, slice[c], numSamples);

    lastOutputLength = numSamples;
    hasLastOutput = true;
}

bool BlockFrame::dispatch (int machine, float* const* channels, int numChannels, int numSamples) noexcept
{
    if (machine < 0 || machine >= params::numMachines)
        return false;

    auto& model = *machines[(size_t) machine];
    model.setBypass (reader.isBypassOn (machine));
    return model.processBlock (channels, std::min (numChannels, 2), numSamples);
}

void BlockFrame::beginMachineChange (int newMachine) noexcept
{
    if (! isModeFading)
    {
        previousMachine = lastMachine;
        copyRing (machineOutRing, previousOutRing);
    }
    else if (newMachine == previousMachine)
    {
        // Back to the machine that is still audible: running it on both buffers would feed it
        // every block twice, so the change is simply called off and its history restored.
        copyRing (previousOutRing, machineOutRing);
        isModeFading = false;
        modeFadePosition = 1.0f;
        modeHoldSamples = 0;
        lastMachine = newMachine;
        return;
    }

    isModeFading = true;
    modeFadePosition = 0.0f;
    lastMachine = newMachine;
    modeHoldSamples = (int) (0.1 * preparedSampleRate);
}

bool BlockFrame::runSteady (float* const* io, int numChannels, int numSamples) noexcept
{
    const int current = lastMachine;
    const bool replaced = dispatch (current, io, numChannels, numSamples);
    const bool aligned = ! params::isPitchMachine (current);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& ring = machineOutRing[(size_t) c];

        for (int i = 0; i < numSamples; ++i)
        {
            const int position = ringWritePosition + i;
            ring[ringIndex (position)] = io[c][i];

            if (aligned)
                io[c][i] = (float) ring[ringIndex (position - latency)];
        }
    }

    return replaced;
}

bool BlockFrame::runPreRoll (float* const* io, int numChannels, int numSamples) noexcept
{
    copyInputToCrossfade (io, numChannels, numSamples);
    auto* const* incoming = crossfadeBuffer.getArrayOfWritePointers();

    // The new machine runs silently on the second buffer; the listener still hears the old one.
    bool replaced = dispatch (lastMachine, incoming, numChannels, numSamples);
    replaced |= dispatch (previousMachine, io, numChannels, numSamples);

    const bool alignOld = ! params::isPitchMachine (previousMachine);
    const bool newIsPitch = params::isPitchMachine (lastMachine);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& oldRing = previousOutRing[(size_t) c];
        auto& newRing = machineOutRing[(size_t) c];

        for (int i = 0; i < numSamples; ++i)
        {
            const int position = ringWritePosition + i;

            if (alignOld)
            {
                oldRing[ringIndex (position)] = io[c][i];
                io[c][i] = (float) oldRing[ringIndex (position - latency)];
            }

            newRing[ringIndex (position)] = newIsPitch ? io[c][i] : incoming[c][i];
        }
    }

    modeHoldSamples -= numSamples;
    return replaced;
}

bool BlockFrame::runFade (float* const* io, int numChannels, int numSamples) noexcept
{
    copyInputToCrossfade (io, numChannels, numSamples);
    auto* const* outgoing = crossfadeBuffer.getArrayOfWritePointers();

    bool replaced = dispatch (lastMachine, io, numChannels, numSamples);
    replaced |= dispatch (previousMachine, outgoing, numChannels, numSamples);

    const bool alignNew = ! params::isPitchMachine (lastMachine);
    const bool alignOld = ! params::isPitchMachine (previousMachine);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& newRing = machineOutRing[(size_t) c];
        auto& oldRing = previousOutRing[(size_t) c];

        for (int i = 0; i < numSamples; ++i)
        {
            const int position = ringWritePosition + i;

            newRing[ringIndex (position)] = io[c][i];
            if (alignNew)
                io[c][i] = (float) newRing[ringIndex (position - latency)];

            oldRing[ringIndex (position)] = outgoing[c][i];
            if (alignOld)
                outgoing[c][i] = (float) oldRing[ringIndex (position - latency)];
        }
    }

    modeFadePosition = blendLinear (io, outgoing, numSamples, numChannels, numSamples, modeFadePosition, fadeStep());

    if (modeFadePosition >= 1.0f)
        isModeFading = false;

    return replaced;
}

void BlockFrame::fadeFromLastOutput (float* const* io, int numChannels, int numSamples) noexcept
{
    qualityFadePosition = blendLinear (io, lastOutputBuffer.getArrayOfReadPointers(), lastOutputLength, numChannels, numSamples,
                                       qualityFadePosition, fadeStep());

    if (qualityFadePosition >= 1.0f)
        isQualityFading = false;
}

bool BlockFrame::guardNonFinite (float* const* io, int numChannels, int start, int numSamples) noexcept
{
    bool found = false;

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = io[c] + start;

        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                samples[i] = 0.0f;
                found = true;
            }
        }
    }

    return found;
}

void BlockFrame::handleFaultCount (bool blockHadNonFinite) noexcept
{
    if (! blockHadNonFinite)
    {
        faultBlockCount = 0;
        return;
    }

    ++faultBlockCount;
    log.postEvent (event::nanDetected, faultBlockCount);

    if (faultBlockCount >= faultBlocksBeforeReset)
    {
        resetMachines (preparedSampleRate);
        reader.read (machines, engine, log);
        faultBlockCount = 0;
        engine.engineFault.store (true);
        log.postEvent (event::nanNuclearReset);
    }
}

void BlockFrame::copyInputToCrossfade (float* const* io, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        crossfadeBuffer.copyFrom (c, 0, io[c], numSamples);
}

float BlockFrame::fadeStep() const noexcept
{
    // A 10 ms linear fade.
    return (float) (1.0 / std::max (1.0, 0.01 * preparedSampleRate));
}

//==============================================================================
void BlockFrame::processBypassed (juce::AudioBuffer<float>& buffer, int numInputChannels) noexcept
{
    const platform::ScopedFlushDenormals flushDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    if (numInputChannels <= 0)
        buffer.clear();
    else if (numInputChannels == 1 && numChannels > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    for (auto& machine : machines)
        machine->meters.setSilent();

    const int channels = std::min (numChannels, 2);

    for (int c = 0; c < channels; ++c)
    {
        auto& ring = dryInputRing[(size_t) c];
        float* samples = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            const int position = dryWritePosition + i;
            ring[ringIndex (position)] = samples[i];
            const double delayed = ring[ringIndex (position - latency)];
            samples[i] = std::isfinite (delayed) ? (float) delayed : 0.0f;
        }

        // The machine rings follow the input meanwhile, so when the bypass is released the first
        // L samples continue from the dry signal instead of replaying audio from before it.
        for (auto* machineRing : { &machineOutRing, &previousOutRing })
        {
            auto& history = (*machineRing)[(size_t) c];

            for (int i = 0; i < numSamples; ++i)
            {
                const double dry = ring[ringIndex (dryWritePosition + i)];
                history[ringIndex (ringWritePosition + i)] = std::isfinite (dry) ? dry : 0.0;
            }
        }

        // A quality fade after the bypass starts from what the listener heard last.
        lastOutputBuffer.copyFrom (c, 0, samples, std::min (numSamples, capacity));
    }

    dryWritePosition = (int) ringIndex (dryWritePosition + numSamples);
    ringWritePosition = (int) ringIndex (ringWritePosition + numSamples);
    lastOutputLength = std::min (numSamples, capacity);
    hasLastOutput = true;

    for (int c = channels; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

} // namespace orvel

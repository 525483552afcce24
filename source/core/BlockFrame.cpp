/*
 * Runs the selected machine on the host's audio in place and keeps the total delay steady while
 * machines change, the host bypasses or samples go bad. process cuts a host block into slices no
 * longer than the prepared capacity; each slice stores its input in the dry ring, takes up the
 * controls, runs one machine or two (steady, pre-roll or fade), then passes the non-finite check
 * and the clip. The three rings and their write positions carry history from slice to slice, and a
 * single second buffer serves both the machine change and the return from host bypass, one after
 * the other. prepare sets sizes and positions but leaves the machines alone; resetMachines resets
 * and configures them.
 */
#include "core/BlockFrame.h"

#include "platform/FloatingPointMode.h"

#include <cmath>

namespace orvel
{

namespace
{
    // Blocks that arrive before the first prepare still have buffers to run in.
    constexpr int unpreparedCapacity = 4096;

    // Doubles until the ring is strictly longer than the latency: at a latency equal to the size,
    // the read would land on the slot just written and give no delay at all.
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

    // Copies without allocating, so it can run in the audio path. The target must be at least as
    // long as the source, which holds because the three rings are resized together.
    void copyRing (const std::array<std::vector<double>, 2>& from, std::array<std::vector<double>, 2>& to) noexcept
    {
        for (size_t c = 0; c < 2; ++c)
            std::copy (from[c].begin(), from[c].end(), to[c].begin());
    }

    /** Fades io in from `old`: per sample the weight first advances by `step`, then
        io = (1 - g) * old + g * io. Every channel starts from `start`, so all get the same ramp;
        returns the weight reached. */
    float blendLinear (float* const* io, const float* const* old, int numChannels, int numSamples, float start, float step) noexcept
    {
        // Stays the result when there are no channels, so the caller's fade does not move.
        float position = start;

        for (int c = 0; c < numChannels; ++c)
        {
            position = start;

            for (int i = 0; i < numSamples; ++i)
            {
                // The clamp holds the weight at 1 once the fade is over, so the rest of the slice
                // is the new signal alone. From 0 with a step of 1/480, the first sample already
                // weighs 1/480 and the ramp ends after about 480 samples.
                position = std::min (1.0f, position + step);
                io[c][i] = (1.0f - position) * old[c][i] + position * io[c][i];
            }
        }

        return position;
    }
} // namespace

BlockFrame::BlockFrame (MachineSet& machineSet, EngineState& engineState, DisplayState& displayState, EventLog& eventLog)
    : machines (machineSet)
    , engine (engineState)
    , display (displayState)
    , log (eventLog)
{
    resizeRing (dryInputRing, minimumRingSize);
    resizeRing (machineOutRing, minimumRingSize);
    resizeRing (previousOutRing, minimumRingSize);
    crossfadeBuffer.setSize (2, unpreparedCapacity);
    crossfadeBuffer.clear();
    capacity = unpreparedCapacity;
}

// Returns rings, positions and fades to a silent start for a new rate or block size. It can
// allocate, so it must not overlap with process or processBypassed.
void BlockFrame::prepare (double sampleRate, int maximumBlockSize, int startingMachine)
{
    preparedSampleRate = sampleRate;
    alignment = fixedLatencySamples (sampleRate);
    latency = reportedLatencySamples (sampleRate);

    const int ringSize = ringSizeFor (latency);

    // ringMask + 1 is the length the rings have now. With an unchanged length they are zeroed in
    // place, which spares a reallocation.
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

    // At least 1, because process advances by the capacity and a step of zero would never reach
    // the end of the block.
    const int newCapacity = std::max (1, maximumBlockSize);

    if (newCapacity != capacity)
    {
        crossfadeBuffer.setSize (2, newCapacity);
        capacity = newCapacity;
    }

    crossfadeBuffer.clear();
    stopFades();
    isHostBypassed = false;
    // A weight of 1 means no return from bypass is under way.
    bypassReleaseFadePosition = 1.0f;
    // Both start on the same machine, so a first slice with that machine selected begins no
    // change.
    lastMachine = startingMachine;
    previousMachine = startingMachine;
    faultBlockCount = 0;
}

// Ends a machine change at once, without a ramp. The fade that follows a host bypass has its own
// weight and is not touched.
void BlockFrame::stopFades() noexcept
{
    isModeFading = false;
    modeFadePosition = 1.0f;
    modeHoldSamples = 0;
}

void BlockFrame::resetMachines (double sampleRate) noexcept
{
    for (auto& machine : machines)
        machine->reset();

    configureMachines (sampleRate);
    // All machines have just been reset, so a reset still owed from an earlier fault would only
    // repeat the work.
    resetPending.fill (false);
}

// Resets one machine and configures it again at the prepared rate, then strikes it off the pending
// list. An index out of range is ignored.
void BlockFrame::resetMachineNow (int machine) noexcept
{
    if (machine < 0 || machine >= params::numMachines)
        return;

    auto& model = *machines[(size_t) machine];
    model.reset();
    model.configure (preparedSampleRate);
    resetPending[(size_t) machine] = false;
}

void BlockFrame::configureMachines (double sampleRate) noexcept
{
    for (auto& machine : machines)
        machine->configure (sampleRate);
}

// Takes up a snapshot of the controls. Mode and quality are compared with the last published
// values, so an event is posted when they change and not on each slice.
void BlockFrame::applyControls (const ControlSnapshot& controls) noexcept
{
    const int mode = controls.machine();
    display.setCurrentMachine (mode);

    if (const int previous = engine.publishedMode.load (std::memory_order_relaxed); mode != previous)
    {
        engine.publishedMode.store (mode, std::memory_order_relaxed);
        log.postEvent (event::tapeModeChanged, mode, previous);
    }

    const int quality = controls.quality();

    if (const int previous = engine.publishedQuality.load (std::memory_order_relaxed); quality != previous)
    {
        engine.publishedQuality.store (quality, std::memory_order_relaxed);
        log.postEvent (event::qualityChanged, quality, previous);
    }

    // Idle machines get their settings too, so one that is selected later does not start from old
    // ones.
    for (int m = 0; m < params::numMachines; ++m)
        machines[(size_t) m]->applySettings (controls.settingsFor (m));
}

//==============================================================================
void BlockFrame::process (juce::AudioBuffer<float>& buffer, int numInputChannels, double hostSampleRate, const ControlSnapshot& controls) noexcept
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

    // A host may send more than it announced, while the second buffer holds only `capacity`
    // samples. With a capacity of 512, a block of 1200 runs as 512, 512 and 176.
    for (int start = 0; start < numSamples; start += capacity)
        processSlice (io, numChannels, start, std::min (capacity, numSamples - start), hostSampleRate, controls);
}

void BlockFrame::processSlice (float* const* io, int numChannels, int start, int numSamples, double hostSampleRate,
                               const ControlSnapshot& controls) noexcept
{
    // The machines and rings handle two channels at most; further channels get just the non-finite
    // check and the clip.
    const int channels = std::min (numChannels, 2);
    float* slice[2] = { io[0] + start, channels > 1 ? io[1] + start : nullptr };

    // Kept because the write position moves on before continueFromHostBypass needs to know where
    // this slice began.
    const int dryStart = dryWritePosition;

    // The input must be stored before the machines run, since they overwrite it in place. It goes
    // in unchecked; non-finite values are replaced when the ring is read.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            dryInputRing[(size_t) c][ringIndex (dryStart + i)] = slice[c][i];

    dryWritePosition = (int) ringIndex (dryStart + numSamples);

    // Must come before the machine comparison below, which reads the selection this call hands to
    // the display.
    applyControls (controls);

    // A differing rate is reported and nothing more: delays and fades keep to the prepared rate. A
    // rate of zero or less counts as unknown.
    if (hostSampleRate > 0.0 && std::abs (hostSampleRate - preparedSampleRate) > 1.0)
        log.postEvent (event::rateChanged, 0, 0, (float) hostSampleRate);

    if (const int current = display.currentMachine(); current != lastMachine)
        beginMachineChange (current);

    bool machineReplacedNonFinite = false;

    // The choice holds for a whole slice, so a pre-roll or fade that ends inside one hands over at
    // the next slice.
    if (! isModeFading)
        machineReplacedNonFinite = runSteady (slice, channels, numSamples);
    else if (modeHoldSamples >= 1)
        machineReplacedNonFinite = runPreRoll (slice, channels, numSamples);
    else
        machineReplacedNonFinite = runFade (slice, channels, numSamples);

    // Moves on after the run, because the run methods count their ring positions from the slice's
    // start.
    ringWritePosition = (int) ringIndex (ringWritePosition + numSamples);

    // The first slice after a bypass starts the return: a full latency of bypassed signal, then a
    // fade from 0.
    if (isHostBypassed)
    {
        isHostBypassed = false;
        samplesSinceBypassRelease = 0;
        bypassReleaseFadePosition = 0.0f;
    }

    if (bypassReleaseFadePosition < 1.0f)
        continueFromHostBypass (slice, channels, numSamples, dryStart);

    // Comes before the clip, which would turn an infinity into a sample at the ceiling and hide
    // the fault.
    const bool frameFoundNonFinite = guardNonFinite (io, numChannels, start, numSamples);
    handleFaultCount (machineReplacedNonFinite || frameFoundNonFinite, controls);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clip (io[c] + start, io[c] + start, -outputCeiling, outputCeiling, numSamples);

    // The editor shows the selected machine, as it runs (audibly, or silently in a pre-roll).
    if (lastMachine >= 0 && lastMachine < params::numMachines)
        display.publishLevels (machines[(size_t) lastMachine]->getMeters());
}

// Runs one machine in place, first carrying out a reset it still owes. An index out of range
// leaves the audio as it is and reports no fault.
bool BlockFrame::dispatch (int machine, float* const* channels, int numChannels, int numSamples) noexcept
{
    if (machine < 0 || machine >= params::numMachines)
        return false;

    if (resetPending[(size_t) machine])
        resetMachineNow (machine);

    return machines[(size_t) machine]->processBlock (channels, std::min (numChannels, 2), numSamples);
}

// Starts, redirects or calls off a change of machine. If C is chosen while A is giving way to B, A
// remains the outgoing machine, B is dropped, and C begins its own pre-roll.
void BlockFrame::beginMachineChange (int newMachine) noexcept
{
    if (! isModeFading)
    {
        previousMachine = lastMachine;
        // The outgoing machine takes its history along, so its delayed output goes on without a
        // gap while the other ring fills with the new machine.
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
    // A tenth of a second, 4800 samples at 48 kHz, in which the new machine runs unheard and fills
    // its ring before the fade.
    modeHoldSamples = (int) (0.1 * preparedSampleRate);
}

// Runs the one selected machine and delays its output by `alignment` samples. Pitch machines skip
// that delay, but their output is still written to the ring.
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
                io[c][i] = (float) ring[ringIndex (position - alignment)];
        }
    }

    return replaced;
}

// Runs both machines while the old one alone is heard. The input is copied first, because the old
// machine then overwrites it in place.
bool BlockFrame::runPreRoll (float* const* io, int numChannels, int numSamples) noexcept
{
    copyInputToCrossfade (io, numChannels, numSamples);
    auto* const* incoming = crossfadeBuffer.getArrayOfWritePointers();

    // The new machine runs silently on the second buffer; the listener still hears the old one.
    bool replaced = dispatch (lastMachine, incoming, numChannels, numSamples);
    // Both machines must run whatever the first one reports; a short-circuiting || would skip the
    // second and leave a hole in its signal.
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
                io[c][i] = (float) oldRing[ringIndex (position - alignment)];
            }

            // The fade reads this ring `alignment` samples back, so it must already hold the new
            // machine's output. A pitch machine's ring is not read back in the fade, and here it
            // takes the old machine's output as heard.
            newRing[ringIndex (position)] = newIsPitch ? io[c][i] : incoming[c][i];
        }
    }

    // May fall below zero: 4800 samples in slices of 512 take ten slices and end at -320, and the
    // fade starts with the eleventh.
    modeHoldSamples -= numSamples;
    return replaced;
}

// Swaps the buffers' roles from the pre-roll: the new machine now runs in the host's buffer, where
// the blend leaves its result, and the old one in the second buffer.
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
                io[c][i] = (float) newRing[ringIndex (position - alignment)];

            oldRing[ringIndex (position)] = outgoing[c][i];
            if (alignOld)
                outgoing[c][i] = (float) oldRing[ringIndex (position - alignment)];
        }
    }

    modeFadePosition = blendLinear (io, outgoing, numChannels, numSamples, modeFadePosition, fadeStep());

    // From the next slice on, the old machine no longer runs.
    if (modeFadePosition >= 1.0f)
        isModeFading = false;

    return replaced;
}

void BlockFrame::continueFromHostBypass (float* const* io, int numChannels, int numSamples, int dryStart) noexcept
{
    // The machines did not run while the host bypassed them: their delays still hold what they
    // heard before. For one latency they fill with what they hear now while the bypassed signal
    // goes on, then they fade in over 10 ms, as after a machine change. The machines have run
    // for this slice, so the second buffer is free to hold the bypassed signal.
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& ring = dryInputRing[(size_t) c];
        float* dry = crossfadeBuffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            const double delayed = ring[ringIndex (dryStart + i - latency)];
            dry[i] = std::isfinite (delayed) ? (float) delayed : 0.0f;
        }
    }

    // Counts what is left of the latency within this slice. With a latency of 1000 and slices of
    // 512, the first slice is all bypassed signal, the second has 488 samples of it and 24 of
    // fade, and the third only fades.
    const int dryOnly = std::clamp (latency - samplesSinceBypassRelease, 0, numSamples);
    const float* const* dry = crossfadeBuffer.getArrayOfReadPointers();

    for (int c = 0; c < numChannels; ++c)
        std::copy_n (dry[c], dryOnly, io[c]);

    if (dryOnly < numSamples)
    {
        // The second buffer has two channels even for mono, so dry[1] exists; the missing output
        // channel is null and blendLinear does not reach it.
        const float* fadingOut[2] = { dry[0] + dryOnly, dry[1] + dryOnly };
        float* fadingIn[2] = { io[0] + dryOnly, numChannels > 1 ? io[1] + dryOnly : nullptr };
        bypassReleaseFadePosition = blendLinear (fadingIn, fadingOut, numChannels, numSamples - dryOnly, bypassReleaseFadePosition, fadeStep());
    }

    // Grows by the bypassed samples alone, so it stops at the latency.
    samplesSinceBypassRelease += dryOnly;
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

// Counts slices with a fault in a row, and one good slice starts the count over. A large host
// block cut into several slices can therefore add more than one.
void BlockFrame::handleFaultCount (bool blockHadNonFinite, const ControlSnapshot& controls) noexcept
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
        // Clearing all six machines' rings in one block would cost several times a block's
        // budget; a machine that is not running produces nothing, so the others are reset just
        // before they next run.
        resetPending.fill (true);
        // Must follow the fill, because it clears the machine's pending mark; the other way round,
        // the running machine would be reset again at its next run.
        resetMachineNow (lastMachine);

        if (isModeFading)
            resetMachineNow (previousMachine);

        applyControls (controls);
        faultBlockCount = 0;
        display.setFault (true);
        log.postEvent (event::nanNuclearReset);
    }
}

// Needs numSamples within the capacity, which the slicing in process ensures.
void BlockFrame::copyInputToCrossfade (float* const* io, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        crossfadeBuffer.copyFrom (c, 0, io[c], numSamples);
}

// The ramp is at least one sample long, so a very low or zero rate gives a step of 1 and not a
// division by zero. At 48 kHz the step is 1/480.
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
        machine->silenceMeters();

    display.publishSilence();

    const int channels = std::min (numChannels, 2);

    for (int c = 0; c < channels; ++c)
    {
        auto& ring = dryInputRing[(size_t) c];
        float* samples = buffer.getWritePointer (c);

        // Each sample is written before the delayed one is read, so blocks of any length work
        // without slicing. The delay is the full reported latency, which keeps the bypassed signal
        // in time with what the host compensates.
        for (int i = 0; i < numSamples; ++i)
        {
            const int position = dryWritePosition + i;
            ring[ringIndex (position)] = samples[i];
            const double delayed = ring[ringIndex (position - latency)];
            samples[i] = std::isfinite (delayed) ? (float) delayed : 0.0f;
        }
    }

    dryWritePosition = (int) ringIndex (dryWritePosition + numSamples);
    ringWritePosition = (int) ringIndex (ringWritePosition + numSamples);
    // Tells the next processed slice to go on from this delayed signal and not jump to the
    // machines.
    isHostBypassed = true;

    // Channels past the second have no ring and pass undelayed, with non-finite samples set to
    // zero.
    for (int c = channels; c < numChannels; ++c)
    {
        float* samples = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

} // namespace orvel

/*
 * Multiplies and delays audio by known amounts in place of a real tape model, so that a test can
 * work out each expected output sample by hand. The constructor allocates the delay lines,
 * configure derives the delay from the sample rate, and processBlock meters the input, applies
 * gain and delay, meters the output and then plants a requested fault. Two factories fill the
 * machine slots, and a cast gives tests write access to one of them.
 */
#include "TestMachines.h"

#include "core/OrvelProcessor.h"
#include "core/ParameterTable.h"

namespace orvel::test
{

namespace
{
    // A power of two, so masking with 65535 wraps an index either way: position 3 with a delay of
    // 5 reads slot 65534.
    constexpr int maximumDelay = 1 << 16;
}

KnownMachine::KnownMachine (float gainToApply, bool carriesFrameAlignment)
    : gain (gainToApply)
    , carriesAlignment (carriesFrameAlignment)
{
    for (auto& line : delayLine)
        line.assign ((size_t) maximumDelay, 0.0f);

    // Gives the machine a valid delay from the start; zeroing the count afterwards leaves only
    // calls made from outside.
    configure (44100.0);
    configureCount = 0;
}

void KnownMachine::drawTolerances() noexcept
{
    if (onDrawTolerances)
        onDrawTolerances();
}

void KnownMachine::configure (double sampleRate) noexcept
{
    ++configureCount;
    configuredRate = sampleRate;
    const double fs = OrvelEngine::usableSampleRate (sampleRate);
    // Capped at 65535, because a delay of 65536 would wrap onto the sample just written and delay
    // nothing.
    delay = std::min (maximumDelay - 1, machineDelaySamples (fs, carriesAlignment));

    for (auto* ramp : { &ramps.inputGain[0], &ramps.inputGain[1], &ramps.outputGain[0], &ramps.outputGain[1] })
        ramp->reset (sampleRate > 0 ? sampleRate : 44100.0, 0.15);
}

void KnownMachine::reset() noexcept
{
    ++resetCount;

    for (auto& line : delayLine)
        std::fill (line.begin(), line.end(), 0.0f);

    writePosition = 0;
}

bool KnownMachine::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Raw faults are used up first: with one of each pending, the first block carries a NaN and
    // returns false, the second a zero and returns true.
    const bool emitRaw = rawNonFiniteBlocks > 0;
    const bool emitReplaced = ! emitRaw && replacedNonFiniteBlocks > 0;
    rawNonFiniteBlocks -= emitRaw ? 1 : 0;
    replacedNonFiniteBlocks -= emitReplaced ? 1 : 0;

    // Each channel starts at the same position and only the last one stores the advance, which
    // keeps the channels aligned.
    const int start = writePosition;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto in = BlockLevel::measure (channels[c], numSamples, gain);
        meters.inPeakDb[(size_t) c].store (in.peakDb);
        meters.inRms[(size_t) c].store (in.rms);
        int position = start;

        for (int i = 0; i < numSamples; ++i)
        {
            float y = channels[c][i] * gain;

            if (delays)
            {
                // Written before it is read, so a delay of 0 returns the current sample.
                delayLine[c][(size_t) position] = y;
                y = delayLine[c][(size_t) ((position - delay) & (maximumDelay - 1))];
                position = (position + 1) & (maximumDelay - 1);
            }

            channels[c][i] = y;
        }

        if (c == numChannels - 1)
            writePosition = position;

        const auto level = BlockLevel::measure (channels[c], numSamples, 1.0);
        meters.outPeakDb[(size_t) c].store (level.peakDb);
        meters.outRms[(size_t) c].store (level.rms);
    }

    // Planted after metering, so the output meters do not show the fault.
    if (numChannels > 0 && numSamples > 0)
    {
        if (emitRaw)
            channels[0][numSamples / 2] = std::numeric_limits<float>::quiet_NaN();
        if (emitReplaced)
            channels[0][numSamples / 2] = 0.0f;
    }

    samplesProcessed += numSamples;
    return emitReplaced;
}

MachineSet makeStandInMachines()
{
    MachineSet machines;

    for (int m = 0; m < params::numMachines; ++m)
        machines[(size_t) m] = std::make_unique<PassThroughMachine> (params::isPitchMachine (m));

    return machines;
}

MachineSet makeKnownMachines()
{
    MachineSet machines;

    // Slot 0 gets gain 0.1 and slot 5 gets 0.6, so a level tells which machine played.
    for (int m = 0; m < params::numMachines; ++m)
        machines[(size_t) m] = std::make_unique<KnownMachine> (0.1f * (float) (m + 1), params::isPitchMachine (m));

    return machines;
}

KnownMachine& knownMachine (const TapeMachine& machine)
{
    return const_cast<KnownMachine&> (dynamic_cast<const KnownMachine&> (machine));
}

} // namespace orvel::test

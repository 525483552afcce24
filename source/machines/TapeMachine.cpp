#include "machines/TapeMachine.h"

#include "machines/kit/Filters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

// The stores are relaxed because each reading stands alone: a reader may catch some values already
// silent and others not yet, which a meter tolerates.
void MeterReadings::setSilent() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        inPeakDb[(size_t) c].store (silenceDb, std::memory_order_relaxed);
        outPeakDb[(size_t) c].store (silenceDb, std::memory_order_relaxed);
        inRms[(size_t) c].store (0.0f, std::memory_order_relaxed);
        outRms[(size_t) c].store (0.0f, std::memory_order_relaxed);
    }
}

BlockLevel BlockLevel::measure (const float* samples, int numSamples, double gain) noexcept
{
    BlockLevel level;

    // An empty block or a non-finite gain leaves the defaults, -100 dB and zero RMS, and avoids
    // dividing by zero below.
    if (numSamples <= 0 || ! std::isfinite (gain))
        return level;

    double peak = 0.0, sumOfSquares = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = samples[i];

        // A skipped sample still counts in the divisor, so it weighs on the RMS as a zero would.
        if (! std::isfinite (x))
            continue;

        peak = std::max (peak, std::abs (x));
        sumOfSquares += x * x;
    }

    // The gain is applied to the results, not the samples, so a level after a trim can be read
    // without changing the audio.
    peak *= gain;
    const double rms = std::sqrt (sumOfSquares / numSamples) * gain;

    // The threshold keeps zero out of the logarithm, leaving -100 dB for silence. A peak of 0.5
    // reads about -6.02 dB.
    if (peak > 1.0e-10 && std::isfinite (peak))
        level.peakDb = (float) (20.0 * std::log10 (peak));

    level.rms = std::isfinite (rms) ? (float) rms : 0.0f;
    return level;
}

void TapeMachine::setRampTarget (SettingRamps::Ramp& ramp, float target) noexcept
{
    // Compares with the ramp's target, not its present value, so repeating a target in each block
    // does not restart a ramp that is still moving.
    const float current = ramp.getTargetValue();
    const float difference = std::abs (target - current);

    // The first test is relative: near 1.0, a change of up to about 1.2e-7 is ignored. The second
    // covers targets around zero, where the relative limit shrinks away: going from 1e-40 to 0
    // fails the first test but is still ignored.
    if (difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (target), std::abs (current))
        || difference < std::numeric_limits<float>::min())
        return;

    ramp.setTargetValue (target);
}

void TapeMachine::applySettings (const MachineSettings& s) noexcept
{
    // Quality and bypass have no ramp, so they hold from this block on.
    setQuality (s.quality);
    bypassed = s.bypass;

    // Switches first: their setters may consult the other settings.
    if (s.tapeType)
        setTapeType (*s.tapeType);
    if (s.speedIndex)
        setSpeedIndex (*s.speedIndex);
    if (s.eqCurve)
        setEqCurve (*s.eqCurve);
    if (s.headSelect)
        setHeadSelect (*s.headSelect);

    auto& c = controls;
    auto& r = ramps;
    using Limits = MachineSettings;

    // Percent controls arrive as 0..100 and drive the DSP as 0..1.
    const auto fraction = [] (float percent) { return std::clamp (percent, 0.0f, Limits::fullPercent) / Limits::fullPercent; };

    c.pitchSemitones = std::clamp (s.pitchSemitones, -Limits::pitchLimitSemitones, Limits::pitchLimitSemitones);
    // The ramp runs on the ratio, not on semitones: +12 gives 2, 0 gives 1 and -12 gives 0.5.
    setRampTarget (r.pitchRatio, std::exp2 (c.pitchSemitones / 12.0f));

    c.inputTrimDb = std::clamp (s.inputTrimDb, -Limits::trimLimitDb, Limits::trimLimitDb);
    c.outputTrimDb = std::clamp (s.outputTrimDb, -Limits::trimLimitDb, Limits::trimLimitDb);

    const float inputGain = kit::dbToGain<float> (c.inputTrimDb);
    const float outputGain = kit::dbToGain<float> (c.outputTrimDb);

    // Both channels get the same gain but own separate ramps, so a machine can advance one channel
    // through a whole block before the other.
    for (size_t channel = 0; channel < 2; ++channel)
    {
        setRampTarget (r.inputGain[channel], inputGain);
        setRampTarget (r.outputGain[channel], outputGain);
    }

    // The inner assignment stores the fraction in the controls and passes the same value to the
    // ramp: 50 percent becomes 0.5, and 120 is held at 1.
    setRampTarget (r.recLevel, c.recLevel = fraction (s.recLevelPercent));
    setRampTarget (r.bias, c.bias = fraction (s.biasPercent));

    c.hfTrimDb = std::clamp (s.hfTrimDb, -Limits::hfTrimLimitDb, Limits::hfTrimLimitDb);
    setRampTarget (r.hfTrimDb, c.hfTrimDb);

    setRampTarget (r.noise, c.noise = fraction (s.noisePercent));
    setRampTarget (r.wowFlutter, c.wowFlutter = fraction (s.wowFlutterPercent));
    setRampTarget (r.age, c.age = fraction (s.agePercent));
    setRampTarget (r.mix, c.mix = fraction (s.mixPercent));

    if (s.noiseReduction)
        setNoiseReduction (*s.noiseReduction);
}

// The ramp only tells off from on. Going from mode 1 to 2 changes the stored mode while the target
// stays at 1.
void TapeMachine::setNoiseReduction (int mode) noexcept
{
    if (mode == controls.nrMode)
        return;

    controls.nrMode = mode;
    ramps.nrAmount.setTargetValue (mode > 0 ? 1.0f : 0.0f);
}

// As with noise reduction, any index above 0 ramps to 1, and the index itself is stored unclamped.
void TapeMachine::setHeadSelect (int index) noexcept
{
    if (index == controls.headSelect)
        return;

    controls.headSelect = index;
    ramps.headSelect.setTargetValue (index > 0 ? 1.0f : 0.0f);
}

//==============================================================================
PassThroughMachine::PassThroughMachine (bool carriesAlignment)
    : carriesFrameAlignment (carriesAlignment)
{
    // Sized for the highest rate up front: configure runs on the audio thread after a fault.
    const auto size = (size_t) juce::nextPowerOfTwo (delayAt (maximumSampleRate) + 1);

    for (auto& line : delayLine)
        line.assign (size, 0.0f);

    // With a power-of-two size, the mask wraps positions without a division and also handles
    // negative ones: with 8 slots, 9 & 7 is 1 and -1 & 7 is 7. The extra slot in the size keeps
    // the longest delay from landing on the sample just written.
    delayMask = (int) size - 1;
    configure (referenceSampleRate);
}

int PassThroughMachine::delayAt (double sampleRate) const noexcept
{
    return machineDelaySamples (sampleRate, carriesFrameAlignment);
}

// Zeroes the samples but keeps the size, so nothing is allocated; delay, controls and ramps stay
// as they are.
void PassThroughMachine::reset() noexcept
{
    for (auto& line : delayLine)
        std::fill (line.begin(), line.end(), 0.0f);

    writePosition = 0;
}

void PassThroughMachine::configure (double sampleRate) noexcept
{
    // A NaN rate fails the comparison and falls back to the reference rate too. The upper cap
    // matters because the lines were sized for that rate.
    const double fs = std::min (sampleRate > 0.0 ? sampleRate : referenceSampleRate, maximumSampleRate);
    delay = delayAt (fs);

    // Like the pitch shifter it stands in for, the delay starts empty at every configure.
    reset();
    constexpr double trimRampSeconds = 0.15;
    constexpr double settingRampSeconds = 0.05;

    // Resetting a JUCE ramp also jumps it to its target, so a glide in progress ends here. At
    // 48000 Hz, 0.05 s is 2400 steps.
    for (auto* ramp : { &ramps.inputGain[0], &ramps.inputGain[1], &ramps.outputGain[0], &ramps.outputGain[1] })
        ramp->reset (fs, trimRampSeconds);

    for (auto* ramp : { &ramps.recLevel, &ramps.bias, &ramps.noise, &ramps.wowFlutter, &ramps.age, &ramps.hfTrimDb,
                        &ramps.mix, &ramps.pitchRatio, &ramps.nrAmount, &ramps.headSelect })
        ramp->reset (fs, settingRampSeconds);
}

bool PassThroughMachine::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return false;

    // Channels past the second are left untouched.
    const int processed = juce::jlimit (0, 2, numChannels);
    const double inputGain = kit::dbToGain (controls.inputTrimDb);
    bool replaced = false;

    for (int c = 0; c < processed; ++c)
    {
        // Must be measured before the loop, which overwrites the channel in place.
        const auto in = BlockLevel::measure (channels[c], numSamples, inputGain);
        meters.inPeakDb[(size_t) c].store (in.peakDb, std::memory_order_relaxed);
        meters.inRms[(size_t) c].store (in.rms, std::memory_order_relaxed);

        for (int i = 0; i < numSamples; ++i)
        {
            float x = channels[c][i];

            auto& line = delayLine[(size_t) c];
            const int position = writePosition + i;
            replaced |= ! std::isfinite (x);
            // Writing comes before reading, so a delay of 0 would return the current sample. A
            // non-finite input is stored as zero, otherwise it would come out one delay later.
            line[(size_t) (position & delayMask)] = std::isfinite (x) ? x : 0.0f;
            x = line[(size_t) ((position - delay) & delayMask)];

            if (! std::isfinite (x))
            {
                channels[c][i] = 0.0f;
                replaced = true;
            }
            else
            {
                channels[c][i] = juce::jlimit (-4.0f, 4.0f, x);
            }
        }

        // Taken after the limiter, at unity gain, so the meter shows what leaves the machine.
        const auto out = BlockLevel::measure (channels[c], numSamples, 1.0);
        meters.outPeakDb[(size_t) c].store (out.peakDb, std::memory_order_relaxed);
        meters.outRms[(size_t) c].store (out.rms, std::memory_order_relaxed);
    }

    // Moves once, after both channels have started from the same position. Masking keeps the index
    // from growing without bound.
    writePosition = (writePosition + numSamples) & delayMask;

    return replaced;
}

} // namespace orvel

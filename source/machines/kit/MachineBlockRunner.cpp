/*
 * Configures a machine's setting ramps and runs each block: the settings are sampled once, the
 * input is metered, the chain processes the channels in place and the output is metered.
 * Configuring puts ramps and sampled settings at their targets, so the first block starts without
 * a glide. The chain then interpolates between the two latest samples of each setting.
 */
#include "machines/kit/MachineBlockRunner.h"

namespace orvel::kit
{

namespace
{
    void configureRamp (SettingRamps::Ramp& ramp, double sampleRate, double seconds, SampledSetting& sampled) noexcept
    {
        ramp.reset (sampleRate, seconds);
        ramp.setCurrentAndTargetValue (ramp.getTargetValue());
        sampled.snap (ramp.getCurrentValue());
    }
} // namespace

void MachineBlockRunner::configureRunner (double sampleRate, const RampTimes& times) noexcept
{
    fs = usableRate (sampleRate);
    // White noise spreads over a wider band at higher rates, so its amplitude grows with the
    // square root: four times the reference rate gives 2.
    noiseScale = std::sqrt (fs / referenceSampleRate);

    auto& s = settings;
    configureRamp (ramps.recLevel, fs, times.recLevel, s.recLevel);
    configureRamp (ramps.bias, fs, times.bias, s.bias);
    configureRamp (ramps.noise, fs, times.noise, s.noise);
    configureRamp (ramps.wowFlutter, fs, times.wowFlutter, s.wowFlutter);
    configureRamp (ramps.age, fs, times.age, s.age);
    configureRamp (ramps.hfTrimDb, fs, times.hfTrimDb, s.hfTrimDb);
    configureRamp (ramps.mix, fs, times.mix, s.mix);
    configureRamp (ramps.pitchRatio, fs, times.pitchRatio, s.pitchRatio);
    configureRamp (ramps.nrAmount, fs, times.nrAmount, s.nrAmount);
    configureRamp (ramps.headSelect, fs, times.headSelect, s.headSelect);

    // The trims start at the gains of the current settings, not at unity: a trim far from 0 dB
    // must not be heard at the wrong level after a prepare or an engine reset.
    for (int c = 0; c < 2; ++c)
    {
        // The trims have no sampled copy: outputStage steps the output ramp once per sample, so
        // sampleSettings must not skip it as well.
        ramps.inputGain[(size_t) c].reset (fs, times.trims);
        ramps.inputGain[(size_t) c].setCurrentAndTargetValue (ramps.inputGain[(size_t) c].getTargetValue());
        ramps.outputGain[(size_t) c].reset (fs, times.trims);
        ramps.outputGain[(size_t) c].setCurrentAndTargetValue (ramps.outputGain[(size_t) c].getTargetValue());
    }

    bypassRamp.configure (fs, bypassed);
    settings.bypassGain.snap (bypassRamp.value);
}

void MachineBlockRunner::sampleSettings (int numSamples) noexcept
{
    auto& s = settings;

    const auto sample = [numSamples] (SampledSetting& sampled, SettingRamps::Ramp& ramp) {
        // The ramp is read before it is skipped, so a block glides between the values at the
        // previous block's start and its own, one block behind the ramp. With readings 0 then
        // 0.25, the second block runs from 0 towards 0.25.
        sampled.sample (ramp.getCurrentValue());
        ramp.skip (numSamples);
    };

    sample (s.recLevel, ramps.recLevel);
    sample (s.bias, ramps.bias);
    sample (s.noise, ramps.noise);
    sample (s.wowFlutter, ramps.wowFlutter);
    sample (s.age, ramps.age);
    sample (s.hfTrimDb, ramps.hfTrimDb);
    sample (s.mix, ramps.mix);
    sample (s.pitchRatio, ramps.pitchRatio);
    sample (s.nrAmount, ramps.nrAmount);
    sample (s.headSelect, ramps.headSelect);

    s.bypassGain.sample (bypassRamp.value);
    bypassRamp.advance (numSamples);
}

bool MachineBlockRunner::processBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return false;

    const int processed = std::clamp (numChannels, 0, 2);
    replacedNonFinite = false;

    // The switch must reach the ramp before sampling, which also advances it; the first block
    // after a switch still samples the old gain.
    bypassRamp.setBypassed (bypassed);
    sampleSettings (numSamples);

    const double inputMeterGain = dbToGain (controls.inputTrimDb);

    for (int c = 0; c < processed; ++c)
    {
        // Measured before the chain overwrites the buffer, with the trim applied as a plain gain.
        const auto level = BlockLevel::measure (channels[c], numSamples, inputMeterGain);
        meters.inPeakDb[(size_t) c].store (level.peakDb, std::memory_order_relaxed);
        meters.inRms[(size_t) c].store (level.rms, std::memory_order_relaxed);
    }

    processChannels (channels, processed, numSamples);

    for (int c = 0; c < processed; ++c)
    {
        const auto level = BlockLevel::measure (channels[c], numSamples, 1.0);
        meters.outPeakDb[(size_t) c].store (level.peakDb, std::memory_order_relaxed);
        meters.outRms[(size_t) c].store (level.rms, std::memory_order_relaxed);
    }

    // True when outputStage replaced a non-finite sample with zero in this block.
    return replacedNonFinite;
}

} // namespace orvel::kit

#pragma once

#include "machines/TapeMachine.h"
#include "machines/kit/Chunks.h"
#include "machines/kit/Filters.h"
#include "unit/ToleranceGenerator.h"

#include <array>
#include <type_traits>
#include <utility>

namespace orvel::kit
{

/** A ramped setting as seen by one block: sampled once per block, interpolated per sample. */
struct SampledSetting
{
    double previous = 0.0, current = 0.0;

    /** Sample j of n uses previous + (current - previous) j / n. */
    double at (double fraction) const noexcept { return previous + (current - previous) * fraction; }

    void snap (double value) noexcept { previous = current = value; }

    void sample (double value) noexcept
    {
        previous = current;
        current = value;
    }
};

/** The 25 ms glide between the wet path and the dry signal when a machine's bypass switches. */
struct BypassRamp
{
    void configure (double sampleRate, bool bypassed) noexcept
    {
        length = std::max (1, (int) std::floor (usableRate (sampleRate) * 25.0 * 0.001));
        value = target = bypassed ? 0.0 : 1.0;
        step = 0.0;
        remaining = 0;
    }

    void setBypassed (bool bypassed) noexcept
    {
        const double newTarget = bypassed ? 0.0 : 1.0;

        if (std::abs (newTarget - target) > 1.0e-10)
        {
            target = newTarget;
            remaining = length;
            step = (target - value) / length;
        }
    }

    /** Steps n times; the last step lands exactly on the target. */
    void advance (int numSteps) noexcept
    {
        for (int i = 0; i < numSteps && remaining > 0; ++i)
        {
            value += step;

            if (--remaining == 0)
                value = target;
        }
    }

    double value = 1.0, target = 1.0, step = 0.0;
    int remaining = 0, length = 1;
};

/** Ramp times of a machine's continuous settings, in seconds. */
struct RampTimes
{
    double recLevel, bias, noise, wowFlutter, age, hfTrimDb, mix;
    double pitchRatio = 0.1, nrAmount = 0.03, headSelect = 0.05;
    double trims = 0.15;
};

/** Runs a machine over a block: samples the ramps and the bypass gain, meters the input, hands
    the channels to the machine's chain, meters the output. A mono call runs channel 0 only (the
    frame feeds mono input to both channels before any machine runs). */
class MachineBlockRunner : public TapeMachine
{
public:
    bool processBlock (float* const* channels, int numChannels, int numSamples) noexcept final;

protected:
    /** The settings of the block being run. */
    struct BlockSettings
    {
        SampledSetting recLevel, bias, noise, wowFlutter, age, hfTrimDb, mix;
        SampledSetting pitchRatio, nrAmount, headSelect;
        SampledSetting bypassGain;
    };

    /** The continuous settings every chain reads, at one sample of the block. */
    struct SettingsNow
    {
        double o; // the sample's fraction of the block, j / n
        double bias, age, noise, wowFlutter;
    };

    /** The settings at sample j of an n-sample block. */
    SettingsNow settingsAt (int j, int n) const noexcept
    {
        const double o = (double) j / n;
        return { o, settings.bias.at (o), settings.age.at (o), settings.noise.at (o), settings.wowFlutter.at (o) };
    }

    /** The continuous settings at each sample of a chunk. */
    struct ChunkSettings
    {
        ChunkBuffer o, bias, age, noise, wowFlutter;
    };

    /** The settings at each sample of `span` in an n-sample block. */
    ChunkSettings settingsAt (ChunkSpan span, int n) const noexcept
    {
        ChunkSettings chunk;

        for (int k = 0; k < span.length; ++k)
        {
            const auto now = settingsAt (span.start + k, n);
            const auto i = (size_t) k;
            chunk.o[i] = now.o;
            chunk.bias[i] = now.bias;
            chunk.age[i] = now.age;
            chunk.noise[i] = now.noise;
            chunk.wowFlutter[i] = now.wowFlutter;
        }

        return chunk;
    }

    /** Runs the machine's chain over the first `numProcessed` channels, in place. */
    virtual void processChannels (float* const* channels, int numProcessed, int numSamples) noexcept = 0;

    /** Stores the rate; gives every ramp its length and snaps it, and the block's samples of it,
        to the current settings (trims to their gains, bypass to the switch), so nothing glides
        after a configure. */
    void configureRunner (double sampleRate, const RampTimes& times) noexcept;

    /** The common output stage, for one sample of channel c at block fraction o. `wetGain` is
        10^(tOut/20), `floorLevel` the channel's hiss tolerance. Draws the noise floor from the
        channel's noise stream. */
    float outputStage (int c, double wet, double dry, double o, double wetGain, double floorLevel, ToleranceGenerator& noise) noexcept
    {
        return outputStage (c, wet, dry, o, wetGain, floorLevel, noise.signedDraw());
    }

    /** The same with the noise floor's draw taken beforehand, in the stream's order. */
    float outputStage (int c, double wet, double dry, double o, double wetGain, double floorLevel, double floorDraw) noexcept
    {
        const double mix = settings.mix.at (o);
        const double bypassGain = settings.bypassGain.at (o);

        double s = wet * wetGain;
        s = mix * s + (1.0 - mix) * dry;
        s = bypassGain * s + (1.0 - bypassGain) * dry;
        s += floorDraw * 5.0e-6 * floorLevel * noiseScale;
        s *= ramps.outputGain[(size_t) c].getNextValue();

        const float y = (float) std::clamp (s, -4.0, 4.0);

        if (! std::isfinite (y))
        {
            replacedNonFinite = true;
            return 0.0f;
        }

        return y;
    }

    /** The output stage over a chunk for the channels of a lock-step pass (see Lanes), into the
        block at the chunk's place, with each channel's floor draws taken beforehand. */
    template <typename Lanes>
    void outputChunk (float* const* samples, ChunkSpan span, const ChunkSettings& now, const ChannelChunks& wet, const ChannelChunks& dry,
                      const std::array<double, 2>& wetGain, const std::array<double, 2>& floorLevel, const ChannelChunks& floorDraws) noexcept
    {
        Lanes::each ([&] (auto c) {
            const auto i = (size_t) c;
            float* out = samples[c] + span.start;

            for (size_t k = 0; k < (size_t) span.length; ++k)
                out[k] = outputStage (c, wet[i][k], dry[i][k], now.o[k], wetGain[i], floorLevel[i], floorDraws[i][k]);
        });
    }

    double fs = referenceSampleRate;
    double noiseScale = 1.0; // sqrt (fs / 44100): the same noise density at every rate
    BlockSettings settings;
    BypassRamp bypassRamp;

private:
    void sampleSettings (int numSamples) noexcept;

    bool replacedNonFinite = false;
};

/** The channels a lock-step pass runs, `firstLane` to `firstLane + numLanes - 1`, fixed at
    compile time. Each stage of a sample runs for every channel before the next stage begins,
    so the two channels' independent arithmetic sits side by side and the processor overlaps
    it; linear sections take both channels' values as one DoublePair. */
template <int firstLane, int numLanes>
struct Lanes
{
    static constexpr int first = firstLane;
    static constexpr bool stereo = numLanes == 2;

    /** What a section processes at once: both channels, or the one. */
    using Values = std::conditional_t<stereo, DoublePair, double>;

    /** Calls body (c) for each channel in turn, c a compile-time constant, so each call is
        compiled for its own channel. */
    template <typename Body>
    static void each (Body&& body) noexcept
    {
        eachOf (body, std::make_integer_sequence<int, numLanes> {});
    }

    static Values gather (const std::array<double, 2>& perChannel) noexcept
    {
        if constexpr (stereo)
            return DoublePair::of (perChannel[0], perChannel[1]);
        else
            return perChannel[(size_t) firstLane];
    }

    static void scatter (Values values, std::array<double, 2>& perChannel) noexcept
    {
        if constexpr (stereo)
        {
            perChannel[0] = values.first();
            perChannel[1] = values.second();
        }
        else
        {
            perChannel[(size_t) firstLane] = values;
        }
    }

private:
    template <typename Body, int... lane>
    static void eachOf (Body& body, std::integer_sequence<int, lane...>) noexcept
    {
        (body (std::integral_constant<int, firstLane + lane> {}), ...);
    }
};

/** Runs a mono or stereo block in lock step: `run (Lanes<0, 1> {})` or `run (Lanes<0, 2> {})`. */
template <typename Run>
void runInLockStep (int numProcessed, Run&& run) noexcept
{
    if (numProcessed >= 2)
        run (Lanes<0, 2> {});
    else if (numProcessed == 1)
        run (Lanes<0, 1> {});
}

/** A machine whose chain, `runLanes<Lanes> (channels, numSamples)`, runs in lock step in every
    block: both channels (or channel 0 alone) sample by sample, what they share computed once per
    sample and each stage run for every channel before the next begins. The machine befriends
    this base so that its chain can stay private. */
template <typename Machine, typename Base = MachineBlockRunner>
class LockStepMachine : public Base
{
protected:
    using Base::Base;

    void processChannels (float* const* channelData, int numProcessed, int numSamples) noexcept override
    {
        runInLockStep (numProcessed, [&] (auto lanes) { static_cast<Machine&> (*this).template runLanes<decltype (lanes)> (channelData, numSamples); });
    }
};

/** Runs a block in lock step where `lockStep` allows; otherwise channel 0 whole, then channel 1
    with what both channels share (transport phases, dropout events, cross-fades) put back by
    `restore` as `save` found it before channel 0 ran. */
template <typename Run, typename Save, typename Restore>
void runChannels (int numProcessed, bool lockStep, Run&& run, Save&& save, Restore&& restore) noexcept
{
    if (lockStep || numProcessed < 2)
    {
        runInLockStep (numProcessed, run);
        return;
    }

    const auto shared = save();
    run (Lanes<0, 1> {});
    restore (shared);
    run (Lanes<1, 1> {});
}

} // namespace orvel::kit

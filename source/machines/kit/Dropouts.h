#pragma once

#include "machines/kit/Chunks.h"
#include "machines/kit/Filters.h"
#include "unit/ToleranceGenerator.h"

#include <array>

namespace orvel::kit
{

/** Oxide dropouts: brief losses of level and top end that start at random while the tape is
    aged. The event state (stream, envelope, depth, cut-off) is shared by both channels; each
    channel has its own low-pass state and its own depth weight. */
struct DropoutGenerator
{
    struct Constants
    {
        double startProbability; // p0: starts per sample at age 1 and 44.1 kHz
        double ageScale;         // depth dB = (0.4 + 0.6 u)(ageScale age + depthBase)
        double depthBase;
        double ageNoise; // the aged tape's own noise: age x this x sqrt (fs / 44100)
    };

    /** The event state, replayed for the second channel. */
    struct Events
    {
        ToleranceGenerator stream;
        double level = 0.0;
        bool attacking = false;
        int hold = 0;
        double release = 0.0;
        double gain = 1.0;
        double cutoff = 0.0;
    };

    /** Seeds the event stream, clears the envelope and draws the two channel weights. */
    void configure (double sampleRate, int64_t serial, uint64_t streamSalt, uint64_t weightSalt) noexcept
    {
        fs = usableRate (sampleRate);
        rateFactor = referenceSampleRate / fs;
        attack = 1.0 - std::exp (-1.0 / (0.001 * fs));

        events = {};
        events.stream.seed (serial, streamSalt);

        ToleranceGenerator weightStream (serial, weightSalt);
        weights[0] = 0.75 + 0.25 * weightStream.uniform();
        weights[1] = 0.6 + 0.4 * weightStream.uniform();
    }

    void resetChannels() noexcept { lowPass = {}; }

    /** Dropouts and the aged tape's noise happen only above an age of 0.001. */
    static bool isAged (double age) noexcept { return age > 0.001; }

    /** One sample of channel c. Only called while age > 0.001; `top` is the undamaged cut-off. */
    double process (int c, double x, double age, double top, const Constants& constants) noexcept
    {
        return apply (c, x, advanceEvents (age, top, constants));
    }

    /** The event step of one sample, shared by both channels: a possible new dropout, the
        envelope, and the low-pass coefficient it gives. Only called while age > 0.001. */
    double advanceEvents (double age, double top, const Constants& constants) noexcept
    {
        auto& e = events;
        const double r = e.stream.signedDraw();

        if (std::abs (r) < age * age * constants.startProbability * rateFactor && e.level < 0.05)
        {
            const double u2 = draw(), u3 = draw(), u4 = draw(), u5 = draw(), u6 = draw();
            double depth = (0.4 + 0.6 * u2) * (constants.ageScale * age + constants.depthBase);
            double fraction = 0.35 * (1.0 + u4);

            if (u3 < 0.15)
            {
                depth *= 2.5;
                fraction = 0.1 * (1.0 + u4);
            }

            e.hold = (int) std::floor ((0.01 + 0.09 * u5) * fs);
            e.release = 1.0 - std::exp (-1.0 / ((0.005 + 0.025 * u6) * fs));
            e.gain = dbToGain (-depth);
            e.cutoff = std::max (300.0, top * fraction);
            e.attacking = true;
        }

        if (e.attacking)
        {
            e.level += (1.0 - e.level) * attack;

            if (e.level > 0.999)
            {
                e.level = 1.0;
                e.attacking = false;
            }
        }
        else if (e.hold > 0)
        {
            --e.hold;
        }
        else if (e.level > 1.0e-5)
        {
            e.level -= e.level * e.release;
        }
        else
        {
            e.level = 0.0;
        }

        return e.level > 1.0e-5 ? std::min (1.0, 1.0 - std::exp (-twoPi * (top - (top - e.cutoff) * e.level) / fs)) : 1.0;
    }

    /** Channel c's share of the sample whose events were just advanced: its low-pass at that
        coefficient and the dip at its own depth weight. */
    double apply (int c, double x, double lowPassCoefficient) noexcept
    {
        return dip (lowPass[(size_t) c].process (x, lowPassCoefficient), depth(), weights[(size_t) c]);
    }

    /** How deep the dip of the current event goes before the channel's weight: (1 - gain) level. */
    double depth() const noexcept { return (1.0 - events.gain) * events.level; }

    /** A low-passed sample s dipped by `depth` at a channel's `weight`. */
    static double dip (double s, double depth, double weight) noexcept { return (1.0 - depth * weight) * s; }

    /** The aged tape's noise for one sample, drawn from the channel's noise stream. */
    static double ageNoise (double age, const Constants& constants, ToleranceGenerator& noise, double noiseScale) noexcept
    {
        return ageNoise (noise.signedDraw(), age, constants, noiseScale);
    }

    /** The same from a draw taken beforehand, in the stream's order. */
    static double ageNoise (double draw, double age, const Constants& constants, double noiseScale) noexcept
    {
        return draw * age * constants.ageNoise * noiseScale;
    }

    /** One sample of aged tape for the channels of a lock-step pass (see Lanes), in place: the
        event step once, then each channel's dropout and the aged tape's noise from its own noise
        stream. Nothing happens at an age of 0.001 or below. */
    template <typename Lanes, typename Channels>
    void processAged (std::array<double, 2>& x, double age, double top, const Constants& constants, Channels& channels,
                      double noiseScale) noexcept
    {
        if (! isAged (age))
            return;

        const double coefficient = advanceEvents (age, top, constants);

        Lanes::each ([&] (auto c) {
            x[(size_t) c] = apply (c, x[(size_t) c], coefficient) + ageNoise (age, constants, channels[(size_t) c].noise, noiseScale);
        });
    }

    /** A chunk of aged tape (see processAged), in place: the event steps of its samples first,
        then each channel's dropouts and noise, from `ageDraws`, the draws of each channel's noise
        stream taken beforehand in its order. Samples at an age of 0.001 or below pass as they are. */
    template <typename Lanes>
    void processAged (ChannelChunks& x, int length, const ChunkBuffer& age, double top, const Constants& constants, const ChannelChunks& ageDraws,
                      double noiseScale) noexcept
    {
        std::array<bool, chunkSize> aged;
        ChunkBuffer coefficient, depths;

        for (int j = 0; j < length; ++j)
        {
            const auto i = (size_t) j;
            aged[i] = isAged (age[i]);

            if (aged[i])
            {
                coefficient[i] = advanceEvents (age[i], top, constants);
                depths[i] = depth();
            }
        }

        Lanes::each ([&] (auto c) {
            auto filter = lowPass[(size_t) c];
            const double weight = weights[(size_t) c];
            auto& v = x[(size_t) c];

            for (size_t i = 0; i < (size_t) length; ++i)
                if (aged[i])
                    v[i] = dip (filter.process (v[i], coefficient[i]), depths[i], weight) + ageNoise (ageDraws[(size_t) c][i], age[i], constants, noiseScale);

            lowPass[(size_t) c] = filter;
        });
    }

    Events events;
    std::array<OnePole, 2> lowPass;
    std::array<double, 2> weights { 1.0, 1.0 };
    double fs = referenceSampleRate, rateFactor = 1.0, attack = 0.0;

private:
    /** Decisions inside an event read the signed draw r as u = 0.5 r + 0.5. */
    double draw() noexcept { return 0.5 * events.stream.signedDraw() + 0.5; }
};

} // namespace orvel::kit

#pragma once

#include "machines/kit/Delays.h"
#include "machines/kit/Dropouts.h"
#include "machines/kit/Magnetics.h"
#include "machines/kit/Sources.h"

namespace orvel::kit
{

/** The parts of one channel that every machine has and configures alike: the two DC
    blockers, the saturator, the hysteresis, the record-drive follower, the hiss and hum
    sources, the transport and print-through rings, the dry signal's alignment with the transport
    and the channel's noise stream. Each machine adds its own filter sections and constants. */
template <size_t numHumHarmonics, int printRingSize>
struct TapeChannel
{
    static constexpr size_t humHarmonicCount = numHumHarmonics;

    struct Voice
    {
        double kPos, kNeg;                              // saturator hardness
        uint64_t noiseSalt, humPhaseSalt;               // with the channel term already added
        double mainsHz, humOffsetHz;                    // hum fundamental and this channel's offset
        std::array<int, numHumHarmonics> humHarmonics;  // multiples of the fundamental
        std::array<double, numHumHarmonics> humWeights; // and their levels
        int humPhaseDraw = 0;                           // draws of the phase stream passed over before the start phase
    };

    /** The configure steps every machine shares: blockers at the rate and cleared, saturator
        cleared at its hardness, noise stream seeded, hum tuned and started at its drawn phase. */
    void configure (double sampleRate, int64_t serial, const Voice& voice) noexcept
    {
        inputBlocker.prepare (sampleRate);
        inputBlocker.reset();
        outputBlocker.prepare (sampleRate);
        outputBlocker.reset();

        saturator.reset();
        saturator.setHardness (voice.kPos, voice.kNeg);
        saturator.prepare (sampleRate);
        hysteresis.prepare (sampleRate);
        kPos = voice.kPos;
        kNeg = voice.kNeg;

        noise.seed (serial, voice.noiseSalt);

        ToleranceGenerator phaseStream (serial, voice.humPhaseSalt);

        for (int i = 0; i < voice.humPhaseDraw; ++i)
            phaseStream.uniform();

        hum.configure (voice.mainsHz, voice.humOffsetHz, sampleRate, voice.humHarmonics, voice.humWeights);
        hum.setStartPhase (phaseStream);

        dry.setDelay (transportBaseDelay (usableRate (sampleRate)));
    }

    /** Clears every state; keeps coefficients and streams. */
    void reset() noexcept
    {
        inputBlocker.reset();
        outputBlocker.reset();
        saturator.reset();
        saturator.setHardness (kPos, kNeg);
        hysteresis.reset();
        follower.reset();
        hiss.reset();
        hum.reset();
        transport.reset();
        dry.reset();
        printThrough.reset();
    }

    /** The draws a reel chain takes from the noise stream at each sample of a chunk, in the
        stream's order: the hiss (through its low-pass) into `hissOut`, with `electronicsNoise`
        the electronics' own white noise into `electronicsDraws`, the aged tape's noise where
        `age` makes dropouts happen, the output floor. */
    template <bool electronicsNoise>
    void drawNoise (const ChunkBuffer& age, int length, ChunkBuffer& hissOut, ChunkBuffer& electronicsDraws, ChunkBuffer& ageDraws,
                    ChunkBuffer& floorDraws) noexcept
    {
        auto stream = noise;
        auto source = hiss;

        for (size_t i = 0; i < (size_t) length; ++i)
        {
            hissOut[i] = source.process (stream);

            if constexpr (electronicsNoise)
                electronicsDraws[i] = stream.signedDraw();

            if (DropoutGenerator::isAged (age[i]))
                ageDraws[i] = stream.signedDraw();

            floorDraws[i] = stream.signedDraw();
        }

        noise = stream;
        hiss = source;
    }

    DcBlocker inputBlocker, outputBlocker;
    AsymmetricSaturator saturator;
    HysteresisStage hysteresis;
    DriveFollower follower;
    HissSource hiss;
    HumSource<numHumHarmonics> hum;
    TransportDelay transport;
    DryAlignment dry; // the dry signal, as late as the transport's unmodulated read
    PrintThrough printThrough { printRingSize };
    ToleranceGenerator noise;

private:
    double kPos = 1.0, kNeg = 1.0;
};

/** Each channel's draws from its noise stream over a chunk (see TapeChannel::drawNoise);
    `electronics` only where the chain draws it. */
struct NoiseDraws
{
    ChannelChunks hiss, electronics, ageNoise, floor;
};

/** Takes the noise draws of a chunk for the channels of a lock-step pass (see Lanes), with the
    electronics' white noise among them when `electronicsNoise`. */
template <typename Lanes, bool electronicsNoise = false, typename Channels>
void drawNoise (Channels& channels, const ChunkBuffer& age, int length, NoiseDraws& draws) noexcept
{
    Lanes::each ([&] (auto c) {
        const auto i = (size_t) c;
        channels[i].template drawNoise<electronicsNoise> (age, length, draws.hiss[i], draws.electronics[i], draws.ageNoise[i], draws.floor[i]);
    });
}

/** Each channel's dry signal over the first `length` samples of a chunk, from the input x (at
    the input trim), held back as long as the transport holds the tape. */
template <typename Lanes, typename Channels>
void alignDry (Channels& channels, const ChannelChunks& x, ChannelChunks& dry, int length) noexcept
{
    Lanes::each ([&] (auto c) {
        const auto i = (size_t) c;

        for (size_t k = 0; k < (size_t) length; ++k)
            dry[i][k] = channels[i].dry.process (x[i][k]);
    });
}

/** One of the channels' one-input stages (`stage`, a member pointer: a DC blocker, a filter
    section) over the first `length` samples of a chunk, in place. */
template <typename Lanes, typename Channels, typename Stage>
void processInPlace (Channels& channels, Stage stage, ChannelChunks& x, int length) noexcept
{
    runStage<Lanes> (channels, stage, length, [&] (auto c, int k, auto& copy) {
        auto& y = x[(size_t) c][(size_t) k];
        y = copy.process (y);
    });
}

/** The channels' saturators over the first `length` samples of a chunk, each sample divided by
    its gain afterwards, in place; with no quality glide under way in loops that vectorise. */
template <typename Lanes, typename Channels>
void saturateChunk (Channels& channels, ChannelChunks& e, const ChannelChunks& gain, int length, int quality) noexcept
{
    using Channel = typename Channels::value_type;

    bool steady = true;
    Lanes::each ([&] (auto c) { steady = steady && channels[(size_t) c].saturator.fade.isSteadyAt (quality); });

    if (steady)
    {
        Lanes::each ([&] (auto c) {
            auto& y = e[(size_t) c];
            channels[(size_t) c].saturator.processSteady (y, length, quality);

            for (size_t k = 0; k < (size_t) length; ++k)
                y[k] = y[k] / gain[(size_t) c][k];
        });
    }
    else
    {
        runStage<Lanes> (channels, &Channel::saturator, length, [&] (auto c, int k, AsymmetricSaturator& saturator) {
            auto& y = e[(size_t) c][(size_t) k];
            y = saturator.process (y, quality) / gain[(size_t) c][(size_t) k];
        });
    }
}

/** Record drive and the tape's saturation over the first `length` samples of a chunk, in place,
    stage by stage: the drive follower, the saturator's gain `gainAt (k, env)` and input
    `inputAt (c, k, y)` times that gain, the saturator divided by the gain, the input blocker. */
template <typename Lanes, typename Channels, typename GainAt, typename InputAt>
void recordSaturation (Channels& channels, ChannelChunks& e, int length, int quality, GainAt&& gainAt, InputAt&& inputAt) noexcept
{
    using Channel = typename Channels::value_type;
    ChannelChunks env, gain;

    runStage<Lanes> (channels, &Channel::follower, length, [&] (auto c, int k, DriveFollower& follower) {
        env[(size_t) c][(size_t) k] = follower.process (e[(size_t) c][(size_t) k]);
    });

    Lanes::each ([&] (auto c) {
        auto& y = e[(size_t) c];
        auto& g = gain[(size_t) c];

        for (size_t k = 0; k < (size_t) length; ++k)
        {
            g[k] = gainAt (k, env[(size_t) c][k]);
            y[k] = inputAt (c, k, y[k]) * g[k];
        }
    });

    saturateChunk<Lanes> (channels, e, gain, length, quality);

    processInPlace<Lanes> (channels, &Channel::inputBlocker, e, length);
}

/** The tape's hysteresis over the first `length` samples of a chunk at each sample's blend, in place. */
template <typename Lanes, typename Channels>
void magnetise (Channels& channels, ChannelChunks& e, const ChunkBuffer& blend, int length, int quality) noexcept
{
    using Channel = typename Channels::value_type;

    runStage<Lanes> (channels, &Channel::hysteresis, length, [&] (auto c, int k, HysteresisStage& hysteresis) {
        auto& y = e[(size_t) c][(size_t) k];
        y = hysteresis.process (y, blend[(size_t) k], quality);
    });
}

/** The channels' mains hum at each of the first `length` samples of a chunk. */
template <typename Lanes, typename Channels>
void playHum (Channels& channels, int length, ChannelChunks& hum) noexcept
{
    Lanes::each ([&] (auto c) { channels[(size_t) c].hum.process (length, hum[(size_t) c]); });
}

/** Gives each section the rate and clears its integrators. */
template <typename Section, size_t numSections>
void prepareSections (const std::array<Section*, numSections>& sections, double sampleRate) noexcept
{
    for (auto* section : sections)
    {
        section->prepare (sampleRate);
        section->reset();
    }
}

template <typename Section, size_t numSections>
void resetSections (const std::array<Section*, numSections>& sections) noexcept
{
    for (auto* section : sections)
        section->reset();
}

} // namespace orvel::kit

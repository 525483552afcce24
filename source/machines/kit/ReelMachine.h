#pragma once

#include "machines/kit/Dropouts.h"
#include "machines/kit/HeadSections.h"
#include "machines/kit/MachineBlockRunner.h"
#include "machines/kit/TableCrossfade.h"
#include "machines/kit/TapeChannel.h"
#include "machines/kit/TransportModulation.h"

namespace orvel::kit
{

/** How one per-channel tolerance is drawn from a uniform u: low + width u, or (u - 0.5) width
    about 0. */
struct ToleranceDraw
{
    static constexpr ToleranceDraw from (double low, double width) noexcept { return { low, width, false }; }
    static constexpr ToleranceDraw aroundZero (double width) noexcept { return { 0.0, width, true }; }

    double operator() (double u) const noexcept { return centred ? (u - 0.5) * width : low + width * u; }

    double low, width;
    bool centred;
};

/** A reel machine's random streams, each seeded from the serial and its salt; per-channel
    streams add the channel times their step (tolerances) or the channel times the step
    (noise) or the channel itself (hum phase). */
struct ReelSalts
{
    uint64_t tolerance, toleranceStep, noise, noiseStep, humPhase, transportPhase, dropout, dropoutWeight;
};

/** The record drive of a reel machine: the saturator's gain g = drive (1 + driveBias (0.5 - bias))
    (0.9 + 0.2 min (env, 1)) and its input offset offsetBias (bias - 0.5) + offset1 + offset2,
    the two drawn offsets at their weights. */
struct RecordDrive
{
    double driveBias, offsetBias, offsetWeight, offset2Weight;
};

/** What sets one reel machine apart in the skeleton the reel machines share. */
template <size_t numTolerances, size_t numHumHarmonics>
struct ReelDesign
{
    int startSpeed;
    ReelSalts salts;
    std::array<ToleranceDraw, numTolerances> tolerances; // in draw order
    RampTimes rampTimes;
    HysteresisStage::Constants hysteresis;
    DropoutGenerator::Constants dropouts;
    double saturatorPositive, saturatorNegative;
    RecordDrive drive;
    std::array<int, numHumHarmonics> humHarmonics;
    std::array<double, numHumHarmonics> humWeights;
    std::array<double, 2> hissCorners; // per speed
    TransportModulation::Rates transport;
};

/** The skeleton of the two-speed reel machines: their two channels, filter sections, drawn
    tolerances, transport, dropouts and speed table, configured, reset and switched alike.
    `Layout` names the machine's speed table entries (TableEntry, numTableEntries), its
    tolerances (Tolerance, numTolerances, with hissFactor, humLevel, outputLevelDb, humFrequencyOffset,
    saturationOffset and saturationOffset2 among them; saturationDrive and hissLevel among the
    entries), its
    Channel and its Sections (with ageLowPass and hfTrim among them, and all()). The machine
    adds its own chain. */
template <typename Layout>
class ReelMachine : public MachineBlockRunner, public Layout
{
public:
    using Channel = typename Layout::Channel;
    using SpeedTable = std::array<double, Layout::numTableEntries>;
    using SpeedTables = std::array<SpeedTable, 2>;
    using Tolerances = std::array<double, Layout::numTolerances>;
    using Design = ReelDesign<Layout::numTolerances, Channel::humHarmonicCount>;

    void drawTolerances() noexcept override
    {
        for (size_t c = 0; c < 2; ++c)
        {
            ToleranceGenerator stream (unit.serial, design.salts.tolerance + design.salts.toleranceStep * c);

            for (size_t i = 0; i < Layout::numTolerances; ++i)
                tolerances[c][i] = design.tolerances[i](stream.uniform());
        }
    }

    const Tolerances& getTolerances (int channel) const noexcept { return tolerances[(size_t) channel]; }

protected:
    /** Starts at the design's speed; the machine's constructor then configures. */
    ReelMachine (const Design& machineDesign, const SpeedTables& machineTables) noexcept
        : design (machineDesign)
        , tables (machineTables)
        , wowCycle (twoPi * design.transport.wow)
        , flutterCycle (twoPi * design.transport.flutter)
        , scrapeCycle (twoPi * design.transport.scrape)
    {
        controls.speedIndex = design.startSpeed;
        table.set (tables[(size_t) design.startSpeed]);

        for (auto& channel : channels)
            channel.hysteresis.constants = design.hysteresis;
    }

    /** The configure steps every reel machine takes, with `channelSteps (c)` the machine's own
        for channel c once its shared parts are configured. */
    template <typename ChannelSteps>
    void configureReel (double sampleRate, ChannelSteps&& channelSteps) noexcept
    {
        const auto& salts = design.salts;

        configureRunner (sampleRate, design.rampTimes);
        drawTolerances();
        table.prepare (fs);
        prepareSections (sections.all(), fs);

        for (size_t c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];

            ch.configure (fs, unit.serial,
                          { design.saturatorPositive, design.saturatorNegative, c * salts.noiseStep + salts.noise, c + salts.humPhase, unit.mainsHz,
                            tolerances[c][Layout::humFrequencyOffset], design.humHarmonics, design.humWeights });

            ch.follower.prepare (fs, 0.002, 0.06);
            ch.hiss.setCorner (hissCorner(), fs);
            channelSteps ((int) c);
        }

        dropouts.configure (fs, unit.serial, salts.dropout, salts.dropoutWeight);
        modulation.configure (fs, unit.serial, salts.transportPhase, design.transport);
    }

    /** Clears the sections, the channels' shared parts, the dropout filters and the transport. */
    void resetReel() noexcept
    {
        resetSections (sections.all());

        for (auto& ch : channels)
            ch.reset();

        dropouts.resetChannels();
        modulation.reset();
    }

    /** Selects a speed; the hiss colour switches at once, everything else glides with the
        table. Returns whether it switched. */
    bool switchReelSpeed (int index) noexcept
    {
        if (! switchSpeed (index, controls.speedIndex, table, tables))
            return false;

        for (auto& channel : channels)
            channel.hiss.setCorner (hissCorner(), fs);

        return true;
    }

    /** Each channel's gain for the tolerance in dB at `index`. */
    std::array<double, 2> channelGains (size_t index) const noexcept
    {
        return { dbToGain (tolerances[0][index]), dbToGain (tolerances[1][index]) };
    }

    /** Advances the speed cross-fade, and `glide` (the machine's other glide, if any, returning
        whether it still moves), once per sample of a chunk. True when the chunk's first sample
        refreshes the coefficients: a refresh instant, or a glide under way. */
    template <typename Glide>
    bool advanceGlides (ChunkSpan span, int interval, Glide&& glide) noexcept
    {
        bool moving = false;

        for (int k = 0; k < span.length; ++k)
        {
            table.advance();
            moving = glide();
        }

        return table.position < 1.0f || moving || span.start % interval == 0;
    }

    /** The input of a chunk at the input trim, x = sample times the trim's ramp, and the dry
        signal the output stage blends with, x as late as the transport holds the tape. */
    template <typename L>
    void readInput (float* const* samples, ChunkSpan span, ChannelChunks& x, ChannelChunks& dry) noexcept
    {
        L::each ([&] (auto c) {
            auto& gain = ramps.inputGain[(size_t) c];
            const float* in = samples[c] + span.start;

            for (size_t k = 0; k < (size_t) span.length; ++k)
                x[(size_t) c][k] = in[k] * (double) gain.getNextValue();
        });

        alignDry<L> (channels, x, dry, span.length);
    }

    /** Record drive and the tape's saturation for the channels of a lock-step pass, in place. */
    template <typename L>
    void saturate (std::array<double, 2>& e, double bias, int quality) noexcept
    {
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const double y = e[(size_t) c];
            const double g = recordGain (bias, ch.follower.process (y));
            e[(size_t) c] = ch.inputBlocker.process (ch.saturator.process (recordInput (c, y, bias) * g, quality) / g);
        });
    }

    /** The same over the first `length` samples of a chunk, stage by stage. */
    template <typename L>
    void saturate (ChannelChunks& e, const ChunkBuffer& bias, int length, int quality) noexcept
    {
        recordSaturation<L> (channels, e, length, quality, [&] (size_t k, double env) { return recordGain (bias[k], env); },
                             [&] (auto c, size_t k, double y) { return recordInput (c, y, bias[k]); });
    }

    /** The levels of a reel machine's hiss and hum: hiss h t (1 + biasTilt (0.5 - bias)) and hum u t,
        t the channel's tolerance, both times the Noise setting. */
    struct TapeNoise
    {
        double hiss, biasTilt, hum;
    };

    /** The tape played back over a chunk, from e into p: the transport at each sample's delay,
        then the hiss (from the draws, modulated) and the hum. */
    template <typename L>
    void playTape (const ChannelChunks& e, ChannelChunks& p, int length, const ChunkSettings& now, const ChunkBuffer& delay,
                   const ChunkBuffer& hissModulation, const NoiseDraws& draws, const TapeNoise& levels) noexcept
    {
        ChannelChunks hum;
        playHum<L> (channels, length, hum);

        L::each ([&] (auto c) {
            const auto i = (size_t) c;
            const auto& t = tolerances[i];

            p[i] = e[i];
            channels[i].transport.process (p[i], delay, length);

            for (size_t k = 0; k < (size_t) length; ++k)
            {
                double v = p[i][k];

                v += draws.hiss[i][k] * levels.hiss * t[Layout::hissFactor] * table[Layout::hissLevel] * now.noise[k]
                     * (1.0 + levels.biasTilt * (0.5 - now.bias[k])) * (1.0 + 0.15 * hissModulation[k]) * noiseScale;
                v += levels.hum * t[Layout::humLevel] * now.noise[k] * hum[i][k];
                p[i][k] = v;
            }
        });
    }

    /** The read delay of the transport at wow depth w and flutter depth f (relative speeds):
        the base delay, the wow's shape, the flutter and a tenth of it as scrape flutter. */
    double transportDelay (const TransportModulation::Waves& waves, double w, double f) const noexcept
    {
        return transportBaseDelaySeconds * fs + w * fs / wowCycle * waves.wow + f * fs / flutterCycle * waves.flutter + 0.1 * f * fs / scrapeCycle * waves.scrape;
    }

    /** The end of every reel machine's chain for sample j, from the tape in p: the age low-pass,
        the dropouts, the output blocker, the HF trim and the output stage against the dry signal. */
    template <typename L>
    void finishSample (float* const* samples, int j, double o, std::array<double, 2>& p, const std::array<double, 2>& x, double age,
                       double undamagedTop, const std::array<double, 2>& outputGain) noexcept
    {
        L::scatter (sections.ageLowPass.template process<L> (L::gather (p)), p);

        dropouts.processAged<L> (p, age, undamagedTop, design.dropouts, channels, noiseScale);
        L::each ([&] (auto c) { p[(size_t) c] = channels[(size_t) c].outputBlocker.process (p[(size_t) c]); });
        L::scatter (sections.hfTrim.template process<L> (L::gather (p)), p);

        L::each ([&] (auto c) {
            samples[c][j] = outputStage (c, p[(size_t) c], x[(size_t) c], o, outputGain[(size_t) c], tolerances[(size_t) c][Layout::hissFactor],
                                         channels[(size_t) c].noise);
        });
    }

    /** The same for a chunk, stage by stage, with the noise draws taken beforehand. */
    template <typename L>
    void finishChunk (float* const* samples, ChunkSpan span, const ChunkSettings& now, ChannelChunks& p, const ChannelChunks& x,
                      double undamagedTop, const std::array<double, 2>& outputGain, const NoiseDraws& draws) noexcept
    {
        const int length = span.length;

        processSections<L> (p, length, sections.ageLowPass);
        dropouts.processAged<L> (p, length, now.age, undamagedTop, design.dropouts, draws.ageNoise, noiseScale);

        processInPlace<L> (channels, &Channel::outputBlocker, p, length);

        processSections<L> (p, length, sections.hfTrim);

        outputChunk<L> (samples, span, now, p, x, outputGain, { tolerances[0][Layout::hissFactor], tolerances[1][Layout::hissFactor] }, draws.floor);
    }

    // A copy, not a reference: the sample loop reads it at fixed offsets.
    const Design design;
    const SpeedTables& tables;

    std::array<Channel, 2> channels;
    typename Layout::Sections sections;
    std::array<Tolerances, 2> tolerances {};
    TransportModulation modulation;
    DropoutGenerator dropouts;
    TableCrossfade<Layout::numTableEntries> table;

private:
    /** The saturator's gain: drive (1 + driveBias (0.5 - bias)) (0.9 + 0.2 min (env, 1)). */
    double recordGain (double bias, double env) const noexcept
    {
        return table[Layout::saturationDrive] * (1.0 + design.drive.driveBias * (0.5 - bias)) * (0.9 + 0.2 * std::min (env, 1.0));
    }

    /** Channel c's record signal y with its offsets, before the gain. */
    double recordInput (int c, double y, double bias) const noexcept
    {
        const auto& d = design.drive;
        const auto& t = tolerances[(size_t) c];
        return y + d.offsetBias * (bias - 0.5) + d.offsetWeight * t[Layout::saturationOffset] + d.offset2Weight * t[Layout::saturationOffset2]
               + unit.channels[(size_t) c][UnitRecord::dcOffsetIndex];
    }

    // 2 pi times each transport rate, taken once.
    const double wowCycle, flutterCycle, scrapeCycle;

    double hissCorner() const noexcept { return controls.speedIndex == 1 ? design.hissCorners[1] : design.hissCorners[0]; }
};

} // namespace orvel::kit

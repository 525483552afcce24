#pragma once

#include "machines/kit/Dropouts.h"
#include "machines/kit/PitchMachine.h"
#include "machines/kit/TableCrossfade.h"
#include "machines/kit/TapeChannel.h"
#include "machines/kit/TransportModulation.h"

namespace orvel
{

/** Machine 1: a compact-cassette deck with three tape types, two speeds, two-stage companding
    noise reduction and a pitch control at the head of its chain. Draws its own fourteen
    tolerances per channel from the serial. */
class Cassette final : public kit::PitchMachine
{
public:
    Cassette();

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override;
    void setSpeedIndex (int index) noexcept override;
    void setTapeType (int index) noexcept override;
    void setNoiseReduction (int mode) noexcept override;
    void drawTolerances() noexcept override;

    enum TapeEntry
    {
        hfCutoff,
        emphasisGainDb,
        emphasisFrequency,
        saturationDrive,
        ecoSoftness,
        bumpFrequency,
        bumpGainDb,
        bumpQ,
        hissLevel,
        hysteresisBlend,
        numTapeEntries
    };

    enum SpeedEntry
    {
        hfCutoffFactor,
        hissFactor,
        wowFactor,
        flutterFactor,
        driveFactor,
        numSpeedEntries
    };

    using TapeTable = std::array<double, numTapeEntries>;
    using SpeedTable = std::array<double, numSpeedEntries>;
    static const std::array<TapeTable, 3> tapeTables;   // Normal, Chrome, Metal
    static const std::array<SpeedTable, 2> speedTables; // 1 7/8, 3 3/4

    /** The noise-reduction amounts A1..A4 in dB for each mode. */
    static const std::array<std::array<double, 4>, 3> nrAmounts;

    static constexpr int numTolerances = 14;
    using Tolerances = std::array<double, numTolerances>;

    const Tolerances& getTolerances (int channel) const noexcept { return tolerances[(size_t) channel]; }

    /** The gains in dB the channel's noise-reduction shelves last ran with: encode stage 1,
        encode stage 2, decode stage 1, decode stage 2. */
    std::array<double, 4> getNoiseReductionGainsDb (int channel) const noexcept { return channels[(size_t) channel].nrGainDb; }

private:
    void processChannels (float* const* channels, int numProcessed, int numSamples) noexcept override;

    /** The given channels in lock step: what they share is computed once per sample, and each
        stage runs for every channel before the next begins. */
    template <typename Lanes>
    void runLanes (float* const* channels, int numSamples) noexcept;

    /** The noise-reduction sections over a chunk while every amount rests at 0 (see the
        definition): the encoder hears `encoderInput`, the decoder `decoderInput`. */
    template <typename Lanes>
    void runRestingNoiseReduction (const kit::ChannelChunks& encoderInput, const kit::ChannelChunks& decoderInput, int numSamples,
                                   const std::array<double, 2>& encodeTracking, const std::array<double, 2>& decodeTracking) noexcept;

    /** Whether every noise-reduction amount is 0 throughout the block. */
    bool noiseReductionRests() const noexcept;

    void updateCoefficients (int channel, double ratio, double bias, double age, double hfTrimDb) noexcept;
    void beginBlock (int numSamples) noexcept;

    struct Channel;

    /** Sets noise-reduction shelf s1 (`first`) or s2 of a channel to a gain, noting it in slot. */
    void setNoiseReductionShelf (int channel, bool first, double gainDb, size_t slot) noexcept;

    /** One sample through the noise-reduction sections d1, s1, d2, s2 with the envelopes and
        gain slots `slot` and `slot + 1`: the encoder at a positive `tracking`, the decoder (the
        same sections and states) at a negative one. */
    double runNoiseReduction (int channel, double x, double tracking, double firstAmount, double secondAmount, size_t slot) noexcept;

    struct Channel : kit::TapeChannel<3, 262144>
    {
        std::array<double, 4> nrEnvelope {}, nrGainDb {};
        double wander = 0.0;
        kit::AzimuthDelay azimuth;
        ToleranceGenerator wanderStream;
    };

    /** The filter sections, each holding both channels; d1, s1, d2 and s2 are the noise
        reduction's. */
    struct Sections
    {
        kit::SvfSectionPair preEmphasis, deEmphasis, headBump, hfLowPass, resonance, ageLowPass, hfTrim, d1, s1, d2, s2, bleed;

        auto all() noexcept
        {
            return std::array<kit::SvfSectionPair*, 12> { &preEmphasis, &deEmphasis, &headBump, &hfLowPass, &resonance, &ageLowPass,
                                                           &hfTrim, &d1, &s1, &d2, &s2, &bleed };
        }
    };

    /** What both channels must see alike, put back for channel 1 when the channels run one
        after the other. */
    struct SharedState
    {
        kit::TransportModulation::Saved modulation;
        kit::DropoutGenerator::Events dropouts;
        float tapePosition = 1.0f, speedPosition = 1.0f;
    };

    std::array<Channel, 2> channels;
    Sections sections;
    std::array<Tolerances, 2> tolerances {};
    kit::TransportModulation modulation;
    kit::DropoutGenerator dropouts;
    kit::TableCrossfade<numTapeEntries> tape;
    kit::TableCrossfade<numSpeedEntries> speed;
    kit::ChannelBleed bleed;

    std::array<SettingRamps::Ramp, 4> nrRamps;
    std::array<kit::SampledSetting, 4> nrSettings;

    // The noise-reduction shelves keep their corners; only their gains move per sample.
    double s1Tan = 0.0, s2Tan = 0.0;
    double nrAttack = 0.0, nrRelease = 0.0, blockRatio = 1.0;
};

} // namespace orvel

#pragma once

#include "machines/kit/ReelMachine.h"

#include <limits>

namespace orvel
{

/** Heritage's speed table entries and tolerances, its channel and its filter sections. */
struct HeritageLayout
{
    /** Values of the speed table, in table order. */
    enum TableEntry
    {
        normalBumpFrequency,
        normalBumpGainDb,
        normalHfCutoff,
        syncHfCutoff,
        syncBumpFrequency,
        syncBumpGainDb,
        saturationDrive,
        hissLevel,
        wowDepth,
        flutterDepth,
        hysteresisBlend,
        emphasisGainDb,
        emphasisFrequency,
        deEmphasisGainDb,
        deEmphasisFrequency,
        numTableEntries
    };

    /** The nineteen per-channel tolerances, in draw order. */
    enum Tolerance
    {
        wowFactor,
        flutterFactor,
        outputLevelDb,
        bumpQFactor,
        normalBumpFrequencyFactor,
        normalHfCutoffFactor,
        saturationOffset,
        syncHfCutoffFactor,
        syncBumpFrequencyFactor,
        transformerResonanceDb,
        transformerTopShelfDb,
        transformerResonanceFactor,
        transformerTopShelfFactor,
        transformerDrive,
        hissFactor,
        electronicsGain,
        humLevel,
        humFrequencyOffset,
        saturationOffset2,
        numTolerances
    };

    struct Channel : kit::TapeChannel<4, 131072>
    {
        // The head sections follow bias and head select sample by sample; while neither moves
        // (nor the speed cross-fade) their inputs repeat, and so would the coefficients computed
        // from them. NaN: not computed since the tolerances or the speed table last changed.
        double headBias = std::numeric_limits<double>::quiet_NaN(), headSelect = 0.0;
        float headTablePosition = 0.0f;
        double headBumpFrequency = -1.0, headBumpGain = 0.0, headCutoff = -1.0;
    };

    /** The filter sections, each holding both channels. */
    struct Sections
    {
        kit::SvfSectionPair inputLowResonance, inputTopShelf, outputLowResonance, outputTopShelf, preEmphasis, deEmphasis, headBump,
            hfLowPass, resonance, hfTrim, ageLowPass, bleed;

        auto all() noexcept
        {
            return std::array<kit::SvfSectionPair*, 12> { &inputLowResonance, &inputTopShelf, &outputLowResonance, &outputTopShelf,
                                                          &preEmphasis, &deEmphasis, &headBump, &hfLowPass,
                                                          &resonance, &hfTrim, &ageLowPass, &bleed };
        }
    };
};

/** Machine 5: a 1960s studio deck at 7 1/2 or 15 IPS with heavy transformers, an early
    solid-state electronics stage, three noise voices, audible bleed between the channels, and a
    second playback head: Sync plays from the record head, duller, with a lower, broader bump
    and a grain that grows with Age. Draws its own nineteen tolerances per channel. */
class Heritage final : public kit::ReelMachine<HeritageLayout>
{
public:
    Heritage();

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override;
    void drawTolerances() noexcept override;
    void setSpeedIndex (int index) noexcept override;

    static const SpeedTables speedTables; // 7 1/2, 15

    /** Print-through delay in samples at the current speed. */
    int printDelaySamples() const noexcept;

    /** How strongly the sync head's grain squares the signal: 0.06 s (0.3 + 0.7 age). */
    static double syncGrain (double headSelect, double age) noexcept { return 0.06 * headSelect * (0.3 + 0.7 * age); }

    /** The transformer stage X (v; d) = tanh (0.65 d v) / (0.65 max (0.01, d)). */
    static double transformer (double v, double drive) noexcept
    {
        return kit::tanh (0.65 * drive * v) / (0.65 * std::max (0.01, drive));
    }

private:
    void processChannels (float* const* channels, int numProcessed, int numSamples) noexcept override;

    /** The given channels in lock step, chunk by chunk: what they share is computed once per
        sample, and each stage runs over the chunk for every channel before the next begins. */
    template <typename Lanes>
    void runLanes (float* const* samples, int numSamples) noexcept;

    /** A transformer stage over the first `length` samples of a chunk, in place, each channel at
        its drawn drive times `driveScale`. */
    template <typename Lanes>
    void transform (kit::ChannelChunks& v, int length, double driveScale) noexcept;

    void updateCoefficients (int channel, double age, double headSelect, double hfTrimDb) noexcept;
    void recomputeHeadSections (int channel, double bias, double headSelect) noexcept;
    void forgetHeadInputs() noexcept;

    /** What both channels must see alike, put back for channel 1 when the channels run one
        after the other. */
    struct SharedState
    {
        kit::TransportModulation::Saved modulation;
        kit::DropoutGenerator::Events dropouts;
        float speedPosition = 1.0f;
    };

    /** Sets the head sections for these inputs, unless they are those of the last call. */
    void updateHeadSections (int channel, double bias, double headSelect) noexcept
    {
        const auto& ch = channels[(size_t) channel];

        if (bias != ch.headBias || headSelect != ch.headSelect || table.position != ch.headTablePosition)
            recomputeHeadSections (channel, bias, headSelect);
    }

    kit::ChannelBleed bleed;
};

} // namespace orvel

#pragma once

#include "machines/kit/ReelMachine.h"

namespace orvel
{

/** Studio 2"'s speed table entries and tolerances, its channel and its filter sections. */
struct Studio2Layout
{
    /** Values of the speed table, in table order. */
    enum TableEntry
    {
        bumpFrequency,
        bumpQ,
        bumpGainDb,
        hfCutoff,
        saturationDrive,
        hissLevel,
        wowBaseDepth,
        flutterBaseDepth,
        wowDepthFactor,
        flutterDepthFactor,
        hysteresisBlend,
        nabEmphasisGainDb,
        nabEmphasisFrequency,
        nabLowShelfGainDb,
        nabLowShelfFrequency,
        ccirEmphasisGainDb,
        ccirEmphasisFrequency,
        ccirLowShelfGainDb,
        ccirLowShelfFrequency,
        headShelfFrequency,
        printDelaySeconds,
        numTableEntries
    };

    /** The twenty-two per-channel tolerances, in draw order. */
    enum Tolerance
    {
        bumpFrequencyFactor,
        bumpGainOffset,
        hfCutoffFactor,
        saturationOffset,
        hissFactor,
        wowFactor,
        flutterFactor,
        outputLevelDb,
        humFrequencyOffset,
        humLevel,
        nabLowShelfOffset,
        ccirLowShelfOffset,
        saturationOffset2,
        inputDrive,
        inputLowShelfDb,
        inputHighShelfDb,
        outputDrive,
        outputLowShelfDb,
        outputHighShelfDb,
        headShelfDb,
        bleedLevelDb,
        printLevelDb,
        numTolerances
    };

    struct Channel : kit::TapeChannel<4, 131072>
    {
        kit::DriveFollower inputTransformer, outputTransformer;
    };

    /** The filter sections, each holding both channels. */
    struct Sections
    {
        kit::SvfSectionPair inputLowShelf, inputHighShelf, preEmphasis, deEmphasis, playbackLowShelf, headShelf, headBump, hfLowPass,
            resonance, outputLowShelf, outputHighShelf, bleed, hfTrim, ageLowPass;

        auto all() noexcept
        {
            return std::array<kit::SvfSectionPair*, 14> { &inputLowShelf, &inputHighShelf, &preEmphasis, &deEmphasis, &playbackLowShelf,
                                                          &headShelf, &headBump, &hfLowPass, &resonance, &outputLowShelf,
                                                          &outputHighShelf, &bleed, &hfTrim, &ageLowPass };
        }
    };
};

/** Machine 4: a wide-format professional deck at 15 or 30 IPS with NAB or CCIR curves,
    level-dependent transformers around the tape path, an ever-present print-through ghost and a
    faint bleed of the other channel's input. Draws its own 22 tolerances per channel. */
class Studio2 final : public kit::LockStepMachine<Studio2, kit::ReelMachine<Studio2Layout>>
{
public:
    Studio2();

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override;
    void setSpeedIndex (int index) noexcept override { switchReelSpeed (index); }

    /** NAB (0) or CCIR (1); the change glides over 30 ms. */
    void setEqCurve (int index) noexcept override { controls.eqCurve = std::clamp (index, 0, 1); }

    static const SpeedTables speedTables; // 15, 30

    /** Print-through delay in samples at the current speed. */
    int printDelaySamples() const noexcept;

    /** The curve position: 0 all NAB, 1 all CCIR. */
    float curvePosition() const noexcept { return curve.position; }

    /** The transformer shaper: tanh (k (v + (v^2/2 - 0.1667 v^3) d e)) / k. Its polynomial adds
        harmonics that grow with the follower e; the tanh bounds the result. */
    static double transformer (double v, double k, double d, double e) noexcept
    {
        return kit::tanh (k * (v + (0.5 * v * v - 0.1667 * v * v * v) * d * e)) / k;
    }

    /** The bleed of the other channel's input reaches this many samples into a block: the size
        of the deck's bleed buffer. */
    static constexpr int bleedBufferSize = 8192;

private:
    friend class kit::LockStepMachine<Studio2, kit::ReelMachine<Studio2Layout>>;

    template <typename Lanes>
    void runLanes (float* const* channels, int numSamples) noexcept;

    /** A transformer over a chunk, in place: its level follower, then the shaper at hardness
        and depth times the channel's `drive` tolerance, coloured by 1 + colour times the level. */
    template <typename Lanes>
    void transform (kit::ChannelChunks& v, int length, kit::DriveFollower Channel::*follower, Tolerance drive, double hardness, double depth,
                    double colour) noexcept;

    void updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept;

    kit::CurveGlide curve;
};

} // namespace orvel

#pragma once

#include "machines/kit/ReelMachine.h"

namespace orvel
{

/** Broadcast's speed table entries and tolerances, its channel and its filter sections. */
struct BroadcastLayout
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
        wowDepth,
        flutterDepth,
        hysteresisBlend,
        nabEmphasisGainDb,
        nabEmphasisFrequency,
        nabLowShelfGainDb,
        nabLowShelfFrequency,
        iecEmphasisGainDb,
        iecEmphasisFrequency,
        iecLowShelfGainDb,
        iecLowShelfFrequency,
        hfLossFrequency,
        hfLossGainDb,
        numTableEntries
    };

    /** The fourteen per-channel tolerances, in draw order. */
    enum Tolerance
    {
        bumpFrequencyFactor,
        bumpGainOffset,
        hfCutoffFactor,
        hfLossFrequencyFactor,
        saturationOffset,
        hissFactor,
        wowFactor,
        flutterFactor,
        outputLevelDb,
        humFrequencyOffset,
        humLevel,
        nabLowShelfOffset,
        iecLowShelfOffset,
        saturationOffset2,
        numTolerances
    };

    using Channel = kit::TapeChannel<4, 131072>;

    /** The filter sections, each holding both channels. */
    struct Sections
    {
        kit::SvfSectionPair preEmphasis, deEmphasis, playbackLowShelf, headBump, hfLowPass, resonance, hfLoss, hfTrim, ageLowPass;

        auto all() noexcept
        {
            return std::array<kit::SvfSectionPair*, 9> { &preEmphasis, &deEmphasis, &playbackLowShelf, &headBump, &hfLowPass,
                                                         &resonance, &hfLoss, &hfTrim, &ageLowPass };
        }
    };
};

/** Machine 3: a precision two-track at 7 1/2 or 15 IPS with NAB or IEC playback curves, the
    cleanest of the six. Nothing in its tape path mixes the channels. Draws its own fourteen
    tolerances per channel from the serial. */
class Broadcast final : public kit::LockStepMachine<Broadcast, kit::ReelMachine<BroadcastLayout>>
{
public:
    Broadcast();

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override { resetReel(); }
    void setSpeedIndex (int index) noexcept override { switchReelSpeed (index); }

    /** NAB (0) or IEC (1); the change glides over 30 ms. */
    void setEqCurve (int index) noexcept override { controls.eqCurve = std::clamp (index, 0, 1); }

    static const SpeedTables speedTables; // 7 1/2, 15

    /** Print-through delay in samples at the current speed. */
    int printDelaySamples() const noexcept;

    /** The curve position: 0 all NAB, 1 all IEC. */
    float curvePosition() const noexcept { return curve.position; }

private:
    friend class kit::LockStepMachine<Broadcast, kit::ReelMachine<BroadcastLayout>>;

    template <typename Lanes>
    void runLanes (float* const* channels, int numSamples) noexcept;
    void updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept;

    kit::CurveGlide curve;
};

} // namespace orvel

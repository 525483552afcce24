#pragma once

#include "machines/kit/Dropouts.h"
#include "machines/kit/MachineBlockRunner.h"
#include "machines/kit/TableCrossfade.h"
#include "machines/kit/TapeChannel.h"
#include "machines/kit/TransportModulation.h"

namespace orvel
{

/** Machine 3: a precision two-track at 7 1/2 or 15 IPS with NAB or IEC playback curves, the
    cleanest of the six. Nothing in its tape path mixes the channels. Draws its own fourteen
    tolerances per channel from the serial. */
class Broadcast final : public kit::MachineBlockRunner
{
public:
    Broadcast();

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override;
    void drawTolerances() noexcept override;
    void setSpeedIndex (int index) noexcept override;

    /** NAB (0) or IEC (1); the change glides over 30 ms. */
    void setEqCurve (int index) noexcept override { controls.eqCurve = std::clamp (index, 0, 1); }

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

    using SpeedTable = std::array<double, numTableEntries>;
    static const std::array<SpeedTable, 2> speedTables; // 7 1/2, 15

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

    using Tolerances = std::array<double, numTolerances>;

    const Tolerances& getTolerances (int channel) const noexcept { return tolerances[(size_t) channel]; }

    /** Print-through delay in samples at the current speed. */
    int printDelaySamples() const noexcept;

    /** The curve position: 0 all NAB, 1 all IEC. */
    float curvePosition() const noexcept { return curve.position; }

private:
    void processChannels (float* const* channels, int numProcessed, int numSamples) noexcept override;

    /** Both channels (or channel 0 alone) in lock step: what they share is computed once per
        sample, and each stage runs for every channel before the next begins. */
    template <typename Lanes>
    void runLanes (float* const* channels, int numSamples) noexcept;
    void updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept;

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

    std::array<Channel, 2> channels;
    Sections sections;
    std::array<Tolerances, 2> tolerances {};
    kit::TransportModulation modulation;
    kit::DropoutGenerator dropouts;
    kit::TableCrossfade<numTableEntries> table;
    kit::CurveGlide curve;
};

} // namespace orvel

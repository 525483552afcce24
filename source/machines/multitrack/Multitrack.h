#pragma once

#include "machines/multitrack/Compander.h"
#include "machines/kit/Dropouts.h"
#include "machines/kit/HeadSections.h"
#include "machines/kit/PitchMachine.h"
#include "machines/kit/TapeChannel.h"
#include "machines/kit/TransportModulation.h"


namespace orvel
{

/** Machine 2: a narrow-track deck at one fixed speed, with a pitch wheel at the head of its
    chain, a switchable wideband compander and ever-present bleed between the channels. Draws its
    own thirteen tolerances per channel from the serial. Carries the frame's alignment itself:
    the pitch shifter delays the tape path, a ring delays the dry signal to match. */
class Multitrack final : public kit::PitchMachine
{
public:
    Multitrack();

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override;
    void drawTolerances() noexcept override;

    /** Off (0) or On (1); a change glides the compander's amount over 30 ms. */
    void setNoiseReduction (int mode) noexcept override { TapeMachine::setNoiseReduction (std::clamp (mode, 0, 1)); }

    /** The thirteen per-channel tolerances, in draw order. */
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
        bleedLevelDb,
        trackingFactor,
        printDelayFactor,
        numTolerances
    };

    using Tolerances = std::array<double, numTolerances>;

    const Tolerances& getTolerances (int channel) const noexcept { return tolerances[(size_t) channel]; }

    /** Print-through delay of a channel in samples. */
    int printDelaySamples (int channel) const noexcept;

private:
    void processChannels (float* const* channels, int numProcessed, int numSamples) noexcept override;

    /** The given channels in lock step: what they share is computed once per sample, and each
        stage runs for every channel before the next begins. */
    template <typename Lanes>
    void runLanes (float* const* channels, int numSamples, double ratio) noexcept;

    void updateCoefficients (int channel, double ratio, double bias, double age, double hfTrimDb) noexcept;

    struct Channel : kit::TapeChannel<3, 262144>
    {
        CompanderSide encoder, decoder;
    };

    /** The filter sections, each holding both channels. */
    struct Sections
    {
        kit::SvfSectionPair preEmphasis, deEmphasis, headBump, hfLowPass, resonance, hfTrim, ageLowPass, bleed;

        auto all() noexcept
        {
            return std::array<kit::SvfSectionPair*, 8> { &preEmphasis, &deEmphasis, &headBump, &hfLowPass, &resonance, &hfTrim, &ageLowPass, &bleed };
        }
    };

    /** What both channels must see alike, put back for channel 1 when the channels run one
        after the other. */
    struct SharedState
    {
        kit::TransportModulation::Saved modulation;
        kit::DropoutGenerator::Events dropouts;
    };

    std::array<Channel, 2> channels;
    Sections sections;
    std::array<Tolerances, 2> tolerances {};
    kit::ChannelBleed bleed;
    kit::TransportModulation modulation;
    kit::DropoutGenerator dropouts;
};

} // namespace orvel

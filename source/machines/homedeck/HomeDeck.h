#pragma once

#include "machines/kit/Dropouts.h"
#include "machines/kit/HeadSections.h"
#include "machines/kit/MachineBlockRunner.h"
#include "machines/kit/TableCrossfade.h"
#include "machines/kit/TapeChannel.h"
#include "machines/kit/TransportModulation.h"

namespace orvel
{

/** Machine 0: a domestic two-speed reel-to-reel, the most coloured of the reel machines. Uses
    its copy of the unit record directly as its tolerance record. */
class HomeDeck final : public kit::LockStepMachine<HomeDeck>
{
public:
    HomeDeck();

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override;
    void setSpeedIndex (int index) noexcept override;

    /** Values of the speed table, in table order. */
    enum TableEntry
    {
        bumpFrequency,
        bumpQ,
        bumpGainDb,
        hfCutoff,
        emphasisGainDb,
        emphasisFrequency,
        saturationDrive,
        hissLevel,
        wowDepth,
        flutterDepth,
        hysteresisBlend,
        numTableEntries
    };

    using SpeedTable = std::array<double, numTableEntries>;
    static const std::array<SpeedTable, 2> speedTables; // 3 3/4, 7.5

    /** Print-through delay in samples at the current speed. */
    int printDelaySamples() const noexcept;

private:
    friend class kit::LockStepMachine<HomeDeck>;

    template <typename Lanes>
    void runLanes (float* const* channels, int numSamples) noexcept;

    void updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept;

    using Channel = kit::TapeChannel<3, 131072>;

    /** The filter sections, each holding both channels. */
    struct Sections
    {
        kit::SvfSectionPair headBump, hfLowPass, resonance, preEmphasis, deEmphasis, hfTrim, ageLowPass;

        auto all() noexcept
        {
            return std::array<kit::SvfSectionPair*, 7> { &headBump, &hfLowPass, &resonance, &preEmphasis, &deEmphasis, &hfTrim, &ageLowPass };
        }
    };

    std::array<Channel, 2> channels;
    Sections sections;
    kit::TransportModulation modulation;
    kit::DropoutGenerator dropouts;
    kit::TableCrossfade<numTableEntries> table;
    double hissCorner = 600.0;
};

} // namespace orvel

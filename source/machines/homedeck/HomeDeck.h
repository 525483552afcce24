#pragma once

#include "../kit/Delays.h"
#include "../kit/Dropouts.h"
#include "../kit/Filters.h"
#include "../kit/MachineBlockRunner.h"
#include "../kit/Magnetics.h"
#include "../kit/Sources.h"
#include "../kit/TableCrossfade.h"
#include "../kit/TransportModulation.h"

namespace orvel
{

/** Machine 0: a domestic two-speed reel-to-reel, the most coloured of the reel machines. Uses
    its copy of the unit record directly as its tolerance record. */
class HomeDeck final : public kit::ChannelReplayRunner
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
    void processChannel (int channel, float* samples, int numSamples) noexcept override;
    void saveSharedState() noexcept override;
    void restoreSharedState() noexcept override;
    void updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept;

    struct Channel
    {
        kit::SvfSection headBump, hfLowPass, resonance, preEmphasis, deEmphasis, hfTrim, ageLowPass;
        kit::DcBlocker inputBlocker, outputBlocker;
        kit::AsymmetricSaturator saturator;
        kit::HysteresisStage hysteresis;
        kit::DriveFollower follower;
        kit::HissSource hiss;
        kit::HumSource<3> hum;
        kit::TransportDelay transport;
        kit::PrintThrough printThrough { 131072 };
        ToleranceGenerator noise;
    };

    /** What both channels must see alike: replayed for channel 1. */
    struct SharedState
    {
        kit::TransportModulation::Saved modulation;
        kit::DropoutGenerator::Events dropouts;
        float speedPosition = 1.0f;
    };

    std::array<Channel, 2> channels;
    kit::ReplayedTransportModulation modulation;
    kit::DropoutGenerator dropouts;
    kit::TableCrossfade<numTableEntries> table;
    SharedState savedShared;
    double hissCorner = 600.0;
};

} // namespace orvel

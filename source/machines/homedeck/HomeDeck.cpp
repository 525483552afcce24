#include "machines/homedeck/HomeDeck.h"

namespace orvel
{

using namespace kit;

const std::array<HomeDeck::SpeedTable, 2> HomeDeck::speedTables { {
    // bump Hz, bump Q, bump dB, HF cut-off, emphasis dB, emphasis Hz, drive, hiss, wow, flutter, blend
    { 58.0, 0.9, 4.5, 5000.0, 5.0, 1600.0, 2.2, 4.0, 2.5, 2.2, 0.5 },   // 3 3/4
    { 70.0, 0.8, 3.0, 10000.0, 4.0, 1800.0, 1.5, 2.0, 1.6, 1.5, 0.38 }, // 7.5
} };

namespace
{
    // Tolerance draws of the unit record (1-based in the draw table, 0-based here).
    enum Tolerance
    {
        bumpFrequencyFactor,
        bumpGainOffset,
        hfCutoffFactor,
        unusedDraw,
        saturationOffset,
        hissFactor,
        wowFactor,
        flutterFactor,
        outputLevelDb,
        humFrequencyOffset,
        humLevel,
        dcOffset
    };

    static_assert (dcOffset == UnitRecord::dcOffsetIndex);

    constexpr uint64_t noiseSalt = 0xCAFE0000;
    constexpr uint64_t noiseSaltStep = 39483;
    constexpr uint64_t phaseSalt = 0x5678;
    constexpr uint64_t dropoutSalt = 0xD0D5CA1;
    constexpr uint64_t dropoutWeightSalt = 0x5CA1D0D0;

    constexpr RampTimes rampTimes { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05 };
    constexpr DropoutGenerator::Constants dropoutConstants { 3.75e-5, 6.0, 2.0, 0.0022 };
    constexpr HysteresisStage::Constants hysteresisConstants { 0.05, 0.8, 1.8, 0.7, 0.15, 0.075 };

    constexpr double saturatorPositive = 0.4;
    constexpr double saturatorNegative = 0.47;

    double hissCornerFor (int speedIndex) noexcept { return speedIndex == 1 ? 600.0 : 400.0; }
} // namespace

HomeDeck::HomeDeck()
{
    controls.speedIndex = 1;
    table.set (speedTables[1]);

    for (auto& channel : channels)
        channel.hysteresis.constants = hysteresisConstants;

    configure (referenceSampleRate);
}

int HomeDeck::printDelaySamples() const noexcept
{
    return (int) ((controls.speedIndex == 1 ? 0.18 : 0.35) * fs);
}

void HomeDeck::setSpeedIndex (int index) noexcept
{
    if (! switchSpeed (index, controls.speedIndex, table, speedTables))
        return;

    // The hiss colour switches at once; everything else glides with the table.
    hissCorner = hissCornerFor (controls.speedIndex);

    for (auto& channel : channels)
        channel.hiss.setCorner (hissCorner, fs);
}

void HomeDeck::configure (double sampleRate) noexcept
{
    configureRunner (sampleRate, rampTimes);
    table.prepare (fs);

    prepareSections (sections.all(), fs);

    for (size_t c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];

        ch.configure (fs, unit.serial,
                      { saturatorPositive, saturatorNegative, c * noiseSaltStep + noiseSalt, c + phaseSalt, unit.mainsHz, unit.channels[c][humFrequencyOffset], { 1, 2, 3 }, { 0.7, 0.22, 0.06 } });

        ch.follower.prepare (fs, 0.002, 0.05);
        ch.hiss.setCorner (hissCornerFor (controls.speedIndex), fs);

        updateCoefficients ((int) c, settings.bias.current, settings.age.current, settings.hfTrimDb.current);
    }

    dropouts.configure (fs, unit.serial, dropoutSalt, dropoutWeightSalt);

    // The wow's long cycle keeps sin 1.37 and sin 2.1 of it continuous.
    modulation.configure (fs, unit.serial, phaseSalt, { 0.45, 5.5, 250.0, 0.02, 200.0 * pi });
}

void HomeDeck::reset() noexcept
{
    resetSections (sections.all());

    for (auto& ch : channels)
        ch.reset();

    dropouts.resetChannels();
    modulation.reset();
}

void HomeDeck::updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept
{
    const auto& t = unit.channels[(size_t) channel];

    sections.preEmphasis.setHighShelf (channel, table[emphasisFrequency], table[emphasisGainDb], 2.0);
    sections.deEmphasis.setHighShelf (channel, table[emphasisFrequency], -table[emphasisGainDb], 2.0);
    sections.headBump.setBell (channel, table[bumpFrequency] * t[bumpFrequencyFactor], table[bumpGainDb] + 0.3 * t[bumpGainOffset], table[bumpQ]);

    const double hfCut = table[hfCutoff] * (1.0 - 1.6 * (bias - 0.5)) * t[hfCutoffFactor];
    setHeadLosses (sections, channel, hfCut, age, hfTrimDb, { 2000.0, 18000.0, 12000.0, 4000.0 }, fs);
}

template <typename L>
void HomeDeck::runLanes (float* const* samples, int n) noexcept
{
    const auto& t0 = unit.channels[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& s = settings;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);
    const double undamagedTop = speedTables[(size_t) controls.speedIndex][hfCutoff];
    const int printDelay = printDelaySamples();
    const double wowScale = t0[wowFactor] * 0.025 * fs / (twoPi * 0.45);
    const double flutterScale = fs / (twoPi * 5.5);
    const double scrapeScale = 0.1 * fs / (twoPi * 250.0);
    const std::array<double, 2> outputGain { dbToGain (unit.channels[0][outputLevelDb]), dbToGain (unit.channels[1][outputLevelDb]) };

    // Each channel's values within one sample, handed from stage to stage.
    std::array<double, 2> x {}, e {}, p {};

    for (int j = 0; j < n; ++j)
    {
        const auto now = settingsAt (j, n);

        table.advance();
        const bool refresh = j % interval == 0;

        L::each ([&] (auto c) {
            x[(size_t) c] = samples[c][j] * (double) ramps.inputGain[(size_t) c].getNextValue();

            if (refresh)
                updateCoefficients (c, now.bias, now.age, s.hfTrimDb.at (now.o));

            e[(size_t) c] = (1.9 * s.recLevel.at (now.o) + 0.1) * x[(size_t) c];
        });

        // Record: emphasis, drive and the tape's saturation.
        L::scatter (sections.preEmphasis.process<L> (L::gather (e)), e);

        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& t = unit.channels[(size_t) c];
            const double y = e[(size_t) c];
            const double env = ch.follower.process (y);
            const double g = table[saturationDrive] * (1.0 + 0.8 * (0.5 - now.bias)) * (0.9 + 0.2 * std::min (env, 1.0));
            const double driven = (0.12 * (now.bias - 0.5) + 0.08 * t[saturationOffset] + y + t[dcOffset]) * g;
            e[(size_t) c] = ch.inputBlocker.process (ch.saturator.process (driven, quality) / g);
        });

        L::scatter (sections.deEmphasis.process<L> (L::gather (e)), e);

        const double blend = std::max (0.1, 1.0 + 1.1 * (0.5 - now.bias)) * table[hysteresisBlend];

        L::each ([&] (auto c) { e[(size_t) c] = channels[(size_t) c].hysteresis.process (e[(size_t) c], blend, quality); });

        // Playback head and electronics.
        L::scatter (sections.resonance.process<L> (sections.hfLowPass.process<L> (sections.headBump.process<L> (L::gather (e)))), e);

        // Transport: wow, flutter, scrape flutter and slow drift move the read point.
        const auto [delay, hissModulationValue] = modulation.step ([&] (const TransportModulation::Phases& phi) {
            const double flutterAmount = t0[flutterFactor] * 0.01 * table[flutterDepth] * now.wowFlutter;
            return transportBaseDelaySeconds * fs + 0.001 * now.wowFlutter * fs * kit::sin (phi.drift)
                   + wowScale * table[wowDepth] * now.wowFlutter * (0.25 * kit::sin (1.37 * phi.wow) + 0.6 * kit::sin (phi.wow) + 0.15 * kit::sin (2.1 * phi.wow))
                   + flutterAmount * flutterScale * kit::sin (phi.flutter) + flutterAmount * scrapeScale * kit::sin (phi.scrape);
        });

        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& t = unit.channels[(size_t) c];
            double v = e[(size_t) c];

            v += ch.hiss.process (ch.noise) * 0.0055 * t[hissFactor] * table[hissLevel] * now.noise * (1.0 + 0.6 * (0.5 - now.bias))
                 * (1.0 + 0.05 * hissModulationValue) * noiseScale;
            v += ch.hum.process() * 0.0018 * t[humLevel] * now.noise;

            v = ch.transport.process (v, delay);
            p[(size_t) c] = ch.printThrough.process (v, now.age, 0.012, printDelay);
        });

        L::scatter (sections.ageLowPass.process<L> (L::gather (p)), p);

        dropouts.processAged<L> (p, now.age, undamagedTop, dropoutConstants, channels, noiseScale);

        L::each ([&] (auto c) {
            const double v = playbackSaturation (p[(size_t) c], 0.25, 0.3, saturatorPositive, saturatorNegative);
            p[(size_t) c] = channels[(size_t) c].outputBlocker.process (v);
        });

        L::scatter (sections.hfTrim.process<L> (L::gather (p)), p);

        L::each ([&] (auto c) {
            samples[c][j] = outputStage (c, p[(size_t) c], x[(size_t) c], now.o, outputGain[(size_t) c], unit.channels[(size_t) c][hissFactor], channels[(size_t) c].noise);
        });
    }
}

} // namespace orvel

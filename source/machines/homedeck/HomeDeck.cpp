#include "HomeDeck.h"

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

    configure (44100.0);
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

    for (size_t c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];

        for (auto* section : { &ch.headBump, &ch.hfLowPass, &ch.resonance, &ch.preEmphasis, &ch.deEmphasis, &ch.hfTrim, &ch.ageLowPass })
        {
            section->prepare (fs);
            section->reset();
        }

        ch.inputBlocker.prepare (fs);
        ch.inputBlocker.reset();
        ch.outputBlocker.prepare (fs);
        ch.outputBlocker.reset();

        ch.saturator.reset();
        ch.saturator.setHardness (saturatorPositive, saturatorNegative);

        ch.noise.seed (unit.serial, c * noiseSaltStep + noiseSalt);

        ToleranceGenerator phaseStream (unit.serial, c + phaseSalt);
        ch.hum.configure (unit.mainsHz, unit.channels[c][humFrequencyOffset], fs, { 1, 2, 3 }, { 0.7, 0.22, 0.06 });
        ch.hum.setStartPhase (phaseStream);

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
    for (auto& ch : channels)
    {
        for (auto* section : { &ch.headBump, &ch.hfLowPass, &ch.resonance, &ch.preEmphasis, &ch.deEmphasis, &ch.hfTrim, &ch.ageLowPass })
            section->reset();

        ch.inputBlocker.reset();
        ch.outputBlocker.reset();
        ch.saturator.reset();
        ch.saturator.setHardness (saturatorPositive, saturatorNegative);
        ch.hysteresis.reset();
        ch.follower.reset();
        ch.hiss.reset();
        ch.hum.reset();
        ch.transport.reset();
        ch.printThrough.reset();
    }

    dropouts.resetChannels();
    modulation.reset();
}

void HomeDeck::saveSharedState() noexcept
{
    savedShared = { modulation.save(), dropouts.events, table.position };
}

void HomeDeck::restoreSharedState() noexcept
{
    modulation.restore (savedShared.modulation);
    dropouts.events = savedShared.dropouts;
    table.position = savedShared.speedPosition;
}

void HomeDeck::updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept
{
    auto& ch = channels[(size_t) channel];
    const auto& t = unit.channels[(size_t) channel];

    ch.preEmphasis.setHighShelf (table[emphasisFrequency], table[emphasisGainDb], 2.0);
    ch.deEmphasis.setHighShelf (table[emphasisFrequency], -table[emphasisGainDb], 2.0);
    ch.headBump.setBell (table[bumpFrequency] * t[bumpFrequencyFactor], table[bumpGainDb] + 0.3 * t[bumpGainOffset], table[bumpQ]);

    const double hfCut = table[hfCutoff] * (1.0 - 1.6 * (bias - 0.5)) * t[hfCutoffFactor];
    ch.hfLowPass.setLowPass (hfCut, kQ0707);
    ch.resonance.setBell (0.85 * hfCut, 3.0, 1.0);
    ch.ageLowPass.setLowPass (std::max (2000.0, 18000.0 - 12000.0 * age), 2.0);
    ch.hfTrim.setHighShelf (std::min (4000.0, 0.49 * fs), hfTrimDb, 2.0);
}

void HomeDeck::processChannel (int c, float* samples, int n) noexcept
{
    auto& ch = channels[(size_t) c];
    const auto& t = unit.channels[(size_t) c];
    const auto& t0 = unit.channels[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& s = settings;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);
    const double outputGain = dbToGain (t[outputLevelDb]);
    const double undamagedTop = speedTables[(size_t) controls.speedIndex][hfCutoff];
    const int printDelay = printDelaySamples();
    const double wowScale = t0[wowFactor] * 0.025 * fs / (twoPi * 0.45);
    const double flutterScale = fs / (twoPi * 5.5);
    const double scrapeScale = 0.1 * fs / (twoPi * 250.0);

    auto& inputGain = ramps.inputGain[(size_t) c];

    for (int j = 0; j < n; ++j)
    {
        const double o = (double) j / n;
        const double bias = s.bias.at (o);
        const double age = s.age.at (o);
        const double noise = s.noise.at (o);
        const double wowFlutter = s.wowFlutter.at (o);

        const double x = samples[j] * (double) inputGain.getNextValue();
        const double dry = x;

        table.advance();

        if (j % interval == 0)
            updateCoefficients (c, bias, age, s.hfTrimDb.at (o));

        // Record: emphasis, drive and the tape's saturation.
        const double y = ch.preEmphasis.process ((1.9 * s.recLevel.at (o) + 0.1) * x);
        const double env = ch.follower.process (y);
        const double g = table[saturationDrive] * (1.0 + 0.8 * (0.5 - bias)) * (0.9 + 0.2 * std::min (env, 1.0));
        const double driven = (0.12 * (bias - 0.5) + 0.08 * t[saturationOffset] + y + t[dcOffset]) * g;
        const double z = ch.saturator.process (driven, quality) / g;

        const double h = ch.deEmphasis.process (ch.inputBlocker.process (z));
        const double blend = std::max (0.1, 1.0 + 1.1 * (0.5 - bias)) * table[hysteresisBlend];
        double e = ch.hysteresis.process (h, blend, quality);

        // Playback head and electronics.
        e = ch.resonance.process (ch.hfLowPass.process (ch.headBump.process (e)));

        // Transport: wow, flutter, scrape flutter and slow drift move the read point.
        const auto [delay, hissModulationValue] = modulation.advance (c, j, [&] (const TransportModulation::Phases& phi) {
            const double flutterAmount = t0[flutterFactor] * 0.01 * table[flutterDepth] * wowFlutter;
            return 0.035 * fs + 0.001 * wowFlutter * fs * std::sin (phi.drift)
                   + wowScale * table[wowDepth] * wowFlutter * (0.25 * std::sin (1.37 * phi.wow) + 0.6 * std::sin (phi.wow) + 0.15 * std::sin (2.1 * phi.wow))
                   + flutterAmount * flutterScale * std::sin (phi.flutter) + flutterAmount * scrapeScale * std::sin (phi.scrape);
        });
        e += ch.hiss.process (ch.noise) * 0.0055 * t[hissFactor] * table[hissLevel] * noise * (1.0 + 0.6 * (0.5 - bias))
             * (1.0 + 0.05 * hissModulationValue) * noiseScale;
        e += ch.hum.process() * 0.0018 * t[humLevel] * noise;

        double p = ch.transport.process (e, delay);
        p = ch.printThrough.process (p, age, 0.012, printDelay);
        p = ch.ageLowPass.process (p);

        if (age > 0.001)
            p = dropouts.processAged (c, p, age, undamagedTop, dropoutConstants, ch.noise, noiseScale);

        p = playbackSaturation (p, 0.25, 0.3, saturatorPositive, saturatorNegative);

        p = ch.hfTrim.process (ch.outputBlocker.process (p));

        samples[j] = outputStage (c, p, dry, o, outputGain, t[hissFactor], ch.noise);
    }
}

} // namespace orvel

#include "machines/studio2/Studio2.h"

namespace orvel
{

using namespace kit;

const std::array<Studio2::SpeedTable, 2> Studio2::speedTables { {
    // bump Hz, Q, dB; HF cut-off; drive; hiss; wow, flutter base; wow, flutter factor; blend;
    // NAB emphasis dB, Hz, low shelf dB, Hz; CCIR emphasis dB, Hz, low shelf dB, Hz; head shelf Hz; print s
    { 65.0, 1.2, 3.5, 15000.0, 1.1, 1.5, 0.03, 0.012, 1.0, 1.0, 0.3, 6.0, 2000.0, 5.5, 50.0, 6.5, 1800.0, -1.0, 35.0, 12000.0, 0.53 },    // 15
    { 90.0, 1.0, 2.0, 20000.0, 0.9, 0.85, 0.022, 0.009, 0.8, 0.8, 0.2, 3.0, 2500.0, 4.5, 100.0, 3.5, 2200.0, -1.0, 70.0, 14000.0, 0.27 }, // 30
} };

namespace
{
    constexpr uint64_t toleranceSalt = 0xD280A00000;
    constexpr uint64_t toleranceSaltStep = 32330;
    constexpr uint64_t noiseSalt = 0xD280A000;
    constexpr uint64_t noiseSaltStep = 50407;
    constexpr uint64_t humPhaseSalt = 0xD280F000;
    constexpr uint64_t transportPhaseSalt = 0xD280F;
    constexpr uint64_t dropoutSalt = 0x52D10AC;
    constexpr uint64_t dropoutWeightSalt = 0xCA01D250;

    constexpr RampTimes rampTimes { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05 };
    constexpr DropoutGenerator::Constants dropoutConstants { 1.875e-5, 3.9, 1.3, 0.0012 };
    constexpr HysteresisStage::Constants hysteresisConstants { 0.042, 0.88, 1.9, 0.72, 0.14, 0.07 };

    constexpr double saturatorPositive = 0.38;
    constexpr double saturatorNegative = 0.43;

    constexpr double wowRate = 0.25, flutterRate = 7.0, scrapeRate = 250.0;

    double hissCornerFor (int speedIndex) noexcept { return speedIndex == 1 ? 1200.0 : 900.0; }
} // namespace

Studio2::Studio2()
{
    controls.speedIndex = 0;
    table.set (speedTables[0]);

    for (auto& channel : channels)
        channel.hysteresis.constants = hysteresisConstants;

    configure (44100.0);
}

void Studio2::drawTolerances() noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        ToleranceGenerator stream (unit.serial, toleranceSalt + toleranceSaltStep * c);
        auto& t = tolerances[c];

        t[bumpFrequencyFactor] = 0.96 + 0.08 * stream.uniform();
        t[bumpGainOffset] = (stream.uniform() - 0.5) * 0.8;
        t[hfCutoffFactor] = 0.97 + 0.06 * stream.uniform();
        t[saturationOffset] = (stream.uniform() - 0.5) * 0.02;
        t[hissFactor] = 0.85 + 0.3 * stream.uniform();
        t[wowFactor] = 0.9 + 0.2 * stream.uniform();
        t[flutterFactor] = 0.88 + 0.24 * stream.uniform();
        t[outputLevelDb] = (stream.uniform() - 0.5) * 0.12;
        t[humFrequencyOffset] = (stream.uniform() - 0.5) * 0.4;
        t[humLevel] = 0.6 + 0.8 * stream.uniform();
        t[nabLowShelfOffset] = stream.uniform() - 0.5;
        t[ccirLowShelfOffset] = (stream.uniform() - 0.5) * 0.6;
        t[saturationOffset2] = (stream.uniform() - 0.5) * 0.2;
        t[inputDrive] = 0.94 + 0.12 * stream.uniform();
        t[inputLowShelfDb] = 0.8 + 0.8 * stream.uniform();
        t[inputHighShelfDb] = 0.4 * stream.uniform() - 0.8;
        t[outputDrive] = 0.96 + 0.08 * stream.uniform();
        t[outputLowShelfDb] = 0.5 + 0.5 * stream.uniform();
        t[outputHighShelfDb] = 0.2 * stream.uniform() - 0.4;
        t[headShelfDb] = 0.2 + 0.6 * stream.uniform();
        t[bleedLevelDb] = 10.0 * stream.uniform() - 55.0;
        t[printLevelDb] = 6.0 * stream.uniform() - 58.0;
    }
}

int Studio2::printDelaySamples() const noexcept
{
    return (int) std::floor (fs * speedTables[(size_t) controls.speedIndex][printDelaySeconds]);
}

void Studio2::setSpeedIndex (int index) noexcept
{
    // The hiss colour switches at once; everything else glides with the table.
    if (switchSpeed (index, controls.speedIndex, table, speedTables))
        for (auto& channel : channels)
            channel.hiss.setCorner (hissCornerFor (controls.speedIndex), fs);
}

void Studio2::configure (double sampleRate) noexcept
{
    configureRunner (sampleRate, rampTimes);
    drawTolerances();
    table.prepare (fs);
    prepareSections (sections.all(), fs);

    for (size_t c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        const auto& t = tolerances[c];

        ch.configure (fs, unit.serial,
                      { saturatorPositive, saturatorNegative, c * noiseSaltStep + noiseSalt, c + humPhaseSalt, unit.mainsHz, t[humFrequencyOffset], { 1, 2, 3, 5 }, { 0.4, 0.25, 0.2, 0.08 } });

        // The transformers, the head shelf (at the speed selected now) and the bleed filter are
        // fixed until the next configure.
        const int i = (int) c;
        sections.inputLowShelf.setLowShelf (i, 100.0, t[inputLowShelfDb], 2.0);
        sections.inputHighShelf.setHighShelf (i, 12000.0, t[inputHighShelfDb], 2.0);
        sections.headShelf.setHighShelf (i, speedTables[(size_t) controls.speedIndex][headShelfFrequency], t[headShelfDb], 2.0);
        sections.outputLowShelf.setLowShelf (i, 100.0, t[outputLowShelfDb], 2.0);
        sections.outputHighShelf.setHighShelf (i, 12000.0, t[outputHighShelfDb], 2.0);
        sections.bleed.setBandReject (i, 200.0);

        ch.inputTransformer.prepare (fs, 0.003, 0.08);
        ch.outputTransformer.prepare (fs, 0.003, 0.08);
        ch.follower.prepare (fs, 0.002, 0.06);
        ch.hiss.setCorner (hissCornerFor (controls.speedIndex), fs);

        updateCoefficients ((int) c, settings.bias.current, settings.age.current, settings.hfTrimDb.current);
    }

    dropouts.configure (fs, unit.serial, dropoutSalt, dropoutWeightSalt);

    modulation.configure (fs, unit.serial, transportPhaseSalt, { wowRate, flutterRate, scrapeRate });
}

void Studio2::reset() noexcept
{
    resetSections (sections.all());

    for (auto& ch : channels)
    {
        ch.reset();
        ch.inputTransformer.reset();
        ch.outputTransformer.reset();
    }

    // Also cleared, though the list of what a reset clears leaves it out: a non-finite value
    // caught in the dropout filter would otherwise outlive the fault reset meant to remove it.
    dropouts.resetChannels();
    modulation.reset();
}

void Studio2::processChannels (float* const* channelData, int numProcessed, int n) noexcept
{
    runInLockStep (numProcessed, [&] (auto lanes) { runLanes<decltype (lanes)> (channelData, n); });
}

void Studio2::updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept
{
    const auto& t = tolerances[(size_t) channel];
    const auto& now = speedTables[(size_t) controls.speedIndex]; // the de-emphasis follows the selected speed at once

    const double emphasisFrequency = curve.blend (table[nabEmphasisFrequency], table[ccirEmphasisFrequency]);
    sections.preEmphasis.setHighShelf (channel, emphasisFrequency, curve.blend (table[nabEmphasisGainDb], table[ccirEmphasisGainDb]), 2.0);
    sections.deEmphasis.setHighShelf (channel, emphasisFrequency, curve.blend (-now[nabEmphasisGainDb] - 1.0, 0.8 - now[ccirEmphasisGainDb]), 2.0);
    sections.playbackLowShelf.setLowShelf (channel, curve.blend (table[nabLowShelfFrequency], table[ccirLowShelfFrequency]),
                                           curve.blend (table[nabLowShelfGainDb] + 0.1 * t[nabLowShelfOffset],
                                                        table[ccirLowShelfGainDb] + 0.1 * t[ccirLowShelfOffset]),
                                           2.0);
    sections.headBump.setBell (channel, table[bumpFrequency] * t[bumpFrequencyFactor], table[bumpGainDb] + 0.2 * t[bumpGainOffset], table[bumpQ]);

    const double hfCut = table[hfCutoff] * t[hfCutoffFactor] * (1.0 - 1.2 * (bias - 0.5));
    sections.hfLowPass.setLowPass (channel, hfCut, kQ0707);
    sections.resonance.setBell (channel, 0.85 * hfCut, 3.0, 1.0);
    sections.ageLowPass.setLowPass (channel, std::max (3000.0, 22000.0 - 14000.0 * age), 2.0);
    sections.hfTrim.setHighShelf (channel, std::min (8000.0, 0.49 * fs), hfTrimDb, 2.0);
}

template <typename L>
void Studio2::runLanes (float* const* samples, int n) noexcept
{
    const auto& t0 = tolerances[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& now = speedTables[(size_t) controls.speedIndex];
    const auto& s = settings;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);
    const int printDelay = printDelaySamples();
    const std::array<double, 2> outputGain { dbToGain (tolerances[0][outputLevelDb]), dbToGain (tolerances[1][outputLevelDb]) };
    const std::array<double, 2> bleedGain { dbToGain (tolerances[0][bleedLevelDb]), dbToGain (tolerances[1][bleedLevelDb]) };
    const std::array<double, 2> printGain { dbToGain (tolerances[0][printLevelDb]), dbToGain (tolerances[1][printLevelDb]) };

    // Each channel's values within one sample, handed from stage to stage.
    std::array<double, 2> raw {}, x {}, e {}, p {};

    for (int j = 0; j < n; ++j)
    {
        const double o = (double) j / n;
        const double bias = s.bias.at (o);
        const double age = s.age.at (o);
        const double noise = s.noise.at (o);
        const double wowFlutter = s.wowFlutter.at (o);

        // Speed cross-fade and curve glide; while either moves, every coefficient follows it.
        table.advance();
        const bool gliding = curve.advance (controls.eqCurve, table.step);
        const bool refresh = table.position < 1.0f || gliding || j % interval == 0;

        L::each ([&] (auto c) {
            raw[(size_t) c] = samples[c][j];
            x[(size_t) c] = raw[(size_t) c] * (double) ramps.inputGain[(size_t) c].getNextValue();

            if (refresh)
                updateCoefficients (c, bias, age, s.hfTrimDb.at (o));
        });

        // Record drive through the input transformer, whose colour grows with level.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& t = tolerances[(size_t) c];
            const double v = (1.65 * s.recLevel.at (o) + 0.12) * x[(size_t) c];
            const double eIn = ch.inputTransformer.process (v);
            e[(size_t) c] = transformer (v, 1.5 * t[inputDrive], 0.25 * t[inputDrive], 1.0 + 0.8 * eIn);
        });

        // Record: emphasis, drive and the tape's saturation.
        L::scatter (sections.preEmphasis.process<L> (sections.inputHighShelf.process<L> (sections.inputLowShelf.process<L> (L::gather (e)))), e);

        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& t = tolerances[(size_t) c];
            const double y = e[(size_t) c];
            const double env = ch.follower.process (y);
            const double g = table[saturationDrive] * (1.0 + 0.8 * (0.5 - bias)) * (0.9 + 0.2 * std::min (env, 1.0));
            const double driven = (y + 0.08 * (bias - 0.5) + 0.06 * t[saturationOffset] + 0.06 * t[saturationOffset2] + unit.channels[(size_t) c][UnitRecord::dcOffsetIndex]) * g;
            e[(size_t) c] = ch.inputBlocker.process (ch.saturator.process (driven, quality) / g);
        });

        const double blend = std::max (0.1, 1.0 + 0.8 * (0.5 - bias)) * table[hysteresisBlend];

        L::each ([&] (auto c) { e[(size_t) c] = channels[(size_t) c].hysteresis.process (e[(size_t) c], blend, quality); });

        // Playback head and curve, then the output transformer.
        L::scatter (sections.playbackLowShelf.process<L> (sections.deEmphasis.process<L> (sections.resonance.process<L> (
                        sections.hfLowPass.process<L> (sections.headBump.process<L> (sections.headShelf.process<L> (L::gather (e))))))),
                    e);

        L::each ([&] (auto c) {
            const auto& t = tolerances[(size_t) c];
            const double v = e[(size_t) c];
            const double eOut = channels[(size_t) c].outputTransformer.process (v);
            e[(size_t) c] = transformer (v, 1.3 * t[outputDrive], 0.15 * t[outputDrive], 1.0 + 0.5 * eOut);
        });

        L::scatter (sections.outputHighShelf.process<L> (sections.outputLowShelf.process<L> (L::gather (e))), e);

        // The other channel's raw input of this sample leaks in directly, over the bleed buffer's
        // reach into the block.
        if constexpr (L::stereo)
        {
            if (j < bleedBufferSize)
            {
                std::array<double, 2> heard {};
                L::scatter (sections.bleed.process<L> (L::gather ({ raw[1], raw[0] })), heard);

                L::each ([&] (auto c) { e[(size_t) c] += heard[(size_t) c] * bleedGain[(size_t) c] * (1.0 + 1.5 * age); });
            }
        }

        // The print from the neighbouring wrap is always there, and Age raises it.
        L::each ([&] (auto c) {
            e[(size_t) c] += channels[(size_t) c].printThrough.ghost (e[(size_t) c], printDelay) * printGain[(size_t) c] * (1.0 + 4.0 * age);
        });

        // Transport: wow, flutter and scrape flutter move the read point.
        const auto [delay, hissModulation] = modulation.step ([&] (const TransportModulation::Phases& phi) {
            const double w = now[wowBaseDepth] * t0[wowFactor] * table[wowDepthFactor] * wowFlutter;
            const double f = now[flutterBaseDepth] * t0[flutterFactor] * table[flutterDepthFactor] * wowFlutter;
            return transportBaseDelaySeconds * fs + w * fs / (twoPi * wowRate) * reelWowShape (phi.wow) + f * fs / (twoPi * flutterRate) * std::sin (phi.flutter)
                   + 0.1 * f * fs / (twoPi * scrapeRate) * std::sin (phi.scrape);
        });

        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& t = tolerances[(size_t) c];
            double v = ch.transport.process (e[(size_t) c], delay);

            v += ch.hiss.process (ch.noise) * 0.0015 * t[hissFactor] * table[hissLevel] * noise * (1.0 + 0.4 * (0.5 - bias))
                 * (1.0 + 0.15 * hissModulation) * noiseScale;
            v += 7.0e-4 * t[humLevel] * noise * ch.hum.process();
            p[(size_t) c] = v;
        });

        L::scatter (sections.ageLowPass.process<L> (L::gather (p)), p);

        dropouts.processAged<L> (p, age, now[hfCutoff], dropoutConstants, channels, noiseScale);
        L::each ([&] (auto c) { p[(size_t) c] = channels[(size_t) c].outputBlocker.process (p[(size_t) c]); });
        L::scatter (sections.hfTrim.process<L> (L::gather (p)), p);

        L::each ([&] (auto c) {
            samples[c][j] = outputStage (c, p[(size_t) c], x[(size_t) c], o, outputGain[(size_t) c], tolerances[(size_t) c][hissFactor], channels[(size_t) c].noise);
        });
    }
}

} // namespace orvel

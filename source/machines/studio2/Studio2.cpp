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
    constexpr double wowRate = 0.25, flutterRate = 7.0, scrapeRate = 250.0;

    constexpr PlaybackCurves playbackCurves {
        { Studio2::nabEmphasisGainDb, Studio2::nabEmphasisFrequency, Studio2::nabLowShelfGainDb, Studio2::nabLowShelfFrequency, Studio2::nabLowShelfOffset },
        { Studio2::ccirEmphasisGainDb, Studio2::ccirEmphasisFrequency, Studio2::ccirLowShelfGainDb, Studio2::ccirLowShelfFrequency, Studio2::ccirLowShelfOffset },
        1.0,
        0.8,
    };

    constexpr HeadLosses headLosses { 3000.0, 22000.0, 14000.0, 8000.0 };

    constexpr Studio2::Design studio2Design {
        0, // 15 IPS
        { 0xD280A00000, 32330, 0xD280A000, 50407, 0xD280F000, 0xD280F, 0x52D10AC, 0xCA01D250 },
        { ToleranceDraw::from (0.96, 0.08), ToleranceDraw::aroundZero (0.8), ToleranceDraw::from (0.97, 0.06),
          ToleranceDraw::aroundZero (0.02), ToleranceDraw::from (0.85, 0.3), ToleranceDraw::from (0.9, 0.2),
          ToleranceDraw::from (0.88, 0.24), ToleranceDraw::aroundZero (0.12), ToleranceDraw::aroundZero (0.4),
          ToleranceDraw::from (0.6, 0.8), ToleranceDraw::aroundZero (1.0), ToleranceDraw::aroundZero (0.6),
          ToleranceDraw::aroundZero (0.2), ToleranceDraw::from (0.94, 0.12), ToleranceDraw::from (0.8, 0.8),
          ToleranceDraw::from (-0.8, 0.4), ToleranceDraw::from (0.96, 0.08), ToleranceDraw::from (0.5, 0.5),
          ToleranceDraw::from (-0.4, 0.2), ToleranceDraw::from (0.2, 0.6), ToleranceDraw::from (-55.0, 10.0),
          ToleranceDraw::from (-58.0, 6.0) },
        { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05 },
        { 0.042, 0.88, 1.9, 0.72, 0.14, 0.07 },
        { 1.875e-5, 3.9, 1.3, 0.0012 },
        0.38,
        0.43,
        { 0.8, 0.08, 0.06, 0.06 },
        { 1, 2, 3, 5 },
        { 0.4, 0.25, 0.2, 0.08 },
        { 900.0, 1200.0 },
        { wowRate, flutterRate, scrapeRate },
    };
} // namespace

Studio2::Studio2()
    : LockStepMachine (studio2Design, speedTables)
{
    configure (referenceSampleRate);
}

int Studio2::printDelaySamples() const noexcept
{
    return (int) std::floor (fs * speedTables[(size_t) controls.speedIndex][printDelaySeconds]);
}

void Studio2::configure (double sampleRate) noexcept
{
    configureReel (sampleRate, [this] (int i) {
        auto& ch = channels[(size_t) i];
        const auto& t = tolerances[(size_t) i];

        // The transformers, the head shelf (at the speed selected now) and the bleed filter are
        // fixed until the next configure.
        sections.inputLowShelf.setLowShelf (i, 100.0, t[inputLowShelfDb], 2.0);
        sections.inputHighShelf.setHighShelf (i, 12000.0, t[inputHighShelfDb], 2.0);
        sections.headShelf.setHighShelf (i, speedTables[(size_t) controls.speedIndex][headShelfFrequency], t[headShelfDb], 2.0);
        sections.outputLowShelf.setLowShelf (i, 100.0, t[outputLowShelfDb], 2.0);
        sections.outputHighShelf.setHighShelf (i, 12000.0, t[outputHighShelfDb], 2.0);
        sections.bleed.setBandReject (i, 200.0);

        ch.inputTransformer.prepare (fs, 0.003, 0.08);
        ch.outputTransformer.prepare (fs, 0.003, 0.08);

        updateCoefficients (i, settings.bias.current, settings.age.current, settings.hfTrimDb.current);
    });
}

void Studio2::reset() noexcept
{
    // The dropout filters are cleared too, though the list of what a reset clears leaves them
    // out: a non-finite value caught there would otherwise outlive the fault reset meant to
    // remove it.
    resetReel();

    for (auto& ch : channels)
    {
        ch.inputTransformer.reset();
        ch.outputTransformer.reset();
    }
}

void Studio2::updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept
{
    const auto& t = tolerances[(size_t) channel];

    setPlaybackCurves (sections, channel, curve, playbackCurves, table, speedTables[(size_t) controls.speedIndex], t);
    sections.headBump.setBell (channel, table[bumpFrequency] * t[bumpFrequencyFactor], table[bumpGainDb] + 0.2 * t[bumpGainOffset], table[bumpQ]);

    const double hfCut = table[hfCutoff] * t[hfCutoffFactor] * (1.0 - 1.2 * (bias - 0.5));
    setHeadLosses (sections, channel, hfCut, age, hfTrimDb, headLosses, fs);
}

template <typename L>
void Studio2::runLanes (float* const* samples, int n) noexcept
{
    const auto& t0 = tolerances[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& selected = speedTables[(size_t) controls.speedIndex]; // the speed now chosen, not the glide
    const auto& s = settings;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);
    const int printDelay = printDelaySamples();
    const auto outputGain = channelGains (outputLevelDb);
    const auto bleedGain = channelGains (bleedLevelDb);
    const auto printGain = channelGains (printLevelDb);

    // Each channel's values within one sample, handed from stage to stage.
    std::array<double, 2> raw {}, x {}, e {}, p {};

    for (int j = 0; j < n; ++j)
    {
        const auto now = settingsAt (j, n);

        // Speed cross-fade and curve glide; while either moves, every coefficient follows it.
        table.advance();
        const bool gliding = curve.advance (controls.eqCurve, table.step);
        const bool refresh = table.position < 1.0f || gliding || j % interval == 0;

        L::each ([&] (auto c) {
            raw[(size_t) c] = samples[c][j];
            x[(size_t) c] = raw[(size_t) c] * (double) ramps.inputGain[(size_t) c].getNextValue();

            if (refresh)
                updateCoefficients (c, now.bias, now.age, s.hfTrimDb.at (now.o));
        });

        // Record drive through the input transformer, whose colour grows with level.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& t = tolerances[(size_t) c];
            const double v = (1.65 * s.recLevel.at (now.o) + 0.12) * x[(size_t) c];
            const double eIn = ch.inputTransformer.process (v);
            e[(size_t) c] = transformer (v, 1.5 * t[inputDrive], 0.25 * t[inputDrive], 1.0 + 0.8 * eIn);
        });

        // Record: emphasis, drive and the tape's saturation.
        L::scatter (sections.preEmphasis.process<L> (sections.inputHighShelf.process<L> (sections.inputLowShelf.process<L> (L::gather (e)))), e);

        saturate<L> (e, now.bias, quality);

        const double blend = std::max (0.1, 1.0 + 0.8 * (0.5 - now.bias)) * table[hysteresisBlend];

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

                L::each ([&] (auto c) { e[(size_t) c] += heard[(size_t) c] * bleedGain[(size_t) c] * (1.0 + 1.5 * now.age); });
            }
        }

        // The print from the neighbouring wrap is always there, and Age raises it.
        L::each ([&] (auto c) {
            e[(size_t) c] += channels[(size_t) c].printThrough.ghost (e[(size_t) c], printDelay) * printGain[(size_t) c] * (1.0 + 4.0 * now.age);
        });

        // Transport: wow, flutter and scrape flutter move the read point.
        const auto [delay, hissModulation] = modulation.step ([&] (const TransportModulation::Phases& phi) {
            return transportDelay (phi, selected[wowBaseDepth] * t0[wowFactor] * table[wowDepthFactor] * now.wowFlutter,
                                   selected[flutterBaseDepth] * t0[flutterFactor] * table[flutterDepthFactor] * now.wowFlutter);
        });

        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& t = tolerances[(size_t) c];
            double v = ch.transport.process (e[(size_t) c], delay);

            v += ch.hiss.process (ch.noise) * 0.0015 * t[hissFactor] * table[hissLevel] * now.noise * (1.0 + 0.4 * (0.5 - now.bias))
                 * (1.0 + 0.15 * hissModulation) * noiseScale;
            v += 7.0e-4 * t[humLevel] * now.noise * ch.hum.process();
            p[(size_t) c] = v;
        });

        finishSample<L> (samples, j, now.o, p, x, now.age, selected[hfCutoff], outputGain);
    }
}

} // namespace orvel

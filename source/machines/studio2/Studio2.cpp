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
void Studio2::transform (ChannelChunks& v, int length, DriveFollower Channel::*follower, Tolerance drive, double hardness, double depth,
                         double colour) noexcept
{
    ChannelChunks level;

    runStage<L> (channels, follower, length, [&] (auto c, int j, DriveFollower& f) { level[(size_t) c][(size_t) j] = f.process (v[(size_t) c][(size_t) j]); });

    L::each ([&] (auto c) {
        const double d = tolerances[(size_t) c][drive];
        const auto& follow = level[(size_t) c];
        shapeChunk (v[(size_t) c], length, [&] (size_t j, double y) { return transformer (y, hardness * d, depth * d, 1.0 + colour * follow[j]); });
    });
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

    // While the speed cross-fade or the curve glide moves, every coefficient follows it sample by sample.
    const auto steady = [this] { return table.isSteady() && curve.restsAt (controls.eqCurve); };

    forEachChunk (n, interval, steady, [&] (ChunkSpan span) {
        const int m = span.length;
        const auto now = settingsAt (span, n);
        const bool refresh = advanceGlides (span, interval, [this] { return curve.advance (controls.eqCurve, table.step); });

        // Each channel's values within the chunk, handed from stage to stage.
        ChannelChunks raw, x, dry, e, p;
        NoiseDraws draws;

        readInput<L> (samples, span, x, dry);

        L::each ([&] (auto c) {
            for (size_t k = 0; k < (size_t) m; ++k)
                raw[(size_t) c][k] = samples[c][(size_t) span.start + k];

            if (refresh)
                updateCoefficients (c, now.bias[0], now.age[0], s.hfTrimDb.at (now.o[0]));
        });

        // Record drive through the input transformer, whose colour grows with level.
        L::each ([&] (auto c) {
            for (size_t k = 0; k < (size_t) m; ++k)
                e[(size_t) c][k] = (1.65 * s.recLevel.at (now.o[k]) + 0.12) * x[(size_t) c][k];
        });

        transform<L> (e, m, &Channel::inputTransformer, inputDrive, 1.5, 0.25, 0.8);

        // Record: emphasis, drive and the tape's saturation.
        processSections<L> (e, m, sections.inputLowShelf, sections.inputHighShelf, sections.preEmphasis);

        saturate<L> (e, now.bias, m, quality);

        ChunkBuffer blend;

        for (size_t k = 0; k < (size_t) m; ++k)
            blend[k] = std::max (0.1, 1.0 + 0.8 * (0.5 - now.bias[k])) * table[hysteresisBlend];

        magnetise<L> (channels, e, blend, m, quality);

        // Playback head and curve, then the output transformer.
        processSections<L> (e, m, sections.headShelf, sections.headBump, sections.hfLowPass, sections.resonance, sections.deEmphasis,
                            sections.playbackLowShelf);

        transform<L> (e, m, &Channel::outputTransformer, outputDrive, 1.3, 0.15, 0.5);

        processSections<L> (e, m, sections.outputLowShelf, sections.outputHighShelf);

        // The other channel's raw input of this sample leaks in directly, over the bleed buffer's
        // reach into the block.
        if constexpr (L::stereo)
        {
            const int reach = std::clamp (bleedBufferSize - span.start, 0, m);
            ChannelChunks heard { raw[1], raw[0] };
            processSections<L> (heard, reach, sections.bleed);

            L::each ([&] (auto c) {
                for (size_t k = 0; k < (size_t) reach; ++k)
                    e[(size_t) c][k] += heard[(size_t) c][k] * bleedGain[(size_t) c] * (1.0 + 1.5 * now.age[k]);
            });
        }

        // The print from the neighbouring wrap is always there, and Age raises it.
        L::each ([&] (auto c) {
            auto& print = channels[(size_t) c].printThrough;
            auto& y = e[(size_t) c];

            for (size_t k = 0; k < (size_t) m; ++k)
                y[k] += print.ghost (y[k], printDelay) * printGain[(size_t) c] * (1.0 + 4.0 * now.age[k]);
        });

        // Transport: wow, flutter and scrape flutter move the read point.
        ChunkBuffer delay, hissModulation;

        modulation.step (
            m,
            [&] (size_t k, const TransportModulation::Waves& waves) {
                return transportDelay (waves, selected[wowBaseDepth] * t0[wowFactor] * table[wowDepthFactor] * now.wowFlutter[k],
                                       selected[flutterBaseDepth] * t0[flutterFactor] * table[flutterDepthFactor] * now.wowFlutter[k]);
            },
            delay, hissModulation);

        drawNoise<L> (channels, now.age, m, draws);
        playTape<L> (e, p, m, now, delay, hissModulation, draws, { 0.0015, 0.4, 7.0e-4 });

        finishChunk<L> (samples, span, now, p, dry, selected[hfCutoff], outputGain, draws);
    });
}

} // namespace orvel

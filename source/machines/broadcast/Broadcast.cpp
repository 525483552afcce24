/*
 * Models a two-speed tape recorder as a chain run over short chunks of samples. The signal is
 * driven and saturated, magnetised, filtered by the playback stages, read through a wavering
 * transport, and then given noise and print-through before the output stage. configure sets the
 * filters up first, and runLanes refreshes them as settings, speed or playback curve move. The
 * speed table and the curve position are shared by both channels, while tolerances are kept per
 * channel.
 */
#include "machines/broadcast/Broadcast.h"

namespace orvel
{

using namespace kit;

// Rows are picked by the speed index and columns by TableEntry, so both must keep the same order:
// a value inserted here without its enum entry shifts all those after it. These rows are fixed;
// the member named table holds the values in use, which glide after a speed change.
const std::array<Broadcast::SpeedTable, 2> Broadcast::speedTables { {
    // bump Hz, Q, dB; HF cut-off; drive; hiss; wow; flutter; blend;
    // NAB emphasis dB, Hz, low shelf dB, Hz; IEC emphasis dB, Hz, low shelf dB, Hz; HF loss Hz, dB
    { 60.0, 0.6, 3.5, 10000.0, 1.3, 1.4, 1.3, 1.2, 0.4, 4.0, 2100.0, 6.5, 100.0, 3.0, 2500.0, -1.0, 80.0, 14000.0, -4.5 },     // 7 1/2
    { 85.0, 0.55, 2.0, 17000.0, 0.95, 0.55, 1.0, 1.0, 0.26, 3.5, 2500.0, 6.0, 100.0, 2.5, 3000.0, -1.0, 80.0, 18000.0, -2.5 }, // 15
} };

namespace
{
    constexpr double wowRate = 0.3, flutterRate = 8.0;

    // The names are positions in the speed table, not values, so a curve follows the table as it
    // glides. The last name in each row is a position among the tolerances. NAB comes first and
    // IEC second, matching curve indexes 0 and 1.
    constexpr PlaybackCurves playbackCurves {
        { Broadcast::nabEmphasisGainDb, Broadcast::nabEmphasisFrequency, Broadcast::nabLowShelfGainDb, Broadcast::nabLowShelfFrequency, Broadcast::nabLowShelfOffset },
        { Broadcast::iecEmphasisGainDb, Broadcast::iecEmphasisFrequency, Broadcast::iecLowShelfGainDb, Broadcast::iecLowShelfFrequency, Broadcast::iecLowShelfOffset },
        0.8,
        0.6,
    };

    constexpr HeadLosses headLosses { 3000.0, 20000.0, 13000.0, 5000.0 };

    // The fourteen draws stand in the order of the Tolerance enum; swapping two would hand each
    // value to the wrong part of the machine.
    constexpr Broadcast::Design broadcastDesign {
        1, // 15 IPS
        { 0xA777A770000, 23422, 0xA77B0000, 39483, 0xA77F0000, 0xA77F, 0xB20ADCA, 0xACDA02B0 },
        { ToleranceDraw::from (0.95, 0.1), ToleranceDraw::aroundZero (1.0), ToleranceDraw::from (0.96, 0.08),
          ToleranceDraw::from (0.96, 0.08), ToleranceDraw::aroundZero (0.03), ToleranceDraw::from (0.85, 0.3),
          ToleranceDraw::from (0.8, 0.4), ToleranceDraw::from (0.85, 0.3), ToleranceDraw::aroundZero (0.12),
          ToleranceDraw::aroundZero (0.6), ToleranceDraw::from (0.6, 0.8), ToleranceDraw::aroundZero (1.6),
          ToleranceDraw::aroundZero (1.0), ToleranceDraw::aroundZero (0.24) },
        { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05 },
        { 0.04, 0.88, 1.9, 0.75, 0.12, 0.06 },
        { 2.25e-5, 4.5, 1.5, 0.0015 },
        0.4,
        0.44,
        { 0.9, 0.1, 0.07, 0.08 },
        { 1, 2, 3, 5 },
        { 0.55, 0.25, 0.15, 0.03 },
        { 650.0, 900.0 },
        { wowRate, flutterRate },
    };
} // namespace

Broadcast::Broadcast()
    : LockStepMachine (broadcastDesign, speedTables)
{
    // Leaves the machine usable before a host rate is known. The class is final, so this virtual
    // call in a constructor can only mean its own configure.
    configure (referenceSampleRate);
}

int Broadcast::printDelaySamples() const noexcept
{
    // The faster speed brings the neighbouring wrap round sooner: at 48000 Hz the delay is 8640
    // samples at 15 IPS and 16800 at 7 1/2.
    return (int) std::floor ((controls.speedIndex == 1 ? 0.18 : 0.35) * fs);
}

void Broadcast::configure (double sampleRate) noexcept
{
    // With no block to interpolate across, the filters start from the current end of the settings.
    configureReel (sampleRate, [this] (int c) { updateCoefficients (c, settings.bias.current, settings.age.current, settings.hfTrimDb.current); });
}

// Reads the gliding table and curve, so a call in mid-change gives in-between filters. Both must
// be advanced before it is called.
void Broadcast::updateCoefficients (int channel, double bias, double age, double hfTrimDb) noexcept
{
    const auto& b = tolerances[(size_t) channel];

    setPlaybackCurves (sections, channel, curve, playbackCurves, table, speedTables[(size_t) controls.speedIndex], b);
    sections.headBump.setBell (channel, table[bumpFrequency] * b[bumpFrequencyFactor], table[bumpGainDb] + 0.2 * b[bumpGainOffset], table[bumpQ]);

    // Bias 0.5 leaves the cut-off alone and more bias darkens the sound: 17000 Hz falls to 5100 at
    // bias 1 and rises to 28900 at bias 0, before the tolerance.
    const double hfCut = table[hfCutoff] * b[hfCutoffFactor] * (1.0 - 1.4 * (bias - 0.5));
    setHeadLosses (sections, channel, hfCut, age, hfTrimDb, headLosses, fs);
    sections.hfLoss.setHighShelf (channel, table[hfLossFrequency] * b[hfLossFrequencyFactor], table[hfLossGainDb], 2.0);
}

template <typename L>
void Broadcast::runLanes (float* const* samples, int n) noexcept
{
    const auto& b0 = tolerances[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& s = settings;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);
    // Taken from the fixed row of the selected speed, so it does not glide with the table.
    const double undamagedTop = speedTables[(size_t) controls.speedIndex][hfCutoff];
    const int printDelay = printDelaySamples();
    const auto outputGain = channelGains (outputLevelDb);

    // While the speed cross-fade or the curve glide moves, every coefficient follows it sample by sample.
    const auto steady = [this] { return table.isSteady() && curve.restsAt (controls.eqCurve); };

    // Filters computed at the start of a chunk serve all of it, so the interval sets how closely
    // they track moving settings.
    forEachChunk (n, interval, steady, [&] (ChunkSpan span) {
        const int m = span.length;
        const auto now = settingsAt (span, n);
        // Has to precede the coefficient update, which reads the table and curve moved here.
        const bool refresh = advanceGlides (span, interval, [this] { return curve.advance (controls.eqCurve, table.step); });

        // Each channel's values within the chunk, handed from stage to stage.
        ChannelChunks x, dry, e, p;
        NoiseDraws draws;

        // Keeps a dry copy beside the working signal, since the output stage needs both and later
        // overwrites the same samples.
        readInput<L> (samples, span, x, dry);

        if (refresh)
            L::each ([&] (auto c) { updateCoefficients (c, now.bias[0], now.age[0], s.hfTrimDb.at (now.o[0])); });

        // Record: emphasis, drive and the tape's saturation.
        L::each ([&] (auto c) {
            // The record level never closes the path completely: the gain runs from 0.12 at 0
            // through 0.92 at half to 1.72 at full.
            for (size_t k = 0; k < (size_t) m; ++k)
                e[(size_t) c][k] = (1.6 * s.recLevel.at (now.o[k]) + 0.12) * x[(size_t) c][k];
        });

        // Emphasis sits before the saturation and de-emphasis after it, so boosted highs reach the
        // tape's limit sooner than lows.
        processSections<L> (e, m, sections.preEmphasis);

        saturate<L> (e, now.bias, m, quality);

        ChunkBuffer blend;

        // Less bias means more hysteresis: the factor is 1.5 at bias 0, 1 at 0.5 and 0.5 at 1.
        // With the 15 IPS entry of 0.26, half bias gives 0.26.
        for (size_t k = 0; k < (size_t) m; ++k)
            blend[k] = std::max (0.1, 1.5 - now.bias[k]) * table[hysteresisBlend];

        magnetise<L> (channels, e, blend, m, quality);

        // Playback head, curve and losses.
        processSections<L> (e, m, sections.headBump, sections.hfLowPass, sections.resonance, sections.deEmphasis, sections.playbackLowShelf,
                            sections.hfLoss);

        // Transport: wow, flutter and scrape flutter move the read point.
        ChunkBuffer delay, hissModulation;

        // Runs once per chunk, not per channel, so both channels share one wavering read point.
        modulation.step (
            m,
            [&] (size_t k, const TransportModulation::Waves& waves) {
                // Both depths scale with the wow and flutter control and are zero when it is. At 7
                // 1/2 IPS and full control they are 0.0455 and 0.0168 before tolerances.
                return transportDelay (waves, b0[wowFactor] * 0.035 * table[wowDepth] * now.wowFlutter[k],
                                       b0[flutterFactor] * 0.014 * table[flutterDepth] * now.wowFlutter[k]);
            },
            delay, hissModulation);

        // Hiss and hum, then the print from the neighbouring wrap.
        drawNoise<L> (channels, now.age, m, draws);
        // Reads the filtered signal from e and leaves the result in p. The delays and noise draws
        // for the chunk must already be filled in.
        playTape<L> (e, p, m, now, delay, hissModulation, draws, { 0.0017, 0.4, 0.001 });

        // Works in place on p, after hiss and hum have joined, so the printed echo carries them
        // too.
        L::each ([&] (auto c) {
            auto& print = channels[(size_t) c].printThrough;
            auto& y = p[(size_t) c];

            for (size_t k = 0; k < (size_t) m; ++k)
                y[k] = print.process (y[k], now.age[k], 0.006, printDelay);
        });

        // Uses the remaining noise draws and the dry copy, and comes last because it completes the
        // chunk in the caller's buffers.
        finishChunk<L> (samples, span, now, p, dry, undamagedTop, outputGain, draws);
    });
}

} // namespace orvel

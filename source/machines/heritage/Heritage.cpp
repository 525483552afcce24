/*
 * Runs a two-speed reel tape machine on top of ReelMachine, adding transformers, a choice between
 * playback and record head, and crosstalk between the tracks. The signal passes through input
 * transformer, electronics, tape, head, crosstalk and print-through, output transformer, moving
 * transport and noise, chunk by chunk in runLanes. Tolerances and the gliding speed table feed the
 * filter coefficients; each channel remembers its last head settings so that those filters are
 * rebuilt on change, and forgetHeadInputs voids that memory. The transport, dropouts and speed
 * glide are shared, so channels run one after the other must each start from the same state.
 */
#include "machines/heritage/Heritage.h"

namespace orvel
{

using namespace kit;

// Row order is relied on elsewhere: controls.speedIndex picks the row, and printDelaySamples takes
// index 1 to be the faster speed. Columns are read by entry name, so their order must stay in step
// with those entries.
const std::array<Heritage::SpeedTable, 2> Heritage::speedTables { {
    // normal bump Hz, dB, HF cut-off; sync HF cut-off, bump Hz, dB; drive; hiss; wow; flutter;
    // blend; emphasis dB, Hz; de-emphasis dB, Hz
    { 60.0, 5.0, 7000.0, 5000.0, 50.0, 2.5, 1.6, 2.5, 1.35, 1.25, 0.48, 4.0, 2000.0, -4.0, 2000.0 }, // 7 1/2
    { 85.0, 2.5, 12000.0, 8000.0, 60.0, 1.5, 1.2, 1.2, 1.0, 1.0, 0.32, 2.5, 2800.0, -2.5, 2800.0 },  // 15
} };

namespace
{
    constexpr double transformerK = 1.0 / 0.7;
    // About 0.0079 as a gain. runLanes raises it with age, to 1.8 times that at age 1, or about
    // 0.0143.
    constexpr double bleedLevelDb = -42.0;

    constexpr double wowRate = 0.35, flutterRate = 6.5, scrapeRate = 250.0, driftRate = 0.02;

    // Filled purely by position, so swapping two values of the same type still compiles but
    // changes the machine.
    constexpr Heritage::Design heritageDesign {
        1, // 15 IPS
        { 0xAE71A6E001, 23422, 0xAE710000, 39483, 0xAE7F0000, 0xAE7A, 0x4321A63, 0xE6A12E30 },
        { ToleranceDraw::from (0.82, 0.36), ToleranceDraw::from (0.85, 0.3), ToleranceDraw::aroundZero (1.0),
          ToleranceDraw::from (0.8, 0.4), ToleranceDraw::from (0.9, 0.2), ToleranceDraw::from (0.93, 0.14),
          ToleranceDraw::aroundZero (0.5), ToleranceDraw::from (0.9, 0.2), ToleranceDraw::from (0.85, 0.3),
          ToleranceDraw::from (0.5, 1.0), ToleranceDraw::from (-0.2, -0.5), ToleranceDraw::from (0.96, 0.08),
          ToleranceDraw::from (0.96, 0.08), ToleranceDraw::from (0.88, 0.24), ToleranceDraw::from (0.88, 0.24),
          ToleranceDraw::from (0.94, 0.12), ToleranceDraw::from (0.85, 0.3), ToleranceDraw::aroundZero (0.6),
          ToleranceDraw::aroundZero (0.03) },
        { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05, 0.1, 0.03, 0.1 },
        { 0.04, 0.89, 1.92, 0.85, 0.12, 0.06 },
        { 5.0e-5, 4.5, 1.5, 0.002 },
        0.42,
        0.49,
        { 0.9, 0.1, 0.08, 0.07 },
        { 1, 2, 3, 4 },
        { 0.45, 0.4, 0.1, 0.08 },
        { 500.0, 700.0 },
        { wowRate, flutterRate, scrapeRate, driftRate },
    };
} // namespace

Heritage::Heritage()
    : ReelMachine (heritageDesign, speedTables)
{
    // Gives the filters usable coefficients from the start. It has to be called here, since a call
    // from ReelMachine's constructor would not reach this class's configure.
    configure (referenceSampleRate);
}

void Heritage::drawTolerances() noexcept
{
    // The remembered head inputs are bias, head select and table position, not tolerances, so a
    // new draw would go unnoticed by them.
    forgetHeadInputs();
    ReelMachine::drawTolerances();
}

int Heritage::printDelaySamples() const noexcept
{
    // Half the tape speed doubles the time between neighbouring layers: at 48000 Hz this gives
    // 9600 samples for index 1 and 19200 for index 0.
    return (int) std::floor ((controls.speedIndex == 1 ? 0.2 : 0.4) * fs);
}

void Heritage::setSpeedIndex (int index) noexcept
{
    if (switchReelSpeed (index))
        forgetHeadInputs();
}

void Heritage::configure (double sampleRate) noexcept
{
    configureReel (sampleRate, [this] (int i) {
        auto& ch = channels[(size_t) i];
        const auto& h = tolerances[(size_t) i];

        // The transformers and the bleed filter are fixed until the next configure.
        sections.inputLowResonance.setBell (i, 80.0 * h[transformerResonanceFactor], h[transformerResonanceDb], 0.7);
        sections.inputTopShelf.setHighShelf (i, 8000.0 * h[transformerTopShelfFactor], h[transformerTopShelfDb], transformerK);
        // The output transformer reuses the input one's tolerances at slightly lower corners and
        // with milder gains: a drawn resonance of 0.5 dB becomes 0.4 dB here.
        sections.outputLowResonance.setBell (i, 90.0 * h[transformerResonanceFactor], 0.8 * h[transformerResonanceDb], 0.7);
        sections.outputTopShelf.setHighShelf (i, 7500.0 * h[transformerTopShelfFactor], 0.7 * h[transformerTopShelfDb], transformerK);
        sections.bleed.setBandReject (i, 250.0);

        updateCoefficients (i, settings.age.current, settings.headSelect.current, settings.hfTrimDb.current);
        // For bias up to 1 a computed cut-off is positive, so -1 matches none and
        // recomputeHeadSections cannot return early. Unchanged frequencies still need new
        // coefficients when the sample rate changes.
        ch.headCutoff = -1.0;
        updateHeadSections (i, settings.bias.current, settings.headSelect.current);
    });
}

void Heritage::reset() noexcept
{
    resetReel();
    bleed.reset();
}

void Heritage::processChannels (float* const* channelData, int numProcessed, int n) noexcept
{
    bleed.beginBlock();

    // Beyond the bleed ring channel 1 hears channel 0's last sample of the block, so there
    // channel 0 runs first, whole.
    runChannels (
        numProcessed, n <= ChannelBleed::size, [&] (auto lanes) { runLanes<decltype (lanes)> (channelData, n); },
        [this] { return SharedState { modulation.save(), dropouts.events, table.position }; },
        [this] (const SharedState& shared) {
            // Channel 0's run has already advanced these. Rewinding them gives channel 1 the same
            // wow, dropouts and speed glide; otherwise the two tracks would drift apart.
            modulation.restore (shared.modulation);
            dropouts.events = shared.dropouts;
            table.position = shared.speedPosition;
        });
}

void Heritage::updateCoefficients (int channel, double age, double headSelect, double hfTrimDb) noexcept
{
    sections.preEmphasis.setHighShelf (channel, table[emphasisFrequency], table[emphasisGainDb], 2.0);
    sections.deEmphasis.setHighShelf (channel, table[deEmphasisFrequency], table[deEmphasisGainDb], 2.0);
    // Ageing dulls the top a little more on the record head. At 15 IPS and age 1 the corner falls
    // from 12000 Hz to 10200 Hz in Normal and 9600 Hz in Sync; 3000 Hz is the floor.
    sections.ageLowPass.setLowPass (channel, std::max (3000.0, (1.0 - (0.15 + 0.05 * headSelect) * age) * table[normalHfCutoff]), 2.0);
    // The cap keeps the corner below half the sample rate; it takes effect below roughly 10200 Hz.
    sections.hfTrim.setHighShelf (channel, std::min (5000.0, 0.49 * fs), hfTrimDb, 2.0);
}

void Heritage::forgetHeadInputs() noexcept
{
    // NaN compares unequal to every number, so no bias setting can match the remembered one.
    for (auto& ch : channels)
        ch.headBias = std::numeric_limits<double>::quiet_NaN();
}

void Heritage::recomputeHeadSections (int channel, double bias, double headSelect) noexcept
{
    auto& ch = channels[(size_t) channel];
    // The inputs are noted before the early return below, so they stay current even when the
    // resulting filter values turn out the same.
    ch.headBias = bias;
    ch.headSelect = headSelect;
    ch.headTablePosition = table.position;

    const auto& h = tolerances[(size_t) channel];
    const double s = headSelect;

    // Normal plays from the playback head, Sync from the record head: the bump, its gain and the
    // cut-off move between the two together.
    const double normalBump = table[normalBumpFrequency] * h[normalBumpFrequencyFactor];
    const double bumpFrequency = normalBump + (table[syncBumpFrequency] * h[syncBumpFrequencyFactor] - normalBump) * s;
    const double bumpGain = table[normalBumpGainDb] + (table[syncBumpGainDb] - table[normalBumpGainDb]) * s;

    const double normalCutoff = table[normalHfCutoff] * h[normalHfCutoffFactor];
    // Bias above 0.5 dulls the top and bias below it brightens it. With factors of 1 at 15 IPS,
    // head select 0.5 gives 10000 Hz; bias 0.6 then multiplies by 0.86, giving 8600 Hz.
    const double cutoff = (1.0 - 1.4 * (bias - 0.5)) * (normalCutoff + (table[syncHfCutoff] * h[syncHfCutoffFactor] - normalCutoff) * s);

    if (bumpFrequency == ch.headBumpFrequency && bumpGain == ch.headBumpGain && cutoff == ch.headCutoff)
        return;

    ch.headBumpFrequency = bumpFrequency;
    ch.headBumpGain = bumpGain;
    ch.headCutoff = cutoff;

    sections.headBump.setBell (channel, bumpFrequency, bumpGain, 0.5 * h[bumpQFactor]);
    sections.hfLowPass.setLowPass (channel, cutoff, kQ0707);
    // A 3 dB peak just under the roll-off, tied to the cut-off so that both move together: 8500 Hz
    // for a cut-off of 10000 Hz.
    sections.resonance.setBell (channel, 0.85 * cutoff, 3.0, 1.0);
}

template <typename L>
void Heritage::transform (ChannelChunks& v, int length, double driveScale) noexcept
{
    L::each ([&] (auto c) {
        const double drive = driveScale * tolerances[(size_t) c][transformerDrive];
        shapeChunk (v[(size_t) c], length, [drive] (size_t, double y) { return transformer (y, drive); });
    });
}

template <typename L>
void Heritage::runLanes (float* const* samples, int n) noexcept
{
    const auto& h0 = tolerances[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& s = settings;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);
    // Taken from the selected row itself, so unlike table it does not glide during a speed change.
    const double undamagedTop = speedTables[(size_t) controls.speedIndex][normalHfCutoff];
    const int printDelay = printDelaySamples();
    const double bleedGain = dbToGain (bleedLevelDb);
    const auto outputGain = channelGains (outputLevelDb);

    // The head sections follow bias and head select sample by sample, and every coefficient
    // follows the speed cross-fade: while any of them moves, chunks are single samples.
    const bool headHolds = s.bias.previous == s.bias.current && s.headSelect.previous == s.headSelect.current;
    // A callable rather than a plain bool, because the table may settle partway through the block
    // while headHolds is fixed for all of it.
    const auto steady = [&] { return headHolds && table.isSteady(); };

    forEachChunk (n, interval, steady, [&] (ChunkSpan span) {
        const int m = span.length;
        const auto now = settingsAt (span, n);
        const bool refresh = advanceGlides (span, interval, [] { return false; });

        // Each channel's values within the chunk, handed from stage to stage.
        ChannelChunks x, dry, e, p;
        NoiseDraws draws;
        ChunkBuffer headSelect;

        for (size_t k = 0; k < (size_t) m; ++k)
            headSelect[k] = s.headSelect.at (now.o[k]);

        readInput<L> (samples, span, x, dry);

        if (refresh)
            L::each ([&] (auto c) { updateCoefficients (c, now.age[0], headSelect[0], s.hfTrimDb.at (now.o[0])); });

        // Record drive through the input transformer, then the electronics' own colour.
        L::each ([&] (auto c) {
            // The offset lets signal through even at record level 0, with a gain of 0.12; level
            // 0.5 gives 0.92.
            for (size_t k = 0; k < (size_t) m; ++k)
                e[(size_t) c][k] = (1.6 * s.recLevel.at (now.o[k]) + 0.12) * x[(size_t) c][k];
        });

        processSections<L> (e, m, sections.inputLowResonance, sections.inputTopShelf);
        transform<L> (e, m, 1.0);
        processSections<L> (e, m, sections.preEmphasis);

        L::each ([&] (auto c) {
            const double gain = tolerances[(size_t) c][electronicsGain];
            auto& y = e[(size_t) c];

            for (size_t k = 0; k < (size_t) m; ++k)
            {
                const double a = gain * y[k];
                const double soft = kit::tanh (0.8 * a);
                // This equals 0.92 * tanh (0.8a) + 0.08 * a³. An input of 1 gives about 0.69 and 2
                // about 1.49: the cubic part keeps growing, so the stage does not limit its
                // output.
                y[k] = soft + 0.08 * (a * a * a - soft);
            }
        });

        // The tape's saturation and hysteresis.
        saturate<L> (e, now.bias, m, quality);

        ChunkBuffer blend;

        // More bias means less hysteresis: at 15 IPS, bias 0.5 gives the table's 0.32 and bias 1
        // gives 0.16. The floor keeps the factor from reaching zero or turning negative.
        for (size_t k = 0; k < (size_t) m; ++k)
            blend[k] = std::max (0.1, 1.5 - now.bias[k]) * table[hysteresisBlend];

        magnetise<L> (channels, e, blend, m, quality);

        // The playback (or record) head. Its inputs hold over a chunk of more than one sample.
        L::each ([&] (auto c) {
            auto& y = e[(size_t) c];

            // The squared term is lopsided and so adds even harmonics. It is skipped when the head
            // rests at Normal.
            for (size_t k = 0; k < (size_t) m; ++k)
                if (headSelect[k] > 0.001)
                    y[k] = y[k] + syncGrain (headSelect[k], now.age[k]) * y[k] * y[k];

            updateHeadSections (c, now.bias[0], headSelect[0]);
        });

        processSections<L> (e, m, sections.headBump, sections.hfLowPass, sections.resonance);

        // Crosstalk from the other track; what this track now carries is stored for it. Channel
        // 0 goes first, so channel 1 hears it at the same sample.
        L::each ([&] (auto c) {
            using Lane = Lanes<decltype (c)::value, 1>;
            auto& print = channels[(size_t) c].printThrough;
            auto& y = e[(size_t) c];
            ChannelChunks heard;

            for (int k = 0; k < m; ++k)
                heard[(size_t) c][(size_t) k] = bleed.other (c, span.start + k, n);

            // Only this channel's row of heard has been filled, hence a single lane here instead
            // of L.
            processSections<Lane> (heard, m, sections.bleed);

            for (size_t k = 0; k < (size_t) m; ++k)
            {
                const double v = y[k] + heard[(size_t) c][k] * bleedGain * (1.0 + 0.8 * now.age[k]);
                // Stored ahead of print-through, so the other track hears this one's crosstalk but
                // not its tape echoes.
                bleed.store (c, v);
                y[k] = print.process (v, now.age[k], 0.01, printDelay);
            }
        });

        processSections<L> (e, m, sections.deEmphasis, sections.outputLowResonance, sections.outputTopShelf);
        transform<L> (e, m, 0.8);

        // Transport: wow, flutter, scrape flutter and a slow drift move the read point.
        ChunkBuffer delay, hissModulation;

        modulation.step (
            m,
            [&] (size_t k, const TransportModulation::Waves& waves) {
                // This one setting scales wow, flutter and drift alike, so at 0 none of them moves
                // the read point. Drift adds 0.001 * fs samples per unit, 48 at 48000 Hz. Both
                // channels use h0 and so move together.
                const double wowFlutter = now.wowFlutter[k];
                return transportDelay (waves, h0[wowFactor] * 0.038 * table[wowDepth] * wowFlutter, h0[flutterFactor] * 0.016 * table[flutterDepth] * wowFlutter)
                       + 0.001 * wowFlutter * fs * waves.drift;
            },
            delay, hissModulation);

        // Three noise voices: tape hiss, mains hum and the electronics' own white noise.
        drawNoise<L, true> (channels, now.age, m, draws);
        // Reads e and leaves the result in p, which carries the signal from here on. The noise has
        // to be drawn first, as draws is used here and again below.
        playTape<L> (e, p, m, now, delay, hissModulation, draws, { 0.0035, 0.5, 0.0018 });

        L::each ([&] (auto c) {
            const double level = tolerances[(size_t) c][hissFactor];
            const auto& white = draws.electronics[(size_t) c];
            auto& y = p[(size_t) c];

            // The electronics' noise joins after the moving read point, so wow and flutter do not
            // bend it.
            for (size_t k = 0; k < (size_t) m; ++k)
                y[k] += white[k] * 0.0015 * level * now.noise[k] * noiseScale;
        });

        finishChunk<L> (samples, span, now, p, dry, undamagedTop, outputGain, draws);
    });
}

} // namespace orvel

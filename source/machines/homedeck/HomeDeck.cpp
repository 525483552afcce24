/*
 * Turns a stereo block into its sound on a worn two-speed tape deck, chunk by chunk. The
 * constructor picks the faster speed and runs configure, which prepares the noise, filters,
 * dropouts and transport modulation that runLanes then uses. Each chunk goes through record
 * saturation and hysteresis, head filters, added noise, a modulated delay, print-through, dropouts
 * and playback saturation, then meets a dry copy at the output. A speed change cross-fades the
 * table, and the filters pick up its values through updateCoefficients at each refresh.
 */
#include "machines/homedeck/HomeDeck.h"

namespace orvel
{

using namespace kit;

// The columns are read by position through TableEntry, so a value moved out of order still
// compiles but lands in the wrong parameter.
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
        // Keeps its slot so that the later names still match the record; without it
        // saturationOffset would read index 3 instead of 4.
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

    // Catches an entry added or removed above, which would shift dcOffset from 11, but not two
    // entries swapped.
    static_assert (dcOffset == UnitRecord::dcOffsetIndex);

    constexpr uint64_t noiseSalt = 0xCAFE0000;
    constexpr uint64_t noiseSaltStep = 39483;
    constexpr uint64_t phaseSalt = 0x5678;
    constexpr uint64_t dropoutSalt = 0xD0D5CA1;
    constexpr uint64_t dropoutWeightSalt = 0x5CA1D0D0;

    constexpr RampTimes rampTimes { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05 };
    constexpr DropoutGenerator::Constants dropoutConstants { 3.75e-5, 6.0, 2.0, 0.0022 };
    constexpr HysteresisStage::Constants hysteresisConstants { 0.05, 0.8, 1.8, 0.7, 0.15, 0.075 };

    // The wow: sines of 1.37, 1 and 2.1 times its phase, whose long cycle keeps them continuous.
    constexpr TransportModulation::WowShape wowShape { { { 1.37, 1.0, 2.1 } }, { { 0.0, 0.0, 0.0 } }, { { 0.25, 0.6, 0.15 } } };

    // Used both to configure the channels and in the playback saturation, so a change here alters
    // both.
    constexpr double saturatorPositive = 0.4;
    constexpr double saturatorNegative = 0.47;

    double hissCornerFor (int speedIndex) noexcept { return speedIndex == 1 ? 600.0 : 400.0; }
} // namespace

HomeDeck::HomeDeck()
{
    // The index and the table must be set before configure, which derives the hiss corner from one
    // and the filter coefficients from the other.
    controls.speedIndex = 1;
    table.set (speedTables[1]);

    for (auto& channel : channels)
        channel.hysteresis.constants = hysteresisConstants;

    configure (referenceSampleRate);
}

// The slower tape takes longer to pass one turn of the reel: at 48 kHz about 16800 samples at
// index 0 and 8640 at index 1.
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

        // The salts differ by channel (noiseSalt and noiseSalt + 39483, 0x5678 and 0x5679), while
        // the serial is common to both.
        ch.configure (fs, unit.serial,
                      { saturatorPositive, saturatorNegative, c * noiseSaltStep + noiseSalt, c + phaseSalt, unit.mainsHz, unit.channels[c][humFrequencyOffset], { 1, 2, 3 }, { 0.7, 0.22, 0.06 } });

        ch.follower.prepare (fs, 0.002, 0.05);
        ch.hiss.setCorner (hissCornerFor (controls.speedIndex), fs);

        updateCoefficients ((int) c, settings.bias.current, settings.age.current, settings.hfTrimDb.current);
    }

    dropouts.configure (fs, unit.serial, dropoutSalt, dropoutWeightSalt);

    // The first three values are the wow, flutter and scrape rates in Hz; runLanes divides by the
    // same numbers to turn speed error into delay, so change them together.
    modulation.configure (fs, unit.serial, phaseSalt, { 0.45, 5.5, 250.0, 0.02, 200.0 * pi, wowShape });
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

    // The two shelves share a corner and have opposite gains: treble meets the saturation boosted,
    // by 4 dB at the faster speed, and is cut by as much afterwards.
    sections.preEmphasis.setHighShelf (channel, table[emphasisFrequency], table[emphasisGainDb], 2.0);
    sections.deEmphasis.setHighShelf (channel, table[emphasisFrequency], -table[emphasisGainDb], 2.0);
    sections.headBump.setBell (channel, table[bumpFrequency] * t[bumpFrequencyFactor], table[bumpGainDb] + 0.3 * t[bumpGainOffset], table[bumpQ]);

    // A bias of 0.5 leaves the table's cut-off alone and more bias dulls it: from 10000 Hz, bias 1
    // gives 2000 Hz and bias 0 gives 18000 Hz, before the tolerance factor.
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
    // Peak speed error over 2 pi times the rate gives delay in samples, as in
    // TransportDelay::depthInSamples: at 48 kHz with a factor of 1 this is about 424.
    const double wowScale = t0[wowFactor] * 0.025 * fs / (twoPi * 0.45);
    const double flutterScale = fs / (twoPi * 5.5);
    const double scrapeScale = 0.1 * fs / (twoPi * 250.0);
    const std::array<double, 2> outputGain { dbToGain (unit.channels[0][outputLevelDb]), dbToGain (unit.channels[1][outputLevelDb]) };

    // While the speed cross-fade moves, the table's values change at every sample.
    const auto steady = [this] { return table.isSteady(); };

    forEachChunk (n, interval, steady, [&] (ChunkSpan span) {
        const int m = span.length;
        const auto now = settingsAt (span, n);

        // Stepped once per sample outside the channel loop, so both channels read the same table
        // values. While the fade moves, m is 1 and the values belong to exactly this sample.
        for (int k = 0; k < m; ++k)
            table.advance();

        // Each channel's values within the chunk, handed from stage to stage.
        ChannelChunks x, dry, e, p;
        // Filled by drawNoise below; the hiss is used before the transport, ageNoise by the
        // dropouts and floor at the output, so the draw must precede all three.
        NoiseDraws draws;

        L::each ([&] (auto c) {
            const auto i = (size_t) c;
            auto& gain = ramps.inputGain[i];

            for (size_t k = 0; k < (size_t) m; ++k)
                x[i][k] = samples[c][(size_t) span.start + k] * (double) gain.getNextValue();

            // Also true at the start of every block. During a cross-fade the chunks are single
            // samples, yet the filters are still recomputed only on multiples of the interval.
            if (span.start % interval == 0)
                updateCoefficients (c, now.bias[0], now.age[0], s.hfTrimDb.at (now.o[0]));

            // Record level 0 still passes a tenth of the signal and 1 doubles it. The result goes
            // to e because x is still needed for the dry copy.
            for (size_t k = 0; k < (size_t) m; ++k)
                e[i][k] = (1.9 * s.recLevel.at (now.o[k]) + 0.1) * x[i][k];
        });

        alignDry<L> (channels, x, dry, m);

        // Record: emphasis, drive and the tape's saturation.
        processSections<L> (e, m, sections.preEmphasis);

        recordSaturation<L> (
            channels, e, m, quality,
            [&] (size_t k, double env) { return table[saturationDrive] * (1.0 + 0.8 * (0.5 - now.bias[k])) * (0.9 + 0.2 * std::min (env, 1.0)); },
            [&] (auto c, size_t k, double y) {
                const auto& t = unit.channels[(size_t) c];
                // At a bias of 0.5 only the unit's own offsets remain; bias 1 adds 0.06 and bias 0
                // subtracts it.
                return 0.12 * (now.bias[k] - 0.5) + 0.08 * t[saturationOffset] + y + t[dcOffset];
            });

        processSections<L> (e, m, sections.deEmphasis);

        ChunkBuffer blend;

        // Less bias means more hysteresis: from 0.38, bias 0 gives 0.589 and bias 1 gives 0.171.
        // The floor of 0.1 acts only above a bias of about 1.32.
        for (size_t k = 0; k < (size_t) m; ++k)
            blend[k] = std::max (0.1, 1.0 + 1.1 * (0.5 - now.bias[k])) * table[hysteresisBlend];

        magnetise<L> (channels, e, blend, m, quality);

        // Playback head and electronics.
        processSections<L> (e, m, sections.headBump, sections.hfLowPass, sections.resonance);

        // Transport: wow, flutter, scrape flutter and slow drift move the read point.
        ChunkBuffer delay, hissModulation;

        modulation.step (
            m,
            [&] (size_t k, const TransportModulation::Waves& waves) {
                // The depth is a percentage: 1.5 becomes 0.015, or about 21 samples of flutter at
                // 48 kHz with the factor and control at 1. At a control of 0 only the base delay
                // is left.
                const double flutterAmount = t0[flutterFactor] * 0.01 * table[flutterDepth] * now.wowFlutter[k];
                return transportBaseDelaySeconds * fs + 0.001 * now.wowFlutter[k] * fs * waves.drift + wowScale * table[wowDepth] * now.wowFlutter[k] * waves.wow
                       + flutterAmount * flutterScale * waves.flutter + flutterAmount * scrapeScale * waves.scrape;
            },
            delay, hissModulation);

        // Hiss and hum go onto the tape before the transport, the print after it.
        drawNoise<L> (channels, now.age, m, draws);

        ChannelChunks hum;
        playHum<L> (channels, m, hum);

        L::each ([&] (auto c) {
            const auto i = (size_t) c;
            auto& ch = channels[i];
            const auto& t = unit.channels[i];

            for (size_t k = 0; k < (size_t) m; ++k)
            {
                double v = e[i][k];

                v += draws.hiss[i][k] * 0.0055 * t[hissFactor] * table[hissLevel] * now.noise[k] * (1.0 + 0.6 * (0.5 - now.bias[k]))
                     * (1.0 + 0.05 * hissModulation[k]) * noiseScale;
                v += hum[i][k] * 0.0018 * t[humLevel] * now.noise[k];
                p[i][k] = v;
            }

            // Both channels read with the same delay buffer, so they waver together, and the noise
            // already in p wavers with the music.
            ch.transport.process (p[i], delay, m);

            // The print grows with the square of age: 0.012 at 1, 0.003 at 0.5. The ring is
            // written even at age 0, so raising age finds real history.
            for (size_t k = 0; k < (size_t) m; ++k)
                p[i][k] = ch.printThrough.process (p[i][k], now.age[k], 0.012, printDelay);
        });

        processSections<L> (p, m, sections.ageLowPass);

        dropouts.processAged<L> (p, m, now.age, undamagedTop, dropoutConstants, draws.ageNoise, noiseScale);

        L::each ([&] (auto c) {
            shapeChunk (p[(size_t) c], m, [] (size_t, double v) { return playbackSaturation (v, 0.25, 0.3, saturatorPositive, saturatorNegative); });
        });

        processInPlace<L> (channels, &Channel::outputBlocker, p, m);

        processSections<L> (p, m, sections.hfTrim);

        // The chunk's input was copied into x at the top, so its samples can now be overwritten.
        outputChunk<L> (samples, span, now, p, dry, outputGain, { unit.channels[0][hissFactor], unit.channels[1][hissFactor] }, draws.floor);
    });
}

} // namespace orvel

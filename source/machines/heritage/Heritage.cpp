#include "machines/heritage/Heritage.h"

namespace orvel
{

using namespace kit;

const std::array<Heritage::SpeedTable, 2> Heritage::speedTables { {
    // normal bump Hz, dB, HF cut-off; sync HF cut-off, bump Hz, dB; drive; hiss; wow; flutter;
    // blend; emphasis dB, Hz; de-emphasis dB, Hz
    { 60.0, 5.0, 7000.0, 5000.0, 50.0, 2.5, 1.6, 2.5, 1.35, 1.25, 0.48, 4.0, 2000.0, -4.0, 2000.0 }, // 7 1/2
    { 85.0, 2.5, 12000.0, 8000.0, 60.0, 1.5, 1.2, 1.2, 1.0, 1.0, 0.32, 2.5, 2800.0, -2.5, 2800.0 },  // 15
} };

namespace
{
    constexpr double transformerK = 1.0 / 0.7;
    constexpr double bleedLevelDb = -42.0;

    constexpr double wowRate = 0.35, flutterRate = 6.5, scrapeRate = 250.0, driftRate = 0.02;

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
    configure (referenceSampleRate);
}

void Heritage::drawTolerances() noexcept
{
    forgetHeadInputs();
    ReelMachine::drawTolerances();
}

int Heritage::printDelaySamples() const noexcept
{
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
        sections.outputLowResonance.setBell (i, 90.0 * h[transformerResonanceFactor], 0.8 * h[transformerResonanceDb], 0.7);
        sections.outputTopShelf.setHighShelf (i, 7500.0 * h[transformerTopShelfFactor], 0.7 * h[transformerTopShelfDb], transformerK);
        sections.bleed.setBandReject (i, 250.0);

        updateCoefficients (i, settings.age.current, settings.headSelect.current, settings.hfTrimDb.current);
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
            modulation.restore (shared.modulation);
            dropouts.events = shared.dropouts;
            table.position = shared.speedPosition;
        });
}

void Heritage::updateCoefficients (int channel, double age, double headSelect, double hfTrimDb) noexcept
{
    sections.preEmphasis.setHighShelf (channel, table[emphasisFrequency], table[emphasisGainDb], 2.0);
    sections.deEmphasis.setHighShelf (channel, table[deEmphasisFrequency], table[deEmphasisGainDb], 2.0);
    sections.ageLowPass.setLowPass (channel, std::max (3000.0, (1.0 - (0.15 + 0.05 * headSelect) * age) * table[normalHfCutoff]), 2.0);
    sections.hfTrim.setHighShelf (channel, std::min (5000.0, 0.49 * fs), hfTrimDb, 2.0);
}

void Heritage::forgetHeadInputs() noexcept
{
    for (auto& ch : channels)
        ch.headBias = std::numeric_limits<double>::quiet_NaN();
}

void Heritage::recomputeHeadSections (int channel, double bias, double headSelect) noexcept
{
    auto& ch = channels[(size_t) channel];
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
    const double cutoff = (1.0 - 1.4 * (bias - 0.5)) * (normalCutoff + (table[syncHfCutoff] * h[syncHfCutoffFactor] - normalCutoff) * s);

    if (bumpFrequency == ch.headBumpFrequency && bumpGain == ch.headBumpGain && cutoff == ch.headCutoff)
        return;

    ch.headBumpFrequency = bumpFrequency;
    ch.headBumpGain = bumpGain;
    ch.headCutoff = cutoff;

    sections.headBump.setBell (channel, bumpFrequency, bumpGain, 0.5 * h[bumpQFactor]);
    sections.hfLowPass.setLowPass (channel, cutoff, kQ0707);
    sections.resonance.setBell (channel, 0.85 * cutoff, 3.0, 1.0);
}

template <typename L>
void Heritage::runLanes (float* const* samples, int n) noexcept
{
    const auto& h0 = tolerances[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& s = settings;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);
    const double undamagedTop = speedTables[(size_t) controls.speedIndex][normalHfCutoff];
    const int printDelay = printDelaySamples();
    const double bleedGain = dbToGain (bleedLevelDb);
    const auto outputGain = channelGains (outputLevelDb);

    // Each channel's values within one sample, handed from stage to stage.
    std::array<double, 2> x {}, e {}, p {};

    for (int j = 0; j < n; ++j)
    {
        const auto now = settingsAt (j, n);
        const double headSelect = s.headSelect.at (now.o);

        table.advance();
        const bool refresh = table.position < 1.0f || j % interval == 0;

        // Record drive through the input transformer, then the electronics' own colour.
        L::each ([&] (auto c) {
            x[(size_t) c] = samples[c][j] * (double) ramps.inputGain[(size_t) c].getNextValue();

            if (refresh)
                updateCoefficients (c, now.age, headSelect, s.hfTrimDb.at (now.o));

            e[(size_t) c] = (1.6 * s.recLevel.at (now.o) + 0.12) * x[(size_t) c];
        });

        L::scatter (sections.inputTopShelf.process<L> (sections.inputLowResonance.process<L> (L::gather (e))), e);
        L::each ([&] (auto c) { e[(size_t) c] = transformer (e[(size_t) c], tolerances[(size_t) c][transformerDrive]); });
        L::scatter (sections.preEmphasis.process<L> (L::gather (e)), e);

        L::each ([&] (auto c) {
            const double a = tolerances[(size_t) c][electronicsGain] * e[(size_t) c];
            const double soft = kit::tanh (0.8 * a);
            e[(size_t) c] = soft + 0.08 * (a * a * a - soft);
        });

        // The tape's saturation and hysteresis.
        saturate<L> (e, now.bias, quality);

        const double blend = std::max (0.1, 1.5 - now.bias) * table[hysteresisBlend];

        L::each ([&] (auto c) { e[(size_t) c] = channels[(size_t) c].hysteresis.process (e[(size_t) c], blend, quality); });

        // The playback (or record) head.
        L::each ([&] (auto c) {
            double v = e[(size_t) c];

            if (headSelect > 0.001)
                v = v + syncGrain (headSelect, now.age) * v * v;

            updateHeadSections (c, now.bias, headSelect);
            e[(size_t) c] = v;
        });

        L::scatter (sections.resonance.process<L> (sections.hfLowPass.process<L> (sections.headBump.process<L> (L::gather (e)))), e);

        // Crosstalk from the other track; what this track now carries is stored for it. Channel
        // 0 goes first at each sample, so channel 1 hears it.
        L::each ([&] (auto c) {
            double v = e[(size_t) c] + sections.bleed.process (c, bleed.other (c, j, n)) * bleedGain * (1.0 + 0.8 * now.age);
            bleed.store (c, v);
            e[(size_t) c] = channels[(size_t) c].printThrough.process (v, now.age, 0.01, printDelay);
        });

        L::scatter (sections.outputTopShelf.process<L> (sections.outputLowResonance.process<L> (sections.deEmphasis.process<L> (L::gather (e)))), e);
        L::each ([&] (auto c) { e[(size_t) c] = transformer (e[(size_t) c], 0.8 * tolerances[(size_t) c][transformerDrive]); });

        // Transport: wow, flutter, scrape flutter and a slow drift move the read point.
        const auto [delay, hissModulation] = modulation.step ([&] (const TransportModulation::Phases& phi) {
            return transportDelay (phi, h0[wowFactor] * 0.038 * table[wowDepth] * now.wowFlutter, h0[flutterFactor] * 0.016 * table[flutterDepth] * now.wowFlutter)
                   + 0.001 * now.wowFlutter * fs * kit::sin (phi.drift);
        });

        // Three noise voices: tape hiss, mains hum and the electronics' own white noise.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& h = tolerances[(size_t) c];
            double v = ch.transport.process (e[(size_t) c], delay);

            v += ch.hiss.process (ch.noise) * 0.0035 * h[hissFactor] * table[hissLevel] * now.noise * (1.0 + 0.5 * (0.5 - now.bias))
                 * (1.0 + 0.15 * hissModulation) * noiseScale;
            v += 0.0018 * h[humLevel] * now.noise * ch.hum.process();
            v += ch.noise.signedDraw() * 0.0015 * h[hissFactor] * now.noise * noiseScale;
            p[(size_t) c] = v;
        });

        finishSample<L> (samples, j, now.o, p, x, now.age, undamagedTop, outputGain);
    }
}

} // namespace orvel

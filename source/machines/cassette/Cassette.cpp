#include "machines/cassette/Cassette.h"

namespace orvel
{

using namespace kit;

const std::array<Cassette::TapeTable, 3> Cassette::tapeTables { {
    // HF cut-off, emphasis dB, emphasis Hz, drive, Eco softness, bump Hz, bump dB, bump Q, hiss, blend
    { 10500.0, 5.5, 1400.0, 2.0, 0.7, 45.0, 0.8, 0.7, 3.2, 0.25 },   // Normal
    { 14500.0, 4.5, 1600.0, 1.4, 0.5, 50.0, 1.0, 0.65, 2.0, 0.2 },   // Chrome
    { 17500.0, 4.0, 1800.0, 0.95, 0.35, 55.0, 1.1, 0.6, 1.0, 0.16 }, // Metal
} };

const std::array<Cassette::SpeedTable, 2> Cassette::speedTables { {
    // HF cut-off, hiss, wow, flutter, drive
    { 1.0, 1.0, 1.0, 1.0, 1.0 },  // 1 7/8
    { 1.6, 0.5, 0.65, 0.6, 0.7 }, // 3 3/4
} };

const std::array<std::array<double, 4>, 3> Cassette::nrAmounts { {
    { 0.0, 0.0, 0.0, 0.0 },     // Off
    { 8.0, 10.0, 0.0, 0.0 },    // B
    { 16.0, 18.0, 10.0, 10.0 }, // C
} };

namespace
{
    // The fourteen cassette tolerances of a channel (K1..K14, 0-based here).
    enum Tolerance
    {
        azimuthMicroseconds,
        wanderBandwidth,
        ageLowPassOffset,
        hissFactorK,
        bumpFrequencyFactor,
        bumpGainOffset,
        hfCutoffFactorK,
        saturationOffset,
        wowDepthFactor,
        flutterDepthFactor,
        outputLevelDb,
        humFrequencyOffset,
        humLevel,
        trackingError
    };

    constexpr uint64_t toleranceSalts[2] { 0xCA550100, 0xCA553E5E };
    constexpr uint64_t noiseSalt = 0xCA550000;
    constexpr uint64_t noiseSaltStep = 48703;
    constexpr uint64_t wanderSalt = 0xDF1F0000;
    constexpr uint64_t wanderSaltStep = 31789;
    constexpr uint64_t humPhaseSalt = 0xCA780000;
    constexpr uint64_t transportPhaseSalt = 0xCA78;
    constexpr uint64_t dropoutSalt = 0xCA55E77;
    constexpr uint64_t dropoutWeightSalt = 0x77E55AC0;

    constexpr RampTimes rampTimes { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05 };
    constexpr double nrRampSeconds = 0.03;
    constexpr DropoutGenerator::Constants dropoutConstants { 6.25e-5, 7.1, 2.4, 0.0035 };
    constexpr HysteresisStage::Constants hysteresisConstants { 0.04, 0.9, 1.6, 0.75, 0.12, 0.06 };

    constexpr double saturatorPositive = 0.4;
    constexpr double saturatorNegative = 0.46;
    constexpr double kShelf = 1.6666666666666667; // 1/0.6
    constexpr double wowRate = 0.65;
    constexpr double flutterRate = 5.8;

    double hissCornerFor (int speedIndex) noexcept { return speedIndex == 1 ? 450.0 : 300.0; }

    void runEnvelope (double& env, double d, double attack, double release) noexcept
    {
        const double level = std::abs (d);
        env += (level - env) * (level > env ? attack : release);
    }
} // namespace

Cassette::Cassette()
{
    controls.speedIndex = 0;
    controls.tapeType = 0;
    controls.nrMode = 0;
    controls.quality = studio;
    tape.set (tapeTables[0]);
    speed.set (speedTables[0]);

    for (auto& channel : channels)
        channel.hysteresis.constants = hysteresisConstants;

    configure (referenceSampleRate);
}

void Cassette::setTapeType (int index) noexcept
{
    index = std::clamp (index, 0, 2);

    if (index == controls.tapeType)
        return;

    controls.tapeType = index;
    tape.switchTo (tapeTables[(size_t) index]);
}

void Cassette::setSpeedIndex (int index) noexcept
{
    index = std::clamp (index, 0, 1);

    if (index == controls.speedIndex)
        return;

    controls.speedIndex = index;
    speed.switchTo (speedTables[(size_t) index]);

    // The hiss colour switches at once; everything else glides with the table.
    for (auto& channel : channels)
        channel.hiss.setCorner (hissCornerFor (index), fs);
}

void Cassette::setNoiseReduction (int mode) noexcept
{
    mode = std::clamp (mode, 0, 2);

    if (mode == controls.nrMode)
        return;

    controls.nrMode = mode;

    for (size_t i = 0; i < 4; ++i)
        nrRamps[i].setTargetValue ((float) nrAmounts[(size_t) mode][i]);
}

void Cassette::drawTolerances() noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        ToleranceGenerator stream (unit.serial, toleranceSalts[c]);
        auto& k = tolerances[c];

        k[azimuthMicroseconds] = 5.0 + 30.0 * stream.uniform();
        k[wanderBandwidth] = 0.06 + 0.12 * stream.uniform();
        k[ageLowPassOffset] = 0.15 * stream.uniform();
        k[hissFactorK] = 0.75 + 0.5 * stream.uniform();
        k[bumpFrequencyFactor] = 0.9 + 0.2 * stream.uniform();
        k[bumpGainOffset] = 2.0 * stream.uniform() - 1.0;
        k[hfCutoffFactorK] = 0.92 + 0.16 * stream.uniform();
        k[saturationOffset] = (stream.uniform() - 0.5) * 0.08;
        k[wowDepthFactor] = 0.75 + 0.5 * stream.uniform();
        k[flutterDepthFactor] = 0.75 + 0.5 * stream.uniform();
        k[outputLevelDb] = (stream.uniform() - 0.5) * 0.6;
        k[humFrequencyOffset] = 2.0 * stream.uniform() - 1.0;
        k[humLevel] = 0.6 + 0.8 * stream.uniform();
        k[trackingError] = 0.05 + 0.15 * stream.uniform();
    }
}

void Cassette::configure (double sampleRate) noexcept
{
    configureRunner (sampleRate, rampTimes);
    configurePitch();
    drawTolerances();
    tape.prepare (fs);
    speed.prepare (fs);

    for (size_t c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];

        for (auto* section : { &ch.preEmphasis, &ch.deEmphasis, &ch.headBump, &ch.hfLowPass, &ch.resonance, &ch.ageLowPass, &ch.hfTrim, &ch.d1, &ch.s1, &ch.d2, &ch.s2, &ch.bleedSection })
        {
            section->prepare (fs);
            section->reset();
        }

        ch.bleedSection.setBandReject (200.0);
        ch.d1.setBandReject (1500.0);
        ch.d2.setLowPass (200.0, kQ0707);
        updateCoefficients ((int) c, 1.0, settings.bias.current, settings.age.current, settings.hfTrimDb.current);

        // The hum's start phase is the second draw of its stream.
        ch.configure (fs, unit.serial,
                      { saturatorPositive, saturatorNegative, c * noiseSaltStep + noiseSalt, c + humPhaseSalt, unit.mainsHz, tolerances[c][humFrequencyOffset], { 1, 2, 3 }, { 0.35, 0.2, 0.1 }, 1 });
        ch.wanderStream.seed (unit.serial, c * wanderSaltStep + wanderSalt);

        ch.follower.prepare (fs, 0.002, 0.06);
        ch.hiss.setCorner (hissCornerFor (controls.speedIndex), fs);
        ch.shelvesSet = false;
    }

    s1Tan = channels[0].s1.cornerTan (std::min (1500.0, 0.49 * fs));
    s2Tan = channels[0].s2.cornerTan (std::min (200.0, 0.49 * fs));

    for (size_t i = 0; i < 4; ++i)
    {
        nrRamps[i].reset (fs, nrRampSeconds);
        nrRamps[i].setCurrentAndTargetValue ((float) nrAmounts[(size_t) std::clamp (controls.nrMode, 0, 2)][i]);
        nrSettings[i].snap (nrRamps[i].getCurrentValue());
    }

    dropouts.configure (fs, unit.serial, dropoutSalt, dropoutWeightSalt);

    modulation.configure (fs, unit.serial, transportPhaseSalt, { wowRate, flutterRate });

    nrAttack = 1.0 - std::exp (-1.0 / (0.003 * fs));
    nrRelease = 1.0 - std::exp (-1.0 / (0.08 * fs));
}

void Cassette::reset() noexcept
{
    resetPitch();

    for (auto& ch : channels)
    {
        for (auto* section : { &ch.preEmphasis, &ch.deEmphasis, &ch.headBump, &ch.hfLowPass, &ch.resonance, &ch.ageLowPass, &ch.hfTrim, &ch.d1, &ch.s1, &ch.d2, &ch.s2, &ch.bleedSection })
            section->reset();

        ch.reset();
        ch.wander = 0.0;
        ch.nrEnvelope.fill (0.0);
        ch.azimuth.reset();
    }

    dropouts.resetChannels();
    bleed.reset();
    modulation.reset();
}

void Cassette::processChannels (float* const* channelData, int numProcessed, int n) noexcept
{
    beginBlock (n);
    bleed.beginBlock();

    // In lock step channel 1 takes each splice point as channel 0 finds it, and hears channel 0's
    // track at the same sample: both hold while the heads restart together (a mono block puts
    // channel 0 ahead) and the block fits the bleed ring. Otherwise channel 0 runs first, whole,
    // and channel 1 replays the transport phases (this block's speeds are already set), the
    // dropouts and the cross-fades.
    runChannels (
        numProcessed, n <= ChannelBleed::size && pitchRunsInStep(),
        [&] (auto lanes) { runLanes<decltype (lanes)> (channelData, n); },
        [this] { return SharedState { modulation.save(), dropouts.events, tape.position, speed.position }; },
        [this] (const SharedState& shared) {
            modulation.restore (shared.modulation);
            dropouts.events = shared.dropouts;
            tape.position = shared.tapePosition;
            speed.position = shared.speedPosition;
        });
}

void Cassette::beginBlock (int numSamples) noexcept
{
    for (size_t i = 0; i < 4; ++i)
    {
        nrSettings[i].sample (nrRamps[i].getCurrentValue());
        nrRamps[i].skip (numSamples);
    }

    blockRatio = settings.pitchRatio.current;
    beginPitchBlock (blockRatio);

    // The rest of the machine hears the pitch ratio as the tape speed.
    modulation.setSpeedRatio (blockRatio);
}

void Cassette::updateCoefficients (int channel, double ratio, double bias, double age, double hfTrimDb) noexcept
{
    auto& ch = channels[(size_t) channel];
    const auto& k = tolerances[(size_t) channel];

    ch.preEmphasis.setHighShelf (tape[emphasisFrequency], tape[emphasisGainDb], kShelf);
    ch.deEmphasis.setHighShelf (tape[emphasisFrequency], -tape[emphasisGainDb], kShelf);
    ch.headBump.setBell (tape[bumpFrequency] * k[bumpFrequencyFactor] * ratio, tape[bumpGainDb] + 0.3 * k[bumpGainOffset], tape[bumpQ]);

    const double hfCut = tape[hfCutoff] * (1.0 - 1.4 * (bias - 0.5)) * k[hfCutoffFactorK] * speed[hfCutoffFactor] * ratio;
    ch.hfLowPass.setLowPass (hfCut, kShelf);
    ch.resonance.setBell (0.85 * hfCut, 3.0, 1.0);
    ch.ageLowPass.setLowPass (std::max (1500.0, 16000.0 - 12000.0 * age - 2000.0 * k[ageLowPassOffset]), 2.0);
    ch.hfTrim.setHighShelf (std::min (4000.0, 0.49 * fs), hfTrimDb, 2.0);
}

void Cassette::setNoiseReductionShelf (Channel& ch, bool first, double gainDb, size_t slot) noexcept
{
    // A shelf is recomputed before every run; the same gain gives the same coefficients, so a
    // repeated gain (0 dB whenever a stage is off) keeps them.
    ch.nrGainDb[slot] = gainDb;

    if (first)
    {
        if (! ch.shelvesSet || gainDb != ch.s1SetDb)
            ch.s1.setHighShelfAtTan (s1Tan, gainDb, 2.0);

        ch.s1SetDb = gainDb;
        return;
    }

    if (! ch.shelvesSet || gainDb != ch.s2SetDb)
        ch.s2.setLowShelfAtTan (s2Tan, gainDb, 2.0);

    ch.s2SetDb = gainDb;
    ch.shelvesSet = true;
}

template <typename L>
void Cassette::runLanes (float* const* samples, int n) noexcept
{
    const auto& k0 = tolerances[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& s = settings;
    const double rho = blockRatio;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);
    const double undamagedTop = tapeTables[(size_t) controls.tapeType][hfCutoff];
    const int printDelay = (int) ((controls.speedIndex == 1 ? 0.35 : 0.7) * fs);
    const double pitchHiss = rho > 0.1 ? 1.0 / std::sqrt (rho) : 3.16;
    const double bleedLevel = dbToGain (-35.0);
    const double wowScale = k0[wowDepthFactor] * 0.035 * fs / (twoPi * wowRate);
    const double flutterScale = k0[flutterDepthFactor] * 0.015 * fs / (twoPi * flutterRate);

    // Each channel's own constants of the block.
    std::array<double, 2> outputGain {}, hissScale {}, humScale {}, wanderCoefficient {}, wanderScale {}, encodeTracking {}, decodeTracking {};

    for (size_t c = 0; c < 2; ++c)
    {
        const auto& k = tolerances[c];
        outputGain[c] = dbToGain (k[outputLevelDb]);
        hissScale[c] = 0.008 * k[hissFactorK] * pitchHiss;
        humScale[c] = 0.002 * k[humLevel];
        wanderCoefficient[c] = 1.0 - std::exp (-twoPi * k[wanderBandwidth] / fs);
        wanderScale[c] = fs / (twoPi * std::max (0.01, k[wanderBandwidth]));
        encodeTracking[c] = 1.0 + k[trackingError];
        decodeTracking[c] = 1.0 - 0.5 * k[trackingError];
    }

    // Each channel's values within one sample, handed from stage to stage.
    std::array<double, 2> dry {}, e {};

    for (int j = 0; j < n; ++j)
    {
        const auto now = settingsAt (j, n);
        const double a1 = nrSettings[0].at (now.o), a2 = nrSettings[1].at (now.o);
        const double a3 = nrSettings[2].at (now.o), a4 = nrSettings[3].at (now.o);

        tape.advance();
        speed.advance();

        // Trim, and the dry path, which lags by the reported latency at every rate; then pitch,
        // emphasis and the noise-reduction encoder: quiet highs lifted, in two stages.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            auto& env = ch.nrEnvelope;

            const double x = samples[c][j] * (double) ramps.inputGain[(size_t) c].getNextValue();
            dry[(size_t) c] = delayDry (c, x);

            if (j % interval == 0)
                updateCoefficients (c, rho, now.bias, now.age, s.hfTrimDb.at (now.o));

            const double xs = pitch[(size_t) c].process ((1.9 * s.recLevel.at (now.o) + 0.1) * x);
            const double t = ch.preEmphasis.process (xs);

            runEnvelope (env[0], ch.d1.process (t), nrAttack, nrRelease);
            setNoiseReductionShelf (ch, true, encodeTracking[(size_t) c] * (1.0 - std::min (1.0, 10.0 * env[0])) * a1, 0);
            const double u = ch.s1.process (t);
            runEnvelope (env[1], ch.d2.process (u), nrAttack, nrRelease);
            setNoiseReductionShelf (ch, false, encodeTracking[(size_t) c] * (1.0 - std::min (1.0, 12.0 * env[1])) * a3, 1);
            e[(size_t) c] = ch.s2.process (u);
        });

        // Record: drive and the tape's saturation.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto& k = tolerances[(size_t) c];
            const double y = e[(size_t) c];
            const double follow = ch.follower.process (y);
            const double g = tape[saturationDrive] * speed[driveFactor] * (1.0 + 0.9 * (0.5 - now.bias)) * (0.9 + 0.2 * std::min (follow, 1.0));
            const double driven = (0.1 * k[saturationOffset] + 0.15 * (now.bias - 0.5) + y + unit.channels[(size_t) c][UnitRecord::dcOffsetIndex]) * g;
            // The plain curve is softer than the anti-aliased one and follows the tape type.
            const double ecoPositive = 0.47 * (0.85 + 0.1 * tape[ecoSoftness]);
            ch.saturator.setEcoHardness (ecoPositive, ecoPositive + 0.056);
            const double z = ch.saturator.process (driven, quality);

            e[(size_t) c] = ch.inputBlocker.process (z / g);
        });

        const double blend = std::max (0.1, 1.0 + 0.8 * (0.5 - now.bias)) * tape[hysteresisBlend];

        // Hysteresis, then the playback head and electronics.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const double p = ch.hysteresis.process (e[(size_t) c], blend, quality);
            e[(size_t) c] = ch.deEmphasis.process (ch.resonance.process (ch.hfLowPass.process (ch.headBump.process (p))));
        });

        // Wow and flutter follow the pitch ratio as a tape speed; each channel's own wander is
        // added to the shared delay at the transport.
        const auto [sharedDelay, hissModulationValue] = modulation.step ([&] (const TransportModulation::Phases& phi) {
            return transportBaseDelaySeconds * fs + wowScale * speed[wowFactor] * now.wowFlutter * reelWowShape (phi.wow)
                   + flutterScale * speed[flutterFactor] * now.wowFlutter * kit::sin (phi.flutter);
        });

        // Hiss and hum, the noise-reduction decoder (the same sections and states, gains
        // mirrored), crosstalk from the other track (channel 0 goes first at each sample, so
        // channel 1 hears it), print-through, azimuth, and the transport.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            auto& env = ch.nrEnvelope;
            double p = e[(size_t) c];

            p += ch.hiss.process (ch.noise) * hissScale[(size_t) c] * tape[hissLevel] * speed[hissFactor] * now.noise * (1.0 + 0.15 * hissModulationValue)
                 * (1.0 + 0.6 * (0.5 - now.bias)) * noiseScale;

            const double hum = ch.hum.process();
            p += (hum + 0.15 * ch.noise.signedDraw()) * humScale[(size_t) c] * now.noise;

            runEnvelope (env[2], ch.d1.process (p), nrAttack, nrRelease);
            setNoiseReductionShelf (ch, true, -decodeTracking[(size_t) c] * (1.0 - std::min (1.0, 10.0 * env[2])) * a2, 2);
            const double v = ch.s1.process (p);
            runEnvelope (env[3], ch.d2.process (v), nrAttack, nrRelease);
            setNoiseReductionShelf (ch, false, -decodeTracking[(size_t) c] * (1.0 - std::min (1.0, 12.0 * env[3])) * a4, 3);
            p = ch.s2.process (v);

            p += bleedLevel * (1.0 + 0.8 * now.age) * ch.bleedSection.process (bleed.other (c, j, n));
            bleed.store (c, p);

            p = ch.printThrough.process (p, now.age, 0.015, printDelay);

            if (c == 1)
                p = ch.azimuth.process (p, AzimuthDelay::delayFor (tolerances[1][azimuthMicroseconds], fs, now.age));

            ch.wander += wanderCoefficient[(size_t) c] * (ch.wanderStream.signedDraw() - ch.wander);

            const double delay = sharedDelay + (2.0e-4 + 8.0e-4 * now.age) * ch.wander * wanderScale[(size_t) c];
            e[(size_t) c] = ch.transport.process (p, delay);
        });

        // Dropouts, the age low-pass, and here the age noise after it rather than after the dropout.
        const bool aged = now.age > 0.001;
        const double dropoutCoefficient = aged ? dropouts.advanceEvents (now.age, undamagedTop, dropoutConstants) : 1.0;

        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            double p = e[(size_t) c];

            if (aged)
                p = dropouts.apply (c, p, dropoutCoefficient);

            p = ch.ageLowPass.process (p);

            if (aged)
                p += DropoutGenerator::ageNoise (now.age, dropoutConstants, ch.noise, noiseScale);

            p = ch.outputBlocker.process (ch.hfTrim.process (p));
            samples[c][j] = outputStage (c, p, dry[(size_t) c], now.o, outputGain[(size_t) c], tolerances[(size_t) c][hissFactorK], ch.noise);
        });
    }
}

} // namespace orvel

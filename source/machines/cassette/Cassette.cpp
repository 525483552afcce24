#include "machines/cassette/Cassette.h"

#include <cstring>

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

    bool sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof (double)) == 0; }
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

double Cassette::runNoiseReduction (Channel& ch, double x, double tracking, double firstAmount, double secondAmount, size_t slot) noexcept
{
    auto& env = ch.nrEnvelope;

    runEnvelope (env[slot], ch.d1.process (x), nrAttack, nrRelease);
    setNoiseReductionShelf (ch, true, tracking * (1.0 - std::min (1.0, 10.0 * env[slot])) * firstAmount, slot);
    const double u = ch.s1.process (x);
    runEnvelope (env[slot + 1], ch.d2.process (u), nrAttack, nrRelease);
    setNoiseReductionShelf (ch, false, tracking * (1.0 - std::min (1.0, 12.0 * env[slot + 1])) * secondAmount, slot + 1);
    return ch.s2.process (u);
}

bool Cassette::noiseReductionRests() const noexcept
{
    return std::all_of (nrSettings.begin(), nrSettings.end(), [] (const SampledSetting& amount) { return amount.previous == 0.0 && amount.current == 0.0; });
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
    const bool nrRests = noiseReductionRests();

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

    // Each channel's values at each sample of a chunk, handed from stage to stage, and the draws
    // of its noise stream, taken beforehand in the stream's order.
    ChannelChunks dry, e, hissNoise, humNoise, ageNoise, floorDraws;
    ChunkSettings now;

    // What both channels read at each sample of a chunk: the noise-reduction amounts, the values
    // the tape and speed cross-fades give, the transport's delay and the dropouts' step.
    std::array<ChunkBuffer, 4> amount;
    ChunkBuffer driveBase, ecoPositive, blend, tapeHiss, speedHiss, speedWow, speedFlutter, sharedDelay, hissModulation, dropoutCoefficient, dropoutDepth;
    std::array<bool, chunkSize> aged {};

    // Record: drive and the tape's saturation, for sample k of channel c.
    const auto record = [&] (auto c, int k, double y) {
        auto& ch = channels[(size_t) c];
        const auto i = (size_t) k;
        const double follow = ch.follower.process (y);
        const double g = driveBase[i] * (0.9 + 0.2 * std::min (follow, 1.0));
        const double driven = (0.1 * tolerances[(size_t) c][saturationOffset] + 0.15 * (now.bias[i] - 0.5) + y + unit.channels[(size_t) c][UnitRecord::dcOffsetIndex]) * g;
        // The plain curve is softer than the anti-aliased one and follows the tape type.
        ch.saturator.setEcoHardness (ecoPositive[i], ecoPositive[i] + 0.056);
        const double z = ch.saturator.process (driven, quality);
        return ch.inputBlocker.process (z / g);
    };

    // Hysteresis, then the playback head and electronics, and the tape's hiss and hum.
    const auto playBack = [&] (auto c, int k, double y) {
        auto& ch = channels[(size_t) c];
        const auto i = (size_t) k;
        const double p = ch.hysteresis.process (y, blend[i], quality);
        return ch.deEmphasis.process (ch.resonance.process (ch.hfLowPass.process (ch.headBump.process (p)))) + hissNoise[(size_t) c][i] + humNoise[(size_t) c][i];
    };

    const auto encode = [&] (auto c, int k, double x) {
        return runNoiseReduction (channels[(size_t) c], x, encodeTracking[(size_t) c], amount[0][(size_t) k], amount[2][(size_t) k], 0);
    };

    // The decoder: the encoder's sections and states, gains mirrored.
    const auto decode = [&] (auto c, int k, double x) {
        return runNoiseReduction (channels[(size_t) c], x, -decodeTracking[(size_t) c], amount[1][(size_t) k], amount[3][(size_t) k], 2);
    };

    // Refreshes fall on multiples of the interval only, so every chunk runs to the next one.
    forEachChunk (n, interval, [] { return true; }, [&] (ChunkSpan span) {
        const int m = span.length;
        now = settingsAt (span, n);

        for (int k = 0; k < m; ++k)
        {
            const auto i = (size_t) k;

            for (size_t a = 0; a < 4; ++a)
                amount[a][i] = nrSettings[a].at (now.o[i]);

            tape.advance();
            speed.advance();

            if ((span.start + k) % interval == 0)
                L::each ([&] (auto c) { updateCoefficients (c, rho, now.bias[i], now.age[i], s.hfTrimDb.at (now.o[i])); });

            driveBase[i] = tape[saturationDrive] * speed[driveFactor] * (1.0 + 0.9 * (0.5 - now.bias[i]));
            ecoPositive[i] = 0.47 * (0.85 + 0.1 * tape[ecoSoftness]);
            blend[i] = std::max (0.1, 1.0 + 0.8 * (0.5 - now.bias[i])) * tape[hysteresisBlend];
            tapeHiss[i] = tape[hissLevel];
            speedHiss[i] = speed[hissFactor];

            speedWow[i] = speed[wowFactor];
            speedFlutter[i] = speed[flutterFactor];
            aged[i] = DropoutGenerator::isAged (now.age[i]);

            if (aged[i])
            {
                dropoutCoefficient[i] = dropouts.advanceEvents (now.age[i], undamagedTop, dropoutConstants);
                dropoutDepth[i] = dropouts.depth();
            }
        }

        // Wow and flutter follow the pitch ratio as a tape speed; each channel's own wander is added
        // to the shared delay at the transport.
        modulation.step (
            m,
            [&] (size_t i, const TransportModulation::Phases& phi) {
                return transportBaseDelaySeconds * fs + wowScale * speedWow[i] * now.wowFlutter[i] * reelWowShape (phi.wow)
                       + flutterScale * speedFlutter[i] * now.wowFlutter[i] * kit::sin (phi.flutter);
            },
            sharedDelay, hissModulation);

        ChannelChunks humTone;
        playHum<L> (channels, m, humTone);

        // The noise stream's draws of each sample, in its order: the hiss, the hum's own noise,
        // the aged tape's noise, the output floor.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto lane = (size_t) c;

            for (size_t i = 0; i < (size_t) m; ++i)
            {
                hissNoise[lane][i] = ch.hiss.process (ch.noise) * hissScale[lane] * tapeHiss[i] * speedHiss[i] * now.noise[i] * (1.0 + 0.15 * hissModulation[i])
                                     * (1.0 + 0.6 * (0.5 - now.bias[i])) * noiseScale;
                humNoise[lane][i] = (humTone[lane][i] + 0.15 * ch.noise.signedDraw()) * humScale[lane] * now.noise[i];

                if (aged[i])
                    ageNoise[lane][i] = DropoutGenerator::ageNoise (now.age[i], dropoutConstants, ch.noise, noiseScale);

                floorDraws[lane][i] = ch.noise.signedDraw();
            }
        });

        // Trim, and the dry path, which lags by the reported latency at every rate; then pitch.
        L::each ([&] (auto c) {
            const auto lane = (size_t) c;

            for (size_t i = 0; i < (size_t) m; ++i)
            {
                const double x = samples[c][span.start + (int) i] * (double) ramps.inputGain[lane].getNextValue();
                dry[lane][i] = delayDry (c, x);
                e[lane][i] = (1.9 * s.recLevel.at (now.o[i]) + 0.1) * x;
            }
        });

        for (int k = 0; k < m; ++k)
            L::each ([&] (auto c) { e[(size_t) c][(size_t) k] = pitch[(size_t) c].process (e[(size_t) c][(size_t) k]); });

        processInPlace<L> (channels, &Channel::preEmphasis, e, m);

        // From the encoder to the decoder one sample's shelves and states feed the next sample's,
        // so with the noise reduction at work the path runs sample by sample.
        const auto runSampleBySample = [&] {
            for (int k = 0; k < m; ++k)
                L::each ([&] (auto c) {
                    auto& y = e[(size_t) c][(size_t) k];
                    y = decode (c, k, playBack (c, k, record (c, k, encode (c, k, y))));
                });
        };

        if (nrRests)
            runPastRestingNoiseReduction<L> (m, e, runSampleBySample, record, playBack, encode, decode);
        else
            runSampleBySample();

        // Crosstalk from the other track (channel 0 goes first at each sample, so channel 1
        // hears it), print-through and azimuth.
        for (int k = 0; k < m; ++k)
        {
            const auto i = (size_t) k;

            L::each ([&] (auto c) {
                auto& ch = channels[(size_t) c];
                double p = e[(size_t) c][i];

                p += bleedLevel * (1.0 + 0.8 * now.age[i]) * ch.bleedSection.process (bleed.other (c, span.start + k, n));
                bleed.store (c, p);

                p = ch.printThrough.process (p, now.age[i], 0.015, printDelay);

                if (c == 1)
                    p = ch.azimuth.process (p, AzimuthDelay::delayFor (tolerances[1][azimuthMicroseconds], fs, now.age[i]));

                e[(size_t) c][i] = p;
            });
        }

        // The transport, each channel's wander added to the shared delay.
        L::each ([&] (auto c) {
            auto& ch = channels[(size_t) c];
            const auto lane = (size_t) c;

            for (size_t i = 0; i < (size_t) m; ++i)
            {
                ch.wander += wanderCoefficient[lane] * (ch.wanderStream.signedDraw() - ch.wander);

                const double delay = sharedDelay[i] + (2.0e-4 + 8.0e-4 * now.age[i]) * ch.wander * wanderScale[lane];
                e[lane][i] = ch.transport.process (e[lane][i], delay);
            }
        });

        // Dropouts, the age low-pass, and here the age noise after it rather than after the
        // dropout; the HF trim, the output blocker and the output stage.
        runStage<L> (channels, &Channel::ageLowPass, m, [&] (auto c, int k, SvfSection& section) {
            const auto i = (size_t) k;
            auto& p = e[(size_t) c][i];

            if (aged[i])
                p = DropoutGenerator::dip (dropouts.lowPass[(size_t) c].process (p, dropoutCoefficient[i]), dropoutDepth[i], dropouts.weights[(size_t) c]);

            p = section.process (p);

            if (aged[i])
                p += ageNoise[(size_t) c][i];
        });

        processInPlace<L> (channels, &Channel::hfTrim, e, m);

        processInPlace<L> (channels, &Channel::outputBlocker, e, m);

        L::each ([&] (auto c) {
            const auto lane = (size_t) c;
            float* out = samples[c] + span.start;

            for (size_t i = 0; i < (size_t) m; ++i)
                out[i] = outputStage (c, e[lane][i], dry[lane][i], now.o[i], outputGain[lane], tolerances[lane][hissFactorK], floorDraws[lane][i]);
        });
    });
}

template <typename L, typename SampleBySample, typename Record, typename PlayBack, typename Encode, typename Decode>
void Cassette::runPastRestingNoiseReduction (int m, ChannelChunks& e, SampleBySample&& runSampleBySample, Record&& record, PlayBack&& playBack, Encode&& encode,
                                             Decode&& decode) noexcept
{
    // At 0 dB the shelves pass their input unchanged (but for the sign of a zero or a value that
    // is not finite), so the path can run stage by stage as if they were not there; the sections
    // then run on the signals they would have seen, and should either shelf have changed a single
    // bit, the chunk runs again sample by sample from where it started.
    const auto snapshot = [this] (size_t c) { return copyOf (channels[c].tapePath()); };
    const std::array<decltype (snapshot (0)), 2> saved { snapshot (0), snapshot (1) };
    const ChannelChunks input = e;

    for (int k = 0; k < m; ++k)
        L::each ([&] (auto c) {
            auto& y = e[(size_t) c][(size_t) k];
            y = record (c, k, y);
        });

    for (int k = 0; k < m; ++k)
        L::each ([&] (auto c) {
            auto& y = e[(size_t) c][(size_t) k];
            y = playBack (c, k, y);
        });

    bool unchanged = true;

    for (int k = 0; k < m && unchanged; ++k)
        L::each ([&] (auto c) {
            const double x = input[(size_t) c][(size_t) k], y = e[(size_t) c][(size_t) k];
            unchanged = unchanged && sameBits (encode (c, k, x), x) && sameBits (decode (c, k, y), y);
        });

    if (unchanged)
        return;

    L::each ([&] (auto c) {
        channels[(size_t) c].tapePath() = saved[(size_t) c];
    });

    e = input;
    runSampleBySample();
}

} // namespace orvel

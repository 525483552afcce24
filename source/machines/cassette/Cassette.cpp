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

    /** The gain in dB a noise-reduction shelf takes at an envelope: the amount, signed by the
        tracking (encoder up, decoder down), backed off as the band's level rises. */
    double shelfGainDb (double tracking, double env, double sensitivity, double amount) noexcept
    {
        return tracking * (1.0 - std::min (1.0, sensitivity * env)) * amount;
    }

    constexpr double firstShelfSensitivity = 10.0, secondShelfSensitivity = 12.0;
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

    prepareSections (sections.all(), fs);

    for (size_t c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        sections.bleed.setBandReject ((int) c, 200.0);
        sections.d1.setBandReject ((int) c, 1500.0);
        sections.d2.setLowPass ((int) c, 200.0, kQ0707);
        updateCoefficients ((int) c, 1.0, settings.bias.current, settings.age.current, settings.hfTrimDb.current);

        // The hum's start phase is the second draw of its stream.
        ch.configure (fs, unit.serial,
                      { saturatorPositive, saturatorNegative, c * noiseSaltStep + noiseSalt, c + humPhaseSalt, unit.mainsHz, tolerances[c][humFrequencyOffset], { 1, 2, 3 }, { 0.35, 0.2, 0.1 }, 1 });
        ch.wanderStream.seed (unit.serial, c * wanderSaltStep + wanderSalt);

        ch.follower.prepare (fs, 0.002, 0.06);
        ch.hiss.setCorner (hissCornerFor (controls.speedIndex), fs);
    }

    s1Tan = sections.s1.design[0].cornerTan (std::min (1500.0, 0.49 * fs));
    s2Tan = sections.s2.design[0].cornerTan (std::min (200.0, 0.49 * fs));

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

    resetSections (sections.all());

    for (auto& ch : channels)
    {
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
    const auto& k = tolerances[(size_t) channel];
    auto& f = sections;

    f.preEmphasis.setHighShelf (channel, tape[emphasisFrequency], tape[emphasisGainDb], kShelf);
    f.deEmphasis.setHighShelf (channel, tape[emphasisFrequency], -tape[emphasisGainDb], kShelf);
    f.headBump.setBell (channel, tape[bumpFrequency] * k[bumpFrequencyFactor] * ratio, tape[bumpGainDb] + 0.3 * k[bumpGainOffset], tape[bumpQ]);

    const double hfCut = tape[hfCutoff] * (1.0 - 1.4 * (bias - 0.5)) * k[hfCutoffFactorK] * speed[hfCutoffFactor] * ratio;
    f.hfLowPass.setLowPass (channel, hfCut, kShelf);
    f.resonance.setBell (channel, 0.85 * hfCut, 3.0, 1.0);
    f.ageLowPass.setLowPass (channel, std::max (1500.0, 16000.0 - 12000.0 * age - 2000.0 * k[ageLowPassOffset]), 2.0);
    f.hfTrim.setHighShelf (channel, std::min (4000.0, 0.49 * fs), hfTrimDb, 2.0);
}

void Cassette::setNoiseReductionShelf (int channel, bool first, double gainDb, size_t slot) noexcept
{
    // A shelf is set before every run; a repeated gain (0 dB whenever a stage is off) keeps its
    // coefficients.
    channels[(size_t) channel].nrGainDb[slot] = gainDb;

    if (first)
        sections.s1.setHighShelfAtTan (channel, s1Tan, gainDb, 2.0);
    else
        sections.s2.setLowShelfAtTan (channel, s2Tan, gainDb, 2.0);
}

double Cassette::runNoiseReduction (int channel, double x, double tracking, double firstAmount, double secondAmount, size_t slot) noexcept
{
    auto& env = channels[(size_t) channel].nrEnvelope;
    auto& f = sections;

    runEnvelope (env[slot], f.d1.process (channel, x), nrAttack, nrRelease);
    setNoiseReductionShelf (channel, true, shelfGainDb (tracking, env[slot], firstShelfSensitivity, firstAmount), slot);
    const double u = f.s1.process (channel, x);
    runEnvelope (env[slot + 1], f.d2.process (channel, u), nrAttack, nrRelease);
    setNoiseReductionShelf (channel, false, shelfGainDb (tracking, env[slot + 1], secondShelfSensitivity, secondAmount), slot + 1);
    return f.s2.process (channel, u);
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

    // Record: drive and the tape's saturation. The plain curve is softer than the anti-aliased
    // one and follows the tape type; a chunk longer than a sample sees one tape (chunks are single
    // samples while the tape glides).
    const auto recordGain = [&] (size_t i, double follow) { return driveBase[i] * (0.9 + 0.2 * std::min (follow, 1.0)); };
    const auto recordInput = [&] (auto c, size_t i, double y) {
        return 0.1 * tolerances[(size_t) c][saturationOffset] + 0.15 * (now.bias[i] - 0.5) + y + unit.channels[(size_t) c][UnitRecord::dcOffsetIndex];
    };

    // Hiss and hum join the tape after the playback head and electronics.
    const auto addTapeNoise = [&] (auto c, size_t i, double played) { return played + hissNoise[(size_t) c][i] + humNoise[(size_t) c][i]; };

    // The same path for sample k of channel c alone, where the noise reduction works.
    const auto record = [&] (auto c, int k, double y) {
        auto& ch = channels[(size_t) c];
        const auto i = (size_t) k;
        const double g = recordGain (i, ch.follower.process (y));
        ch.saturator.setEcoHardness (ecoPositive[i], ecoPositive[i] + 0.056);
        const double z = ch.saturator.process (recordInput (c, i, y) * g, quality);
        return ch.inputBlocker.process (z / g);
    };

    const auto playBack = [&] (auto c, int k, double y) {
        auto& f = sections;
        const double p = channels[(size_t) c].hysteresis.process (y, blend[(size_t) k], quality);
        return addTapeNoise (c, (size_t) k, f.deEmphasis.process (c, f.resonance.process (c, f.hfLowPass.process (c, f.headBump.process (c, p)))));
    };

    const auto encode = [&] (auto c, int k, double x) {
        return runNoiseReduction (c, x, encodeTracking[(size_t) c], amount[0][(size_t) k], amount[2][(size_t) k], 0);
    };

    // The decoder: the encoder's sections and states, gains mirrored.
    const auto decode = [&] (auto c, int k, double x) {
        return runNoiseReduction (c, x, -decodeTracking[(size_t) c], amount[1][(size_t) k], amount[3][(size_t) k], 2);
    };

    // Refreshes fall on multiples of the interval only, so a chunk runs to the next one; while a
    // tape or speed change glides, sample by sample.
    forEachChunk (n, interval, [this] { return tape.isSteady() && speed.isSteady(); }, [&] (ChunkSpan span) {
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

        const bool anyAged = std::any_of (aged.begin(), aged.begin() + m, [] (bool a) { return a; });
        // Wow and flutter follow the pitch ratio as a tape speed; each channel's own wander is added
        // to the shared delay at the transport.
        modulation.step (
            m,
            [&] (size_t i, const TransportModulation::Waves& waves) {
                return transportBaseDelaySeconds * fs + wowScale * speedWow[i] * now.wowFlutter[i] * waves.wow
                       + flutterScale * speedFlutter[i] * now.wowFlutter[i] * waves.flutter;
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

        // Trim, and the dry path, which lags by the pitch shifter and the transport; then pitch.
        L::each ([&] (auto c) {
            const auto lane = (size_t) c;

            for (size_t i = 0; i < (size_t) m; ++i)
            {
                const double x = samples[c][span.start + (int) i] * (double) ramps.inputGain[lane].getNextValue();
                dry[lane][i] = channels[lane].dry.process (delayDry (c, x));
                e[lane][i] = (1.9 * s.recLevel.at (now.o[i]) + 0.1) * x;
            }
        });

        // Channel 0 pitches the chunk first, so every splice point channel 1 replays is found.
        L::each ([&] (auto c) { pitch[(size_t) c].process (e[(size_t) c].data(), m); });

        processSections<L> (e, m, sections.preEmphasis);

        if (nrRests)
        {
            // The shelves pass their input as it is, so the tape path runs stage by stage and
            // the noise reduction's sections only follow what they hear.
            const ChannelChunks encoded = e;

            L::each ([&] (auto c) { channels[(size_t) c].saturator.setEcoHardness (ecoPositive[0], ecoPositive[0] + 0.056); });
            recordSaturation<L> (channels, e, m, quality, recordGain, recordInput);
            magnetise<L> (channels, e, blend, m, quality);
            processSections<L> (e, m, sections.headBump, sections.hfLowPass, sections.resonance, sections.deEmphasis);

            L::each ([&] (auto c) {
                for (size_t i = 0; i < (size_t) m; ++i)
                    e[(size_t) c][i] = addTapeNoise (c, i, e[(size_t) c][i]);
            });

            runRestingNoiseReduction<L> (encoded, e, m, encodeTracking, decodeTracking);
        }
        else
        {
            // From the encoder to the decoder one sample's shelves and states feed the next
            // sample's.
            for (int k = 0; k < m; ++k)
                L::each ([&] (auto c) {
                    auto& y = e[(size_t) c][(size_t) k];
                    y = decode (c, k, playBack (c, k, record (c, k, encode (c, k, y))));
                });
        }

        // Crosstalk from the other track (channel 0 goes first at each sample, so channel 1
        // hears it), print-through and azimuth.
        for (int k = 0; k < m; ++k)
        {
            const auto i = (size_t) k;

            L::each ([&] (auto c) {
                auto& ch = channels[(size_t) c];
                double p = e[(size_t) c][i];

                p += bleedLevel * (1.0 + 0.8 * now.age[i]) * sections.bleed.process (c, bleed.other (c, span.start + k, n));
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

            ChunkBuffer delay;

            for (size_t i = 0; i < (size_t) m; ++i)
            {
                ch.wander += wanderCoefficient[lane] * (ch.wanderStream.signedDraw() - ch.wander);
                delay[i] = sharedDelay[i] + (2.0e-4 + 8.0e-4 * now.age[i]) * ch.wander * wanderScale[lane];
            }

            ch.transport.process (e[lane], delay, m);
        });

        // Dropouts, the age low-pass, and here the age noise after it rather than after the
        // dropout; the HF trim, the output blocker and the output stage.
        if (anyAged)
        {
            for (int k = 0; k < m; ++k)
                L::each ([&] (auto c) {
                    const auto i = (size_t) k;
                    auto& p = e[(size_t) c][i];

                    if (aged[i])
                        p = DropoutGenerator::dip (dropouts.lowPass[(size_t) c].process (p, dropoutCoefficient[i]), dropoutDepth[i], dropouts.weights[(size_t) c]);

                    p = sections.ageLowPass.process (c, p);

                    if (aged[i])
                        p += ageNoise[(size_t) c][i];
                });

            processSections<L> (e, m, sections.hfTrim);
        }
        else
        {
            processSections<L> (e, m, sections.ageLowPass, sections.hfTrim);
        }

        processInPlace<L> (channels, &Channel::outputBlocker, e, m);

        L::each ([&] (auto c) {
            const auto lane = (size_t) c;
            float* out = samples[c] + span.start;

            for (size_t i = 0; i < (size_t) m; ++i)
                out[i] = outputStage (c, e[lane][i], dry[lane][i], now.o[i], outputGain[lane], tolerances[lane][hissFactorK], floorDraws[lane][i]);
        });
    });
}

template <typename L>
void Cassette::runRestingNoiseReduction (const ChannelChunks& encoderInput, const ChannelChunks& decoderInput, int m,
                                         const std::array<double, 2>& encodeTracking, const std::array<double, 2>& decodeTracking) noexcept
{
    // At 0 dB a shelf passes its input unchanged (but for the sign of a zero), so each section
    // hears the stage's input and only its states move. The encoder and the decoder share the
    // sections, so their samples take turns; the envelopes follow the band outputs afterwards.
    L::each ([&] (auto c) {
        setNoiseReductionShelf (c, true, 0.0, 0);
        setNoiseReductionShelf (c, false, 0.0, 1);
    });

    auto d1 = sections.d1.start<L>(), s1 = sections.s1.start<L>(), d2 = sections.d2.start<L>(), s2 = sections.s2.start<L>();
    std::array<ChannelChunks, 4> band; // d1 and d2 of the encoder, d1 and d2 of the decoder

    for (int k = 0; k < m; ++k)
    {
        for (size_t side = 0; side < 2; ++side)
        {
            const auto x = gatherAt<L> (side == 0 ? encoderInput : decoderInput, k);
            scatterAt<L> (d1.process (x), band[2 * side], k);
            s1.process (x);
            scatterAt<L> (d2.process (x), band[2 * side + 1], k);
            s2.process (x);
        }
    }

    sections.d1.finish (d1);
    sections.s1.finish (s1);
    sections.d2.finish (d2);
    sections.s2.finish (s2);

    L::each ([&] (auto c) {
        auto& ch = channels[(size_t) c];
        auto env = ch.nrEnvelope;

        for (size_t i = 0; i < (size_t) m; ++i)
            for (size_t slot = 0; slot < 4; ++slot)
                runEnvelope (env[slot], band[slot][(size_t) c][i], nrAttack, nrRelease);

        ch.nrEnvelope = env;

        // The gains the shelves last ran with: 0 dB, signed as the tracking signs them.
        const auto lane = (size_t) c;
        ch.nrGainDb = { shelfGainDb (encodeTracking[lane], env[0], firstShelfSensitivity, 0.0),
                        shelfGainDb (encodeTracking[lane], env[1], secondShelfSensitivity, 0.0),
                        shelfGainDb (-decodeTracking[lane], env[2], firstShelfSensitivity, 0.0),
                        shelfGainDb (-decodeTracking[lane], env[3], secondShelfSensitivity, 0.0) };
    });
}

} // namespace orvel

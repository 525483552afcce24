#include "machines/multitrack/Multitrack.h"

namespace orvel
{

using namespace kit;

namespace
{
    constexpr uint64_t toleranceSalt0 = 0xA754080000;
    constexpr uint64_t toleranceSalt1 = 0xA754085B7E;
    constexpr uint64_t noiseSalt = 0xA7800000;
    constexpr uint64_t noiseSaltStep = 39483;
    constexpr uint64_t humPhaseSalt = 0xA7780000;
    constexpr uint64_t transportPhaseSalt = 0xA778;
    constexpr uint64_t dropoutSalt = 0xA017BAD;
    constexpr uint64_t dropoutWeightSalt = 0xDAB710A0;

    constexpr RampTimes rampTimes { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05 };
    constexpr DropoutGenerator::Constants dropoutConstants { 4.375e-5, 6.0, 2.0, 0.0025 };
    constexpr HysteresisStage::Constants hysteresisConstants { 0.045, 0.85, 1.7, 0.72, 0.14, 0.07 };

    // The one fixed speed of the machine.
    constexpr double bumpFrequency = 65.0, bumpQ = 0.75, bumpGainDb = 2.0;
    constexpr double hfCutoff = 14000.0;
    constexpr double emphasisGainDb = 4.0, emphasisFrequency = 2000.0;
    constexpr double saturationDrive = 1.5;
    constexpr double hissLevel = 1.2;
    constexpr double wowDepth = 0.85, flutterDepth = 0.9;
    constexpr double hysteresisBlend = 0.32;
    constexpr double printDelaySeconds = 0.75;
    constexpr double hissCorner = 800.0;
    constexpr double hfTrimFrequency = 6000.0;
    constexpr double bleedFrequency = 2000.0;
    constexpr HeadLosses headLosses { 2500.0, 18000.0, 11000.0, hfTrimFrequency };

    constexpr double wowRate = 0.4, flutterRate = 6.0, scrapeRate = 250.0;

    constexpr double saturatorPositive = 0.4;
    constexpr double saturatorNegative = 0.47;
} // namespace

Multitrack::Multitrack()
{
    for (auto& channel : channels)
        channel.hysteresis.constants = hysteresisConstants;

    configure (referenceSampleRate);
}

void Multitrack::drawTolerances() noexcept
{
    for (size_t c = 0; c < 2; ++c)
    {
        ToleranceGenerator stream (unit.serial, c == 0 ? toleranceSalt0 : toleranceSalt1);
        auto& m = tolerances[c];

        m[bumpFrequencyFactor] = 0.94 + 0.12 * stream.uniform();
        m[bumpGainOffset] = (stream.uniform() - 0.5) * 1.2;
        m[hfCutoffFactor] = 0.95 + 0.1 * stream.uniform();
        m[saturationOffset] = (stream.uniform() - 0.5) * 0.04;
        m[hissFactor] = 0.8 + 0.4 * stream.uniform();
        m[wowFactor] = 0.85 + 0.3 * stream.uniform();
        m[flutterFactor] = 0.85 + 0.3 * stream.uniform();
        m[outputLevelDb] = (stream.uniform() - 0.5) * 0.3;
        m[humFrequencyOffset] = (stream.uniform() - 0.5) * 0.8;
        m[humLevel] = std::max (0.3, 0.7 + 0.6 * stream.uniform());
        m[bleedLevelDb] = 10.0 * stream.uniform() - 50.0;
        m[trackingFactor] = 0.85 + 0.3 * stream.uniform();
        m[printDelayFactor] = 0.9 + 0.2 * stream.uniform();
    }
}

int Multitrack::printDelaySamples (int channel) const noexcept
{
    return (int) (printDelaySeconds * tolerances[(size_t) channel][printDelayFactor] * fs);
}

void Multitrack::configure (double sampleRate) noexcept
{
    configureRunner (sampleRate, rampTimes);
    drawTolerances();

    configurePitch();
    prepareSections (sections.all(), fs);

    for (size_t c = 0; c < 2; ++c)
    {
        auto& ch = channels[c];
        const int i = (int) c;

        sections.preEmphasis.setHighShelf (i, emphasisFrequency, emphasisGainDb, 2.0);
        sections.deEmphasis.setHighShelf (i, emphasisFrequency, -emphasisGainDb, 2.0);
        sections.bleed.setBandReject (i, std::min (bleedFrequency, 0.49 * fs));
        updateCoefficients (i, 1.0, settings.bias.current, settings.age.current, settings.hfTrimDb.current);

        ch.configure (fs, unit.serial,
                      { saturatorPositive, saturatorNegative, c * noiseSaltStep + noiseSalt, c + humPhaseSalt, unit.mainsHz, tolerances[c][humFrequencyOffset], { 1, 2, 3 }, { 0.4, 0.4, 0.15 } });
        ch.printThrough.reset();

        ch.encoder.prepare (fs);
        ch.decoder.prepare (fs);
        ch.follower.prepare (fs, 0.002, 0.05);
        ch.hiss.setCorner (hissCorner, fs);
    }

    // The compander starts where its switch stands.
    ramps.nrAmount.setCurrentAndTargetValue (controls.nrMode > 0 ? 1.0f : 0.0f);
    settings.nrAmount.snap (ramps.nrAmount.getCurrentValue());

    dropouts.configure (fs, unit.serial, dropoutSalt, dropoutWeightSalt);

    modulation.configure (fs, unit.serial, transportPhaseSalt, { wowRate, flutterRate, scrapeRate });
}

void Multitrack::reset() noexcept
{
    resetPitch();
    resetSections (sections.all());

    for (auto& ch : channels)
    {
        ch.reset();
        ch.encoder.reset();
        ch.decoder.reset();
    }

    bleed.reset();
    dropouts.resetChannels();
    modulation.reset();
}

void Multitrack::processChannels (float* const* channelData, int numProcessed, int n) noexcept
{
    // The wheel's ratio holds for the whole block.
    const double ratio = settings.pitchRatio.current;
    beginPitchBlock (ratio);

    // The pitch wheel is the tape speed: wow and flutter run at it.
    modulation.setSpeedRatio (ratio);
    bleed.beginBlock();

    // In lock step channel 1 takes each splice point as channel 0 finds it, and hears channel 0's
    // track at the same sample: both hold while the heads restart together (a mono block puts
    // channel 0 ahead) and the block fits the bleed ring. Otherwise channel 0 runs first, whole,
    // and channel 1 replays the transport phases (this block's speeds are already set) and the
    // dropouts.
    runChannels (
        numProcessed, n <= ChannelBleed::size && pitchRunsInStep(),
        [&] (auto lanes) { runLanes<decltype (lanes)> (channelData, n, ratio); },
        [this] { return SharedState { modulation.save(), dropouts.events }; },
        [this] (const SharedState& shared) {
            modulation.restore (shared.modulation);
            dropouts.events = shared.dropouts;
        });
}

void Multitrack::updateCoefficients (int channel, double ratio, double bias, double age, double hfTrimDb) noexcept
{
    const auto& m = tolerances[(size_t) channel];

    sections.headBump.setBell (channel, bumpFrequency * m[bumpFrequencyFactor] * ratio, bumpGainDb + 0.3 * m[bumpGainOffset], bumpQ);

    const double hfCut = hfCutoff * m[hfCutoffFactor] * (1.0 - 1.4 * (bias - 0.5)) * ratio;
    setHeadLosses (sections, channel, hfCut, age, hfTrimDb, headLosses, fs);
}

template <typename L>
void Multitrack::runLanes (float* const* samples, int n, double ratio) noexcept
{
    const auto& m0 = tolerances[0]; // the transport is one mechanism: channel 0's tolerances
    const auto& s = settings;

    const int quality = controls.quality;
    const int interval = refreshInterval (quality);

    // Hiss density follows the tape speed: slower tape, denser hiss.
    const double speedHiss = ratio > 0.1 ? 1.0 / std::sqrt (ratio) : 3.16;

    const double wowScale = m0[wowFactor] * 0.04 * wowDepth * fs / (twoPi * wowRate);
    const double flutterScale = fs / (twoPi * flutterRate);
    const double scrapeScale = 0.1 * fs / (twoPi * scrapeRate);

    // The transport delay takes these by value: its loop over a chunk then vectorises, where
    // references could alias the chunk's stores.
    const double flutterPerSetting = m0[flutterFactor] * 0.016 * flutterDepth;
    const double baseDelay = transportBaseDelaySeconds * fs;

    const std::array<double, 2> outputGain { dbToGain (tolerances[0][outputLevelDb]), dbToGain (tolerances[1][outputLevelDb]) };
    const std::array<double, 2> bleedGain { dbToGain (tolerances[0][bleedLevelDb]), dbToGain (tolerances[1][bleedLevelDb]) };
    const std::array<int, 2> printDelay { printDelaySamples (0), printDelaySamples (1) };

    // Each channel's values at each sample of a chunk, handed from stage to stage, and the draws
    // of its noise stream, taken beforehand in the stream's order.
    ChannelChunks dry, e, gain;
    NoiseDraws draws;

    // What both channels read at each sample of a chunk: the compander's amount, the hysteresis
    // blend and the transport's delay and hiss modulation.
    ChunkBuffer amount, blend, delay, hissModulation;

    // Refreshes fall on multiples of the interval only, so every chunk runs to the next one.
    forEachChunk (n, interval, [] { return true; }, [&] (ChunkSpan span) {
        const int m = span.length;
        const auto now = settingsAt (span, n);

        if (span.start % interval == 0)
            L::each ([&] (auto c) { updateCoefficients (c, ratio, now.bias[0], now.age[0], s.hfTrimDb.at (now.o[0])); });

        for (size_t k = 0; k < (size_t) m; ++k)
        {
            amount[k] = s.nrAmount.at (now.o[k]);
            blend[k] = std::max (0.1, 1.0 + 1.1 * (0.5 - now.bias[k])) * hysteresisBlend;
        }

        // Transport: wow, flutter and scrape flutter move the read point.
        modulation.step (
            m,
            [&, flutterPerSetting, baseDelay, wowScale, flutterScale, scrapeScale] (size_t i, const TransportModulation::Waves& waves) {
                const double flutterAmount = flutterPerSetting * now.wowFlutter[i];
                return baseDelay + wowScale * now.wowFlutter[i] * waves.wow + flutterAmount * flutterScale * waves.flutter + flutterAmount * scrapeScale * waves.scrape;
            },
            delay, hissModulation);

        drawNoise<L> (channels, now.age, m, draws);

        // Trim; the dry signal waits as long as the pitch shifter and the transport hold the tape.
        L::each ([&] (auto c) {
            const auto lane = (size_t) c;

            for (size_t i = 0; i < (size_t) m; ++i)
            {
                const double x = samples[c][span.start + (int) i] * (double) ramps.inputGain[lane].getNextValue();
                dry[lane][i] = channels[lane].dry.process (delayDry (c, x));
                e[lane][i] = x;
            }
        });

        // Record: pitch, emphasis, compander encoder, drive and the tape's saturation. Channel 0
        // pitches the chunk first, so every splice point channel 1 replays is already found.
        ChunkBuffer recordGain;

        for (size_t k = 0; k < (size_t) m; ++k)
            recordGain[k] = 1.9 * s.recLevel.at (now.o[k]) + 0.1;

        L::each ([&] (auto c) {
            auto& y = e[(size_t) c];
            pitch[(size_t) c].process (y.data(), m);

            for (size_t k = 0; k < (size_t) m; ++k)
                y[k] = y[k] * recordGain[k];
        });

        processSections<L> (e, m, sections.preEmphasis);

        // The compander's encoder and the drive's follower in one loop, so that their
        // recurrences overlap.
        runStages<L> (
            channels, m,
            [&] (auto c, int k, CompanderSide& encoder, DriveFollower& follower) {
                const auto i = (size_t) k;
                const double y = encoder.process (e[(size_t) c][i], -0.25 * tolerances[(size_t) c][trackingFactor] * amount[i]);
                const double bias = now.bias[i];
                const double g = saturationDrive * (1.0 + (0.5 - bias)) * (0.9 + 0.2 * std::min (follower.process (y), 1.0));
                gain[(size_t) c][i] = g;
                e[(size_t) c][i] = (0.12 * (bias - 0.5) + 0.09 * tolerances[(size_t) c][saturationOffset] + y + unit.channels[(size_t) c][UnitRecord::dcOffsetIndex]) * g;
            },
            &Channel::encoder, &Channel::follower);

        saturateChunk<L> (channels, e, gain, m, quality);

        processInPlace<L> (channels, &Channel::inputBlocker, e, m);

        processSections<L> (e, m, sections.deEmphasis);

        // Hysteresis, then the playback head and electronics.
        magnetise<L> (channels, e, blend, m, quality);

        processSections<L> (e, m, sections.headBump, sections.hfLowPass, sections.resonance);

        // Hiss and hum; the decoder hears the tape: hiss, hum, saturation and losses included.
        ChannelChunks hum;
        playHum<L> (channels, m, hum);

        L::each ([&] (auto c) {
            const auto& t = tolerances[(size_t) c];

            for (size_t i = 0; i < (size_t) m; ++i)
            {
                auto& v = e[(size_t) c][i];
                v += draws.hiss[(size_t) c][i] * (0.0035 * t[hissFactor] * hissLevel) * now.noise[i] * speedHiss * (1.0 + 0.15 * hissModulation[i])
                     * (1.0 + 0.5 * (0.5 - now.bias[i])) * noiseScale;
                v = v + hum[(size_t) c][i] * (0.0014 * t[humLevel]) * now.noise[i];
            }
        });

        // The decoder; crosstalk from the neighbouring track, and what this track carries is
        // stored; print-through; the transport. One channel at a time, in one loop so that the
        // recurrences overlap: channel 0 runs the chunk first, so channel 1 hears its track at
        // the same sample.
        L::each ([&] (auto c) {
            const auto lane = (size_t) c;
            auto& ch = channels[lane];
            auto& v = e[lane];
            const double tracking = 0.25 * tolerances[lane][trackingFactor];
            auto decoder = ch.decoder;
            auto crosstalk = sections.bleed.start<Lanes<decltype (c)::value, 1>>();

            for (int k = 0; k < m; ++k)
            {
                const auto i = (size_t) k;
                double p = decoder.process (v[i], tracking * amount[i]);
                p = p + bleedGain[lane] * (1.0 + 0.6 * now.age[i]) * crosstalk.process (bleed.other (c, span.start + k, n));
                bleed.store (c, p);
                v[i] = ch.transport.process (ch.printThrough.process (p, now.age[i], 0.008, printDelay[lane]), delay[i]);
            }

            ch.decoder = decoder;
            sections.bleed.finish (crosstalk);
        });

        processSections<L> (e, m, sections.ageLowPass);

        dropouts.processAged<L> (e, m, now.age, hfCutoff, dropoutConstants, draws.ageNoise, noiseScale);

        L::each ([&] (auto c) {
            shapeChunk (e[(size_t) c], m, [] (size_t, double v) { return playbackSaturation (v, 0.2, 0.35, saturatorPositive, saturatorNegative); });
        });

        processInPlace<L> (channels, &Channel::outputBlocker, e, m);

        processSections<L> (e, m, sections.hfTrim);

        L::each ([&] (auto c) {
            const auto lane = (size_t) c;
            float* out = samples[c] + span.start;

            for (size_t i = 0; i < (size_t) m; ++i)
                out[i] = outputStage (c, e[lane][i], dry[lane][i], now.o[i], outputGain[lane], tolerances[lane][hissFactor], draws.floor[lane][i]);
        });
    });
}

} // namespace orvel

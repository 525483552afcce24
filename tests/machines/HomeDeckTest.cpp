#include "machines/homedeck/HomeDeck.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

// Home Deck through the whole processor (slot 0), as a host runs it. Behaviours that hold for
// every unit, so they do not depend on which serial the instance drew.

namespace
{
constexpr double sampleRate = 44100.0;
constexpr size_t alignment = 2560; // the frame's, which Home Deck's output takes after the machine

// The dry signal of Mix and Bypass waits for the tape: the alignment plus the transport's 35 ms,
// 1543.5 samples at this rate.
constexpr double dryLatency = (double) alignment + transportBaseDelaySeconds * sampleRate;

/** A sine of the tone's frequency and amplitude at a fractional sample index. */
double sineAt (double index, double frequency, float amplitude)
{
    return amplitude * std::sin (kit::twoPi * frequency * index / sampleRate);
}

std::vector<float> sine (size_t length, double frequency, float amplitude)
{
    std::vector<float> signal (length);

    for (size_t i = 0; i < length; ++i)
        signal[i] = amplitude * (float) std::sin (kit::twoPi * frequency * (double) i / sampleRate);

    return signal;
}

double rms (const std::vector<float>& signal, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) signal[i] * signal[i];

    return std::sqrt (sum / (double) (to - from));
}

double peak (const std::vector<float>& signal, size_t from, size_t to)
{
    double largest = 0.0;

    for (size_t i = from; i < to; ++i)
        largest = std::max (largest, (double) std::abs (signal[i]));

    return largest;
}

double largestStep (const std::vector<float>& signal, size_t from, size_t to)
{
    double largest = 0.0;

    for (size_t i = from + 1; i < to; ++i)
        largest = std::max (largest, (double) std::abs (signal[i] - signal[i - 1]));

    return largest;
}

/** A Home Deck instance of one fixed unit with the given settings in place before it is
    prepared. */
struct HomeDeckHarness : ProcessorHarness
{
    explicit HomeDeckHarness (std::initializer_list<std::pair<std::string_view, float>> settings, int blockSize = 512)
        : ProcessorHarness (makeDefaultMachines(), sampleRate, blockSize)
    {
        processor.setSerial (0x5EED);

        for (const auto& [id, value] : settings)
            set (id, value);

        processor.prepareToPlay (sampleRate, blockSize);
    }
};

// A clean signal path: no hiss, hum, wow, flutter or age.
const std::initializer_list<std::pair<std::string_view, float>> quiet { { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 0.0f } };
} // namespace

TEST (HomeDeck, NoiseAtZeroLeavesOnlyTheOutputFloor)
{
    HomeDeckHarness silent (quiet);
    const auto floor = silent.run (std::vector<float> (3 * 44100, 0.0f));

    // After the start-up transients have decayed, only the 5e-6 floor (times the unit's hiss
    // tolerance, at most 1.25) remains, and it is there.
    EXPECT_LE (peak (floor, 2 * 44100, floor.size()), 5.0e-6 * 1.25 + 1.0e-7);
    EXPECT_GT (rms (floor, 2 * 44100, floor.size()), 1.0e-6);

    HomeDeckHarness noisy ({ { "hdNoise", 100.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 0.0f } });
    const auto hiss = noisy.run (std::vector<float> (3 * 44100, 0.0f));
    EXPECT_GT (rms (hiss, 2 * 44100, hiss.size()), 100.0 * rms (floor, 2 * 44100, floor.size()));
}

TEST (HomeDeck, AgeAtZeroAddsNoDropoutsPrintThroughOrAgeNoise)
{
    // Age noise: silence in, noise off.
    {
        HomeDeckHarness young (quiet);
        HomeDeckHarness old ({ { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 100.0f } });
        const auto a = young.run (std::vector<float> (2 * 44100, 0.0f));
        const auto b = old.run (std::vector<float> (2 * 44100, 0.0f));
        EXPECT_LE (peak (a, 44100, a.size()), 7.0e-6);
        EXPECT_GT (rms (b, 44100, b.size()), 20.0 * rms (a, 44100, a.size()));
    }

    // Print-through: a burst leaves an after-echo 0.18 s later only on aged tape.
    {
        const size_t echoDelay = (size_t) (0.18 * sampleRate);
        std::vector<float> burst (3 * 44100, 0.0f);
        for (size_t i = 10000; i < 10000 + 2000; ++i)
            burst[i] = 0.5f * (float) std::sin (kit::twoPi * 1000.0 * (double) i / sampleRate);

        HomeDeckHarness young (quiet);
        HomeDeckHarness old ({ { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 100.0f } });
        const auto a = young.run (burst);
        const auto b = old.run (burst);

        // The echo window starts after the burst's own tail has died away.
        const size_t from = 10000 + echoDelay + alignment + 1700, to = from + 1000;
        EXPECT_LT (rms (a, from, to), 1.0e-5);
        EXPECT_GT (rms (b, from, to), 1.0e-4);
    }

    // Dropouts: a steady tone keeps a steady level on new tape and dips on old tape.
    {
        const auto tone = sine (12 * 44100, 1000.0, 0.3f);
        HomeDeckHarness young (quiet);
        HomeDeckHarness old ({ { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 100.0f } });
        const auto a = young.run (tone);
        const auto b = old.run (tone);

        const auto levelRange = [] (const std::vector<float>& out) {
            double lowest = 1.0e9, highest = 0.0;
            for (size_t from = 44100; from + 441 <= out.size(); from += 441)
            {
                const double level = rms (out, from, from + 441);
                lowest = std::min (lowest, level);
                highest = std::max (highest, level);
            }
            return 20.0 * std::log10 (highest / lowest);
        };

        EXPECT_LT (levelRange (a), 0.1);
        EXPECT_GT (levelRange (b), 1.0);
    }
}

TEST (HomeDeck, BiasMovesTheHighFrequencyCutoff)
{
    const auto tone = sine (44100, 7000.0, 0.05f);
    std::array<double, 2> level {};

    for (int i = 0; i < 2; ++i)
    {
        HomeDeckHarness h ({ { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 0.0f }, { "hdBias", i == 0 ? 0.0f : 100.0f } });
        const auto out = h.run (tone);
        level[(size_t) i] = rms (out, 22050, out.size());
    }

    // Bias 0 puts the cut-off near 18 kHz, bias 100 near 2 kHz: 7 kHz loses far more at 100.
    EXPECT_GT (20.0 * std::log10 (level[0] / level[1]), 12.0);
}

TEST (HomeDeck, TheTransportDelaysTheWetPathBy35ms)
{
    HomeDeckHarness h (quiet);
    const auto out = h.run (impulse (3 * 44100, 10000, 0.5f));

    // 0.035 fs = 1543.5 samples, plus a few samples of filter delay.
    size_t loudest = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::abs (out[i]) > std::abs (out[loudest]))
            loudest = i;

    EXPECT_GE (loudest, 10000 + alignment + 1543);
    EXPECT_LE (loudest, 10000 + alignment + 1560);
}

TEST (HomeDeck, SpeedChangeGlidesWithoutAClick)
{
    const auto tone = sine (4 * 44100, 440.0, 0.4f);
    HomeDeckHarness h (quiet);

    auto before = h.run (std::vector<float> (tone.begin(), tone.begin() + 2 * 44100));
    h.set ("hdSpeed", 0.0f);
    const auto after = h.run (std::vector<float> (tone.begin() + 2 * 44100, tone.end()));

    const double steady = largestStep (before, 44100, before.size());
    const double switching = largestStep (after, 0, after.size());
    EXPECT_LT (switching, 1.2 * steady);
    EXPECT_GT (rms (after, 44100, after.size()), 0.01); // still playing
}

TEST (HomeDeck, BypassGlidesToTheDrySignalOver25ms)
{
    const auto tone = sine (3 * 44100, 300.0, 0.5f);
    const size_t switchAt = 44100 / 512 * 512;
    HomeDeckHarness h (quiet);

    const auto wet = h.run (std::vector<float> (tone.begin(), tone.begin() + (long) switchAt));
    h.set ("hdBypass", 1.0f);
    const auto out = h.run (std::vector<float> (tone.begin() + (long) switchAt, tone.end()));

    // The glide takes floor(0.025 fs) = 1102 samples, sampled per block: at most two blocks
    // later the machine is fully dry (its input delayed as long as the tape, plus its noise floor).
    const size_t dryFrom = alignment + 1102 + 2 * 512;

    for (size_t i = dryFrom; i < out.size(); ++i)
        ASSERT_NEAR (out[i], sineAt ((double) (switchAt + i) - dryLatency, 300.0, 0.5f), 1.0e-5) << i;

    // Before the glide the tape's colour is audible.
    double difference = 0.0;
    for (size_t i = 22050; i < wet.size(); ++i)
        difference = std::max (difference, std::abs (wet[i] - sineAt ((double) i - dryLatency, 300.0, 0.5f)));
    EXPECT_GT (difference, 0.01);

    // No step at the switch.
    EXPECT_LT (largestStep (out, 0, dryFrom + 512), 1.2 * largestStep (wet, 22050, wet.size()) + 1.0e-3);
}

TEST (HomeDeck, PrepareStartsAtTheSetTrimAndBypassWithoutAGlide)
{
    const auto tone = sine (2 * alignment + 4096, 500.0, 0.5f);

    // An output trim of -24 dB is heard at -24 dB from the first sample after a prepare.
    HomeDeckHarness unity (quiet);
    HomeDeckHarness trimmed ({ { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 0.0f }, { "hdOutputTrim", -24.0f } });
    const auto a = unity.run (tone);
    const auto b = trimmed.run (tone);
    const double ratio = rms (b, alignment + 1600, alignment + 2600) / rms (a, alignment + 1600, alignment + 2600);
    EXPECT_NEAR (ratio, std::pow (10.0, -24.0 / 20.0), 1.0e-5);

    // A bypassed machine is dry from the first sample after a prepare.
    HomeDeckHarness bypassed ({ { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 0.0f }, { "hdBypass", 1.0f } });
    const auto c = bypassed.run (tone);

    // The half sample of the dry signal's delay is an allpass's: it starts from silence, so it
    // takes a few samples to settle, and its delay at 500 Hz is within 3e-4 samples of a half.
    for (size_t i = (size_t) dryLatency + 64; i < c.size(); ++i)
        ASSERT_NEAR (c[i], sineAt ((double) i - dryLatency, 500.0, 0.5f), 2.0e-5) << i;
}

TEST (HomeDeck, EveryQualityAndRateStaysFiniteAndClose)
{
    const auto tone = sine (44100, 1000.0, 0.5f);
    std::vector<float> reference;

    for (int quality : { 0, 1, 2 })
    {
        SCOPED_TRACE (quality);
        HomeDeckHarness h ({ { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 0.0f }, { "quality", (float) quality } });
        const auto out = h.run (tone);

        for (float sample : out)
            ASSERT_TRUE (std::isfinite (sample));

        if (reference.empty())
            reference = out;

        // The qualities differ in how they compute, not in the sound: same level within 0.5 dB.
        EXPECT_NEAR (20.0 * std::log10 (rms (out, 22050, out.size()) / rms (reference, 22050, reference.size())), 0.0, 0.5);
    }

    for (double otherRate : { 8000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (otherRate);
        ProcessorHarness h (makeDefaultMachines(), otherRate, 256);
        const auto out = h.run (sine (20000, 100.0, 0.9f));

        for (float sample : out)
            ASSERT_TRUE (std::isfinite (sample) && std::abs (sample) <= 4.0f);
    }
}

TEST (HomeDeck, SameUnitAndSettingsGiveTheSameOutputSampleForSample)
{
    const auto tone = sine (44100, 220.0, 0.6f);
    const auto render = [&tone] (int64_t serial) {
        HomeDeck machine;
        machine.setUnitRecord (drawUnitRecord (serial));

        // The defaults, as the control reader would set them.
        MachineSettings defaults;
        defaults.recLevelPercent = 65.0f;
        defaults.biasPercent = 50.0f;
        defaults.noisePercent = 22.0f;
        defaults.wowFlutterPercent = 18.0f;
        defaults.agePercent = 8.0f;
        machine.applySettings (defaults);
        machine.configure (sampleRate);
        std::vector<float> left (tone), right (tone);

        for (size_t start = 0; start < tone.size(); start += 256)
        {
            float* channels[] = { left.data() + start, right.data() + start };
            machine.processBlock (channels, 2, (int) std::min<size_t> (256, tone.size() - start));
        }

        return left;
    };

    EXPECT_EQ (render (42), render (42));
    EXPECT_NE (render (42), render (43));
}

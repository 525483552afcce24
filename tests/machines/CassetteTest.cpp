#include "machines/cassette/Cassette.h"
#include "support/ProcessorHarness.h"

#include "support/GoldenChecksum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace orvel;
using namespace orvel::test;

// Cassette through the whole processor (slot 1), as a host runs it, and its exact output as a
// golden checksum.

namespace
{
constexpr double sampleRate = 44100.0;
constexpr size_t latency = 2560;

using Settings = std::initializer_list<std::pair<std::string_view, float>>;

std::vector<float> sine (size_t length, double frequency, float amplitude)
{
    std::vector<float> signal (length);

    for (size_t i = 0; i < length; ++i)
        signal[i] = amplitude * (float) std::sin (kit::twoPi * frequency * (double) i / sampleRate);

    return signal;
}

size_t loudest (const std::vector<float>& signal)
{
    size_t index = 0;

    for (size_t i = 0; i < signal.size(); ++i)
        if (std::abs (signal[i]) > std::abs (signal[index]))
            index = i;

    return index;
}

/** RMS after four one-pole low-passes (lowPass true), or of what one one-pole leaves out. */
double bandRms (const std::vector<float>& signal, size_t from, double corner, bool lowPass)
{
    const double c = kit::OnePole::coefficient (corner, sampleRate);
    std::array<double, 4> state {};
    double sum = 0.0;

    for (size_t i = 0; i < signal.size(); ++i)
    {
        double value = signal[i];

        if (lowPass)
        {
            for (auto& s : state)
                value = s += (value - s) * c;
        }
        else
        {
            state[0] += (value - state[0]) * c;
            value -= state[0];
        }

        if (i >= from)
            sum += value * value;
    }

    return std::sqrt (sum / (double) (signal.size() - from));
}

/** Frequency from the rising zero crossings of [from, to), interpolated between samples. */
double measuredFrequency (const std::vector<float>& signal, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (size_t i = from + 1; i < to; ++i)
    {
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
        {
            const double at = (double) (i - 1) + signal[i - 1] / (double) (signal[i - 1] - signal[i]);

            if (first < 0.0)
                first = at;
            else
                ++crossings;

            last = at;
        }
    }

    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

/** One fixed unit in the given machine slot with the given settings in place before it is
    prepared. */
struct MachineHarness : ProcessorHarness
{
    MachineHarness (int machine, Settings settings, double sampleRateToUse = sampleRate)
        : ProcessorHarness (makeDefaultMachines(), sampleRateToUse, 512)
    {
        processor.setSerial (0x5EED);
        set ("tapeMode", (float) machine);

        for (const auto& [id, value] : settings)
            set (id, value);

        processor.prepareToPlay (sampleRateToUse, 512);
    }
};

// A clean signal path: no hiss, hum, wow, flutter or age.
const Settings quiet { { "cassNoise", 0.0f }, { "cassWowFlutter", 0.0f }, { "cassAge", 0.0f } };
} // namespace

TEST (Cassette, ImpulseLandsWhereHomeDeckPutsIt)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto in = impulse ((size_t) (2 * rate), 10000, 0.5f);
        const Settings quietHomeDeck { { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 0.0f } };

        // The dry path alone: the reported latency at every rate, the whole impulse (at 44.1 kHz
        // spread over a few samples by the half sample's allpass, which keeps its energy).
        const size_t reported = (size_t) reportedLatencySamples (rate);
        MachineHarness dry (1, { { "cassMix", 0.0f }, { "cassNoise", 0.0f }, { "cassWowFlutter", 0.0f }, { "cassAge", 0.0f } }, rate);
        const auto dryOut = dry.run (in);
        EXPECT_EQ (loudest (dryOut), 10000 + reported);
        double energy = 0.0;

        for (size_t i = 10000 + reported - 8; i < 10000 + reported + 64; ++i)
            energy += (double) dryOut[i] * dryOut[i];

        EXPECT_NEAR (std::sqrt (energy), 0.5, 0.01);

        // The wet path: the pitch shifter's delay plus the transport, where the frame and the
        // transport put Home Deck's; the cassette's wander moves it by a fraction of a sample.
        MachineHarness cassette (1, quiet, rate);
        MachineHarness homeDeck (0, quietHomeDeck, rate);
        const auto a = loudest (cassette.run (in));
        const auto b = loudest (homeDeck.run (in));
        EXPECT_LE (std::max (a, b) - std::min (a, b), 1u) << "Cassette " << a << ", Home Deck " << b;
    }
}

TEST (Cassette, NoiseReductionBUsesStageOneAndCBothStages)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        Cassette machine;
        MachineSettings settings;
        settings.noiseReduction = mode;
        machine.applySettings (settings);
        machine.configure (sampleRate);

        auto left = sine (4096, 3000.0, 0.001f), right = left;
        float* channels[] = { left.data(), right.data() };
        machine.processBlock (channels, 2, 4096);

        for (int c = 0; c < 2; ++c)
        {
            const auto gains = machine.getNoiseReductionGainsDb (c);

            // Stage 1 lifts before the tape and cuts after it when B or C is on.
            EXPECT_EQ (gains[0] > 1.0 && gains[2]<-1.0, mode> 0) << "mode " << mode;

            // Stage 2 only with C; with B it is exactly transparent.
            if (mode == 2)
                EXPECT_TRUE (gains[1] > 1.0 && gains[3] < -1.0);
            else
                EXPECT_TRUE (gains[1] == 0.0 && gains[3] == 0.0) << "mode " << mode;
        }
    }

    // What the tape adds between encoder and decoder, the hiss above all, comes out lower.
    double hiss[3];

    for (int mode = 0; mode < 3; ++mode)
    {
        MachineHarness h (1, { { "cassNoise", 100.0f }, { "cassWowFlutter", 0.0f }, { "cassAge", 0.0f }, { "cassDolby", (float) mode } });
        hiss[mode] = bandRms (h.run (std::vector<float> (3 * 44100, 0.0f)), 44100, 3000.0, false);
    }

    EXPECT_GT (20.0 * std::log10 (hiss[0] / hiss[1]), 2.0);
    EXPECT_GT (20.0 * std::log10 (hiss[0] / hiss[2]), 2.0);
}

TEST (Cassette, PitchChangesFrequencyButNotTiming)
{
    // 1 kHz in bursts: 0.3 s on, 0.2 s off, for six seconds.
    const size_t period = (size_t) (0.5 * sampleRate), on = (size_t) (0.3 * sampleRate);
    auto in = sine (6 * 44100, 1000.0, 0.25f);

    for (size_t i = 0; i < in.size(); ++i)
        if (i % period >= on)
            in[i] = 0.0f;

    const auto onset = [] (const std::vector<float>& out, size_t from) {
        for (size_t i = from; i < out.size(); ++i)
            if (std::abs (out[i]) > 0.05f)
                return i - from;

        return out.size();
    };

    std::vector<size_t> firstOnsets;

    for (const float semitones : { 0.0f, 12.0f, -12.0f })
    {
        MachineHarness h (1, { { "cassNoise", 0.0f }, { "cassWowFlutter", 0.0f }, { "cassAge", 0.0f }, { "cassPitch", semitones } });
        const auto out = h.run (in);

        // Measured inside a burst, clear of its edges, early and late.
        const double expected = 1000.0 * std::exp2 (semitones / 12.0);

        for (const size_t burst : { 2u, 10u })
        {
            const size_t from = burst * period + latency + 4000;
            EXPECT_NEAR (measuredFrequency (out, from, from + 6000), expected, 0.005 * expected) << semitones << " st, burst " << burst;
        }

        // The delay from a burst's start to its sound stays put over the seconds: the heads' splices
        // move it by part of a window, a drifting head would move it by seconds.
        const size_t early = onset (out, 2 * period), late = onset (out, 11 * period);
        EXPECT_NEAR ((double) late, (double) early, 0.03 * sampleRate) << semitones << " st";
        firstOnsets.push_back (early);
    }

    // And it is the same at every pitch: the shifter's delay does not depend on the ratio.
    for (const auto o : firstOnsets)
        EXPECT_NEAR ((double) o, (double) firstOnsets[0], 0.03 * sampleRate);
}

namespace
{
using orvel::test::Layout;

uint64_t renderChecksum (int quality, int blockSize, Layout layout = Layout::stereo)
{
    Cassette machine;
    machine.setUnitRecord (drawUnitRecord (987654321));
    machine.drawTolerances();
    auto settings = busySettings (quality);
    settings.noiseReduction = 2;
    machine.applySettings (settings);
    machine.configure (48000.0);
    settings.pitchSemitones = 7.0f;
    machine.applySettings (settings);

    orvel::test::OutputChecksum checksum;
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

    for (int block = 0; block < 48000 * 3 / blockSize; ++block)
    {
        if (block == 20)
        {
            settings.tapeType = 1;
            settings.speedIndex = 1;
            settings.noiseReduction = 1;
            machine.applySettings (settings);
        }

        for (int i = 0; i < blockSize; ++i)
        {
            const int n = block * blockSize + i;
            left[(size_t) i] = 0.7f * (float) std::sin (0.013 * n);
            right[(size_t) i] = 0.5f * (float) std::sin (0.021 * n);
        }

        float* channels[] = { left.data(), right.data() };
        machine.processBlock (channels, orvel::test::channelsInBlock (layout, block), blockSize);

        checksum.add (left.data(), right.data(), blockSize);
    }

    return checksum.value();
}

uint64_t renderStereo (int quality, int blockSize) { return renderChecksum (quality, blockSize); }
uint64_t renderMono (int quality, int blockSize) { return renderChecksum (quality, blockSize, Layout::mono); }
uint64_t renderSometimesMono (int quality, int blockSize) { return renderChecksum (quality, blockSize, Layout::sometimesMono); }
} // namespace

TEST (Cassette, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0x8060e44c9909e439ull },
                                            { 0, 3000, 0x23b85d9e4201c2ecull },
                                            { 1, 512, 0x8e457cdc1a19d659ull },
                                            { 1, 3000, 0x191908ffa0d85627ull, 0xc9f488394c2071d9ull },
                                            { 2, 64, 0x4327892e33f4ff62ull, 0x3bad4e340f2f4621ull },
                                            { 2, 3000, 0x21b133b7c895b343ull, 0x3f9cd98cc3486522ull },
                                        },
                                        renderStereo);
}

// Blocks longer than the bleed ring, mono blocks, and mono blocks among stereo ones (after which
// the channels' pitch shifters no longer splice at the same samples).
TEST (Cassette, LongAndMonoBlocksMatchTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0x0f928059ed40f8b1ull }, { 2, 16384, 0x2cfda0739d8b2f03ull, 0x7911d2df2fd8dd86ull } }, renderStereo);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0x336d4df977b93237ull }, { 2, 3000, 0xeb1f61f0e8581b93ull, 0x35ac7768630f2ca3ull } }, renderMono);
    orvel::test::expectGoldenChecksums ({ { 0, 333, 0xa8325882b72b5b60ull }, { 2, 3000, 0x2acd6f743dfb9117ull, 0x833f3dac4d292b01ull } }, renderSometimesMono);
}

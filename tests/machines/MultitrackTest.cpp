#include "machines/homedeck/HomeDeck.h"
#include "machines/multitrack/Multitrack.h"
#include "support/ProcessorHarness.h"

#include "support/GoldenChecksum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace orvel;
using namespace orvel::test;

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

using Settings = std::initializer_list<std::pair<std::string_view, float>>;

/** Home Deck and Multitrack in their slots, stand-ins elsewhere: these tests do not depend on the
    state of the other machines. */
MachineSet multitrackMachines()
{
    MachineSet machines;
    machines[0] = std::make_unique<HomeDeck>();
    machines[1] = std::make_unique<PassThroughMachine> (true);
    machines[2] = std::make_unique<Multitrack>();

    for (size_t m = 3; m < machines.size(); ++m)
        machines[m] = std::make_unique<PassThroughMachine> (false);

    return machines;
}

/** One fixed unit in the given mode, with the settings in place before it is prepared. */
struct MachineHarness : ProcessorHarness
{
    MachineHarness (int mode, Settings settings, int64_t serial = 0x5EED)
        : ProcessorHarness (multitrackMachines(), sampleRate, blockSize)
    {
        processor.setSerial (serial);
        set ("tapeMode", (float) mode);

        for (const auto& [id, value] : settings)
            set (id, value);

        processor.prepareToPlay (sampleRate, blockSize);
    }

    const Multitrack& multitrack() { return dynamic_cast<const Multitrack&> (processor.getEngine().getMachine (2)); }

    /** Runs channel 0's signal with channel 1 silent; returns both outputs. */
    std::pair<std::vector<float>, std::vector<float>> runLeftOnly (const std::vector<float>& input)
    {
        std::vector<float> left (input.size()), right (input.size());
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, input.size() - start);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();

            for (int i = 0; i < n; ++i)
                buffer.setSample (0, i, input[start + (size_t) i]);

            process (buffer);

            for (int i = 0; i < n; ++i)
            {
                left[start + (size_t) i] = buffer.getSample (0, i);
                right[start + (size_t) i] = buffer.getSample (1, i);
            }
        }

        return { left, right };
    }
};

size_t indexOfPeak (const std::vector<float>& signal, size_t from = 0)
{
    size_t best = from;

    for (size_t i = from + 1; i < signal.size(); ++i)
        if (std::abs (signal[i]) > std::abs (signal[best]))
            best = i;

    return best;
}

double rms (const std::vector<float>& signal, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) signal[i] * signal[i];

    return std::sqrt (sum / (double) (to - from));
}

std::vector<float> sine (size_t length, double frequency, float amplitude)
{
    std::vector<float> signal (length);

    for (size_t i = 0; i < length; ++i)
        signal[i] = amplitude * (float) std::sin (kit::twoPi * frequency * (double) i / sampleRate);

    return signal;
}

constexpr size_t impulseAt = 30000; // after the machine-change fades have settled
} // namespace

TEST (Multitrack, AtPitchZeroAnImpulseLandsWhereHomeDeckPutsIt)
{
    MachineHarness homeDeck (0, { { "hdNoise", 0.0f }, { "hdWowFlutter", 0.0f }, { "hdAge", 0.0f } });
    MachineHarness multitrack (2, { { "mtNoise", 0.0f }, { "mtWowFlutter", 0.0f }, { "mtAge", 0.0f } });

    const auto signal = impulse (60000, impulseAt, 0.5f);
    const long reference = (long) indexOfPeak (homeDeck.run (signal));
    const long through = (long) indexOfPeak (multitrack.run (signal));

    // The fixed latency plus the 35 ms transport of a tape path.
    EXPECT_NEAR ((double) reference, (double) impulseAt + 2560.0 + 0.035 * sampleRate, 8.0);
    EXPECT_LE (std::abs (through - reference), 1) << "Home Deck " << reference << ", Multitrack " << through;
}

TEST (Multitrack, TheDrySignalIsHeldBackByTheReportedLatency)
{
    MachineHarness multitrack (2, { { "mtMix", 0.0f } });
    const auto out = multitrack.run (impulse (60000, impulseAt, 0.5f));

    EXPECT_EQ (firstAbove (out, 0.25f), (long) impulseAt + reportedLatencySamples (sampleRate));
}

namespace
{
/** Channel 0's response of a machine to an impulse half a second in, with no noise, wow or age. */
std::vector<float> impulseResponse (kit::MachineBlockRunner& machine, double rate, float mix, size_t at)
{
    MachineSettings settings; // no noise, wow or age
    settings.mixPercent = mix * 100.0f;
    machine.applySettings (settings);
    machine.configure (rate);

    std::vector<float> left ((size_t) rate), right ((size_t) rate);
    left[at] = right[at] = 0.5f;

    for (size_t start = 0; start < left.size(); start += blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        float* channelPointers[] = { left.data() + start, right.data() + start };
        machine.processBlock (channelPointers, 2, n);
    }

    return left;
}
} // namespace

TEST (Multitrack, AtOtherRatesTheDryAndTapePathsMeetTheReportedLatency)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        // Late enough for the start-up transient of the record path to have died away.
        const size_t at = (size_t) (0.5 * rate);
        Multitrack dryOnly, tape;
        EXPECT_EQ (firstAbove (impulseResponse (dryOnly, rate, 0.0f, at), 0.25f), (long) at + reportedLatencySamples (rate)) << rate;

        // Home Deck has no pitch shifter: the frame adds its alignment to it.
        HomeDeck reference;
        const long expected = (long) indexOfPeak (impulseResponse (reference, rate, 1.0f, at), at) + fixedLatencySamples (rate);
        EXPECT_LE (std::abs ((long) indexOfPeak (impulseResponse (tape, rate, 1.0f, at), at) - expected), 1) << rate;
    }
}

TEST (Multitrack, CompanderRaisesAQuietSignalByItsRmsToTheMinusQuarter)
{
    CompanderSide encoder, decoder;
    encoder.prepare (sampleRate);
    decoder.prepare (sampleRate);

    // A steady level of 1/16: the follower settles on that RMS, and (1/16)^(-1/4) = 2.
    double encoded = 0.0, decoded = 0.0;

    for (int i = 0; i < 44100; ++i)
    {
        encoded = encoder.process (1.0 / 16.0, -0.25);
        decoded = decoder.process (1.0 / 16.0, 0.25);
    }

    EXPECT_NEAR (encoded, 2.0 / 16.0, 1.0e-9);
    EXPECT_NEAR (decoded, 0.5 / 16.0, 1.0e-9);

    // Bounded to +12 dB however quiet the signal, once it is above the threshold.
    CompanderSide steep;
    steep.prepare (sampleRate);

    for (int i = 0; i < 44100; ++i)
        encoded = steep.process (0.002, -1.0);

    EXPECT_DOUBLE_EQ (encoded, 0.002 * 4.0);
}

TEST (Multitrack, CompanderLeavesAnRmsAtOrBelowAThousandthAlone)
{
    for (const double level : { 0.0, 1.0e-6, 0.0009, 0.00099 })
    {
        CompanderSide encoder;
        encoder.prepare (sampleRate);

        for (int i = 0; i < 44100; ++i)
        {
            const double x = (i % 2 == 0 ? 1.0 : -1.0) * level;
            ASSERT_EQ (encoder.process (x, -0.25), x) << "level " << level << ", sample " << i;
        }
    }
}

TEST (Multitrack, CompanderOffMultipliesByOne)
{
    CompanderSide encoder;
    encoder.prepare (sampleRate);

    for (int i = 0; i < 4410; ++i)
    {
        const double x = 0.3 * std::sin (0.01 * i);
        ASSERT_EQ (encoder.process (x, -0.0), x);
    }
}

TEST (Multitrack, BleedIsPresentAtAgeZeroAtTheUnitsLevel)
{
    for (const int64_t serial : { (int64_t) 0x5EED, (int64_t) 42, (int64_t) -7777 })
    {
        MachineHarness h (2, { { "mtNoise", 0.0f }, { "mtWowFlutter", 0.0f }, { "mtAge", 0.0f } }, serial);
        const auto [left, right] = h.runLeftOnly (sine (3 * 44100, 300.0, 0.25f));

        const double ratioDb = 20.0 * std::log10 (rms (right, 44100, 3 * 44100) / rms (left, 44100, 3 * 44100));
        auto& machine = h.multitrack();
        const double unitDb = machine.getTolerances (1)[Multitrack::bleedLevelDb];
        const double outputOffsetDb = machine.getTolerances (1)[Multitrack::outputLevelDb] - machine.getTolerances (0)[Multitrack::outputLevelDb];

        EXPECT_GE (unitDb, -50.0);
        EXPECT_LE (unitDb, -40.0);

        // Channel 1 hears channel 0's track through the bleed notch, which barely touches 300 Hz,
        // and leaves through its own output level.
        EXPECT_NEAR (ratioDb, unitDb + outputOffsetDb, 0.3) << "serial " << serial;
        EXPECT_GE (ratioDb, -50.6);
        EXPECT_LE (ratioDb, -39.9);
    }
}

TEST (Multitrack, ToleranceDrawsStayInTheirRanges)
{
    Multitrack machine;

    for (const int64_t serial : { (int64_t) 1, (int64_t) 0x123456789ABCDEF, (int64_t) -5 })
    {
        machine.setUnitRecord (drawUnitRecord (serial));
        machine.drawTolerances();

        for (int c = 0; c < 2; ++c)
        {
            const auto& m = machine.getTolerances (c);
            EXPECT_GE (m[Multitrack::bumpFrequencyFactor], 0.94);
            EXPECT_LT (m[Multitrack::bumpFrequencyFactor], 1.06);
            EXPECT_GE (m[Multitrack::bleedLevelDb], -50.0);
            EXPECT_LT (m[Multitrack::bleedLevelDb], -40.0);
            EXPECT_GE (m[Multitrack::trackingFactor], 0.85);
            EXPECT_LT (m[Multitrack::trackingFactor], 1.15);
            EXPECT_GE (m[Multitrack::printDelayFactor], 0.9);
            EXPECT_LT (m[Multitrack::printDelayFactor], 1.1);
        }

        EXPECT_NE (machine.getTolerances (0)[Multitrack::bleedLevelDb], machine.getTolerances (1)[Multitrack::bleedLevelDb]);
    }
}

//==============================================================================
// Multitrack's exact output for one unit and busy settings (pitch wheel moving, compander on then
// off, heavy age, noise and wow), as a checksum per quality and block size. Guards optimisations
// and refactors against changing a single bit. Run with ORVEL_GOLDEN=1 to print fresh values
// after an intended change.
namespace
{
using orvel::test::Layout;

uint64_t renderChecksum (int quality, int size, Layout layout = Layout::stereo)
{
    Multitrack machine;
    machine.setUnitRecord (drawUnitRecord (987654321));
    auto settings = busySettings (quality);
    settings.noiseReduction = 1;
    machine.applySettings (settings);
    machine.configure (48000.0);
    settings.pitchSemitones = 7.0f;
    machine.applySettings (settings);

    orvel::test::OutputChecksum checksum;
    std::vector<float> left ((size_t) size), right ((size_t) size);

    for (int block = 0; block < 48000 * 3 / size; ++block)
    {
        if (block * size >= 48000)
            settings.pitchSemitones = -5.0f;

        if (block * size >= 96000)
            settings.noiseReduction = 0;

        machine.applySettings (settings);

        for (int i = 0; i < size; ++i)
        {
            const int n = block * size + i;
            left[(size_t) i] = 0.7f * (float) std::sin (0.013 * n);
            right[(size_t) i] = 0.5f * (float) std::sin (0.021 * n);
        }

        float* channelPointers[] = { left.data(), right.data() };
        machine.processBlock (channelPointers, orvel::test::channelsInBlock (layout, block), size);

        checksum.add (left.data(), right.data(), size);
    }

    return checksum.value();
}

uint64_t renderStereo (int quality, int size) { return renderChecksum (quality, size); }
uint64_t renderMono (int quality, int size) { return renderChecksum (quality, size, Layout::mono); }
uint64_t renderSometimesMono (int quality, int size) { return renderChecksum (quality, size, Layout::sometimesMono); }
} // namespace

TEST (Multitrack, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0xccdc584cf09cb98bull },
                                            { 0, 512, 0x996dcc952d677046ull },
                                            { 0, 3000, 0x8eb74675197c76c1ull },
                                            { 1, 64, 0x86e330c9db944d68ull },
                                            { 1, 512, 0xa9e31fd6f001b471ull },
                                            { 1, 3000, 0x489a7dce01e34e70ull },
                                            { 2, 64, 0xf2b2db1da5a6155aull },
                                            { 2, 512, 0x10fdde1410e10ab7ull },
                                            { 2, 3000, 0x727f98e1098c8a37ull },
                                        },
                                        renderStereo);
}

// Blocks longer than the bleed ring, mono blocks, and mono blocks among stereo ones (after which
// the channels' pitch shifters no longer splice at the same samples).
TEST (Multitrack, LongAndMonoBlocksMatchTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0x539fc44bb6f84c22ull }, { 2, 16384, 0x334cae578a1fe50dull } }, renderStereo);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0xf5ce16273c20bb30ull }, { 2, 3000, 0x5dc01f20af6b031bull } }, renderMono);
    orvel::test::expectGoldenChecksums ({ { 0, 333, 0xaea00e2d0143b12dull }, { 2, 3000, 0x892a272084dace11ull } }, renderSometimesMono);
}

#include "machines/kit/MachineBlockRunner.h"
#include "machines/kit/Sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace orvel;
using namespace orvel::kit;

namespace
{
/** The smallest machine the runner can drive: its chain adds a constant and a tone from a
    shared phase to the trimmed input, then runs the common output stage, both channels in lock
    step. Both channels draw their noise floor from streams seeded alike, so the channels differ
    only if the machine lets them (the shared phase advanced once per channel, say). */
class ProbeMachine final : public MachineBlockRunner
{
public:
    // The probe's insides, open to the tests that drive it directly.
    using TapeMachine::controls;
    using TapeMachine::meters;
    using TapeMachine::ramps;

    void bypass (bool on) noexcept { bypassed = on; }

    ProbeMachine()
    {
        for (auto* ramp : { &ramps.inputGain[0], &ramps.inputGain[1], &ramps.outputGain[0], &ramps.outputGain[1], &ramps.mix })
            ramp->setCurrentAndTargetValue (1.0f);

        calls.reserve (1024);
        configure (44100.0);
    }

    void configure (double sampleRate) noexcept override
    {
        configureRunner (sampleRate, { 0.1, 0.15, 0.05, 0.2, 0.15, 0.1, 0.05 });
        tone.setFrequency (997.0, fs);
        tone.value = 0.0;

        for (auto& stream : noise)
            stream.seed (5, 0x1234);
    }

    void reset() noexcept override { tone.value = 0.0; }

    // what the chain adds to the input
    double offset = 0.0, toneLevel = 0.0;
    double floorLevel = 0.0; // the hiss tolerance that scales the output stage's noise floor
    bool sharesPhase = true; // a machine that advanced its shared phase once per channel

    std::vector<std::pair<int, int>> calls; // (channels, samples) of every processChannels
    Phase tone;
    double bypassRampValue() const noexcept { return bypassRamp.value; }
    double sampleRate() const noexcept { return fs; }

private:
    void processChannels (float* const* channels, int numProcessed, int n) noexcept override
    {
        calls.emplace_back (numProcessed, n);

        if (numProcessed >= 2)
            runLanes<Lanes<0, 2>> (channels, n);
        else if (numProcessed == 1)
            runLanes<Lanes<0, 1>> (channels, n);
    }

    template <typename L>
    void runLanes (float* const* channels, int n) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const double shared = std::sin (tone.advance());

            L::each ([&] (auto c) {
                const double phase = sharesPhase ? shared : std::sin (tone.advance());
                const double x = channels[c][j] * (double) ramps.inputGain[(size_t) c].getNextValue();
                const double wet = x + offset + toneLevel * phase;
                channels[c][j] = outputStage (c, wet, x, (double) j / n, 1.0, floorLevel, noise[(size_t) c]);
            });
        }
    }

    std::array<ToleranceGenerator, 2> noise;
};

using Channels = std::array<std::vector<float>, 2>;

/** Runs both channels (or only the first) through the machine in blocks of the given sizes,
    repeated until the input is used up; returns what processBlock reported per block. */
std::vector<bool> run (ProbeMachine& machine, Channels& io, const std::vector<int>& blockSizes, int numChannels = 2)
{
    std::vector<bool> reports;

    for (size_t start = 0, block = 0; start < io[0].size(); ++block)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSizes[block % blockSizes.size()], io[0].size() - start);
        float* channels[2] = { io[0].data() + start, io[1].data() + start };
        reports.push_back (machine.processBlock (channels, numChannels, n));
        start += (size_t) n;
    }

    return reports;
}

Channels silence (size_t length) { return { std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f) }; }

Channels sameOnBoth (size_t length, uint64_t salt)
{
    ToleranceGenerator random (3, salt);
    Channels signal = silence (length);

    for (size_t n = 0; n < length; ++n)
        signal[0][n] = signal[1][n] = (float) (0.8 * random.signedDraw());

    return signal;
}

float meter (const std::atomic<float>& value) { return value.load(); }
} // namespace

//==============================================================================
TEST (MachineBlockRunner, BothChannelsFollowTheSharedState)
{
    const std::vector<int> blockSizes { 512, 1, 97, 333, 2, 480, 4096 };

    ProbeMachine machine;
    machine.toneLevel = 0.5;
    machine.floorLevel = 1.0;
    auto io = sameOnBoth (20000, 1);
    run (machine, io, blockSizes);
    EXPECT_EQ (io[0], io[1]) << "identical input, identical output";

    // The same machine advancing the shared phase once per channel: the channels drift apart.
    ProbeMachine forgetful;
    forgetful.toneLevel = 0.5;
    forgetful.floorLevel = 1.0;
    forgetful.sharesPhase = false;
    auto other = sameOnBoth (20000, 1);
    run (forgetful, other, blockSizes);
    EXPECT_NE (other[1], other[0]) << "so the check above can fail";
}

TEST (MachineBlockRunner, BypassGlidesToDryOverExactly25ms)
{
    struct Case
    {
        double fs;
        int blockSize;
    };

    // Block sizes that divide the glide, so that it ends on a block boundary: the ramp is sampled
    // once per block and interpolated across the next one.
    for (const auto& [fs, blockSize] : { Case { 44100.0, 29 }, Case { 44100.0, 1 }, Case { 48000.0, 100 }, Case { 96000.0, 480 }, Case { 22050.0, 551 } })
    {
        SCOPED_TRACE (std::to_string (fs) + " Hz, blocks of " + std::to_string (blockSize));
        const int glide = (int) std::floor (0.025 * fs);

        ProbeMachine machine;
        machine.configure (fs);
        machine.offset = 1.0; // wet = 1, dry = 0: the output is the bypass gain

        for (bool bypass : { true, false })
        {
            SCOPED_TRACE (bypass ? "engaging" : "releasing");
            machine.bypass (bypass);
            auto io = silence ((size_t) (3 * glide + 4 * blockSize));
            run (machine, io, { blockSize });

            const float from = bypass ? 1.0f : 0.0f, to = bypass ? 0.0f : 1.0f;
            const auto& out = io[0];
            const auto firstAtEnd = (size_t) (std::find (out.begin(), out.end(), to) - out.begin());
            ASSERT_LT (firstAtEnd, out.size()) << "the glide ends";

            size_t lastAtStart = firstAtEnd;

            while (lastAtStart > 0 && out[lastAtStart] != from)
                --lastAtStart;

            ASSERT_EQ (out[lastAtStart], from);
            EXPECT_EQ (lastAtStart, (size_t) blockSize) << "sampled before it moves, the glide shows from the next block";
            EXPECT_EQ (firstAtEnd - lastAtStart, (size_t) glide);

            for (size_t n = lastAtStart; n <= firstAtEnd; ++n)
                ASSERT_NEAR (out[n], from + (to - from) * (double) (n - lastAtStart) / glide, 1.0e-6) << "sample " << n;

            for (size_t n = firstAtEnd; n < out.size(); ++n)
                ASSERT_EQ (out[n], to) << "sample " << n;

            EXPECT_EQ (io[1], io[0]);
            EXPECT_EQ (machine.bypassRampValue(), bypass ? 0.0 : 1.0) << "lands exactly";
        }
    }
}

TEST (MachineBlockRunner, ConfigureStartsABypassedMachineDry)
{
    ProbeMachine machine;
    machine.offset = 1.0;
    machine.bypass (true);
    machine.configure (48000.0);

    auto io = silence (256);
    run (machine, io, { 64 });
    EXPECT_EQ (io[0], std::vector<float> (256, 0.0f));
}

TEST (MachineBlockRunner, RampedSettingsAreSampledPerBlockAndInterpolatedPerSample)
{
    ProbeMachine machine;
    machine.configure (48000.0);
    machine.offset = 1.0; // wet 1, dry 0: the output is the mix
    machine.ramps.mix.setTargetValue (0.0f);

    constexpr int n = 480;
    const double stepsToZero = std::floor (48000.0 * 0.05); // the probe's 50 ms mix ramp: 2400 steps
    auto io = silence (10 * n);
    run (machine, io, { n });

    const auto mixAtBlock = [&] (int block) { return std::max (0.0, 1.0 - block * n / stepsToZero); };

    for (int block = 0; block < 10; ++block)
    {
        const double previous = block == 0 ? 1.0 : mixAtBlock (block - 1), current = mixAtBlock (block);

        for (int j = 0; j < n; ++j)
            ASSERT_NEAR (io[0][(size_t) (block * n + j)], previous + (current - previous) * j / n, 1.0e-6) << "block " << block << ", sample " << j;
    }
}

TEST (MachineBlockRunner, MetersReadSilenceAsMinus100AndNeverNaN)
{
    ProbeMachine machine;
    machine.configure (48000.0);

    auto quiet = silence (480);
    run (machine, quiet, { 480 });

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ (meter (machine.meters.inPeakDb[c]), -100.0f);
        EXPECT_EQ (meter (machine.meters.outPeakDb[c]), -100.0f);
        EXPECT_EQ (meter (machine.meters.inRms[c]), 0.0f);
        EXPECT_EQ (meter (machine.meters.outRms[c]), 0.0f);
    }

    // Ten whole cycles at half scale: -6.02 dB peak, 0.354 RMS. The input meter applies the
    // input-trim setting (not its ramp, which stays at unity here).
    Channels tone = silence (480);

    for (size_t n = 0; n < 480; ++n)
        tone[0][n] = tone[1][n] = (float) (0.5 * std::sin (2.0 * 3.141592653589793 * (double) n / 48.0));

    machine.controls.inputTrimDb = 6.0f;
    run (machine, tone, { 480 });

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_NEAR (meter (machine.meters.inPeakDb[c]), -6.0206 + 6.0, 1.0e-3);
        EXPECT_NEAR (meter (machine.meters.inRms[c]), 0.35355 * std::pow (10.0, 6.0 / 20.0), 1.0e-4);
        EXPECT_NEAR (meter (machine.meters.outPeakDb[c]), -6.0206, 1.0e-3);
        EXPECT_NEAR (meter (machine.meters.outRms[c]), 0.35355, 1.0e-4);
    }

    // Non-finite and huge input: every reading stays a number.
    Channels wild = silence (64);
    wild[0] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1.0e38f, -std::numeric_limits<float>::infinity() };
    wild[0].resize (64, std::numeric_limits<float>::quiet_NaN());
    wild[1].assign (64, std::numeric_limits<float>::quiet_NaN());
    run (machine, wild, { 64 });

    for (size_t c = 0; c < 2; ++c)
        for (const auto* value : { &machine.meters.inPeakDb[c], &machine.meters.outPeakDb[c], &machine.meters.inRms[c], &machine.meters.outRms[c] })
            EXPECT_TRUE (std::isfinite (meter (*value))) << "channel " << c;

    EXPECT_EQ (meter (machine.meters.inPeakDb[1]), -100.0f) << "nothing but NaN reads as silence";
}

TEST (MachineBlockRunner, AMonoBufferProcessesChannel0Only)
{
    ProbeMachine machine;
    machine.configure (48000.0);
    machine.offset = 0.25;

    // A stereo block first, so the channel-1 meters hold readings of their own.
    auto stereo = sameOnBoth (256, 2);
    run (machine, stereo, { 256 });
    const float channel1Peak = meter (machine.meters.outPeakDb[1]);
    machine.calls.clear();

    auto io = sameOnBoth (300, 3);
    const auto input = io;
    std::fill (io[1].begin(), io[1].end(), 0.75f);
    run (machine, io, { 100 }, 1);

    EXPECT_EQ (machine.calls, (std::vector<std::pair<int, int>> { { 1, 100 }, { 1, 100 }, { 1, 100 } }));
    EXPECT_EQ (io[1], std::vector<float> (300, 0.75f)) << "a second channel the call did not include is left alone";
    EXPECT_EQ (meter (machine.meters.outPeakDb[1]), channel1Peak);

    for (size_t n = 0; n < 300; ++n)
        ASSERT_NEAR (io[0][n], input[0][n] + 0.25f, 1.0e-6) << "channel 0 ran the chain";
}

TEST (MachineBlockRunner, AnEmptyBlockDoesNothing)
{
    ProbeMachine touched, untouched;

    for (auto* machine : { &touched, &untouched })
    {
        machine->configure (48000.0);
        machine->toneLevel = 0.3;
        machine->floorLevel = 1.0;
        machine->ramps.mix.setTargetValue (0.5f);
        machine->bypass (true);
    }

    const auto meterBefore = meter (touched.meters.inPeakDb[0]);
    float* none[2] = { nullptr, nullptr };
    EXPECT_FALSE (touched.processBlock (none, 2, 0));
    EXPECT_FALSE (touched.processBlock (none, 2, -5));
    EXPECT_TRUE (touched.calls.empty());
    EXPECT_EQ (meter (touched.meters.inPeakDb[0]), meterBefore);
    EXPECT_EQ (touched.tone.value, untouched.tone.value);
    EXPECT_EQ (touched.bypassRampValue(), 1.0) << "the bypass glide has not started";

    // Nothing moved: the next blocks come out as from a machine that never saw the empty ones.
    auto a = sameOnBoth (4000, 4), b = a;
    run (touched, a, { 256 });
    run (untouched, b, { 256 });
    EXPECT_EQ (a, b);
}

TEST (MachineBlockRunner, OutputStageClampsTo4ZeroesNaNAndReportsIt)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        double offset;
        float expected;
        bool reported;
    };

    const Case cases[] = {
        { 3.999, 3.999f, false },
        { 4.0, 4.0f, false },
        { 10.0, 4.0f, false },
        { -10.0, -4.0f, false },
        { 1.0e30, 4.0f, false },
        { infinity, 4.0f, false },
        { -infinity, -4.0f, false },
        { (double) nan, 0.0f, true },
    };

    for (const auto& [offset, expected, reported] : cases)
    {
        SCOPED_TRACE ("wet " + std::to_string (offset));
        ProbeMachine machine;
        machine.offset = offset;

        auto io = silence (64);
        EXPECT_EQ (run (machine, io, { 64 }), std::vector<bool> { reported });

        for (const auto& channel : io)
            for (float y : channel)
                ASSERT_EQ (y, expected);

        machine.offset = 0.0;
        auto clean = silence (64);
        EXPECT_EQ (run (machine, clean, { 64 }), std::vector<bool> { false }) << "the report is per block";
    }

    // One NaN input sample: that sample becomes 0 and the block reports it; the rest pass.
    ProbeMachine machine;
    auto io = sameOnBoth (64, 5);
    const auto input = io;
    io[1][10] = nan;
    EXPECT_EQ (run (machine, io, { 64 }), std::vector<bool> { true });
    EXPECT_EQ (io[1][10], 0.0f);
    EXPECT_EQ (io[1][11], input[1][11]);
    EXPECT_EQ (io[0], input[0]);
}

TEST (MachineBlockRunner, OutputTrimComesBeforeTheClamp)
{
    ProbeMachine machine;
    machine.ramps.outputGain[0].setCurrentAndTargetValue (0.5f);
    machine.ramps.outputGain[1].setCurrentAndTargetValue (0.5f);
    machine.offset = 6.0;

    auto io = silence (32);
    run (machine, io, { 32 });
    EXPECT_EQ (io[0], std::vector<float> (32, 3.0f)) << "6 trimmed to 3, not clamped to 4 and trimmed to 2";
}

TEST (MachineBlockRunner, NoiseFloorIs5e6TimesTheToleranceAndTheRateFactor)
{
    struct Case
    {
        double fs, tolerance;
    };

    for (const auto& [fs, tolerance] : { Case { 44100.0, 1.0 }, Case { 44100.0, 1.25 }, Case { 176400.0, 0.75 } })
    {
        SCOPED_TRACE (std::to_string (fs) + " Hz, tolerance " + std::to_string (tolerance));
        ProbeMachine machine;
        machine.floorLevel = tolerance;
        machine.bypass (true); // the floor is there in bypass too
        machine.configure (fs);

        auto io = silence (48000);
        run (machine, io, { 480 });

        const double bound = 5.0e-6 * tolerance * std::sqrt (fs / 44100.0);
        double sumOfSquares = 0.0;

        for (float y : io[0])
        {
            ASSERT_LE (std::abs (y), bound * (1.0 + 1.0e-6));
            sumOfSquares += (double) y * y;
        }

        // A uniform draw in [-1, 1) has an RMS of 1/sqrt(3).
        EXPECT_NEAR (std::sqrt (sumOfSquares / 48000.0), bound / std::sqrt (3.0), 0.02 * bound);
    }
}

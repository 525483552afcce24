#include "machines/pitch/PitchShifter.h"
#include "machines/kit/Filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace orvel;

namespace
{
std::vector<double> sine (size_t length, double frequency, double sampleRate)
{
    std::vector<double> signal (length);

    for (size_t i = 0; i < length; ++i)
        signal[i] = 0.5 * std::sin (kit::twoPi * frequency * (double) i / sampleRate);

    return signal;
}

/** Runs one shifter over a signal in blocks, recording its splices (a lone channel 0): sample by
    sample, or with `chunkLength` > 0 through the chunk form in runs of that many samples. */
std::vector<double> shift (const std::vector<double>& input, double ratio, double sampleRate, int blockSize = 512, int chunkLength = 0)
{
    auto shifter = std::make_unique<PitchShifter>();
    SpliceList splices;
    shifter->setup (sampleRate);
    shifter->reset();
    std::vector<double> output (input.size());

    for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
    {
        splices.count = 0;
        shifter->beginBlock (ratio, &splices, true);

        const size_t end = std::min (input.size(), start + (size_t) blockSize);

        if (chunkLength > 0)
        {
            std::copy (input.begin() + (long) start, input.begin() + (long) end, output.begin() + (long) start);

            for (size_t i = start; i < end; i += (size_t) chunkLength)
                shifter->process (output.data() + i, (int) std::min ((size_t) chunkLength, end - i));
        }
        else
        {
            for (size_t i = start; i < end; ++i)
                output[i] = shifter->process (input[i]);
        }
    }

    return output;
}

/** Frequency from the positive-going zero crossings between two indexes. */
double measuredFrequency (const std::vector<double>& signal, size_t from, size_t to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (size_t i = from + 1; i < to; ++i)
    {
        if (signal[i - 1] < 0.0 && signal[i] >= 0.0)
        {
            const double at = (double) (i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);

            if (first < 0.0)
                first = at;
            else
                ++crossings;

            last = at;
        }
    }

    return crossings * sampleRate / (last - first);
}
} // namespace

TEST (PitchShifter, SizesScaleWithTheRate)
{
    struct Case
    {
        double rate;
        int window;
        double delay;
        int range, match;
    };

    for (const auto& c : { Case { 44100.0, 2048, 2560.0, 256, 128 }, Case { 48000.0, 2229, 2560.0 * 48000.0 / 44100.0, 279, 139 },
                           Case { 96000.0, 4458, 2560.0 * 96000.0 / 44100.0, 557, 279 }, Case { 0.0, 2048, 2560.0, 256, 128 } })
    {
        PitchShifter shifter;
        shifter.setup (c.rate);
        EXPECT_EQ (shifter.getWindowLength(), c.window) << c.rate;
        EXPECT_DOUBLE_EQ (shifter.getNominalDelay(), c.delay) << c.rate;
        EXPECT_EQ (shifter.getSearchRange(), c.range) << c.rate;
        EXPECT_EQ (shifter.getMatchLength(), c.match) << c.rate;
    }
}

TEST (PitchShifter, UnityRatioIsTheInputDelayedByTheNominalDelay)
{
    std::vector<double> input (20000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.01 * (double) i) + 0.3 * std::sin (0.37 * (double) i);

    // At 44.1 kHz the delay is a whole 2560 samples: exact apart from the window sum's rounding.
    const auto out = shift (input, 1.0, 44100.0);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], i >= 2560 ? input[i - 2560] : 0.0, 1.0e-12) << i;

    // At 48 kHz the delay is fractional and the window odd (2229 samples, heads 1114 apart), so
    // the two windows sum to 1 within 0.1 %; the cubic interpolator reads a smooth signal closely.
    const auto fractional = shift (sine (20000, 200.0, 48000.0), 1.0, 48000.0);
    const double delay = 2560.0 * 48000.0 / 44100.0;

    for (size_t i = 4000; i < fractional.size(); ++i)
        ASSERT_NEAR (fractional[i], 0.5 * std::sin (kit::twoPi * 200.0 * ((double) i - delay) / 48000.0), 0.5e-3) << i;
}

TEST (PitchShifter, OctavesUpAndDownKeepTheirTiming)
{
    const double rate = 44100.0;
    const auto input = sine ((size_t) (6 * rate), 1000.0, rate);

    for (auto [ratio, expected] : { std::pair { 2.0, 2000.0 }, std::pair { 0.5, 500.0 }, std::pair { std::pow (2.0, 7.0 / 12.0), 1000.0 * std::pow (2.0, 7.0 / 12.0) } })
    {
        SCOPED_TRACE (ratio);
        const auto out = shift (input, ratio, rate);

        // Over five seconds the pitch is right to within a fraction of a percent.
        EXPECT_NEAR (measuredFrequency (out, (size_t) rate, out.size(), rate), expected, expected * 0.002);
    }

    // A burst after five seconds still comes out within the heads' sweep around the nominal
    // delay (from D - N up at ratio 2 to D + N/2 down at ratio 0.5): no timing drift.
    std::vector<double> burst ((size_t) (6 * rate), 0.0);
    const size_t onset = (size_t) (5 * rate);
    for (size_t i = onset; i < burst.size(); ++i)
        burst[i] = 0.5 * std::sin (kit::twoPi * 700.0 * (double) (i - onset) / rate);

    for (double ratio : { 2.0, 0.5 })
    {
        const auto out = shift (burst, ratio, rate);
        size_t first = 0;
        for (size_t i = 0; i < out.size() && first == 0; ++i)
            if (std::abs (out[i]) > 0.05)
                first = i;

        EXPECT_GE ((double) first, (double) onset + 2560.0 - 2048.0 - 100.0) << ratio;
        EXPECT_LE ((double) first, (double) onset + 2560.0 + 1024.0 + 100.0) << ratio;
    }
}

TEST (PitchShifter, ChannelOneReplaysChannelZerosSplices)
{
    const double rate = 44100.0;
    std::vector<double> input ((size_t) (2 * rate));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4 * std::sin (0.031 * (double) i) + 0.2 * std::sin (0.0071 * (double) i);

    auto left = std::make_unique<PitchShifter>();
    auto right = std::make_unique<PitchShifter>();
    auto loner = std::make_unique<PitchShifter>();
    SpliceList splices, lonerSplices;

    for (auto* s : { left.get(), right.get(), loner.get() })
    {
        s->setup (rate);
        s->reset();
    }

    // The second channel carries a slightly different signal: replaying keeps it spliced exactly
    // where the first channel splices, searching on its own would not.
    std::vector<double> l, r, alone;

    for (size_t start = 0; start < input.size(); start += 512)
    {
        splices.count = 0;
        lonerSplices.count = 0;
        left->beginBlock (1.5, &splices, true);
        right->beginBlock (1.5, &splices, false);
        loner->beginBlock (1.5, &lonerSplices, true);

        for (size_t i = start; i < std::min (input.size(), start + 512); ++i)
            l.push_back (left->process (input[i]));

        for (size_t i = start; i < std::min (input.size(), start + 512); ++i)
        {
            r.push_back (right->process (input[i] + 0.05 * std::sin (0.5 * (double) i)));
            alone.push_back (loner->process (input[i] + 0.05 * std::sin (0.5 * (double) i)));
        }
    }

    // Replayed: the difference is just the added tone, shifted, never a splice mismatch.
    double replayed = 0.0, searched = 0.0;
    for (size_t i = 4000; i < l.size(); ++i)
    {
        replayed = std::max (replayed, std::abs (r[i] - l[i]));
        searched = std::max (searched, std::abs (alone[i] - l[i]));
    }

    EXPECT_LT (replayed, 0.11);
    EXPECT_GT (searched, replayed);
}

// The chunk form is the per-sample form run over a buffer: the same bits at every ratio, with
// chunks that straddle head restarts and block ends.
TEST (PitchShifter, ChunksGiveWhatSamplesGive)
{
    struct Case
    {
        double ratio, sampleRate;
        int chunkLength;
    };

    for (const auto& c : { Case { 1.0, 48000.0, 32 }, Case { std::pow (2.0, 7.0 / 12.0), 44100.0, 13 }, Case { 0.5, 96000.0, 7 } })
    {
        const auto input = sine ((size_t) c.sampleRate, 331.0, c.sampleRate);
        const auto bySample = shift (input, c.ratio, c.sampleRate, 500);
        const auto byChunk = shift (input, c.ratio, c.sampleRate, 500, c.chunkLength);

        size_t firstDifference = 0;
        while (firstDifference < input.size() && bySample[firstDifference] == byChunk[firstDifference])
            ++firstDifference;

        EXPECT_EQ (firstDifference, input.size()) << c.ratio << " at " << c.sampleRate;
    }
}

/*
 * Forces, suppresses or randomly triggers dropout events through the constants handed to the
 * generator, and checks output, level and drawn settings against values computed here. A generator
 * is configured from a serial and two salts, then fed one sample at a time for a given channel,
 * while the tests read its events and weights between calls. Both channels share one event state,
 * so the block tests run channel 0, put the saved state back and run channel 1 through the same
 * events. ReferenceDropouts takes the same steps in plain form, and its output must agree sample
 * by sample.
 */
#include "machines/kit/Dropouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::kit;

namespace
{
// The reference and the expected weights must use the same two salts as the generator, or their
// draws no longer line up. Two different salts keep the weight draws from shifting the event
// stream.
constexpr uint64_t streamSalt = 0xD0D5CA1;
constexpr uint64_t weightSalt = 0x5CA1D0D0;
constexpr double top = 10000.0;
constexpr double twoPi = 6.283185307179586;

// A start needs a draw strictly below the threshold, so a probability of 0 rules it out even for a
// draw of exactly 0.
constexpr DropoutGenerator::Constants never { 0.0, 6.0, 2.0, 0.0 };
// The threshold is also multiplied by the age squared, so this forces a start only with an age
// above 0; the tests use it at age 1.
constexpr DropoutGenerator::Constants always { 1.0e30, 6.0, 2.0, 0.0 }; // starts whenever the level allows

DropoutGenerator generator (double sampleRate, int64_t serial)
{
    DropoutGenerator dropouts;
    dropouts.configure (sampleRate, serial, streamSalt, weightSalt);
    return dropouts;
}

/** The dropout block written out plainly, step by step: one shared event state, a one-pole per
    channel, the channel weights drawn from their own stream. */
struct ReferenceDropouts
{
    ReferenceDropouts (double sampleRate, int64_t serial)
        : fs (sampleRate)
    {
        events.stream.seed (serial, streamSalt);
        ToleranceGenerator weightStream (serial, weightSalt);
        // The order matters: channel 0 takes the first draw of the stream and channel 1 the
        // second.
        weight[0] = 0.75 + 0.25 * weightStream.uniform();
        weight[1] = 0.6 + 0.4 * weightStream.uniform();
    }

    // All that both channels share, the stream position included, so copying this struct back
    // replays the same draws and the same envelope. The filter states stay outside, as each
    // channel has its own signal history.
    struct Events
    {
        ToleranceGenerator stream;
        double level = 0.0, release = 0.0, gain = 1.0, cutoff = 0.0;
        bool attack = false;
        int hold = 0;
    };

    double process (int c, double x, double age, const DropoutGenerator::Constants& k)
    {
        auto& e = events;
        // Maps a signed draw from -1 .. 1 to 0 .. 1.
        const auto u = [&e] { return 0.5 * e.stream.signedDraw() + 0.5; };

        // The draw stands left of the && so that one is taken on each sample, even while the level
        // forbids a start; swapping the two would shift all later draws. The factor 44100 / fs
        // keeps the starts per second alike: a threshold of 0.002 at 44.1 kHz becomes about
        // 0.00092 at 96 kHz. A start is also possible in the tail of a release, and the level then
        // rises from where it is.
        if (std::abs (e.stream.signedDraw()) < age * age * k.startProbability * (44100.0 / fs) && e.level < 0.05)
        {
            // Separate declarators are evaluated left to right, which fixes which draw sets which
            // value.
            const double u2 = u(), u3 = u(), u4 = u(), u5 = u(), u6 = u();
            double depth = (0.4 + 0.6 * u2) * (k.ageScale * age + k.depthBase);
            double q = 0.35 * (1.0 + u4);

            // About 15 % of events are deep. At age 1 with u2 = 0.5 the depth is 0.7 * 8 = 5.6 dB,
            // or 14 dB when deep. The factor q falls from 0.35 .. 0.7 to 0.1 .. 0.2, so the two
            // kinds never overlap in cut-off.
            if (u3 < 0.15)
            {
                depth *= 2.5;
                q = 0.1 * (1.0 + u4);
            }

            // 10 to 100 ms in whole samples, 480 to 4800 at 48 kHz; the release below is a
            // one-pole with a time constant of 5 to 30 ms.
            e.hold = (int) std::floor ((0.01 + 0.09 * u5) * fs);
            e.release = 1.0 - std::exp (-1.0 / ((0.005 + 0.025 * u6) * fs));
            e.gain = std::pow (10.0, -depth / 20.0);
            e.cutoff = std::max (300.0, top * q);
            e.attack = true;
            ++starts;
        }

        // One stage runs per sample, and the sample that starts an event already takes the first
        // step of the rise. The hold does not count down until the attack is over.
        if (e.attack)
        {
            e.level += (1.0 - e.level) * (1.0 - std::exp (-1.0 / (0.001 * fs)));

            // The exponential only approaches 1, so it is pinned there to end the stage.
            if (e.level > 0.999)
            {
                e.level = 1.0;
                e.attack = false;
            }
        }
        else if (e.hold > 0)
            --e.hold;
        else if (e.level > 1.0e-5)
            e.level -= e.level * e.release;
        else
            e.level = 0.0;

        // The cut-off slides from top down to the event's own as the level rises: with 2000 Hz and
        // a level of 0.5 it is 10000 - 8000 * 0.5 = 6000 Hz. At rest the coefficient is 1 and the
        // filter passes its input through.
        const double coefficient = e.level > 1.0e-5 ? std::min (1.0, 1.0 - std::exp (-twoPi * (top - (top - e.cutoff) * e.level) / fs)) : 1.0;
        state[c] += (x - state[c]) * coefficient;
        return (1.0 - (1.0 - e.gain) * e.level * weight[c]) * state[c];
    }

    double fs;
    Events events;
    double weight[2] {}, state[2] {};
    // Not part of events, so a block replayed for channel 1 counts its starts a second time.
    int starts = 0;
};
} // namespace

//==============================================================================
TEST (DropoutGenerator, WithNoChanceOfAStartNothingHappens)
{
    auto dropouts = generator (44100.0, 42);
    ToleranceGenerator random (1, 2);

    for (int n = 0; n < 100000; ++n)
    {
        for (int c = 0; c < 2; ++c)
        {
            const double x = random.signedDraw();
            // Not compared for equality: even with a coefficient of 1, state + (x - state) may
            // round away from x in the last place.
            ASSERT_NEAR (dropouts.process (c, x, 1.0, top, never), x, 1.0e-15) << "sample " << n;
        }

        ASSERT_EQ (dropouts.events.level, 0.0);
        ASSERT_FALSE (dropouts.events.attacking);
        ASSERT_EQ (dropouts.events.hold, 0);
    }
}

TEST (DropoutGenerator, AnEventRisesHoldsAndReleasesToExactlyZero)
{
    constexpr double fs = 48000.0;
    const double attack = 1.0 - std::exp (-1.0 / (0.001 * fs));
    constexpr double age = 1.0;
    int deep = 0, shallow = 0;

    for (int64_t serial = 1; serial <= 60; ++serial)
    {
        SCOPED_TRACE ("serial " + std::to_string (serial));
        auto dropouts = generator (fs, serial);
        // A reference, so it shows the live state after each call below.
        const auto& e = dropouts.events;

        // A constant input of 1 brings the one-pole to exactly 1 and keeps it there, so the
        // output shows the level directly. Then an event is forced, and no other may start.
        ASSERT_EQ (dropouts.process (0, 1.0, age, top, never), 1.0);
        const double y = dropouts.process (0, 1.0, age, top, always);
        ASSERT_TRUE (e.attacking);

        const int hold = e.hold;
        const double gain = e.gain, release = e.release;
        EXPECT_GE (hold, (int) std::floor (0.01 * fs));
        EXPECT_LE (hold, (int) std::floor (0.1 * fs));
        // A longer time constant gives a smaller coefficient, so 30 ms is the lower bound and 5 ms
        // the upper.
        EXPECT_GE (release, 1.0 - std::exp (-1.0 / (0.03 * fs)) - 1.0e-15);
        EXPECT_LE (release, 1.0 - std::exp (-1.0 / (0.005 * fs)) + 1.0e-15);

        // Depth (0.4 .. 1)(6 age + 2) dB, 2.5 times that for a deep one with its lower cut-off.
        const double depth = -20.0 * std::log10 (gain);
        const bool isDeep = e.cutoff < 0.2 * top;
        (isDeep ? deep : shallow)++;
        EXPECT_GE (depth, 0.4 * 8.0 * (isDeep ? 2.5 : 1.0) - 1.0e-9);
        EXPECT_LE (depth, 1.0 * 8.0 * (isDeep ? 2.5 : 1.0) + 1.0e-9);
        EXPECT_GE (e.cutoff, isDeep ? 0.1 * top : 0.35 * top);
        EXPECT_LT (e.cutoff, isDeep ? 0.2 * top : 0.7 * top);

        // The call passed as the argument runs before the body reads e.level, so output and level
        // belong to the same sample.
        const auto expectOutput = [&] (double out) { return std::abs (out - (1.0 - (1.0 - gain) * e.level * dropouts.weights[0])) < 1.0e-15; };
        ASSERT_TRUE (expectOutput (y));

        // Rise: level += (1 - level) a1ms until it passes 0.999, where it becomes exactly 1.
        double previous = 0.0;
        int n = 0;

        // The forcing call has already taken the first step, so each pass checks the level left by
        // the call before it, then makes the next one.
        for (; e.attacking; ++n)
        {
            ASSERT_NEAR (e.level, previous + (1.0 - previous) * attack, 1.0e-15) << "rising, sample " << n;
            previous = e.level;
            ASSERT_TRUE (expectOutput (dropouts.process (0, 1.0, age, top, never)));
        }

        ASSERT_EQ (e.level, 1.0);
        // The level itself reads 1 by now, so the last step is worked out again from the value
        // before it.
        ASSERT_GT (previous + (1.0 - previous) * attack, 0.999);
        // 48 * ln 1000 is 331.6, so the rise takes 332 steps; the forcing call made the first,
        // which leaves n at 331.
        EXPECT_NEAR (n, 0.001 * fs * std::log (1000.0), 1.0) << "about 6.9 ms to rise";

        // Hold: exactly `hold` more samples at 1.
        for (int k = 0; k < hold; ++k)
        {
            ASSERT_TRUE (expectOutput (dropouts.process (0, 1.0, age, top, never)));
            ASSERT_EQ (e.level, 1.0) << "holding, sample " << k;
        }

        // Release: level -= level r while above 1e-5, then exactly 0, and it stays there.
        previous = 1.0;

        while (e.level > 0.0)
        {
            ASSERT_TRUE (expectOutput (dropouts.process (0, 1.0, age, top, never)));
            // Exact equality holds because the expected value repeats the same arithmetic on the
            // same numbers. The strict fall checked next also guarantees that the loop ends.
            ASSERT_EQ (e.level, previous > 1.0e-5 ? previous - previous * release : 0.0);
            ASSERT_LT (e.level, previous);
            previous = e.level;
        }

        for (int k = 0; k < 1000; ++k)
        {
            ASSERT_EQ (dropouts.process (0, 1.0, age, top, never), 1.0);
            ASSERT_EQ (e.level, 0.0);
        }
    }

    EXPECT_GT (deep, 0) << "the serials cover deep dropouts";
    EXPECT_GT (shallow, 0) << "and shallow ones";
}

TEST (DropoutGenerator, MatchesAPlainReferenceOverManyEvents)
{
    // Frequent events at two rates, stereo in blocks with the event state replayed for channel 1,
    // as the block runner does, against the reference.
    constexpr DropoutGenerator::Constants frequent { 2.0e-3, 6.0, 2.0, 0.0 };

    for (double fs : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (std::to_string (fs) + " Hz");
        auto dropouts = generator (fs, 1234);
        ReferenceDropouts reference (fs, 1234);
        ToleranceGenerator random (3, 4);

        for (int block = 0; block < 400; ++block)
        {
            const int n = 480;
            std::vector<double> input[2];

            for (auto& channel : input)
                for (int j = 0; j < n; ++j)
                    channel.push_back (random.signedDraw());

            // Only the events are rewound. Each channel's filter state has to carry on from its
            // own previous block.
            const auto saved = dropouts.events;
            const auto savedReference = reference.events;

            for (int c = 0; c < 2; ++c)
            {
                if (c == 1)
                {
                    dropouts.events = saved;
                    reference.events = savedReference;
                }

                for (int j = 0; j < n; ++j)
                {
                    // A moving age changes both the start threshold and the depth within a block,
                    // so a value of age kept for the whole block would show up as a mismatch.
                    const double age = 0.2 + 0.8 * j / n;
                    const double x = input[c][(size_t) j];
                    ASSERT_NEAR (dropouts.process (c, x, age, top, frequent), reference.process (c, x, age, frequent), 1.0e-12)
                        << "block " << block << ", channel " << c << ", sample " << j;
                }
            }
        }

        EXPECT_GT (reference.starts, 20) << "enough events to cover the decisions";
    }
}

TEST (DropoutGenerator, BothChannelsGetTheSameEventsButTheirOwnWeights)
{
    auto dropouts = generator (44100.0, 77);

    ToleranceGenerator weightStream (77, weightSalt);
    const double w0 = 0.75 + 0.25 * weightStream.uniform();
    const double w1 = 0.6 + 0.4 * weightStream.uniform();
    EXPECT_EQ (dropouts.weights[0], w0);
    EXPECT_EQ (dropouts.weights[1], w1);
    ASSERT_NE (w0, w1);

    constexpr DropoutGenerator::Constants frequent { 5.0e-3, 6.0, 2.0, 0.0 };
    constexpr int n = 2048;
    int samplesInEvents = 0;

    for (int block = 0; block < 100; ++block)
    {
        std::vector<double> level[2], output[2];
        const auto saved = dropouts.events;

        for (int c = 0; c < 2; ++c)
        {
            if (c == 1)
                dropouts.events = saved;

            for (int j = 0; j < n; ++j)
            {
                // A constant input of 1 leaves the filter nothing to change once it has settled,
                // so the channels can differ only by their weights.
                output[c].push_back (dropouts.process (c, 1.0, 1.0, top, frequent));
                level[c].push_back (dropouts.events.level);
            }
        }

        ASSERT_EQ (level[0], level[1]) << "block " << block << ": the same timing on both channels";

        for (int j = 0; j < n; ++j)
        {
            const double dip = (1.0 - dropouts.events.gain) * level[0][(size_t) j];

            if (level[0][(size_t) j] > 0.0)
            {
                ++samplesInEvents;
                ASSERT_NE (output[0][(size_t) j], output[1][(size_t) j]) << "each channel its own depth";
            }

            // The event that ends a block is the one whose gain is stored; check depth there.
            if (j == n - 1)
            {
                ASSERT_NEAR (output[0][(size_t) j], 1.0 - dip * w0, 1.0e-15);
                ASSERT_NEAR (output[1][(size_t) j], 1.0 - dip * w1, 1.0e-15);
            }
        }
    }

    // Of 204800 samples per channel, this asks that about one in twenty lies inside an event, so
    // that the comparisons above are not skipped for want of events.
    EXPECT_GT (samplesInEvents, 10000);
}

TEST (DropoutGenerator, ConfigureReseedsAndClearsTheEvents)
{
    auto dropouts = generator (44100.0, 9);
    // Taken before any sample, so it holds the stream's seeded position for the last check.
    const auto fresh = dropouts.events;
    // Moves the stream on and raises the level, which gives configure something to undo.
    dropouts.process (0, 1.0, 1.0, top, always);
    ASSERT_GT (dropouts.events.level, 0.0);

    dropouts.configure (44100.0, 9, streamSalt, weightSalt);
    EXPECT_EQ (dropouts.events.level, 0.0);
    EXPECT_FALSE (dropouts.events.attacking);
    EXPECT_EQ (dropouts.events.hold, 0);
    EXPECT_EQ (dropouts.events.stream.state, fresh.stream.state);
}

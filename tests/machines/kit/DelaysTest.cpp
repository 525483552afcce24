#include "machines/kit/Delays.h"
#include "unit/ToleranceGenerator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::kit;

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();

/** The four cubic (Catmull-Rom) weights of the samples at i-1, i, i+1, i+2 for a read at i + f. */
std::array<double, 4> catmullRom (double f)
{
    const double f2 = f * f, f3 = f2 * f;
    return { 0.5 * (-f3 + 2.0 * f2 - f), 0.5 * (3.0 * f3 - 5.0 * f2 + 2.0), 0.5 * (-3.0 * f3 + 4.0 * f2 + f), 0.5 * (f3 - f2) };
}

/** The transport read over the whole history instead of a ring: sample n read `delay` back (held
    to 64 .. 16320), silence before the start. */
double readBack (const std::vector<double>& history, size_t n, double delay)
{
    const double position = (double) n - std::clamp (delay, 64.0, 16320.0);
    const double i = std::floor (position);
    const auto w = catmullRom (position - i);
    double y = 0.0;

    for (int k = 0; k < 4; ++k)
    {
        const double index = i - 1.0 + k;
        y += index >= 0.0 ? w[(size_t) k] * history[(size_t) index] : 0.0;
    }

    return y;
}

std::vector<double> runTransport (const std::vector<double>& input, const std::vector<double>& delays)
{
    TransportDelay transport;
    std::vector<double> output;

    for (size_t n = 0; n < input.size(); ++n)
        output.push_back (transport.process (input[n], delays[n]));

    return output;
}

std::vector<double> randomSignal (size_t length, uint64_t salt)
{
    ToleranceGenerator random (777, salt);
    std::vector<double> signal (length);

    for (auto& x : signal)
        x = random.signedDraw();

    return signal;
}
} // namespace

//==============================================================================
TEST (TransportDelay, ImpulseLandsWhereTheCubicInterpolatorPutsIt)
{
    // 0.035 fs at several rates (whole, half, quarter and eighth samples) and a few other delays.
    const double delays[] = { 0.035 * 44100.0, 0.035 * 48000.0, 0.035 * 96000.0, 0.035 * 22050.0, 0.035 * 11025.0,
                              0.035 * 192000.0, 1000.3, 64.0, 16320.0, 16319.75 };

    for (double delay : delays)
    {
        // Impulses near the start, just before the ring wraps and after several wraps.
        for (size_t at : { (size_t) 7, (size_t) 16380, (size_t) 50001 })
        {
            SCOPED_TRACE ("delay " + std::to_string (delay) + ", impulse at " + std::to_string (at));
            const size_t length = at + (size_t) delay + 8;
            std::vector<double> input (length, 0.0);
            input[at] = 1.0;

            const auto output = runTransport (input, std::vector<double> (length, delay));

            const double landing = (double) at + delay; // where the impulse sits in output time
            const auto w = catmullRom (std::ceil (landing) - landing);

            for (size_t n = 0; n < length; ++n)
            {
                // Sample n reads position n - delay; the impulse enters as p2, p1, p0, p-1 in turn.
                double expected = 0.0;
                const double offset = std::floor ((double) n - delay) - (double) at; // i - at

                if (offset == -2.0)
                    expected = w[3];
                else if (offset == -1.0)
                    expected = w[2];
                else if (offset == 0.0)
                    expected = w[1];
                else if (offset == 1.0)
                    expected = w[0];

                ASSERT_NEAR (output[n], expected, 1.0e-9) << "output sample " << n;
            }

            if (std::floor (delay) == delay)
            {
                EXPECT_EQ (output[at + (size_t) delay], 1.0) << "a whole delay moves the impulse unchanged";
            }
        }
    }
}

TEST (TransportDelay, DelaysOutsideTheRingAreHeldAtTheLimits)
{
    const auto input = randomSignal (40000, 1);
    const auto at = [&] (double delay) { return runTransport (input, std::vector<double> (input.size(), delay)); };

    const auto shortest = at (64.0);
    const auto longest = at (16320.0);

    for (double below : { 63.999, 10.0, 0.0, -5.0, -1.0e9, -infinity })
        EXPECT_EQ (at (below), shortest) << below;

    for (double above : { 16320.001, 16383.0, 20000.0, 1.0e9, infinity })
        EXPECT_EQ (at (above), longest) << above;

    EXPECT_NE (at (64.5), shortest) << "inside the range is not held";
}

TEST (TransportDelay, ReadsTheRightSampleForAnyDelayAcrossRingWraps)
{
    // Delays that jump about every sample, outside the limits too, and ones that put the read
    // point a hair either side of the write index (where the wrapped position rounds to the
    // ring size), against a reading of the full history.
    const auto input = randomSignal (100000, 2);
    ToleranceGenerator random (99, 3);
    std::vector<double> delays (input.size());

    for (size_t n = 0; n < delays.size(); ++n)
    {
        const auto write = (double) (n & 16383);

        switch (n % 4)
        {
            case 0: delays[n] = -500.0 + 17500.0 * random.uniform(); break;
            case 1: delays[n] = write + 1.0e-13; break;
            case 2: delays[n] = write - 1.0e-13; break;
            default: delays[n] = std::floor (17000.0 * random.uniform()) + 0.5; break;
        }
    }

    const auto output = runTransport (input, delays);

    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_NEAR (output[n], readBack (input, n, delays[n]), 1.0e-9) << "sample " << n << ", delay " << delays[n];
}

TEST (TransportDelay, ModulationDepthIsThePeakSpeedError)
{
    // A delay of d fs / (2 pi f) sin(2 pi f t) moves the read point at most d samples per sample.
    EXPECT_DOUBLE_EQ (TransportDelay::depthInSamples (0.001, 0.45, 44100.0), 0.001 * 44100.0 / (2.0 * 3.141592653589793 * 0.45));
    EXPECT_DOUBLE_EQ (TransportDelay::depthInSamples (0.002, 5.5, 96000.0), 0.002 * 96000.0 / (2.0 * 3.141592653589793 * 5.5));
}

TEST (TransportDelay, ResetEmptiesTheRing)
{
    TransportDelay transport;

    for (double x : randomSignal (20000, 4))
        transport.process (x, 100.0);

    transport.reset();

    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ (transport.process (0.0, 1543.5), 0.0) << n;
}

//==============================================================================
namespace
{
std::vector<double> runPrint (PrintThrough& print, const std::vector<double>& input, double age, double level, int delay)
{
    std::vector<double> output;

    for (double y : input)
        output.push_back (print.process (y, age, level, delay));

    return output;
}

std::vector<double> impulseAt (size_t position, size_t length)
{
    std::vector<double> signal (length, 0.0);
    signal[position] = 1.0;
    return signal;
}
} // namespace

TEST (PrintThrough, NoGhostAtAgeUpTo0001)
{
    const auto input = randomSignal (5000, 5);

    for (double age : { 0.0, 0.0005, 0.001, -1.0 })
    {
        PrintThrough print (1024);
        EXPECT_EQ (runPrint (print, input, age, 0.012, 300), input) << "age " << age;
    }
}

TEST (PrintThrough, GhostIsAgeSquaredTimesLevelTSamplesLater)
{
    struct Case
    {
        int ringSize;
        double age, level;
        int delay;
    };

    const Case cases[] = {
        { 1024, 1.0, 0.012, 100 },
        { 1024, 0.5, 0.012, 1 },
        { 1024, 0.0011, 0.02, 1000 },
        { 131072, 0.7, 0.012, (int) (0.35 * 44100.0) },
        { 131072, 0.3, 0.012, (int) (0.18 * 192000.0) },
    };

    for (const auto& [ringSize, age, level, delay] : cases)
    {
        SCOPED_TRACE ("ring " + std::to_string (ringSize) + ", age " + std::to_string (age) + ", T " + std::to_string (delay));

        // Twice round the ring, with the impulse late in the first pass so its ghost wraps.
        const size_t length = 2 * (size_t) ringSize;
        const size_t at = (size_t) ringSize - 3;
        PrintThrough print (ringSize);
        const auto output = runPrint (print, impulseAt (at, length), age, level, delay);

        for (size_t n = 0; n < length; ++n)
        {
            const double expected = n == at ? 1.0 : n == at + (size_t) delay ? age * age * level
                                                                             : 0.0;
            ASSERT_EQ (output[n], expected) << "sample " << n << ": one ghost, not fed back into the ring";
        }
    }
}

TEST (PrintThrough, DelayAtOrBeyondTheRingReadsTheOldestSample)
{
    constexpr int ringSize = 1024;

    // The oldest sample still stored is the one written ringSize - 1 samples ago.
    for (int delay : { ringSize - 1, ringSize, ringSize + 1, 3 * ringSize + 17, std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE ("T " + std::to_string (delay));
        PrintThrough print (ringSize);
        const size_t at = 10;
        const auto output = runPrint (print, impulseAt (at, 3 * ringSize), 1.0, 0.5, delay);

        for (size_t n = at + 1; n < output.size(); ++n)
            ASSERT_EQ (output[n], n == at + ringSize - 1 ? 0.5 : 0.0) << "sample " << n;
    }

    // A T of 0 adds the sample to itself; a negative one is held there.
    for (int delay : { 0, -5 })
    {
        PrintThrough print (ringSize);
        EXPECT_EQ (runPrint (print, { 2.0 }, 1.0, 0.5, delay)[0], 3.0) << "T " << delay;
    }
}

TEST (PrintThrough, ResetEmptiesTheRing)
{
    PrintThrough print (1024);
    runPrint (print, randomSignal (3000, 6), 1.0, 1.0, 500);
    print.reset();
    EXPECT_EQ (print.write, 0);
    EXPECT_EQ (runPrint (print, std::vector<double> (3000, 0.0), 1.0, 1.0, 500), std::vector<double> (3000, 0.0));
}

//==============================================================================
TEST (ChannelBleed, Channel1HearsChannel0OfThisBlockAndChannel0HearsChannel1OfTheLast)
{
    // Each channel writes its own ramp (channel 0 positive, channel 1 negative, never 0), so any
    // sample heard identifies channel and position. Blocks of many sizes, at and beyond the ring,
    // the channels run one after the other or (where the ring allows) in lock step.
    const int blockSizes[] = { 64, 64, 64, 1, 333, 8192, 8192, 5000, 7, 10000, 1, 8193, 64, 64, 2, 8191, 20000, 300 };
    const auto written = [] (int c, long long index) { return (c == 0 ? 1.0 : -1.0) * (double) (index + 1); };

    const auto expectedFor = [&] (int c, int j, int n, long long start) {
        if (n > ChannelBleed::size)
        {
            // The other channel's last written value: channel 0 wrote this whole block
            // already; channel 1 last wrote at the end of the previous block.
            const long long last = c == 1 ? start + n - 1 : start - 1;
            return last >= 0 ? written (1 - c, last) : 0.0;
        }

        if (c == 1)
            return written (0, start + j);

        const long long index = start - n + j; // channel 1's last n samples
        return index >= 0 ? written (1, index) : 0.0;
    };

    for (bool lockStep : { false, true })
    {
        ChannelBleed bleed;
        long long start = 0;

        for (int n : blockSizes)
        {
            SCOPED_TRACE ("block of " + std::to_string (n) + " at " + std::to_string (start) + (lockStep ? ", lock step" : ""));
            bleed.beginBlock();

            const auto step = [&] (int c, int j) {
                ASSERT_EQ (bleed.other (c, j, n), expectedFor (c, j, n, start)) << "channel " << c << ", sample " << j;
                bleed.store (c, written (c, start + j));
            };

            if (lockStep && n <= ChannelBleed::size)
            {
                for (int j = 0; j < n; ++j)
                    for (int c = 0; c < 2; ++c)
                        step (c, j);
            }
            else
            {
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < n; ++j)
                        step (c, j);
            }

            start += n;
        }
    }
}

TEST (ChannelBleed, ResetSilencesBothRings)
{
    ChannelBleed bleed;

    bleed.beginBlock();

    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 100; ++j)
            bleed.store (c, 1.0);

    bleed.reset();
    bleed.beginBlock();

    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < 100; ++j)
            ASSERT_EQ (bleed.other (c, j, 100), 0.0);

        for (int j = 0; j < 100; ++j)
            bleed.store (c, 0.0);
    }
}

//==============================================================================
TEST (AzimuthDelay, DelaysARampByAFractionOfASample)
{
    // Input n + 1: any delay d gives n + 1 - d once the ring holds enough, whether d is fixed or
    // changes every sample.
    for (double delay : { 0.0, 0.25, 0.5, 1.0, 2.75, 7.3, 13.99, 14.0, -1.0 })
    {
        AzimuthDelay azimuth;
        ToleranceGenerator random (5, 6);

        for (int n = 0; n < 200; ++n)
        {
            const double d = delay >= 0.0 ? delay : 14.0 * random.uniform();
            const double y = azimuth.process (n + 1.0, d);

            if (n >= 15)
            {
                ASSERT_NEAR (y, n + 1.0 - d, 1.0e-12) << "sample " << n << ", delay " << d;
            }
        }
    }
}

TEST (AzimuthDelay, DelayFollowsTheErrorTheRateAndAgeUpTo14Samples)
{
    struct Case
    {
        double tauMicroseconds, sampleRate, age, delay;
    };

    const Case cases[] = {
        { 5.0, 44100.0, 0.0, 0.2205 },
        { 35.0, 44100.0, 0.0, 1.5435 },
        { 20.0, 48000.0, 1.0, 1.728 },
        { 35.0, 192000.0, 1.0, 12.096 },
        { 35.0, 384000.0, 0.0, 13.44 },
        { 35.0, 384000.0, 1.0, 14.0 }, // 24.2 held
        { 100.0, 3072000.0, 0.5, 14.0 },
    };

    for (const auto& [tau, sampleRate, age, delay] : cases)
        EXPECT_NEAR (AzimuthDelay::delayFor (tau, sampleRate, age), delay, 1.0e-12) << tau << " us at " << sampleRate << " Hz, age " << age;
}

//==============================================================================
namespace
{
/** A sine of `frequency` through the dry alignment at `delay`: the steady gain and the delay its
    phase shows, measured by correlation over whole periods after the allpass has settled. */
std::pair<double, double> dryGainAndDelay (double delay, double frequency, double sampleRate)
{
    constexpr double pi = twoPi / 2.0;
    DryAlignment dry;
    dry.setDelay (delay);

    const double w = 2.0 * pi * frequency / sampleRate;
    const size_t settled = 20000, periods = (size_t) std::floor (frequency), length = (size_t) std::round ((double) periods * sampleRate / frequency);
    double inPhase = 0.0, quadrature = 0.0;

    for (size_t n = 0; n < settled + length; ++n)
    {
        const double y = dry.process (std::sin (w * (double) n));

        if (n >= settled)
        {
            inPhase += y * std::sin (w * (double) n);
            quadrature += y * std::cos (w * (double) n);
        }
    }

    // y = g sin (w n - w d): inPhase ~ g cos (w d) L / 2, quadrature ~ -g sin (w d) L / 2.
    const double gain = 2.0 * std::hypot (inPhase, quadrature) / (double) length;
    double phase = std::atan2 (-quadrature, inPhase);
    const double whole = std::round ((w * delay - phase) / (2.0 * pi));
    phase += whole * 2.0 * pi;
    return { gain, phase / w };
}
} // namespace

TEST (DryAlignment, AWholeDelayPassesTheDrySignalBitForBit)
{
    // 0.035 fs at 48 and 96 kHz is a whole number only up to the product's rounding.
    for (double sampleRate : { 48000.0, 96000.0, 88200.0, 3072000.0 })
    {
        const double delay = transportBaseDelay (sampleRate);
        const auto whole = (size_t) std::round (delay);
        DryAlignment dry;
        dry.setDelay (delay);
        ToleranceGenerator random (7, 8);
        std::vector<double> input;

        for (size_t n = 0; n < whole + 3000; ++n)
        {
            input.push_back (random.signedDraw());
            const double y = dry.process (input.back());
            ASSERT_EQ (y, n >= whole ? input[n - whole] : 0.0) << "sample " << n << " at " << sampleRate << " Hz";
        }
    }
}

TEST (DryAlignment, AFractionIsFlatInLevelAndMeetsTheTapeReadInTime)
{
    // 44.1 kHz: 1543.5 samples; 22.05 kHz: 771.75; 11.025 kHz: 385.875.
    struct Case
    {
        double sampleRate, highestFrequency;
    };

    for (const auto& [sampleRate, highestFrequency] : { Case { 44100.0, 10000.0 }, Case { 22050.0, 5000.0 }, Case { 11025.0, 2500.0 } })
    {
        const double delay = transportBaseDelay (sampleRate);
        ASSERT_NE (delay, std::round (delay));

        for (double frequency : { 50.0, 1000.0, highestFrequency / 2.0, highestFrequency })
        {
            const auto [gain, measured] = dryGainAndDelay (delay, frequency, sampleRate);
            EXPECT_NEAR (gain, 1.0, 1.0e-6) << frequency << " Hz at " << sampleRate << " Hz";
            EXPECT_NEAR (measured, delay, 0.1) << frequency << " Hz at " << sampleRate << " Hz";
        }
    }
}

TEST (DryAlignment, ANonFiniteInputPassesWithoutStayingAndResetEmptiesTheRing)
{
    DryAlignment dry;
    dry.setDelay (transportBaseDelay (44100.0));

    for (int n = 0; n < 2000; ++n)
    {
        const double y = dry.process (n == 10 ? std::numeric_limits<double>::quiet_NaN() : 0.5);

        // Out of the ring 1543 and 1544 samples later; the allpass's memory of it fades by a
        // third a sample.
        if (n > 10 + 1544 + 30)
        {
            ASSERT_NEAR (y, 0.5, 1.0e-9) << "sample " << n;
        }
    }

    dry.reset();

    for (int n = 0; n < 1543; ++n)
        ASSERT_EQ (dry.process (1.0), 0.0) << "sample " << n;
}

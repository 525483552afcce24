#include "machines/kit/Magnetics.h"
#include "unit/ToleranceGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::kit;

namespace
{
constexpr double rate = 48000.0;

struct Hardness
{
    double positive, negative;
};

// Home Deck's pair, and a far-apart pair that shows a swapped sign.
constexpr Hardness hardnesses[] = { { 0.4, 0.47 }, { 1.0, 2.5 } };

const char* nameOf (int quality) { return quality == eco ? "Eco" : quality == studio ? "Studio"
                                                                                     : "Master"; }

AsymmetricSaturator saturator (Hardness h)
{
    AsymmetricSaturator s;
    s.setHardness (h.positive, h.negative);
    return s;
}

double curve (double x, Hardness h)
{
    const double k = x >= 0.0 ? h.positive : h.negative;
    return std::tanh (k * x) / k;
}

/** First-order antiderivative anti-aliasing written plainly, log(cosh) and all (fine for the
    moderate inputs it is given): the stored point moves to the midpoint first at Master. */
struct ReferenceSaturator
{
    Hardness h;
    int quality;
    double xp = 0.0, fp = 0.0, xl = 0.0;

    static double antiderivative (double x, double k) { return std::log (std::cosh (k * x)) / k; }

    double process (double x)
    {
        if (quality == master)
        {
            const double m = 0.5 * (x + xl);
            xp = m;
            fp = antiderivative (m, m >= 0.0 ? h.positive : h.negative);
            xl = x;
        }

        const double k = x >= 0.0 ? h.positive : h.negative;
        const double f = antiderivative (x, k);
        const double q = std::abs (x - xp) > 1.0e-7 ? (f - fp) / (x - xp) : std::tanh (k * x);
        xp = x;
        fp = f;
        return q / k;
    }
};

std::vector<double> randomSignal (size_t length, double amplitude, uint64_t salt)
{
    ToleranceGenerator random (12345, salt);
    std::vector<double> signal (length);

    for (auto& x : signal)
        x = amplitude * random.signedDraw();

    return signal;
}
} // namespace

//==============================================================================
TEST (AsymmetricSaturator, EcoIsTanhOfKxOverKWithKBySign)
{
    const double inputs[] = { 0.0, 1.0e-12, -1.0e-12, 0.3, -0.3, 1.0, -1.0, 2.5, -2.5, 7.0, -7.0, 100.0, -100.0 };

    for (const auto h : hardnesses)
    {
        auto s = saturator (h);

        for (double x : inputs)
            EXPECT_DOUBLE_EQ (s.process (x, eco), curve (x, h)) << "x " << x << ", k " << h.positive << "/" << h.negative;
    }
}

TEST (AsymmetricSaturator, StudioAndMasterFollowTheCurveForSlowSignals)
{
    // A 5 Hz sine of amplitude 3: deep into the knee, but a step per sample of at most 0.002.
    // The difference quotient is the curve at the middle of the step it covers: half a sample
    // back at Studio, a quarter at Master (from the midpoint to the new input), to second order.
    // Across a zero crossing the two hardnesses meet and the error is first order.
    for (const auto h : hardnesses)
    {
        for (int quality : { studio, master })
        {
            SCOPED_TRACE (std::string (nameOf (quality)) + ", k " + std::to_string (h.positive) + "/" + std::to_string (h.negative));
            auto s = saturator (h);
            double previous = 0.0;
            double worstAgainstCurve = 0.0;

            for (int n = 0; n < (int) rate; ++n)
            {
                const double x = 3.0 * std::sin (twoPi * 5.0 * n / rate);
                const double y = s.process (x, quality);
                const double centre = quality == studio ? 0.5 * (x + previous) : 0.25 * (3.0 * x + previous);
                const bool crossing = (x >= 0.0) != (previous >= 0.0);

                ASSERT_NEAR (y, curve (centre, h), crossing ? 1.0e-4 : 1.0e-6) << "sample " << n;
                worstAgainstCurve = std::max (worstAgainstCurve, std::abs (y - curve (x, h)));
                previous = x;
            }

            EXPECT_LT (worstAgainstCurve, 2.0e-3) << "the plain curve, within the step";
        }
    }
}

TEST (AsymmetricSaturator, StudioAndMasterTakeTheAntiderivativePathOnFastSignals)
{
    for (const auto h : hardnesses)
    {
        for (int quality : { studio, master })
        {
            SCOPED_TRACE (std::string (nameOf (quality)) + ", k " + std::to_string (h.positive) + "/" + std::to_string (h.negative));
            auto s = saturator (h);
            ReferenceSaturator reference { h, quality };

            auto input = randomSignal (20000, 4.0, 1);

            for (size_t n = 0; n < input.size(); n += 7)
                input[n] = 0.0; // zero takes the positive hardness

            for (double x : input)
                ASSERT_NEAR (s.process (x, quality), reference.process (x), 1.0e-9) << "x " << x;

            // A square at Nyquist: the plain curve gives tanh(2k)/k by sign, the averaged one
            // (across the whole swing, or half of it at Master) clearly less.
            s.reset();
            double smallestGap = 1.0e9;

            for (int n = 0; n < 64; ++n)
            {
                const double x = n % 2 == 0 ? 2.0 : -2.0;
                const double gap = std::abs (s.process (x, quality) - curve (x, h)) / std::abs (curve (x, h));

                if (n >= 2) // once the step from rest is behind
                    smallestGap = std::min (smallestGap, gap);
            }

            EXPECT_GT (smallestGap, 0.1) << "relative to the plain curve";
        }
    }
}

TEST (AsymmetricSaturator, StaysFiniteAndBoundedForHugeInputs)
{
    const double inputs[] = { 1.0e30, -1.0e30, 1.0e30, 1.0e30, 0.0, -1.0e30, 1.0e-30, 1.0e30, -1.0e200, 1.0e200, 0.5, -1.0e30, -1.0e30, 1.0e30 };

    for (const auto h : hardnesses)
    {
        for (int quality : { eco, studio, master })
        {
            SCOPED_TRACE (nameOf (quality));
            auto s = saturator (h);
            const double bound = 1.0 / std::min (h.positive, h.negative); // |tanh| / k

            for (double x : inputs)
            {
                const double y = s.process (x, quality);
                EXPECT_TRUE (std::isfinite (y)) << "x " << x;
                EXPECT_LE (std::abs (y), bound + 1.0e-12) << "x " << x;
            }
        }
    }
}

TEST (AsymmetricSaturator, ResetGivesTheSameOutputForTheSameInput)
{
    const auto input = randomSignal (4096, 3.0, 2);

    for (int quality : { eco, studio, master })
    {
        SCOPED_TRACE (nameOf (quality));
        auto used = saturator (hardnesses[0]);
        auto fresh = saturator (hardnesses[0]);
        std::vector<double> first;

        for (double x : input)
            first.push_back (used.process (x, quality));

        used.reset();

        for (size_t n = 0; n < input.size(); ++n)
        {
            const double y = used.process (input[n], quality);
            ASSERT_EQ (y, first[n]) << "sample " << n;
            ASSERT_EQ (y, fresh.process (input[n], quality)) << "sample " << n << " against a new saturator";
        }
    }
}

TEST (AsymmetricSaturator, AChunkGivesWhatItsSamplesGiveOneByOne)
{
    // A moving signal, then held values whose steps are too short to divide by, then both in
    // one chunk: the chunk form takes its own path for each.
    auto input = randomSignal (96, 2.0, 5);

    for (size_t n = 32; n < 64; ++n)
        input[n] = n < 48 ? 0.25 : input[n];

    for (int quality : { studio, master })
    {
        SCOPED_TRACE (nameOf (quality));
        auto chunked = saturator (hardnesses[1]);
        auto single = saturator (hardnesses[1]);
        chunked.process (0.0, quality); // takes up the quality, as a chunk needs
        single.process (0.0, quality);

        for (size_t start = 0; start < input.size(); start += chunkSize)
        {
            ChunkBuffer chunk;
            std::copy_n (input.begin() + (long) start, chunkSize, chunk.begin());
            chunked.processSteady (chunk, chunkSize, quality);

            for (size_t k = 0; k < (size_t) chunkSize; ++k)
                ASSERT_EQ (chunk[k], single.process (input[start + k], quality)) << "sample " << start + k;
        }
    }
}

//==============================================================================
namespace
{
/** The magnetisation step written out plainly, with the number of steps and the step
    size given explicitly. */
struct ReferenceHysteresis
{
    HysteresisStage::Constants c;
    int steps;
    double stepSize;
    double m = 0.0, hPrevious = 0.0;

    double process (double h, double blend)
    {
        const double dH = h - hPrevious;
        const double delta = dH >= 0.0 ? 1.0 : -1.0;
        hPrevious = h;

        for (int i = 0; i < steps; ++i)
        {
            const double he = h + c.alpha * m;
            const double x = he / c.a;
            const double anhysteretic = std::abs (x) < 0.001 ? he * c.ms / (3.0 * c.a) : c.ms * (1.0 / std::tanh (x) - c.a / he);
            const double den = delta * c.kp - c.alpha * (anhysteretic - m);
            const double slope = std::abs (den) > 1.0e-12 ? (anhysteretic - m) / den : 0.0;
            m += (dH + 1.0e-12) * slope * stepSize;
        }

        m = std::clamp (m, -c.ms, c.ms);
        return (1.0 - blend) * h + blend * m;
    }
};

constexpr HysteresisStage::Constants homeDeckConstants { 0.05, 0.8, 1.8, 0.7, 0.15, 0.075 };

std::vector<double> drives()
{
    std::vector<double> h;

    for (int n = 0; n < 4800; ++n)
        h.push_back (0.8 * std::sin (twoPi * 100.0 * n / rate)); // a loop through the knee

    for (double x : randomSignal (4800, 3.0, 3))
        h.push_back (x); // steps in both directions, large and small

    h.insert (h.end(), 200, 0.0); // rest, where the small-argument branch runs

    return h;
}
} // namespace

TEST (HysteresisStage, FollowsTheStepWithOneStepAtEcoAndStudioAndTwoAtMaster)
{
    struct Case
    {
        int quality, steps;
        double stepSize;
    };

    for (const auto& [quality, steps, stepSize] : { Case { eco, 1, 0.15 }, Case { studio, 1, 0.15 }, Case { master, 2, 0.075 } })
    {
        SCOPED_TRACE (nameOf (quality));
        HysteresisStage stage;
        stage.constants = homeDeckConstants;
        ReferenceHysteresis reference { homeDeckConstants, steps, stepSize };

        for (double h : drives())
        {
            ASSERT_NEAR (stage.process (h, 0.5, quality), reference.process (h, 0.5), 1.0e-12) << "drive " << h;
            ASSERT_NEAR (stage.state.m, reference.m, 1.0e-12);
        }
    }

    // With one step size for both, Master still differs: it steps twice.
    auto sameSteps = homeDeckConstants;
    sameSteps.masterStep = sameSteps.step;
    HysteresisStage studioStage, masterStage;
    studioStage.constants = masterStage.constants = sameSteps;
    double largestGap = 0.0;

    for (double h : drives())
        largestGap = std::max (largestGap, std::abs (studioStage.process (h, 1.0, studio) - masterStage.process (h, 1.0, master)));

    EXPECT_GT (largestGap, 1.0e-3);
}

TEST (HysteresisStage, BlendZeroGivesTheDriveBackExactly)
{
    for (int quality : { eco, studio, master })
    {
        HysteresisStage stage;
        stage.constants = homeDeckConstants;

        for (double h : drives())
            ASSERT_EQ (stage.process (h, 0.0, quality), h) << nameOf (quality);
    }
}

TEST (HysteresisStage, MagnetisationStaysWithinSaturation)
{
    std::vector<double> violent;

    for (int n = 0; n < 9600; ++n)
        violent.push_back (60.0 * std::sin (twoPi * 3000.0 * n / rate));

    for (double x : randomSignal (9600, 500.0, 4))
        violent.push_back (x);

    for (int quality : { eco, studio, master })
    {
        HysteresisStage stage;
        stage.constants = homeDeckConstants;
        double largest = 0.0;

        for (double h : violent)
        {
            const double y = stage.process (h, 1.0, quality);
            ASSERT_LE (std::abs (stage.state.m), homeDeckConstants.ms) << nameOf (quality) << ", drive " << h;
            ASSERT_EQ (y, stage.state.m) << "blend 1 gives the magnetisation";
            largest = std::max (largest, std::abs (stage.state.m));
        }

        EXPECT_GT (largest, 0.5 * homeDeckConstants.ms) << nameOf (quality) << ": driven hard, it magnetises";
    }
}

TEST (HysteresisStage, ResetClearsTheMagnetisationAndTheLastDrive)
{
    HysteresisStage used, fresh;
    used.constants = fresh.constants = homeDeckConstants;

    for (double h : drives())
        used.process (h, 0.5, studio);

    used.reset();
    EXPECT_EQ (used.state.m, 0.0);
    EXPECT_EQ (used.state.hPrevious, 0.0);

    for (double h : drives())
        ASSERT_EQ (used.process (h, 0.5, studio), fresh.process (h, 0.5, studio));
}

TEST (Quality, MovingCoefficientsRefreshEvery32SamplesOr16AtMaster)
{
    EXPECT_EQ (refreshInterval (eco), 32);
    EXPECT_EQ (refreshInterval (studio), 32);
    EXPECT_EQ (refreshInterval (master), 16);
}

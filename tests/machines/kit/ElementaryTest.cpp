#include "machines/kit/Elementary.h"
#include "unit/ToleranceGenerator.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <limits>

// The machines' own sine, expm1 and tanh against long double references: each within a few units
// in the last place everywhere the machines take them, and the library's answers at the edges.
namespace
{
/** The distance between double x and the true value, in units of the last place of double there,
    or of double at `floor` where the true value is smaller. */
double ulpsFrom (double x, long double truth, double floor)
{
    const double rounded = std::max (std::abs ((double) truth), floor);
    const double ulp = std::abs (std::nextafter (rounded, std::numeric_limits<double>::infinity()) - rounded);
    return (double) std::abs ((long double) x - truth) / (ulp > 0.0 ? ulp : std::numeric_limits<double>::denorm_min());
}

struct Function
{
    const char* name;
    double (*own) (double);
    long double (*truth) (long double);
    double largestArgument, allowedUlps;
    double floor = 0.0; // the sines are summed, so near their zeros their absolute error is what counts
};

const Function functions[] = {
    // Phases, their harmonics and the long wow cycles (Home Deck's 200 pi times 2.1), all below 2^12.
    // MinGW's long double sine, the reference there, is itself off by up to 6e-17 at 2^12.
    { "sin", [] (double x) { return orvel::kit::sin (x); }, [] (long double x) { return sinl (x); }, 0x1.0p12, 3.0, 0.5 },
    { "expm1OfNonPositive", [] (double x) { return orvel::kit::expm1OfNonPositive (-std::abs (x)); }, [] (long double x) { return expm1l (-fabsl (x)); },
      700.0, 2.0 },
    { "tanh", [] (double x) { return orvel::kit::tanh (x); }, [] (long double x) { return tanhl (x); }, 30.0, 3.0 },
    // The saturator's antiderivative divides differences of it by steps down to 1e-7; a few ulps
    // there stay three orders below the output's bound.
    { "softplusOfNonPositive", [] (double x) { return orvel::kit::softplusOfNonPositive (-std::abs (x)); },
      [] (long double x) { return log1pl (expl (-fabsl (x))); }, 700.0, 6.0 },
    { "sinCos.sin", [] (double x) { return orvel::kit::sinCos (x).sin; }, [] (long double x) { return sinl (x); }, 0x1.0p12, 3.0, 0.5 },
    { "sinCos.cos", [] (double x) { return orvel::kit::sinCos (x).cos; }, [] (long double x) { return cosl (x); }, 0x1.0p12, 3.0, 0.5 },
};

TEST (Elementary, EachIsWithinAFewUlpsOfTheTrueValue)
{
    for (const auto& f : functions)
    {
        orvel::ToleranceGenerator stream (1, 0x7A4);
        double worst = 0.0, worstAt = 0.0;

        for (int i = 0; i < 200000; ++i)
        {
            // Magnitudes spread evenly over the exponents from 2^-60 up to the largest argument.
            const double magnitude = std::exp2 (-60.0 + stream.uniform() * (60.0 + std::log2 (f.largestArgument)));
            const double x = stream.uniform() < 0.5 ? -magnitude : magnitude;
            const double ulps = ulpsFrom (f.own (x), f.truth ((long double) x), f.floor);

            if (ulps > worst)
            {
                worst = ulps;
                worstAt = x;
            }
        }

        EXPECT_LE (worst, f.allowedUlps) << f.name << " (" << worstAt << ")";
    }
}

TEST (Elementary, SineStaysExactAtItsZerosAndPeaks)
{
    // Where sin crosses zero the absolute error is what the machines feel: a few 1e-16 at most.
    for (int k = -4000; k <= 4000; ++k)
    {
        const long double x = (long double) k * 1.5707963267948966192313216916397514L;
        EXPECT_LE (std::abs ((long double) orvel::kit::sin ((double) x) - sinl ((long double) (double) x)), 4.0e-16L) << k;
    }
}

TEST (Elementary, SinesOfMultiplesFollowTheirRecurrenceWithinAFewE16)
{
    // The hum's harmonics, up to the fifth, over a whole cycle of the fundamental.
    for (int i = 0; i <= 10000; ++i)
    {
        const double x = 6.283185307179586 * i / 10000.0;
        const auto values = orvel::kit::sinOfMultiples<5> (x);

        for (size_t n = 0; n < values.size(); ++n)
            EXPECT_LE (std::abs ((long double) values[n] - sinl ((long double) (n + 1) * x)), 2.0e-15L) << n + 1 << " x " << x;
    }
}

TEST (Elementary, TheLangevinFunctionKeepsItsAccuracyDownToWhereItsCallersSwitchToXOverThree)
{
    // coth x - 1/x cancels near 0; at 0.001, where the hysteresis takes x / 3 instead, the
    // relative error may reach about 3 / x^2 ulps, 7e-10, as the difference of the two does.
    orvel::ToleranceGenerator stream (1, 0x1A6);

    for (int i = 0; i < 100000; ++i)
    {
        const double x = (stream.uniform() < 0.5 ? -1.0 : 1.0) * std::exp2 (std::log2 (0.001) + stream.uniform() * (std::log2 (30.0) - std::log2 (0.001)));
        const long double truth = 1.0L / tanhl ((long double) x) - 1.0L / (long double) x;
        EXPECT_LE (std::abs (((long double) orvel::kit::langevin (x) - truth) / truth), 1.0e-9L) << x;
    }
}

TEST (Elementary, EdgesGiveTheLibrarysAnswers)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    EXPECT_EQ (orvel::kit::tanh (22.0), 1.0);
    EXPECT_EQ (orvel::kit::tanh (-1.0e300), -1.0);
    EXPECT_EQ (orvel::kit::tanh (infinity), 1.0);
    EXPECT_TRUE (std::signbit (orvel::kit::tanh (-0.0)));
    EXPECT_TRUE (std::isnan (orvel::kit::tanh (nan)));

    EXPECT_EQ (orvel::kit::expm1OfNonPositive (0.0), 0.0);
    EXPECT_EQ (orvel::kit::expm1OfNonPositive (-infinity), -1.0);
    EXPECT_TRUE (std::isnan (orvel::kit::expm1OfNonPositive (nan)));

    EXPECT_EQ (orvel::kit::sin (0.0), 0.0);
    EXPECT_TRUE (std::isnan (orvel::kit::sin (infinity)));
    EXPECT_TRUE (std::isnan (orvel::kit::sin (nan)));
    EXPECT_LE (std::abs (orvel::kit::sin (1.0e10)), 1.0); // far beyond the phases' range: still a sine's value
}
} // namespace

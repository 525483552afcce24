#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

// The elementary functions the machines take every sample: sines, tanh, the Langevin function of
// the hysteresis and the soft plus of the saturator's antiderivative.
//
// The C libraries' versions cost more than the machines' arithmetic around them (glibc's sin
// spends most of its time saving and restoring the rounding mode), differ by an ulp between
// glibc and MinGW, and branch, so loops of them never vectorise. These are the project's own:
// inline, without branches, and the same bits on every platform. Each is within a few ulps of
// the true value (tests hold them to it against long double), so a machine's output stays within
// a hair of the exact formulas.
//
// A build with ORVEL_EXACT_MATH takes the C library's functions instead: the reference that the
// exactness tests render against.

namespace orvel::kit
{

/** True in the reference build, where the machines take the C library's functions and write
    out every formula as it stands. */
#if defined(ORVEL_EXACT_MATH) && ORVEL_EXACT_MATH
inline constexpr bool exactMath = true;
#else
inline constexpr bool exactMath = false;
#endif

namespace elementary
{
    /** pi / 2 in three parts: the first two have 24 significant bits, so their products with a
        quadrant count below 2^29 are exact; the third is the rest. */
    inline constexpr double halfPi = 1.5707963267948966;
    inline constexpr double halfPiHigh = (double) (float) halfPi;
    inline constexpr double halfPiMiddle = (double) (float) (halfPi - halfPiHigh);
    inline constexpr double halfPiLow = (halfPi - halfPiHigh - halfPiMiddle) + 6.123233995736766e-17; // the tail of pi / 2 beyond double
    inline constexpr double twoOverPi = 0.6366197723675814;

    /** ln 2 in two parts, the first with 24 significant bits. */
    inline constexpr double ln2 = 0.6931471805599453;
    inline constexpr double ln2High = (double) (float) ln2;
    inline constexpr double ln2Low = (ln2 - ln2High) + 2.3190468138462996e-17; // the tail of ln 2 beyond double
    inline constexpr double oneOverLn2 = 1.4426950408889634;

    /** c0 + c1 z + ... + c7 z^7 in Estrin's order: three levels of products instead of a chain of
        seven, so it costs little latency where a recurrence waits for it. */
    inline double polynomial8 (double z, double c0, double c1, double c2, double c3, double c4, double c5, double c6, double c7) noexcept
    {
        const double z2 = z * z;
        const double z4 = z2 * z2;
        return ((c0 + c1 * z) + z2 * (c2 + c3 * z)) + z4 * ((c4 + c5 * z) + z2 * (c6 + c7 * z));
    }

    /** sin r and cos r for |r| <= pi / 4 (a little beyond is fine): Taylor series to the 17th
        and 18th power, whose next terms lie below 1e-19 there. */
    inline double sinKernel (double r) noexcept
    {
        const double z = r * r;
        const double p = polynomial8 (z, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0, 1.0 / 6227020800.0,
                                      -1.0 / 1307674368000.0, 1.0 / 355687428096000.0);
        return r + r * z * p;
    }

    inline double cosKernel (double r) noexcept
    {
        const double z = r * r;
        const double p = polynomial8 (z, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0, 1.0 / 479001600.0, -1.0 / 87178291200.0,
                                      1.0 / 20922789888000.0, -1.0 / 6402373705728000.0);
        return 1.0 - 0.5 * z + z * z * p;
    }

    /** e^r - 1 for |r| <= ln 2 / 2: Taylor series to the 13th power, whose next term lies below
        1e-17 of the result there. */
    inline double expm1Kernel (double r) noexcept
    {
        const double high = polynomial8 (r, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0, 1.0 / 5040.0, 1.0 / 40320.0, 1.0 / 362880.0,
                                         1.0 / 3628800.0);
        const double r2 = r * r;
        const double r4 = r2 * r2;
        const double r8 = r4 * r4;
        const double tail = (1.0 / 39916800.0 + r * (1.0 / 479001600.0)) + r2 * (1.0 / 6227020800.0);
        return r + r2 * (0.5 + r * (high + r8 * tail));
    }

    inline uint64_t bitsOf (double x) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    inline double fromBits (uint64_t bits) noexcept
    {
        double x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    /** Adding this leaves a double's nearest integer in its low bits (|x| < 2^51). */
    inline constexpr double shifter = 0x1.8p52;
    inline constexpr uint64_t shifterBits = 0x4338000000000000ull;

    /** sin r and cos r for x = r + k pi / 2, with the low bits of k: the quadrant. */
    struct Reduced
    {
        double sin, cos;
        uint64_t quadrant;
    };

    /** For |x| below 2^28 (the phases and their multiples lie far below): beyond, the reduction
        loses accuracy, though the result stays a sine's. */
    inline Reduced reduce (double x) noexcept
    {
        const double shifted = x * twoOverPi + shifter;
        const double k = shifted - shifter;
        const double r = ((x - k * halfPiHigh) - k * halfPiMiddle) - k * halfPiLow;
        return { sinKernel (r), cosKernel (r), bitsOf (shifted) - shifterBits };
    }

    /** a where the quadrant's lowest bit is clear, b where it is set, its sign flipped where
        `negate` has bit 1 set: bit operations only, so that loops of sines vectorise. */
    inline double select (uint64_t quadrant, uint64_t negate, double a, double b) noexcept
    {
        const uint64_t takeB = 0 - (quadrant & 1);
        const uint64_t chosen = (bitsOf (a) & ~takeB) | (bitsOf (b) & takeB);
        return fromBits (chosen ^ ((negate & 2) << 62));
    }
} // namespace elementary

/** sin x, for the phases and their multiples (|x| below 2^28). Without a branch. */
inline double sin (double x) noexcept
{
    using namespace elementary;

    if constexpr (exactMath)
        return std::sin (x);

    const auto reduced = reduce (x);
    return select (reduced.quadrant, reduced.quadrant, reduced.sin, reduced.cos);
}

struct SinCos
{
    double sin, cos;
};

/** sin x and cos x, sharing the reduction. */
inline SinCos sinCos (double x) noexcept
{
    using namespace elementary;

    if constexpr (exactMath)
        return { std::sin (x), std::cos (x) };

    // cos (r + q pi / 2) is c, -s, -c, s for q = 0 .. 3.
    const auto reduced = reduce (x);
    return { select (reduced.quadrant, reduced.quadrant, reduced.sin, reduced.cos),
             select (reduced.quadrant, reduced.quadrant + 1, reduced.cos, reduced.sin) };
}

/** The sines of x, 2x, ... numMultiples x from sin x and cos x, by the recurrence
    sin ((n + 1) x) = 2 cos x sin (n x) - sin ((n - 1) x). */
template <size_t numMultiples>
std::array<double, numMultiples> sinOfMultiples (SinCos first) noexcept
{
    std::array<double, numMultiples> values {};
    const double twoCos = 2.0 * first.cos;
    values[0] = first.sin;

    for (size_t n = 1; n < numMultiples; ++n)
        values[n] = twoCos * values[n - 1] - (n >= 2 ? values[n - 2] : 0.0);

    return values;
}

/** The sines of x, 2x, ... numMultiples x. */
template <size_t numMultiples>
std::array<double, numMultiples> sinOfMultiples (double x) noexcept
{
    if constexpr (exactMath)
    {
        std::array<double, numMultiples> values {};

        for (size_t n = 0; n < numMultiples; ++n)
            values[n] = std::sin ((double) (n + 1) * x);

        return values;
    }

    return sinOfMultiples<numMultiples> (sinCos (x));
}

/** e^x - 1 for x <= 0, accurate near 0 where e^x - 1 cancels. It has no branch, so that a loop of
    it (a memoryless stage over a chunk) vectorises: below -60 it clamps, where e^x - 1 is -1 in
    double anyway, and 2^k is put together from the bits of the rounded quotient. NaN stays NaN. */
inline double expm1OfNonPositive (double x) noexcept
{
    using namespace elementary;

    if constexpr (exactMath)
        return std::expm1 (x);

    const double y = x < -60.0 ? -60.0 : x;
    const double shifted = y * oneOverLn2 + shifter; // k, the nearest integer, in the low bits
    const double k = shifted - shifter;
    const double r = (y - k * ln2High) - k * ln2Low;
    const double m = expm1Kernel (r);

    // e^y - 1 = 2^k (e^r - 1) + (2^k - 1): both terms are exact in double for k in [-87, 0].
    const double scale = fromBits ((bitsOf (shifted) - shifterBits + 1023) << 52);
    return scale * m + (scale - 1.0);
}

/** tanh x = -t / (t + 2) with t = e^(-2|x|) - 1, the sign put back: one formula for every x, so
    no branch. The reference build takes the C library's own steps, which agree with std::tanh
    bit for bit. */
inline double tanh (double x) noexcept
{
    if constexpr (exactMath)
    {
        const double magnitude = std::abs (x);

        if (! (magnitude < 22.0))
            return magnitude != magnitude ? x : std::copysign (1.0, x); // NaN stays NaN; beyond 22 tanh is 1 in double

        if (magnitude < 0x1.0p-55)
            return x * (1.0 + x);

        double z;

        if (magnitude >= 1.0)
        {
            const double t = std::expm1 (2.0 * magnitude);
            z = 1.0 - 2.0 / (t + 2.0);
        }
        else
        {
            const double t = std::expm1 (-2.0 * magnitude);
            z = -t / (t + 2.0);
        }

        return x >= 0.0 ? z : -z;
    }

    const double t = expm1OfNonPositive (-2.0 * std::abs (x));
    return std::copysign (-t / (t + 2.0), x);
}

/** log (1 + e^x) for x <= 0, the soft plus of the saturator's antiderivative, without a branch
    (x below -700 counts as -700: e^x is then far below any ulp of the result). e^x is put
    together as 2^k e^r; log (1 + e^x) as log w for w = 1 + e^x rounded, corrected by the rounding,
    and log w as e ln 2 + 2 atanh ((f - 1) / (f + 1)) with w = 2^e f, f within [1/sqrt 2, sqrt 2]. */
inline double softplusOfNonPositive (double x) noexcept
{
    using namespace elementary;

    if constexpr (exactMath)
        return std::log1p (std::exp (x));

    const double y = x < -700.0 ? -700.0 : x;
    const double shifted = y * oneOverLn2 + shifter;
    const double k = shifted - shifter;
    const double r = (y - k * ln2High) - k * ln2Low;
    const double scale = fromBits ((bitsOf (shifted) - shifterBits + 1023) << 52);

    // w = 1 + 2^k + 2^k (e^r - 1) rounded once, and what its roundings left out, over w to well
    // within that amount's own ulp.
    const double head = 1.0 + scale;
    const double tail = scale * expm1Kernel (r);
    const double w = head + tail;
    const double lost = ((tail - (w - head)) + (scale - (head - 1.0))) * (2.0 - w);
    const bool halve = w > 1.4142135623730951;
    const double f = halve ? 0.5 * w : w;
    const double e = halve ? 1.0 : 0.0;
    const double s = (f - 1.0) / (f + 1.0);
    const double z = s * s;
    const double z4 = (z * z) * (z * z);
    const double series = polynomial8 (z, 1.0, 1.0 / 3.0, 1.0 / 5.0, 1.0 / 7.0, 1.0 / 9.0, 1.0 / 11.0, 1.0 / 13.0, 1.0 / 15.0)
                          + (z4 * z4) * ((1.0 / 17.0 + z * (1.0 / 19.0)) + (z * z) * (1.0 / 21.0 + z * (1.0 / 23.0)));
    return e * ln2High + (e * ln2Low + (2.0 * s * series + lost));
}

/** A value as a numerator and a denominator, for a caller that folds the division into its own. */
struct Fraction
{
    double numerator, denominator;
};

/** The Langevin function coth x - 1/x as one fraction over t = e^(-2|x|) - 1, the sign carried
    by the denominator. Near 0 it loses the same relative accuracy to the cancellation as the
    difference of the two terms (about 3 / x^2 ulps), so callers take x / 3 below |x| = 0.001. For
    finite x. */
inline Fraction langevinFraction (double x) noexcept
{
    const double magnitude = std::abs (x);
    const double t = expm1OfNonPositive (-2.0 * magnitude);
    return { -((t + 2.0) * magnitude + t), std::copysign (t * magnitude, -x) };
}

/** The Langevin function coth x - 1/x: one division where the difference of the two terms takes
    three. */
inline double langevin (double x) noexcept
{
    if constexpr (exactMath)
        return 1.0 / kit::tanh (x) - 1.0 / x;

    const auto value = langevinFraction (x);
    return value.numerator / value.denominator;
}

} // namespace orvel::kit

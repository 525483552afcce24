/*
 * Measures filter sections by running cosines through them and compares the complex gain with a
 * response derived separately from the bilinear transform. Sections are prepared at one shared
 * rate and then given a design; measure works on a copy, so one section can be probed at many
 * frequencies. Where limits on cut-off or Q are at stake, the coefficients are also compared
 * exactly. The two-channel pair is held bit for bit to two plain sections, and the DC blocker is
 * checked by its coefficient, its step response and a tone with an offset.
 */
#include "machines/kit/Filters.h"
#include "unit/ToleranceGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <string>

using namespace orvel::kit;
using Complex = std::complex<double>;

namespace
{
// Must be a whole number of Hz: measure uses it as the number of samples in one second, and its
// bins are exact only then.
constexpr double rate = 48000.0;

/** 20 log10 |h|. */
double decibels (Complex h) { return 20.0 * std::log10 (std::abs (h)); }

/** The complex gain of a section at `frequency` (a whole number of Hz, so one second holds whole
    cycles), measured by running a cosine through it: one second to settle, then the one-second
    DFT bin of that frequency. DC and Nyquist are exact bins of their own. */
Complex measure (SvfSection section, double frequency)
{
    // The section came in by value, so clearing and running it leaves the caller's filter as it
    // was.
    section.reset();
    const int length = (int) rate;
    const double w = twoPi * frequency / rate;

    // The slowest filter measured here, a low-pass held at 10 Hz, decays as about e^(-44 t), so
    // after one second its transient is far below the tolerances.
    for (int n = 0; n < length; ++n)
        section.process (std::cos (w * n));

    Complex sum;

    // n carries on from the settling loop, so the cosine has no jump in phase that would start a
    // new transient.
    for (int n = length; n < 2 * length; ++n)
        sum += section.process (std::cos (w * n)) * std::polar (1.0, -w * n);

    // A cosine splits into two halves at +f and -f and the sum catches one of them, hence the
    // factor 2. At DC and Nyquist both halves fall on the same bin, which already holds the whole
    // amplitude.
    const bool edgeBin = frequency == 0.0 || frequency == rate / 2.0;
    return sum * ((edgeBin ? 1.0 : 2.0) / length);
}

/** The response of the trapezoidal state-variable filter, derived on its own from the bilinear
    transform: low = g^2 (1 + z^-1)^2 / D, band = g (1 - z^-2) / D,
    D = (1 - z^-1)^2 + g k (1 - z^-2) + g^2 (1 + z^-1)^2; output m0 + m1 band + m2 low. */
struct Analytic
{
    // g is the warped frequency with any shelf scaling already applied, k the damping, and m0 to
    // m2 the mix of input, band and low.
    double g, k, m0, m1, m2;

    Complex at (double frequency) const
    {
        // This is z^-1 on the unit circle. At DC it is 1, so low is 1, band is 0 and the output m0
        // + m2; at Nyquist it is -1, both vanish and m0 remains. The shelf mixes below can be
        // checked against these two ends.
        const Complex zi = std::polar (1.0, -twoPi * frequency / rate);
        const Complex d = (1.0 - zi) * (1.0 - zi) + g * k * (1.0 - zi * zi) + g * g * (1.0 + zi) * (1.0 + zi);
        const Complex low = g * g * (1.0 + zi) * (1.0 + zi) / d;
        const Complex band = g * (1.0 - zi * zi) / d;
        return m0 + m1 * band + m2 * low;
    }
};

// The bilinear transform bends the frequency axis, and the tangent makes the cut-off land exactly
// where it was asked for: 12 kHz at this rate gives tan (pi / 4) = 1.
double prewarp (double cutoff) { return std::tan (pi * cutoff / rate); }
double amplitude (double dB) { return std::pow (10.0, dB / 40.0); } // A, so that A^2 is the stated gain

// The analytic coefficients of each response, written from the formulas rather than read back.
Analytic lowPass (double fc, double k) { return { prewarp (fc), k, 0.0, 0.0, 1.0 }; }
// The band peaks at 1 / k in the centre, so taking k times the band from the input leaves 0 there.
Analytic bandReject (double fc) { return { prewarp (fc), 1.0 / 0.707, 1.0, -1.0 / 0.707, 0.0 }; }

Analytic bell (double fc, double dB, double q)
{
    // With a band peak of 1 / k the centre gain is 1 + (a^2 - 1) = a^2, the stated gain, whatever
    // the Q.
    const double a = amplitude (dB), k = 1.0 / (q * a);
    return { prewarp (fc), k, 1.0, k * (a * a - 1.0), 0.0 };
}

Analytic lowShelf (double fc, double dB, double k)
{
    // The ends follow from the mix: 1 + (a^2 - 1) = a^2 at DC and 1 at Nyquist.
    const double a = amplitude (dB);
    return { prewarp (fc) * std::sqrt (a), k, 1.0, k * (a - 1.0), a * a - 1.0 };
}

Analytic highShelf (double fc, double dB, double k)
{
    // The mirror of the low shelf: a^2 + (1 - a^2) = 1 at DC and a^2 at Nyquist.
    const double a = amplitude (dB);
    return { prewarp (fc) / std::sqrt (a), k, a * a, k * (1.0 - a) * a, 1.0 - a * a };
}

SvfSection section (const std::function<void (SvfSection&)>& setUp)
{
    SvfSection s;
    // The rate has to be set before the design, as the cut-off limit and the coefficients depend
    // on it.
    s.prepare (rate);
    setUp (s);
    return s;
}

bool sameCoefficients (const SvfSection& a, const SvfSection& b)
{
    // Compares only the design, not the filter memory. Exact equality is fair because a held value
    // goes through the same arithmetic as the limit itself.
    return a.type == b.type && a.a1 == b.a1 && a.a2 == b.a2 && a.a3 == b.a3 && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2;
}

const double kShelf = 1.0 / 0.6;
} // namespace

//==============================================================================
TEST (SvfSection, MatchesTheAnalyticResponseOfEachType)
{
    struct Case
    {
        const char* name;
        std::function<void (SvfSection&)> setUp;
        Analytic expected;
    };

    const Case cases[] = {
        { "low-pass 1 kHz, Q 0.707", [] (SvfSection& s) { s.setLowPass (1000.0, kQ0707); }, lowPass (1000.0, 1.0 / 0.707) },
        { "low-pass 5 kHz, k 2", [] (SvfSection& s) { s.setLowPass (5000.0, 2.0); }, lowPass (5000.0, 2.0) },
        { "band-reject 3 kHz", [] (SvfSection& s) { s.setBandReject (3000.0); }, bandReject (3000.0) },
        { "bell 58 Hz +4.5 dB Q 0.9", [] (SvfSection& s) { s.setBell (58.0, 4.5, 0.9); }, bell (58.0, 4.5, 0.9) },
        { "bell 4 kHz -7 dB Q 3", [] (SvfSection& s) { s.setBell (4000.0, -7.0, 3.0); }, bell (4000.0, -7.0, 3.0) },
        { "low shelf 200 Hz +6 dB k 2", [] (SvfSection& s) { s.setLowShelf (200.0, 6.0, 2.0); }, lowShelf (200.0, 6.0, 2.0) },
        { "low shelf 120 Hz -3 dB k 1/0.6", [] (SvfSection& s) { s.setLowShelf (120.0, -3.0, kShelf); }, lowShelf (120.0, -3.0, kShelf) },
        { "high shelf 1.6 kHz +5 dB k 2", [] (SvfSection& s) { s.setHighShelf (1600.0, 5.0, 2.0); }, highShelf (1600.0, 5.0, 2.0) },
        { "high shelf 4 kHz -6 dB k 1/0.6", [] (SvfSection& s) { s.setHighShelf (4000.0, -6.0, kShelf); }, highShelf (4000.0, -6.0, kShelf) },
    };

    for (const auto& [name, setUp, expected] : cases)
    {
        SCOPED_TRACE (name);
        const auto s = section (setUp);

        // Whole Hz only, as measure requires, with both edge bins and the centres of several cases
        // among them.
        for (double f : { 0.0, 25.0, 58.0, 200.0, 1000.0, 1600.0, 3000.0, 7000.0, 15000.0, 23000.0, 24000.0 })
        {
            const Complex want = expected.at (f);
            // The error allowed is relative for gains above 1 and absolute below, since a relative
            // one could not be met in the notch, where the wanted value is close to 0.
            EXPECT_LT (std::abs (measure (s, f) - want), 1.0e-6 * std::max (1.0, std::abs (want))) << "at " << f << " Hz";
        }
    }
}

TEST (SvfSection, LowPassIsDown3dBAtItsCutoffAndUnityAtDc)
{
    for (double fc : { 100.0, 1000.0, 10000.0, 20000.0 })
    {
        SCOPED_TRACE (std::to_string (fc) + " Hz");
        const auto s = section ([fc] (SvfSection& x) { x.setLowPass (fc, kQ0707); });

        // At the cut-off the low output is 1 / (j k), with k = 1 / 0.707: magnitude 0.707 and a
        // phase of -90 degrees. A k of sqrt 2 would give -3.0103 dB and miss the tolerance.
        EXPECT_NEAR (decibels (measure (s, fc)), -3.0116, 1.0e-3) << "20 log10 (0.707)";
        EXPECT_NEAR (std::arg (measure (s, fc)), -pi / 2.0, 1.0e-6) << "a quarter cycle behind at the cut-off";
        EXPECT_NEAR (std::abs (measure (s, 0.0)), 1.0, 1.0e-9);
        EXPECT_LT (std::abs (measure (s, rate / 2.0)), 1.0e-9) << "nothing at Nyquist";
    }
}

TEST (SvfSection, ShelvesReachTheirStatedGainAtTheFarEnd)
{
    struct Case
    {
        bool high;
        double fc, dB, k;
    };

    const Case cases[] = {
        { true, 1600.0, 5.0, 2.0 },
        { true, 1800.0, -4.0, 2.0 },
        { true, 4000.0, 6.0, kShelf },
        { true, 4000.0, -6.0, kShelf },
        { false, 150.0, 6.0, 2.0 },
        { false, 100.0, -3.5, 2.0 },
        { false, 80.0, 2.0, kShelf },
        { false, 300.0, -9.0, kShelf },
    };

    for (const auto& [high, fc, dB, k] : cases)
    {
        SCOPED_TRACE (std::string (high ? "high" : "low") + " shelf " + std::to_string (fc) + " Hz " + std::to_string (dB) + " dB k " + std::to_string (k));
        // The init-captures are needed because C++17 does not let a lambda capture structured
        // bindings directly.
        const auto s = section ([&, high = high, fc = fc, dB = dB, k = k] (SvfSection& x) {
            if (high)
                x.setHighShelf (fc, dB, k);
            else
                x.setLowShelf (fc, dB, k);
        });

        // The gain belongs to DC for a low shelf and to Nyquist for a high one; the opposite end
        // must stay at 0 dB.
        const double lowEnd = high ? 0.0 : dB;
        const double highEnd = high ? dB : 0.0;

        EXPECT_NEAR (decibels (measure (s, 0.0)), lowEnd, 1.0e-6) << "DC";
        EXPECT_NEAR (decibels (measure (s, rate / 2.0)), highEnd, 1.0e-6) << "Nyquist";
    }
}

TEST (SvfSection, BellHasItsGainAtTheCentreAndUnityFarAway)
{
    struct Case
    {
        double fc, dB, q;
    };

    for (const auto& [fc, dB, q] : { Case { 70.0, 3.0, 0.8 }, Case { 1000.0, -12.0, 2.0 }, Case { 8500.0, 3.0, 1.0 }, Case { 3000.0, 9.0, 18.0 } })
    {
        SCOPED_TRACE (std::to_string (fc) + " Hz " + std::to_string (dB) + " dB Q " + std::to_string (q));
        const auto s = section ([fc = fc, dB = dB, q = q] (SvfSection& x) { x.setBell (fc, dB, q); });

        EXPECT_NEAR (decibels (measure (s, fc)), dB, 1.0e-4) << "centre";
        // At the centre the band is real and positive, so even the 12 dB cut leaves a positive
        // gain of about 0.25 and no phase.
        EXPECT_NEAR (std::arg (measure (s, fc)), 0.0, 1.0e-6) << "no phase shift at the centre";
        EXPECT_NEAR (std::abs (measure (s, 0.0)), 1.0, 1.0e-9) << "DC";
        EXPECT_NEAR (std::abs (measure (s, rate / 2.0)), 1.0, 1.0e-9) << "Nyquist";
    }
}

TEST (SvfSection, BellQOutsideItsRangeActsAsTheNearestLimit)
{
    struct Case
    {
        double q, limit;
    };

    // Zero and negative values belong here too: the bell's k is 1 / (q a), which has no finite
    // value at a Q of 0.
    for (const auto& [q, limit] : { Case { 50.0, 18.0 }, Case { 18.5, 18.0 }, Case { 1.0e9, 18.0 }, Case { 0.05, 0.1 }, Case { 0.0, 0.1 }, Case { -3.0, 0.1 } })
    {
        SCOPED_TRACE ("Q " + std::to_string (q));
        const auto outside = section ([q = q] (SvfSection& x) { x.setBell (2000.0, 6.0, q); });
        const auto atLimit = section ([limit = limit] (SvfSection& x) { x.setBell (2000.0, 6.0, limit); });

        EXPECT_TRUE (sameCoefficients (outside, atLimit));

        // Equal coefficients alone would also result if both were held at some other Q; the
        // analytic response pins the limit to the stated value.
        for (double f : { 1000.0, 1950.0, 2000.0, 4000.0 })
            EXPECT_LT (std::abs (measure (outside, f) - bell (2000.0, 6.0, limit).at (f)), 1.0e-6) << f << " Hz";
    }
}

TEST (SvfSection, BandRejectIsTheInputMinusKTimesTheBand)
{
    const auto s = section ([] (SvfSection& x) { x.setBandReject (1000.0); });

    EXPECT_EQ (s.m0, 1.0);
    EXPECT_EQ (s.m1, -1.4144271570014144) << "k for 0.707, not sqrt 2";
    EXPECT_EQ (s.m2, 0.0);

    // The notch is 0 in theory; what is measured is rounding and the rest of the transient, so a
    // bound replaces an exact figure.
    EXPECT_LT (decibels (measure (s, 1000.0)), -100.0) << "deep notch at the centre";
    EXPECT_NEAR (std::abs (measure (s, 0.0)), 1.0, 1.0e-9);
    EXPECT_NEAR (std::abs (measure (s, rate / 2.0)), 1.0, 1.0e-9);

    // One octave either side of a Q of 0.707 the response is back to 1/sqrt(1 + (k/(r - 1/r))^2).
    for (double f : { 500.0, 2000.0 })
    {
        // The ratio is taken between warped frequencies, so an octave is not exactly 2: for 2000
        // Hz r is about 2.009, d about 1.511 and the expected gain about 0.730.
        const double r = std::tan (pi * f / rate) / std::tan (pi * 1000.0 / rate);
        const double d = r - 1.0 / r, k = 1.0 / 0.707;
        EXPECT_NEAR (std::abs (measure (s, f)), std::abs (d) / std::sqrt (d * d + k * k), 1.0e-6) << f << " Hz";
    }
}

TEST (SvfSection, CutoffIsHeldBetween10HzAnd049Fs)
{
    struct Case
    {
        const char* name;
        std::function<void (SvfSection&, double)> setUp;
    };

    const Case cases[] = {
        { "low-pass", [] (SvfSection& s, double f) { s.setLowPass (f, kQ0707); } },
        { "band-reject", [] (SvfSection& s, double f) { s.setBandReject (f); } },
        { "bell", [] (SvfSection& s, double f) { s.setBell (f, 4.0, 1.0); } },
        { "low shelf", [] (SvfSection& s, double f) { s.setLowShelf (f, -5.0, 2.0); } },
        { "high shelf", [] (SvfSection& s, double f) { s.setHighShelf (f, 5.0, kShelf); } },
    };

    // 23520 Hz at this rate. The tangent is about 31.8 here but grows without bound towards
    // Nyquist.
    const double top = 0.49 * rate;

    for (const auto& [name, setUp] : cases)
    {
        SCOPED_TRACE (name);
        // Builds a new section for each frequency, so no earlier design can influence the
        // comparison.
        const auto at = [&setUp = setUp] (double f) { return section ([&] (SvfSection& s) { setUp (s, f); }); };

        for (double above : { top + 1.0, 24000.0, 30000.0, 1.0e6 })
            EXPECT_TRUE (sameCoefficients (at (above), at (top))) << above << " Hz";

        for (double below : { 9.99, 5.0, 0.0, -100.0 })
            EXPECT_TRUE (sameCoefficients (at (below), at (10.0))) << below << " Hz";

        // Without these two checks a design that ignored its frequency altogether would pass the
        // loops above.
        EXPECT_FALSE (sameCoefficients (at (top - 1.0), at (top))) << "just inside the range is not held";
        EXPECT_FALSE (sameCoefficients (at (10.5), at (10.0))) << "just inside the range is not held";
    }

    // And by ear: a low-pass asked for 30 kHz is 3 dB down at 0.49 fs, one asked for 5 Hz at 10 Hz.
    EXPECT_NEAR (decibels (measure (section ([] (SvfSection& s) { s.setLowPass (30000.0, kQ0707); }), top)), -3.0116, 1.0e-3);
    EXPECT_NEAR (decibels (measure (section ([] (SvfSection& s) { s.setLowPass (5.0, kQ0707); }), 10.0)), -3.0116, 1.0e-3);
}

TEST (SvfSection, ARateOfZeroOrBelowMeans44100)
{
    for (double bad : { 0.0, -48000.0 })
    {
        SvfSection s;
        s.prepare (bad);
        EXPECT_EQ (s.fs, 44100.0);
        // 30 kHz lies above the limit, so the result, 21609 Hz, shows that the limit too is
        // computed from the replacement rate.
        EXPECT_EQ (s.clampCutoff (30000.0), 0.49 * 44100.0);
    }
}

//==============================================================================
TEST (SvfSectionPair, EachChannelMatchesItsOwnSectionBitForBit)
{
    // Each response with a different design per channel; the pair is stepped together, then a
    // stretch with channel 0 alone (a mono block), then together again, and must agree with two
    // plain sections fed the same samples, bit for bit.
    const std::function<void (SvfSection&, SvfSectionPair&, int, double)> designs[] = {
        [] (auto& s, auto& p, int c, double f) { s.setLowPass (f, 0.7 + c); p.setLowPass (c, f, 0.7 + c); },
        [] (auto& s, auto& p, int c, double f) { s.setBandReject (f); p.setBandReject (c, f); },
        [] (auto& s, auto& p, int c, double f) { s.setBell (f, 6.0 - 9.0 * c, 0.8 + c); p.setBell (c, f, 6.0 - 9.0 * c, 0.8 + c); },
        [] (auto& s, auto& p, int c, double f) { s.setLowShelf (f, 4.0 - 7.0 * c, 2.0); p.setLowShelf (c, f, 4.0 - 7.0 * c, 2.0); },
        [] (auto& s, auto& p, int c, double f) { s.setHighShelf (f, -5.0 + 8.0 * c, 2.0); p.setHighShelf (c, f, -5.0 + 8.0 * c, 2.0); },
    };

    for (size_t type = 0; type < std::size (designs); ++type)
    {
        SCOPED_TRACE ("response " + std::to_string (type));
        SvfSection plain[2];
        SvfSectionPair pair;
        pair.prepare (rate);
        pair.reset();

        for (int c = 0; c < 2; ++c)
        {
            plain[c].prepare (rate);
            // The channels get clearly different designs, 700 Hz and 5700 Hz with other gains or
            // damping where the response has them, so swapped or shared coefficients would be
            // noticed.
            designs[type](plain[c], pair, c, 700.0 + 5000.0 * c);
        }

        orvel::ToleranceGenerator input (11, type);

        for (int n = 0; n < 3000; ++n)
        {
            const double x0 = input.signedDraw(), x1 = input.signedDraw();

            // Only channel 0 runs for these 500 samples and x1 is dropped for both sides. Channel
            // 1 of the pair must keep its memory untouched, or it disagrees from sample 1500 on.
            if (n >= 1000 && n < 1500)
            {
                ASSERT_EQ (pair.process (0, x0), plain[0].process (x0)) << "sample " << n;
                continue;
            }

            const DoublePair y = pair.process (DoublePair::of (x0, x1));
            // The macro evaluates its arguments once, so the plain section advances by exactly one
            // sample here. Exact equality means the pair must do the same operations in the same
            // order as a single section.
            ASSERT_EQ (y.first(), plain[0].process (x0)) << "sample " << n;
            ASSERT_EQ (y.second(), plain[1].process (x1)) << "sample " << n;
        }
    }
}

TEST (DcBlocker, CoefficientFollowsTheRateWithinItsLimits)
{
    struct Case
    {
        double sampleRate, r;
    };

    // r is 1 - 2 pi 20 / fs, about 0.99738 at 48 kHz, held to 0.9 .. 0.9999; a rate of zero or
    // below counts as 44100.
    const Case cases[] = {
        { 44100.0, 1.0 - 2.0 * pi * 20.0 / 44100.0 },
        { 48000.0, 1.0 - 2.0 * pi * 20.0 / 48000.0 },
        { 8000.0, 1.0 - 2.0 * pi * 20.0 / 8000.0 },
        { 1000.0, 0.9 },       // 0.874 unclamped
        { 100.0, 0.9 },        // negative unclamped
        { 3072000.0, 0.9999 }, // 0.99996 unclamped
        { 0.0, 1.0 - 2.0 * pi * 20.0 / 44100.0 },
        { -1.0, 1.0 - 2.0 * pi * 20.0 / 44100.0 },
    };

    for (const auto& [sampleRate, r] : cases)
    {
        DcBlocker blocker;
        blocker.prepare (sampleRate);
        EXPECT_NEAR (blocker.r, r, 1.0e-15) << sampleRate << " Hz";
    }
}

TEST (DcBlocker, StepDecaysAsRToTheNAndDcIsRemoved)
{
    DcBlocker blocker;
    blocker.prepare (rate);
    const double r = blocker.r;

    // y = x - x1 + R y1: a unit step gives R^n.
    for (int n = 0; n < 2000; ++n)
    {
        // The first output is 1; from then on x - x1 is 0 and each sample multiplies the last by
        // r, so rounding builds up slightly and a small tolerance is needed.
        const double y = blocker.process (1.0);
        ASSERT_NEAR (y, std::pow (r, n), 1.0e-12) << n;
    }

    // An offset under a 1 kHz tone: after a second the offset is gone, the tone is not.
    blocker.reset();
    double sum = 0.0, peak = 0.0;

    for (int n = 0; n < 2 * (int) rate; ++n)
    {
        const double y = blocker.process (0.5 + 0.25 * std::sin (twoPi * 1000.0 * n / rate));

        // The first second lets the step caused by the offset die away: r^48000 is about e^-126.
        if (n >= (int) rate)
        {
            // The second holds 1000 whole cycles of 48 samples, so the tone sums to zero and only
            // an offset that is left would show in the mean.
            sum += y;
            peak = std::max (peak, std::abs (y));
        }
    }

    EXPECT_LT (std::abs (sum / rate), 1.0e-6) << "mean of the second second";
    EXPECT_NEAR (peak, 0.25, 0.25 * 1.0e-3) << "1 kHz passes";
}

#pragma once

#include "machines/kit/Chunks.h"
#include "machines/kit/Filters.h"
#include "machines/kit/Wide.h"

#include <algorithm>
#include <cmath>

namespace orvel::kit
{

/** Processing quality: how saturation and hysteresis are computed, and how often moving
    coefficients are refreshed. Never the signal path or the latency. */
enum Quality
{
    eco = 0,
    studio = 1,
    master = 2
};

/** Samples between coefficient refreshes of settings that move. */
inline int refreshInterval (int quality) noexcept { return quality >= master ? 16 : 32; }

/** The glide of a stage whose computation the quality chooses. When the quality changes, the
    stage goes on computing the outgoing quality on a copy of its state for 10 ms and its output
    moves linearly from that to the new quality's: the weight first advances by one step, then
    output = (1 - g) outgoing + g incoming. Every such stage of a machine sees the change at the
    same sample and glides over the same samples, so the machine changes quality as one. */
struct QualityFade
{
    static constexpr double seconds = 0.01;

    void prepare (double sampleRate) noexcept { step = 1.0 / std::max (1.0, seconds * usableRate (sampleRate)); }

    /** Forgets the quality: the next one is taken up at once (after a reset, nothing to glide from). */
    void reset() noexcept
    {
        current = steady = unknown;
        position = 1.0;
    }

    /** The stage runs at this quality with no glide under way: its one cheap test per sample. */
    bool isSteadyAt (int quality) const noexcept { return quality == steady; }

    /** Notes the quality of this sample; true when a glide starts from another one. */
    bool changesTo (int quality) noexcept
    {
        if (quality == current)
            return false;

        outgoing = current;
        current = quality;
        position = current == unknown || outgoing == unknown ? 1.0 : 0.0;
        steady = isGliding() ? gliding : current;
        return isGliding();
    }

    bool isGliding() const noexcept { return position < 1.0; }

    double blend (double fromOutgoing, double fromIncoming) noexcept
    {
        position = std::min (1.0, position + step);

        if (! isGliding())
            steady = current;

        return (1.0 - position) * fromOutgoing + position * fromIncoming;
    }

    static constexpr int unknown = -1, gliding = -2;
    int current = unknown, outgoing = unknown, steady = unknown;
    double position = 1.0;
    double step = 1.0 / (seconds * referenceSampleRate);
};

/** tanh(k x)/k with a softer knee for negative input (kNeg) than positive (kPos), in three
    qualities: plain, first-order antiderivative anti-aliasing, and the same from a midpoint. */
struct AsymmetricSaturator
{
    void setHardness (double positive, double negative) noexcept
    {
        kPos = ecoPos = positive;
        kNeg = ecoNeg = negative;
    }

    /** A machine whose plain (Eco) curve is softer than its anti-aliased one sets it here, after
        setHardness. */
    void setEcoHardness (double positive, double negative) noexcept
    {
        ecoPos = positive;
        ecoNeg = negative;
    }

    void prepare (double sampleRate) noexcept { fade.prepare (sampleRate); }

    void reset() noexcept
    {
        state = {};
        fade.reset();
    }

    double process (double x, int quality) noexcept
    {
        // The steady case stays small enough to inline; a change is handled out of line.
        if (! fade.isSteadyAt (quality))
            return processChangingQuality (x, quality);

        return compute (state, x, quality);
    }

    /** process (x[j], quality) for the first `length` samples of a chunk, in place, while no
        glide is under way (fade.isSteadyAt (quality)). The antiderivatives at every point of the
        chunk are taken first, then the averages over each step: both loops have no carried
        state, so they vectorise. */
    void processSteady (ChunkBuffer& x, int length, int quality) noexcept
    {
        runWidest ([&] { processSteadyLoops (x, length, quality); });
    }

    /** The plain curve, Eco's. */
    double plain (double x) const noexcept
    {
        const double k = x >= 0.0 ? ecoPos : ecoNeg;
        return kit::tanh (k * x) / k;
    }

    /** log(cosh(k x))/k, written so that it cannot overflow. */
    static double antiderivative (double x, double k) noexcept
    {
        const double kx = std::abs (k * x);
        const double value = kx + softplusOfNonPositive (-2.0 * kx) - 0.6931471805599453;
        return perHardness (value, k);
    }

    /** The anti-aliasing history: the last input and antiderivative, and (Master) the last input
        the midpoint is taken from. */
    struct State
    {
        double xp = 0.0, fp = 0.0, xl = 0.0;
    };

    double kPos = 1.0, kNeg = 1.0, ecoPos = 1.0, ecoNeg = 1.0;
    State state, outgoingState;
    QualityFade fade;

private:
    double processChangingQuality (double x, int quality) noexcept;

    /** processSteady's loops, compiled once for each width. */
    ORVEL_INLINE_STEP void processSteadyLoops (ChunkBuffer& x, int length, int quality) noexcept
    {
        const auto n = (size_t) length;

        if (quality <= eco)
        {
            for (size_t j = 0; j < n; ++j)
                x[j] = plain (x[j]);

            return;
        }

        // Each sample's previous point and its antiderivative: the last sample's, or at Master
        // the midpoint between this input and the last.
        ChunkBuffer f, xp, fp;

        if (quality >= master)
        {
            xp[0] = 0.5 * (x[0] + state.xl);

            for (size_t j = 1; j < n; ++j)
                xp[j] = 0.5 * (x[j] + x[j - 1]);

            for (size_t j = 0; j < n; ++j)
                fp[j] = antiderivative (xp[j], hardness (xp[j]));
        }

        for (size_t j = 0; j < n; ++j)
            f[j] = antiderivative (x[j], hardness (x[j]));

        if (quality < master)
        {
            xp[0] = state.xp;
            fp[0] = state.fp;

            for (size_t j = 1; j < n; ++j)
            {
                xp[j] = x[j - 1];
                fp[j] = f[j - 1];
            }
        }

        state.xp = x[n - 1];
        state.fp = f[n - 1];

        if (quality >= master)
            state.xl = x[n - 1];

        // A step too short to divide by is rare in music: unless the chunk has one, the averages
        // are divisions alone, without the curve each would otherwise stand ready with.
        bool anyShortStep = false;

        for (size_t j = 0; j < n; ++j)
            anyShortStep |= ! (std::abs (x[j] - xp[j]) > shortestStep);

        if (anyShortStep)
        {
            for (size_t j = 0; j < n; ++j)
                x[j] = averaged (x[j], f[j], xp[j], fp[j], hardness (x[j]));

            return;
        }

        for (size_t j = 0; j < n; ++j)
            x[j] = perHardness ((f[j] - fp[j]) / (x[j] - xp[j]), hardness (x[j]));
    }

    double compute (State& s, double x, int quality) const noexcept
    {
        if (quality <= eco)
            return plain (x);

        const double k = hardness (x);

        if (quality >= master)
        {
            const double m = 0.5 * (x + s.xl);
            s.xp = m;
            s.fp = antiderivative (m, hardness (m));
        }

        const double f = antiderivative (x, k);
        const double y = averaged (x, f, s.xp, s.fp, k);
        s.xp = x;
        s.fp = f;

        if (quality >= master)
            s.xl = x;

        return y;
    }

    /** The anti-aliased curve's hardness for the sign of x. */
    double hardness (double x) const noexcept { return x >= 0.0 ? kPos : kNeg; }

    /** The curve averaged over the step from xp to x: the difference of the antiderivatives f
        and fp over the step, or the curve itself where the step is too short to divide by. */
    static double averaged (double x, double f, double xp, double fp, double k) noexcept
    {
        const double q = std::abs (x - xp) > shortestStep ? (f - fp) / (x - xp) : kit::tanh (k * x);
        return perHardness (q, k);
    }

    /** The shortest step the averaged curve divides by. */
    static constexpr double shortestStep = 1.0e-7;

    /** A value over the hardness k, unless k is too small to divide by. */
    static double perHardness (double value, double k) noexcept { return k > 1.0e-10 ? value / k : value; }
};

/** The playback head's soft limit, tanh (k q p) / (k q): q grows by `slope` per unit of level
    beyond `threshold`, and k is the hardness for the sign of q p. */
inline double playbackSaturation (double p, double slope, double threshold, double kPos, double kNeg) noexcept
{
    const double q = 1.0 + slope * std::max (0.0, std::abs (p) - threshold);
    const double k = q * p >= 0.0 ? kPos : kNeg;
    return kit::tanh (k * q * p) / (k * q);
}

/** Magnetisation that lags the drive along a Langevin curve (a simple Jiles-Atherton step),
    blended with the drive itself. */
struct HysteresisStage
{
    struct Constants
    {
        double alpha, a, ms, kp;
        double step;       // Eco and Studio
        double masterStep; // Master: twice the steps at this size
    };

    void prepare (double sampleRate) noexcept { fade.prepare (sampleRate); }

    void reset() noexcept
    {
        state = {};
        fade.reset();
    }

    double process (double h, double blend, int quality) noexcept
    {
        // The steady case stays small enough to inline; a change is handled out of line.
        if (! fade.isSteadyAt (quality))
            return processChangingQuality (h, blend, quality);

        return compute (state, h, blend, quality);
    }

    /** The magnetisation and the drive of the previous sample. */
    struct State
    {
        double m = 0.0, hPrevious = 0.0;
    };

    Constants constants { 0.05, 0.8, 1.8, 0.7, 0.15, 0.075 };
    State state, outgoingState;
    QualityFade fade;

private:
    double processChangingQuality (double h, double blend, int quality) noexcept;

    double compute (State& s, double h, double blend, int quality) const noexcept
    {
        const double dH = h - s.hPrevious;
        const double delta = dH >= 0.0 ? 1.0 : -1.0;
        s.hPrevious = h;

        const int steps = quality >= master ? 2 : 1;
        const double c = quality >= master ? constants.masterStep : constants.step;
        double m = s.m;

        for (int i = 0; i < steps; ++i)
            m = exactMath ? exactStep (m, h, dH, delta, c) : step (m, h, dH, delta, c);

        s.m = std::clamp (m, -constants.ms, constants.ms);
        return (1.0 - blend) * h + blend * s.m;
    }

    /** One step of the magnetisation towards the anhysteretic curve, as the formulas read. */
    double exactStep (double m, double h, double dH, double delta, double c) const noexcept
    {
        const double he = h + constants.alpha * m;
        const double x = he / constants.a;
        const double mAn = std::abs (x) < 0.001 ? he * constants.ms / (3.0 * constants.a) : constants.ms * (1.0 / kit::tanh (x) - constants.a / he);
        const double den = delta * constants.kp - constants.alpha * (mAn - m);
        const double slope = std::abs (den) > 1.0e-12 ? (mAn - m) / den : 0.0;
        return m + (dH + 1.0e-12) * slope * c;
    }

    /** The same step with the anhysteretic curve mAn = p / q and the slope
        (mAn - m) / (delta kp - alpha (mAn - m)) taken as one fraction, (p - m q) / (delta kp q -
        alpha (p - m q)): one division on the step's long chain of dependent operations where
        there were three. */
    double step (double m, double h, double dH, double delta, double c) const noexcept
    {
        const double he = h + constants.alpha * m;
        const double x = he * (1.0 / constants.a);
        const auto curve = kit::langevinFraction (x);
        const bool nearZero = std::abs (x) < 0.001;
        const double p = nearZero ? he * constants.ms : constants.ms * curve.numerator;
        const double q = nearZero ? 3.0 * constants.a : curve.denominator;
        const double r = p - m * q;
        const double s = delta * constants.kp * q - constants.alpha * r;
        const double slope = std::abs (s) > 1.0e-12 * std::abs (q) ? r / s : 0.0;
        return m + (dH + 1.0e-12) * slope * c;
    }
};

} // namespace orvel::kit

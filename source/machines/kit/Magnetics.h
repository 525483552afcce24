#pragma once

#include "machines/kit/Filters.h"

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

/** tanh(k x)/k with a softer knee for negative input (kNeg) than positive (kPos), in three
    qualities: plain, first-order antiderivative anti-aliasing, and the same from a midpoint. */
struct AsymmetricSaturator
{
    void setHardness (double positive, double negative) noexcept
    {
        kPos = positive;
        kNeg = negative;
    }

    void reset() noexcept
    {
        xp = 0.0;
        fp = 0.0;
        xl = 0.0;
    }

    double process (double x, int quality) noexcept
    {
        const double k = x >= 0.0 ? kPos : kNeg;

        if (quality <= eco)
            return kit::tanh (k * x) / k;

        if (quality >= master)
        {
            const double m = 0.5 * (x + xl);
            xp = m;
            fp = antiderivative (m, m >= 0.0 ? kPos : kNeg);
        }

        const double f = antiderivative (x, k);
        const double q = std::abs (x - xp) > 1.0e-7 ? (f - fp) / (x - xp) : kit::tanh (k * x);
        xp = x;
        fp = f;

        if (quality >= master)
            xl = x;

        return k > 1.0e-10 ? q / k : q;
    }

    /** log(cosh(k x))/k, written so that it cannot overflow. */
    static double antiderivative (double x, double k) noexcept
    {
        const double kx = std::abs (k * x);
        const double value = kx + std::log1p (std::exp (-2.0 * kx)) - 0.6931471805599453;
        return k > 1.0e-10 ? value / k : value;
    }

    double kPos = 1.0, kNeg = 1.0;
    double xp = 0.0, fp = 0.0, xl = 0.0;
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

    void reset() noexcept { m = hPrevious = 0.0; }

    double process (double h, double blend, int quality) noexcept
    {
        const double dH = h - hPrevious;
        const double delta = dH >= 0.0 ? 1.0 : -1.0;
        hPrevious = h;

        const int steps = quality >= master ? 2 : 1;
        const double c = quality >= master ? constants.masterStep : constants.step;

        for (int i = 0; i < steps; ++i)
        {
            const double he = h + constants.alpha * m;
            const double x = he / constants.a;
            const double mAn = std::abs (x) < 0.001 ? he * constants.ms / (3.0 * constants.a)
                                                    : constants.ms * (1.0 / kit::tanh (x) - constants.a / he);
            const double den = delta * constants.kp - constants.alpha * (mAn - m);
            const double slope = std::abs (den) > 1.0e-12 ? (mAn - m) / den : 0.0;
            m = m + (dH + 1.0e-12) * slope * c;
        }

        m = std::clamp (m, -constants.ms, constants.ms);
        return (1.0 - blend) * h + blend * m;
    }

    Constants constants { 0.05, 0.8, 1.8, 0.7, 0.15, 0.075 };
    double m = 0.0, hPrevious = 0.0;
};

} // namespace orvel::kit

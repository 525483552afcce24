#pragma once

#include "machines/kit/Filters.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

/** One end of the wideband compander: a power follower and a gain of (RMS)^exponent, bounded to
    [0.25, 4] (-12 to +12 dB) and held at unity while the RMS is 0.001 or below, so silence never
    meets an extreme gain. The encoder uses a negative exponent, the decoder the same size
    positive. */
struct CompanderSide
{
    void prepare (double sampleRate) noexcept
    {
        const double fs = kit::usableRate (sampleRate);
        attack = 1.0 - std::exp (-1.0 / (0.001 * fs));
        release = 1.0 - std::exp (-1.0 / (0.02 * fs));
    }

    void reset() noexcept { power = 0.0; }

    /** One sample; `exponent` is +-0.25 x tracking factor x amount. */
    double process (double y, double exponent) noexcept
    {
        const double y2 = y * y;
        power += (y2 - power) * (y2 > power ? attack : release);

        // An exponent of 0 (compander off) gives exactly 1: skipping the level keeps the bits.
        if (exponent == 0.0)
            return y;

        const double r = std::sqrt (power + 1.0e-12);

        if (r > 0.001)
            return y * std::clamp (std::exp (exponent * std::log (r + 1.0e-12)), 0.25, 4.0);

        return y;
    }

    double power = 0.0, attack = 0.0, release = 0.0;
};

} // namespace orvel

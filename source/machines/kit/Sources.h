#pragma once

#include "machines/kit/Filters.h"
#include "unit/ToleranceGenerator.h"

#include <array>

namespace orvel::kit
{

/** A phase that advances by a fixed increment per sample and wraps at a limit (2 pi unless the
    machine needs a longer cycle so that several multiples of it stay continuous). */
struct Phase
{
    void setFrequency (double frequency, double sampleRate, double wrapAt = twoPi) noexcept
    {
        increment = twoPi * frequency / usableRate (sampleRate);
        limit = wrapAt;
    }

    /** Advances first; the caller takes its sine of the new value. */
    double advance() noexcept
    {
        value += increment;

        if (value > limit)
            value -= limit;

        return value;
    }

    double value = 0.0, increment = 0.0, limit = twoPi;
};

/** The wow of the reel machines: a fundamental with a second and third harmonic, so the speed
    error is not a plain sine. */
inline double reelWowShape (double phase) noexcept
{
    return 0.3 * kit::sin (2.0 * phase + 0.5) + kit::sin (phase) + 0.15 * kit::sin (3.0 * phase + 1.0);
}

/** Tape hiss: white noise minus its low-passed part, so it sits above the low-pass corner. */
struct HissSource
{
    void setCorner (double frequency, double sampleRate) noexcept { coefficient = OnePole::coefficient (frequency, sampleRate); }
    void reset() noexcept { lowPass.reset(); }

    /** One sample; always draws once from the channel's noise stream. */
    double process (ToleranceGenerator& noise) noexcept
    {
        const double w = noise.signedDraw();
        return w - lowPass.process (w, coefficient);
    }

    OnePole lowPass;
    double coefficient = 0.0;
};

/** Mains hum: harmonics of the mains frequency plus a per-channel offset. */
template <size_t numHarmonics>
struct HumSource
{
    /** `harmonics` are the multiples of the fundamental, `weights` their levels. */
    void configure (double mainsHz, double offsetHz, double sampleRate, const std::array<int, numHarmonics>& harmonicNumbers,
                    const std::array<double, numHarmonics>& harmonicWeights) noexcept
    {
        increment = twoPi * (mainsHz + offsetHz) / usableRate (sampleRate);
        harmonics = harmonicNumbers;
        weights = harmonicWeights;
    }

    /** The start phase is u 2 pi, from the first draw of the channel's phase stream. */
    void setStartPhase (ToleranceGenerator& phaseStream) noexcept { phase = phaseStream.uniform() * twoPi; }
    void reset() noexcept { phase = 0.0; }

    double process() noexcept
    {
        phase += increment;

        if (phase > twoPi)
            phase -= twoPi;

        double sum = 0.0;

        for (size_t i = 0; i < numHarmonics; ++i)
            sum += weights[i] * kit::sin (harmonics[i] * phase);

        return sum;
    }

    double phase = 0.0, increment = 0.0;
    std::array<int, numHarmonics> harmonics {};
    std::array<double, numHarmonics> weights {};
};

} // namespace orvel::kit

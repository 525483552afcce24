#pragma once

#include "machines/kit/Chunks.h"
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
    if constexpr (exactMath)
        return 0.3 * std::sin (2.0 * phase + 0.5) + std::sin (phase) + 0.15 * std::sin (3.0 * phase + 1.0);

    // The harmonics from one sine and cosine: sin (2p + 0.5) = sin 2p cos 0.5 + cos 2p sin 0.5,
    // and the same for 3p + 1.
    constexpr double cosHalf = 0.8775825618903728, sinHalf = 0.479425538604203;
    constexpr double cosOne = 0.5403023058681398, sinOne = 0.8414709848078965;
    const auto [s, c] = sinCos (phase);
    const double s2 = s * s;
    const double sin2 = 2.0 * s * c, cos2 = 1.0 - 2.0 * s2;
    const double sin3 = s * (3.0 - 4.0 * s2), cos3 = c * (1.0 - 4.0 * s2);
    return 0.3 * (sin2 * cosHalf + cos2 * sinHalf) + s + 0.15 * (sin3 * cosOne + cos3 * sinOne);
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
    /** The highest harmonic any machine hums with. */
    static constexpr int highestHarmonic = 5;

    /** `harmonics` are the multiples of the fundamental, ascending and at most highestHarmonic,
        `weights` their levels. */
    void configure (double mainsHz, double offsetHz, double sampleRate, const std::array<int, numHarmonics>& harmonicNumbers,
                    const std::array<double, numHarmonics>& harmonicWeights) noexcept
    {
        increment = twoPi * (mainsHz + offsetHz) / usableRate (sampleRate);
        harmonics = harmonicNumbers;
        weights = harmonicWeights;
        weightOfMultiple = {};

        for (size_t i = 0; i < numHarmonics; ++i)
            if (harmonics[i] >= 1 && harmonics[i] <= highestHarmonic)
                weightOfMultiple[(size_t) harmonics[i] - 1] = weights[i];
    }

    /** The start phase is u 2 pi, from the first draw of the channel's phase stream. */
    void setStartPhase (ToleranceGenerator& phaseStream) noexcept { phase = phaseStream.uniform() * twoPi; }
    void reset() noexcept { phase = 0.0; }

    double process() noexcept { return at (advance()); }

    /** process() at each of the first `length` samples of a chunk: the phases first, then the
        harmonics of all of them in one loop that vectorises. */
    void process (int length, ChunkBuffer& hum) noexcept
    {
        ChunkBuffer phases;

        for (size_t k = 0; k < (size_t) length; ++k)
            phases[k] = advance();

        for (size_t k = 0; k < (size_t) length; ++k)
            hum[k] = at (phases[k]);
    }

    double phase = 0.0, increment = 0.0;
    std::array<int, numHarmonics> harmonics {};
    std::array<double, numHarmonics> weights {};

private:
    double advance() noexcept
    {
        phase += increment;

        if (phase > twoPi)
            phase -= twoPi;

        return phase;
    }

    /** The weighted harmonics at phase p: every multiple up to the highest, those the machine
        lacks at weight 0, so the loop is the same for every machine. */
    double at (double p) const noexcept
    {
        double sum = 0.0;

        if constexpr (exactMath)
        {
            for (size_t i = 0; i < numHarmonics; ++i)
                sum += weights[i] * std::sin (harmonics[i] * p);

            return sum;
        }

        const auto values = sinOfMultiples<highestHarmonic> (p);

        for (size_t n = 0; n < (size_t) highestHarmonic; ++n)
            sum += weightOfMultiple[n] * values[n];

        return sum;
    }

    std::array<double, highestHarmonic> weightOfMultiple {};
};

} // namespace orvel::kit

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

/** The sines and cosines of multiple x phase + offset over the samples of a chunk, for a phase
    that advances by a fixed increment: each from its anchor's by the angle sum with the
    multiples of the step, taken from a table that is worked out again only when the step
    changes. An anchor falls on every 32nd sample counted from the last reset (and where the step
    changes), so no value is further than 31 steps from a sine of its own, and how the stream is
    cut into blocks and chunks changes no value. The reference build takes each sine as it stands. */
struct SineRun
{
    static constexpr int anchorSpacing = chunkSize;

    /** The last anchor's values and how many samples ago it fell. */
    struct Anchor
    {
        double sin = 0.0, cos = 1.0;
        int age = anchorSpacing; // an anchor is due
    };

    /** The next sample anchors: for a phase set from outside. */
    void reset() noexcept { anchor.age = anchorSpacing; }

    /** `phases` holds the phase at each of the first `length` samples, each `increment` past the
        last; the values go to `sines` and, if given, `cosines`. */
    void run (const ChunkBuffer& phases, double multiple, double offset, double increment, int length, ChunkBuffer& sines,
              ChunkBuffer* cosines = nullptr) noexcept
    {
        if constexpr (exactMath)
        {
            for (size_t k = 0; k < (size_t) length; ++k)
            {
                sines[k] = std::sin (multiple * phases[k] + offset);

                if (cosines != nullptr)
                    (*cosines)[k] = std::cos (multiple * phases[k] + offset);
            }

            return;
        }

        const double step = multiple * increment;

        if (step != tableStep)
        {
            for (size_t k = 0; k < (size_t) anchorSpacing; ++k)
            {
                const auto value = sinCos ((double) k * step);
                sinOfStep[k] = value.sin;
                cosOfStep[k] = value.cos;
            }

            tableStep = step;
            anchor.age = anchorSpacing;
        }

        for (int start = 0; start < length;)
        {
            if (anchor.age == anchorSpacing)
            {
                const auto value = sinCos (multiple * phases[(size_t) start] + offset);
                anchor = { value.sin, value.cos, 0 };
            }

            // Up to the next anchor, in a loop without a branch, which vectorises.
            const int end = std::min (length, start + anchorSpacing - anchor.age);
            const int stepsPastAnchor = anchor.age - start; // plus k at sample k

            for (int k = start; k < end; ++k)
            {
                const auto j = (size_t) (k + stepsPastAnchor);
                sines[(size_t) k] = anchor.sin * cosOfStep[j] + anchor.cos * sinOfStep[j];
            }

            if (cosines != nullptr)
                for (int k = start; k < end; ++k)
                {
                    const auto j = (size_t) (k + stepsPastAnchor);
                    (*cosines)[(size_t) k] = anchor.cos * cosOfStep[j] - anchor.sin * sinOfStep[j];
                }

            anchor.age += end - start;
            start = end;
        }
    }

    Anchor anchor;

private:
    ChunkBuffer sinOfStep {}, cosOfStep {};
    double tableStep = -1.0; // no table yet: steps are positive
};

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
    void setStartPhase (ToleranceGenerator& phaseStream) noexcept
    {
        phase = phaseStream.uniform() * twoPi;
        sines.reset();
    }

    void reset() noexcept
    {
        phase = 0.0;
        sines.reset();
    }

    double process() noexcept { return at (advance()); }

    /** process() at each of the first `length` samples of a chunk: the phases first, then their
        sines and cosines, then the harmonics of all of them in one loop that vectorises. */
    void process (int length, ChunkBuffer& hum) noexcept
    {
        ChunkBuffer phases;

        for (size_t k = 0; k < (size_t) length; ++k)
            phases[k] = advance();

        if constexpr (exactMath)
        {
            for (size_t k = 0; k < (size_t) length; ++k)
                hum[k] = at (phases[k]);

            return;
        }

        ChunkBuffer sin, cos;
        sines.run (phases, 1.0, 0.0, increment, length, sin, &cos);

        for (size_t k = 0; k < (size_t) length; ++k)
            hum[k] = weighted (sinOfMultiples<highestHarmonic> (SinCos { sin[k], cos[k] }));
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

        return weighted (sinOfMultiples<highestHarmonic> (p));
    }

    /** The machine's weighted sum of the sines of the multiples. */
    double weighted (const std::array<double, highestHarmonic>& values) const noexcept
    {
        double sum = 0.0;

        for (size_t n = 0; n < (size_t) highestHarmonic; ++n)
            sum += weightOfMultiple[n] * values[n];

        return sum;
    }

    std::array<double, highestHarmonic> weightOfMultiple {};
    SineRun sines;
};

} // namespace orvel::kit

/*
 * Checks a wrapping phase, a high-passed noise source and a mains hum source sample by sample
 * against reference formulas recomputed in the test. Where a source takes a random generator, the
 * test copies it first and draws from the copy in step, so both see the same numbers. The setters
 * run before the first sample, because the increment, coefficient and harmonic weights come from
 * them.
 */
#include "machines/kit/Sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace orvel;
using namespace orvel::kit;

TEST (Phase, AdvancesBeforeUseAndWrapsAtItsLimit)
{
    struct Case
    {
        double frequency, sampleRate, limit;
    };

    // A 2 pi cycle, and the long wow cycle of 100 turns that keeps 1.37 and 2.1 times it smooth.
    for (const auto& [frequency, sampleRate, limit] : { Case { 5.5, 44100.0, twoPi }, Case { 250.0, 48000.0, twoPi }, Case { 0.45, 44100.0, 200.0 * pi } })
    {
        SCOPED_TRACE (std::to_string (frequency) + " Hz, wrap at " + std::to_string (limit));
        Phase phase;
        phase.setFrequency (frequency, sampleRate, limit);
        phase.value = 0.25;
        const double increment = twoPi * frequency / sampleRate;
        EXPECT_DOUBLE_EQ (phase.increment, increment);

        double unwrapped = 0.25;
        int wraps = 0;

        for (int n = 0; n < 2000000; ++n)
        {
            const double before = phase.value;
            const double value = phase.advance();
            // Multiplied out afresh for each sample instead of summed, so the reference gathers no
            // rounding error and the bound below limits what the phase itself accumulates.
            unwrapped = 0.25 + (n + 1.0) * increment;

            ASSERT_EQ (value, phase.value) << "returns the advanced value";
            ASSERT_GT (value, 0.0);
            ASSERT_LE (value, limit);

            if (value < before)
            {
                ++wraps;
                ASSERT_NEAR (value, before + increment - limit, 1.0e-12) << "wraps by subtracting the limit";
            }

            // Near a wrap one of the two can sit just under the limit and the other just above 0,
            // a difference of almost a whole limit; the rounding step below removes it.
            double drift = value - std::fmod (unwrapped, limit); // measured round the circle
            drift -= limit * std::round (drift / limit);
            ASSERT_LT (std::abs (drift), 1.0e-8) << "sample " << n;
        }

        // At 5.5 Hz and 44100 Hz, 2000000 samples make about 249.4 turns, plus 0.04 for the start
        // at 0.25, so 249 wraps.
        EXPECT_EQ (wraps, (int) std::floor (unwrapped / limit));
    }
}

TEST (HissSource, IsTheNoiseMinusItsLowPassedPart)
{
    constexpr double fs = 48000.0;

    for (double corner : { 400.0, 600.0 })
    {
        HissSource hiss;
        hiss.setCorner (corner, fs);
        EXPECT_DOUBLE_EQ (hiss.coefficient, 1.0 - std::exp (-twoPi * corner / fs));

        ToleranceGenerator noise (11, 0xCAFE0000), copy = noise;
        double lowPass = 0.0;
        double sumOfSquares = 0.0;

        for (int n = 0; n < 100000; ++n)
        {
            const double w = copy.signedDraw();
            // The filter takes in the new draw before it is subtracted; subtracting the previous
            // state instead would make the output larger by a factor of 1 / (1 - c).
            lowPass += (w - lowPass) * hiss.coefficient;
            const double y = hiss.process (noise);
            ASSERT_NEAR (y, w - lowPass, 1.0e-15) << "sample " << n;
            ASSERT_EQ (noise.state, copy.state) << "one draw per sample";
            sumOfSquares += y * y;
        }

        // White noise of variance 1/3 through 1 - c/(1 - (1 - c) z^-1): 2 (1 - c)^2 / (2 - c) of it.
        const double c = hiss.coefficient;
        // For the 400 Hz corner c is about 0.051, which gives a mean square near 0.308 against
        // 0.333 for the raw noise.
        EXPECT_NEAR (sumOfSquares / 100000.0, 2.0 * (1.0 - c) * (1.0 - c) / (2.0 - c) / 3.0, 0.01);

        hiss.reset();
        EXPECT_EQ (hiss.lowPass.state, 0.0);
    }
}

TEST (HumSource, SumsTheWeightedHarmonicsOfMainsPlusTheOffset)
{
    constexpr double fs = 44100.0;

    struct Case
    {
        double mains, offset;
    };

    for (const auto& [mains, offset] : { Case { 50.0, 0.0 }, Case { 60.0, -0.8 }, Case { 50.0, 0.37 } })
    {
        SCOPED_TRACE (std::to_string (mains) + " Hz " + std::to_string (offset));
        HumSource<4> hum;
        hum.configure (mains, offset, fs, { 1, 2, 3, 5 }, { 0.7, 0.2, 0.06, 0.04 });

        ToleranceGenerator phaseStream (3, 0x5678), copy = phaseStream;
        hum.setStartPhase (phaseStream);
        double phase = copy.uniform() * twoPi;
        EXPECT_EQ (hum.phase, phase) << "u 2 pi from the first draw";

        for (int n = 0; n < 100000; ++n)
        {
            // The phase steps before the sines are taken, so the first output is already one
            // increment past the start phase. The offset is in Hz: 60 with -0.8 runs at 59.2 Hz.
            // One phase serves all four harmonics, and since they are whole multiples, taking off
            // 2 pi leaves each sine unchanged.
            phase += twoPi * (mains + offset) / fs;

            if (phase > twoPi)
                phase -= twoPi;

            const double expected = 0.7 * std::sin (phase) + 0.2 * std::sin (2.0 * phase) + 0.06 * std::sin (3.0 * phase) + 0.04 * std::sin (5.0 * phase);
            ASSERT_NEAR (hum.process(), expected, 1.0e-12) << "sample " << n;
        }

        // Reset goes to zero, not back to the drawn start phase.
        hum.reset();
        EXPECT_EQ (hum.phase, 0.0);
    }
}

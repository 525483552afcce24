/*
 * Checks a glide between two tables of three values: set loads a table at once, switchTo makes
 * another the target, and each advance moves the blend position one step towards 1. Reading an
 * entry mixes the old and current tables by that position. The step depends on the sample rate, so
 * prepare comes before the glide.
 */
#include "machines/kit/TableCrossfade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>

using namespace orvel::kit;

namespace
{
using Fade = TableCrossfade<3>;

constexpr Fade::Table tableA { 58.0, 0.9, 5000.0 };
constexpr Fade::Table tableB { 70.0, 0.8, 10000.0 };
constexpr Fade::Table tableC { -10.0, 2.0, 300.0 };

std::array<double, 3> valuesOf (const Fade& fade) { return { fade[0], fade[1], fade[2] }; }
} // namespace

TEST (TableCrossfade, GlidesLinearlyOver30msInSinglePrecision)
{
    static_assert (std::is_same_v<decltype (Fade::position), float>, "the blend position is single precision");

    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (std::to_string (fs) + " Hz");
        Fade fade;
        fade.prepare (fs);
        fade.set (tableA);
        EXPECT_EQ (valuesOf (fade), tableA);

        fade.switchTo (tableB);
        EXPECT_EQ (valuesOf (fade), tableA) << "nothing moves before the first advance";

        // The position kept in single precision: a float, stepped by a float.
        const float step = (float) (1.0 / (0.03 * fs));
        float expected = 0.0f;
        int steps = 0;

        // The step cap ends the loop if the position ever stalls below 1.
        while (fade.position < 1.0f && steps < 100000)
        {
            fade.advance();
            expected = std::min (1.0f, expected + step);
            ++steps;

            ASSERT_EQ (fade.position, expected) << "step " << steps;

            // Widened first, so the blend itself runs in double precision and only the position
            // carries float rounding. At t = 1 the old table is multiplied by zero, which is why
            // the end can be compared exactly.
            const double t = expected;
            for (size_t i = 0; i < 3; ++i)
                ASSERT_EQ (fade[i], (1.0 - t) * tableA[i] + t * tableB[i]);
        }

        EXPECT_NEAR (steps, 0.03 * fs, 2.0) << "30 ms";
        EXPECT_EQ (valuesOf (fade), tableB) << "exactly the new table at the end";

        fade.advance();
        EXPECT_EQ (fade.position, 1.0f) << "and it stays there";
    }
}

TEST (TableCrossfade, ASwitchMidGlideStartsFromTheValuesInUse)
{
    Fade fade;
    fade.prepare (48000.0);
    fade.set (tableA);
    fade.switchTo (tableB);

    for (int n = 0; n < 500; ++n)
        fade.advance();

    // Back to A (the two-speed case) and on to C, each while a glide runs: no jump either time,
    // and every step stays within one step of a full glide across the largest difference.
    for (const auto& next : { tableA, tableC })
    {
        // After 500 of 1440 steps the first value is near 58 + 0.347 * 12 = 62.2, and the glide
        // back to 58 has to start there, not at 70.
        const auto before = valuesOf (fade);
        fade.switchTo (next);
        EXPECT_EQ (valuesOf (fade), before) << "the switch itself moves nothing";

        auto previous = before;

        for (int n = 0; n < 700; ++n)
        {
            fade.advance();
            const auto now = valuesOf (fade);

            // Each glide is linear over 1440 steps, so one step covers 1/1440 of the distance from
            // the values at the switch; the extra 0.1 % allows for rounding.
            for (size_t i = 0; i < 3; ++i)
                ASSERT_LE (std::abs (now[i] - previous[i]), std::abs (next[i] - before[i]) / 1440.0 * 1.001) << "value " << i << ", step " << n;

            previous = now;
        }
    }

    // With the 700 steps already made this passes the 1440 a full glide needs.
    for (int n = 0; n < 1000; ++n)
        fade.advance();

    EXPECT_EQ (valuesOf (fade), tableC);
}

TEST (TableCrossfade, ASwitchAtRestStartsFromTheLoadedTable)
{
    Fade fade;
    fade.prepare (44100.0);
    fade.set (tableA);
    fade.switchTo (tableB);

    EXPECT_EQ (fade.old, tableA);
    EXPECT_EQ (fade.current, tableB);
    EXPECT_EQ (fade.position, 0.0f);
}

TEST (TableCrossfade, AtVeryLowRatesTheGlideIsOneStep)
{
    Fade fade;
    // Here 0.03 * 20 = 0.6, a raw step of about 1.67. Without a cap at 1 the first value would
    // overshoot to 78 instead of landing on 70.
    fade.prepare (20.0); // 0.03 fs below 1
    fade.set (tableA);
    fade.switchTo (tableB);
    fade.advance();
    EXPECT_EQ (valuesOf (fade), tableB);
}

/*
 * Runs a whole Studio2 through a MachineRig at 48 kHz and measures the output against the
 * tolerances that very unit reports, so the expected levels follow the unit instead of being fixed
 * numbers. Each test builds its own rig, feeds a tone or an impulse and reads back amplitude, RMS
 * or peak position. Measuring windows start late enough to leave out the transport delay and the
 * settling.
 */
#include "machines/studio2/Studio2.h"
#include "support/MachineRig.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace
{
constexpr double fs = 48000.0;

MachineRig studio2 (MachineRig::Settings settings) { return MachineRig (std::make_unique<Studio2>(), settings, fs); }

// The cast to a reference throws std::bad_cast if the rig holds any other machine, so a wrong rig
// fails at once.
Studio2& model (MachineRig& rig) { return dynamic_cast<Studio2&> (*rig.machine); }

// Searches the half-open range from..to by absolute value. The comparison is strict, so the
// earliest of equal peaks wins, and an empty range returns from.
size_t indexOfPeak (const std::vector<float>& signal, size_t from, size_t to)
{
    size_t best = from;

    for (size_t i = from; i < to; ++i)
        if (std::abs (signal[i]) > std::abs (signal[best]))
            best = i;

    return best;
}
} // namespace

TEST (Studio2, ASilentChannelHearsTheOtherChannelsInputAtTheBleedLevel)
{
    // Clean path: no hiss, hum, wow or age. 4 kHz sits well clear of the 200 Hz notch.
    MachineRig::Settings quiet;
    auto rig = studio2 (quiet);
    const auto& t1 = model (rig).getTolerances (1);

    const size_t length = 48000;
    const auto [left, right] = rig.run (rig.sine (length, 4000.0, 0.5f), std::vector<float> (length));

    // The bleed passes only the age low-pass (22 kHz here) and the output level tolerance.
    const double expectedDb = decibels (0.5) + t1[Studio2::bleedLevelDb] + t1[Studio2::outputLevelDb];
    // The second half holds 24000 samples, exactly 2000 periods of 4 kHz, so the correlation
    // covers whole periods.
    EXPECT_NEAR (decibels (amplitudeAt (right, length / 2, length, 4000.0, fs)), expectedDb, 0.6);
    EXPECT_LT (t1[Studio2::bleedLevelDb], -45.0);
}

TEST (Studio2, OnlyTheFirst8192SamplesOfALongBlockCarryBleed)
{
    MachineRig::Settings quiet;
    auto rig = studio2 (quiet);

    const size_t block = 16384;
    const auto [left, right] = rig.run (rig.sine (2 * block, 4000.0, 0.5f), std::vector<float> (2 * block), (int) block);

    // The transport delays the tape path by 0.035 fs: the second block's bleed shows from 1680
    // samples into it until 1680 samples past its 8192nd.
    const size_t shift = 1680, start = block;
    // Bleed is expected from 1680 to 9872 samples into the second block. This window, 2680 to
    // 9680, stays inside it; the next, 10372 to 16384, starts 500 samples after it ends.
    const double carried = rmsOf (right, start + shift + 1000, start + shift + 8000);
    const double missing = rmsOf (right, start + shift + 8192 + 500, start + block);
    EXPECT_GT (carried, 1.0e-3);
    EXPECT_LT (missing, carried * 0.01);
}

TEST (Studio2, ThePrintThroughGhostFollowsAtTheUnitsLevelAndDelay)
{
    for (int speed : { 0, 1 })
    {
        MachineRig::Settings quiet;
        quiet.speedIndex = speed;
        auto rig = studio2 (quiet);
        const auto& t0 = model (rig).getTolerances (0);

        const size_t length = 48000, impulseAt = 1000;
        std::vector<float> input (length);
        input[impulseAt] = 0.5f;
        const auto [left, right] = rig.run (input, std::vector<float> (length));

        // The main impulse leaves the transport about 1680 samples late, near 2680, well inside
        // this window.
        const size_t main = indexOfPeak (left, impulseAt, impulseAt + 3000);
        const size_t ghostDelay = (size_t) model (rig).printDelaySamples();
        // Only 50 samples either side are searched, which keeps the far larger main peak out of
        // the window.
        const size_t ghost = indexOfPeak (left, main + ghostDelay - 50, main + ghostDelay + 50);

        EXPECT_EQ (ghostDelay, (size_t) std::floor (fs * Studio2::speedTables[(size_t) speed][Studio2::printDelaySeconds]));
        EXPECT_NEAR ((double) ghost, (double) (main + ghostDelay), 2.0) << "speed " << speed;
        // The ratio to the main peak cancels whatever gain both share.
        EXPECT_NEAR (decibels (std::abs (left[ghost]) / std::abs (left[main])), t0[Studio2::printLevelDb], 1.0) << "speed " << speed;
    }
}

TEST (Studio2, TransformersColourLoudSignalsMoreThanQuietOnes)
{
    // Second harmonic of a 200 Hz tone relative to the fundamental, quiet and driven.
    const auto distortion = [] (float amplitude) {
        MachineRig::Settings settings;
        settings.recLevel = 1.0f;
        auto rig = studio2 (settings);
        const size_t length = 48000;
        const auto input = rig.sine (length, 200.0, amplitude);
        const auto [left, right] = rig.run (input, input);
        return amplitudeAt (left, length / 2, length, 400.0, fs) / amplitudeAt (left, length / 2, length, 200.0, fs);
    };

    EXPECT_GT (distortion (0.9f), 20.0 * distortion (0.01f));
}

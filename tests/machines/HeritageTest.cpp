#include "machines/heritage/Heritage.h"
#include "support/MachineRig.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace
{
constexpr double fs = 48000.0;

MachineRig heritage (MachineRig::Settings settings) { return MachineRig (std::make_unique<Heritage>(), settings, fs); }
} // namespace

TEST (Heritage, SyncGrainCoefficientAtItsCorners)
{
    struct Case
    {
        double headSelect, age, grain;
    };

    for (const auto& c : { Case { 0.0, 1.0, 0.0 }, Case { 1.0, 1.0, 0.06 }, Case { 1.0, 0.0, 0.018 }, Case { 0.5, 0.5, 0.0195 } })
        EXPECT_NEAR (Heritage::syncGrain (c.headSelect, c.age), c.grain, 1.0e-15) << "s " << c.headSelect << ", age " << c.age;
}

TEST (Heritage, SyncHeadIsDullerThanTheNormalHead)
{
    const auto topEnd = [] (int head) {
        MachineRig::Settings quiet;
        quiet.headSelect = head;
        auto rig = heritage (quiet);
        const size_t length = 48000;
        const auto input = rig.sine (length, 12000.0, 0.05f);
        const auto [left, right] = rig.run (input, input);
        return amplitudeAt (left, length / 2, length, 12000.0, fs);
    };

    // 15 IPS: the record head cuts off near 8 kHz, the playback head near 12 kHz.
    EXPECT_LT (decibels (topEnd (1) / topEnd (0)), -3.0);
}

TEST (Heritage, ASilentChannelHearsTheOtherAtAbout42dBDown)
{
    MachineRig::Settings quiet;
    auto rig = heritage (quiet);

    const size_t length = 48000;
    const auto [left, right] = rig.run (rig.sine (length, 1000.0, 0.2f), std::vector<float> (length));

    // Relative to what the loud channel carries out of its own tape path, the bleed sits near
    // -42 dB; transformer and emphasis tolerances move it by a few tenths.
    const double ratio = decibels (amplitudeAt (right, length / 2, length, 1000.0, fs) / amplitudeAt (left, length / 2, length, 1000.0, fs));
    EXPECT_NEAR (ratio, -42.0, 2.0);
}

TEST (Heritage, NoiseAtZeroLeavesOnlyTheOutputFloor)
{
    MachineRig::Settings silentTape;
    silentTape.noise = 0.0f;
    auto rig = heritage (silentTape);

    const size_t length = 48000;
    const auto [left, right] = rig.run (std::vector<float> (length), std::vector<float> (length));

    // The floor is 5e-6 x tNoise of white noise: an RMS of about 3e-6.
    EXPECT_LT (rmsOf (left, length / 2, length), 1.0e-5);
    EXPECT_GT (rmsOf (left, length / 2, length), 1.0e-7);
}

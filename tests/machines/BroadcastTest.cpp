#include "machines/broadcast/Broadcast.h"
#include "support/MachineRig.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

namespace
{
constexpr double fs = 48000.0;

MachineRig broadcast (MachineRig::Settings settings) { return MachineRig (std::make_unique<Broadcast>(), settings, fs); }

Broadcast& model (MachineRig& rig) { return dynamic_cast<Broadcast&> (*rig.machine); }

// Small-signal level of one frequency through the machine at 15 IPS on the given curve.
double levelAt (int curve, double frequency, float amplitude = 0.003f)
{
    MachineRig::Settings quiet;
    quiet.eqCurve = curve;
    auto rig = broadcast (quiet);

    const size_t length = (size_t) (2.5 * fs);
    const auto input = rig.sine (length, frequency, amplitude);
    const auto [left, right] = rig.run (input, input);
    return amplitudeAt (left, length - (size_t) fs, length, frequency, fs);
}
} // namespace

TEST (Broadcast, ASilentChannelCarriesOnlyItsOwnNoise)
{
    // Default-like settings: hiss, hum, wow and dropouts all running.
    MachineRig::Settings settings;
    settings.noise = 0.1f;
    settings.wowFlutter = 0.04f;
    settings.age = 0.5f;

    const size_t length = 48000;
    auto withSignal = broadcast (settings);
    auto silent = broadcast (settings);

    const auto [loudLeft, rightBesideSignal] = withSignal.run (withSignal.sine (length, 440.0, 0.8f), std::vector<float> (length));
    const auto [quietLeft, rightBesideSilence] = silent.run (std::vector<float> (length), std::vector<float> (length));

    EXPECT_GT (rmsOf (loudLeft, length / 2, length), 0.1);
    EXPECT_EQ (rightBesideSignal, rightBesideSilence) << "the other channel's signal reached the silent one";
    EXPECT_LT (rmsOf (rightBesideSignal, length / 2, length), 1.0e-3);
}

TEST (Broadcast, EmphasisPairsAndLowShelvesNetTheirCurveGains)
{
    // Well above the emphasis corners NAB nets -0.8 dB and IEC +0.6 dB; well below the playback
    // shelves NAB lifts by 6 dB (+0.1 B12) and IEC lowers by 1 dB (+0.1 B13). Everything else in
    // the path is the same on both curves, so the differences show the curves alone.
    const double highDifference = decibels (levelAt (1, 15000.0) / levelAt (0, 15000.0));
    EXPECT_NEAR (highDifference, 0.6 - (-0.8), 0.25);

    MachineRig::Settings quiet;
    auto rig = broadcast (quiet);
    const auto& b = model (rig).getTolerances (0);
    const double expectedLow = (6.0 + 0.1 * b[Broadcast::nabLowShelfOffset]) - (-1.0 + 0.1 * b[Broadcast::iecLowShelfOffset]);
    const double lowDifference = decibels (levelAt (0, 12.0) / levelAt (1, 12.0));
    EXPECT_NEAR (lowDifference, expectedLow, 0.6);
}

TEST (Broadcast, CurveChangeGlidesOver30ms)
{
    MachineRig::Settings settings;
    auto rig = broadcast (settings);
    auto& machine = model (rig);

    const auto input = rig.sine (512, 1000.0, 0.3f);
    rig.run (input, input);
    EXPECT_EQ (machine.curvePosition(), 0.0f);

    rig.controls.eqCurve = 1;
    rig.apply();
    rig.run (std::vector<float> (720), std::vector<float> (720), 720); // 15 ms
    EXPECT_NEAR (machine.curvePosition(), 0.5f, 1.0e-3f);

    rig.run (std::vector<float> (800), std::vector<float> (800), 800);
    EXPECT_EQ (machine.curvePosition(), 1.0f);
}

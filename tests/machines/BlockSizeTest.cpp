#include "core/MachineSet.h"
#include "machines/kit/Wide.h"
#include "support/MachineRig.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::test;

// The same signal through a machine as one whole block, one sample at a time, and in blocks of
// uneven sizes. Home Deck, Broadcast and Studio 2" compute nothing per block but the ramps, so
// with settled settings their output does not depend on how the host cuts the audio, to the bit.
// Cassette and Multitrack choose their pitch heads' splice points per block, and Heritage sets
// up its channel bleed once per block, so theirs does (by a few thousandths).

namespace
{
constexpr double fs = 48000.0;

std::vector<float> render (int machine, const std::vector<float>& input, const std::vector<int>& blockSizes, int quality = 1)
{
    MachineRig::Settings settings;
    settings.quality = quality;
    settings.noise = 0.3f;
    settings.wowFlutter = 0.5f;
    settings.age = 0.3f;

    auto machines = makeDefaultMachines();
    MachineRig rig (std::move (machines[(size_t) machine]), settings, fs);
    auto left = input, right = input;

    for (size_t start = 0, k = 0; start < left.size(); ++k)
    {
        const int n = (int) std::min ((size_t) blockSizes[k % blockSizes.size()], left.size() - start);
        float* channels[] = { left.data() + start, right.data() + start };
        rig.machine->processBlock (channels, 2, n);
        start += (size_t) n;
    }

    return left;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;

    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}
} // namespace

TEST (BlockSize, WholeSingleAndSplitBlocksGiveTheSameOutput)
{
    std::vector<float> input (8192); // Studio 2" carries its bleed over the first 8192 samples of a block

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * (float) std::sin (kit::twoPi * 330.0 * (double) i / fs);

    for (const int machine : { (int) params::homeDeck, (int) params::broadcast, (int) params::studio2 })
    {
        SCOPED_TRACE ("machine " + std::to_string (machine));
        const auto whole = render (machine, input, { (int) input.size() });
        EXPECT_EQ (largestDifference (whole, render (machine, input, { 1 })), 0.0f) << "single samples";
        EXPECT_EQ (largestDifference (whole, render (machine, input, { 1, 7, 64, 300, 1000, 13, 4096 })), 0.0f) << "split blocks";
    }
}

// The stages without memory run four doubles wide where the processor has AVX2: the same
// arithmetic, so the same bits as the two-wide loops every x86-64 processor runs.
TEST (WideLoops, GiveTheBitsOfTheBaselineLoopsInEveryMachineAndQuality)
{
    if (! kit::wideLoops)
        GTEST_SKIP() << "this processor runs the baseline loops only";

    std::vector<float> input (4096);

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.9f * (float) std::sin (kit::twoPi * 997.0 * (double) i / fs) + (i > 2048 ? 0.0f : 0.3f);

    for (int machine = 0; machine < params::numMachines; ++machine)
        for (int quality : { 0, 1, 2 })
        {
            SCOPED_TRACE ("machine " + std::to_string (machine) + ", quality " + std::to_string (quality));
            const auto wide = render (machine, input, { 512 }, quality);
            kit::wideLoops = false;
            const auto baseline = render (machine, input, { 512 }, quality);
            kit::wideLoops = true;
            EXPECT_EQ (largestDifference (wide, baseline), 0.0f);
        }
}

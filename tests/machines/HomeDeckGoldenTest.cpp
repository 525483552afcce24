#include "machines/homedeck/HomeDeck.h"

#include "support/GoldenChecksum.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// Home Deck's exact output for one unit and busy settings (speed switch, heavy age, noise and
// wow), as a checksum per quality and block size. Guards optimisations and refactors against
// changing a single bit. Run with ORVEL_GOLDEN=1 to print fresh values after an intended change.

namespace
{
uint64_t renderChecksum (int quality, int blockSize, int numChannels = 2)
{
    orvel::HomeDeck machine;
    machine.setUnitRecord (orvel::drawUnitRecord (987654321));
    auto settings = orvel::test::busySettings (quality);
    machine.applySettings (settings);
    machine.configure (48000.0);

    orvel::test::OutputChecksum checksum;
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

    for (int block = 0; block < 48000 * 3 / blockSize; ++block)
    {
        if (block == 20)
        {
            settings.speedIndex = 0;
            machine.applySettings (settings);
        }

        for (int i = 0; i < blockSize; ++i)
        {
            const int n = block * blockSize + i;
            left[(size_t) i] = 0.7f * (float) std::sin (0.013 * n);
            right[(size_t) i] = 0.5f * (float) std::sin (0.021 * n);
        }

        float* channels[] = { left.data(), right.data() };
        machine.processBlock (channels, numChannels, blockSize);

        checksum.add (left.data(), right.data(), blockSize);
    }

    return checksum.value();
}

uint64_t renderChecksumStereo (int quality, int blockSize) { return renderChecksum (quality, blockSize); }
uint64_t renderChecksumMono (int quality, int blockSize) { return renderChecksum (quality, blockSize, 1); }
} // namespace

TEST (HomeDeck, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0xa2ec3274587d5190ull },
                                            { 0, 512, 0xf5614b68c0fe0128ull },
                                            { 0, 3000, 0x20d9ecf00bae1a1aull },
                                            { 1, 64, 0xbc6942c41722c2f6ull },
                                            { 1, 512, 0x2a42f24212c20636ull },
                                            { 1, 3000, 0xcab2690bfaeb7f1bull },
                                            { 2, 64, 0x703d105d2a7500f9ull },
                                            { 2, 512, 0x3912a348ff4359b3ull },
                                            { 2, 3000, 0xb0e9fe15f77c4553ull },
                                        },
                                        renderChecksumStereo);
}

// Blocks longer than the caches and rings a channel pass may use, and mono blocks (channel 0 alone).
TEST (HomeDeck, LongAndMonoBlocksMatchTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0xedf8490b25100f4aull }, { 2, 16384, 0x1f27f3d7a10f8046ull } }, renderChecksumStereo);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0x408c5957cec50b5aull }, { 2, 3000, 0xb706ef0f0de6049cull } }, renderChecksumMono);
}

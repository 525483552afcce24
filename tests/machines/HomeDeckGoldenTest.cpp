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
                                            { 0, 64, 0x468bcd8833414c2bull },
                                            { 0, 512, 0x3abe5ddcd5439183ull },
                                            { 0, 3000, 0xfe4de0e709844190ull },
                                            { 1, 64, 0x007ee7e98021a38bull },
                                            { 1, 512, 0x2a42f24212c20636ull },
                                            { 1, 3000, 0xcab2690bfaeb7f1bull },
                                            { 2, 64, 0x3f19d3f2a03624e6ull },
                                            { 2, 512, 0x10fbc5eb215cb828ull },
                                            { 2, 3000, 0xb0e9fe15f77c4553ull },
                                        },
                                        renderChecksumStereo);
}

// Blocks longer than the caches and rings a channel pass may use, and mono blocks (channel 0 alone).
TEST (HomeDeck, LongAndMonoBlocksMatchTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0x3dfcc34c72beb9b5ull }, { 2, 16384, 0x1f27f3d7a10f8046ull } }, renderChecksumStereo);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0x408c5957cec50b5aull }, { 2, 3000, 0xb706ef0f0de6049cull } }, renderChecksumMono);
}

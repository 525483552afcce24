#include "machines/broadcast/Broadcast.h"
#include "machines/heritage/Heritage.h"
#include "machines/studio2/Studio2.h"
#include "support/GoldenChecksum.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvel;

// The exact output of Broadcast, Studio 2" and Heritage for one unit and busy settings (speed
// switched after one second, curve or head switched after two, heavy age, noise and wow), as a
// checksum per quality and block size. Guards optimisations and refactors against changing a
// single bit. Run with ORVEL_GOLDEN=1 to print fresh values after an intended change.
namespace
{
uint64_t renderChecksum (TapeMachine& machine, int quality, int size, int numChannels = 2)
{
    machine.setUnitRecord (drawUnitRecord (987654321));
    auto settings = orvel::test::busySettings (quality);
    machine.applySettings (settings);
    machine.configure (48000.0);

    const int startSpeed = machine.getControls().speedIndex;
    orvel::test::OutputChecksum checksum;
    std::vector<float> left ((size_t) size), right ((size_t) size);

    for (int block = 0; block < 48000 * 3 / size; ++block)
    {
        if (block * size >= 48000)
            settings.speedIndex = 1 - startSpeed;

        if (block * size >= 96000)
        {
            settings.eqCurve = 1;
            settings.headSelect = 1;
        }

        machine.applySettings (settings);

        for (int i = 0; i < size; ++i)
        {
            const int n = block * size + i;
            left[(size_t) i] = 0.7f * (float) std::sin (0.013 * n);
            right[(size_t) i] = 0.5f * (float) std::sin (0.021 * n);
        }

        float* channelPointers[] = { left.data(), right.data() };
        machine.processBlock (channelPointers, numChannels, size);

        checksum.add (left.data(), right.data(), size);
    }

    return checksum.value();
}

template <typename Machine>
uint64_t render (int quality, int size)
{
    Machine machine;
    return renderChecksum (machine, quality, size);
}

template <typename Machine>
uint64_t renderMono (int quality, int size)
{
    Machine machine;
    return renderChecksum (machine, quality, size, 1);
}
} // namespace

TEST (Broadcast, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0xea91134318b9f96full },
                                            { 0, 512, 0x2d6413487aec45ddull },
                                            { 0, 3000, 0xea91134318b9f96full },
                                            { 1, 64, 0xb3f336488a366c6aull },
                                            { 1, 512, 0x976349fb093ce87eull },
                                            { 1, 3000, 0xb3f336488a366c6aull },
                                            { 2, 64, 0xbf6005ba0b028256ull },
                                            { 2, 512, 0x75b69d84f5582379ull },
                                            { 2, 3000, 0xbf6005ba0b028256ull },
                                        },
                                        render<Broadcast>);
}

TEST (Studio2, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0x1e965f52d51dd953ull },
                                            { 0, 512, 0xf23c7347fdef369bull },
                                            { 0, 3000, 0x1e965f52d51dd953ull },
                                            { 1, 64, 0x76777f3c2cef744aull },
                                            { 1, 512, 0xaf0ec779f0145982ull },
                                            { 1, 3000, 0x76777f3c2cef744aull },
                                            { 2, 64, 0x0ebccd894a5d4d39ull },
                                            { 2, 512, 0x7269731b74758d29ull },
                                            { 2, 3000, 0x0ebccd894a5d4d39ull },
                                        },
                                        render<Studio2>);
}

TEST (Heritage, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0xd5c3d0f28d6591d1ull },
                                            { 0, 512, 0x6d60b81072d538ddull },
                                            { 0, 3000, 0x0c3f431c846c405full },
                                            { 1, 64, 0x55053c4c99bc1c84ull },
                                            { 1, 512, 0xcd0e817400b6889eull },
                                            { 1, 3000, 0xc589f76c9c0c4770ull },
                                            { 2, 64, 0x8ee9eebe25885945ull },
                                            { 2, 512, 0xb4dd5d536ba48f10ull },
                                            { 2, 3000, 0x2bffc0f7ee2ef35cull },
                                        },
                                        render<Heritage>);
}

// Blocks longer than the bleed rings and buffers (where Heritage's channel 1 hears the end of
// channel 0's block), and mono blocks (channel 0 alone).
TEST (ReelMachines, LongAndMonoBlocksMatchTheGoldenChecksums)
{
    SCOPED_TRACE ("Broadcast");
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0xcd737bd931c70cb8ull }, { 2, 16384, 0x77ef6fdc1264f6acull } }, render<Broadcast>);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0xadf515c5800c16f6ull }, { 2, 3000, 0x39ba9360c5dbe73full } }, renderMono<Broadcast>);

    SCOPED_TRACE ("Studio 2\"");
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0xc092d612e6a411b3ull }, { 2, 16384, 0x86d0020462d892bfull } }, render<Studio2>);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0x431d385817fb5d11ull }, { 2, 3000, 0xbfbbd8892510a01aull } }, renderMono<Studio2>);

    SCOPED_TRACE ("Heritage");
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0x8f045b336e9c0a75ull }, { 2, 16384, 0x785fc577d3b6bba5ull } }, render<Heritage>);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0x25f8e3d5d394a826ull }, { 2, 3000, 0x6f7858e3c1be5e2cull } }, renderMono<Heritage>);
}

/*
 * Feeds each reel machine three seconds of two fixed sines, block by block, and compares a running
 * checksum of the result with stored values. One shared render routine drives a machine through
 * the base class, and thin templates give it a newly built machine for each render, in stereo or
 * mono. Settings change only between blocks, so the block size decides the exact sample at which a
 * switch takes effect, and the stored values depend on it.
 */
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
// The caller must pass a newly built machine, since state left from an earlier render would carry
// into the checksum. The serial is fixed because another unit record could change the output.
uint64_t renderChecksum (TapeMachine& machine, int quality, int size, int numChannels = 2)
{
    machine.setUnitRecord (drawUnitRecord (987654321));
    auto settings = orvel::test::busySettings (quality);
    machine.applySettings (settings);
    machine.configure (48000.0);

    // Read back from the machine once the settings are applied, and kept outside the loop so that
    // the later flip stays put instead of toggling on each block. The flip 1 - startSpeed assumes
    // an index of 0 or 1.
    const int startSpeed = machine.getControls().speedIndex;
    orvel::test::OutputChecksum checksum;
    std::vector<float> left ((size_t) size), right ((size_t) size);

    // Integer division drops a partial last block: size 512 gives 281 blocks, or 143872 samples,
    // while 64 and 3000 both reach 144000 exactly.
    for (int block = 0; block < 48000 * 3 / size; ++block)
    {
        // Tested at the start of a block, so the switch falls on the first boundary at or after
        // 48000: sample 48000 for sizes 64 and 3000, but 48128 (block 94) for 512.
        if (block * size >= 48000)
            settings.speedIndex = 1 - startSpeed;

        if (block * size >= 96000)
        {
            settings.eqCurve = 1;
            settings.headSelect = 1;
        }

        machine.applySettings (settings);

        // The buffers are processed in place, so the input is written afresh for each block.
        // Counting n from the start of the render keeps the sines continuous across blocks and
        // independent of block size.
        for (int i = 0; i < size; ++i)
        {
            const int n = block * size + i;
            left[(size_t) i] = 0.7f * (float) std::sin (0.013 * n);
            right[(size_t) i] = 0.5f * (float) std::sin (0.021 * n);
        }

        float* channelPointers[] = { left.data(), right.data() };
        machine.processBlock (channelPointers, numChannels, size);

        // Both buffers are added even in a mono run, where the right one was filled with its sine
        // but not counted in numChannels.
        checksum.add (left.data(), right.data(), size);
    }

    return checksum.value();
}

// Leaves a plain (quality, size) signature for the checksum helper to call; the default channel
// count of renderChecksum is not part of its function type.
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

// Sizes 64 and 3000 share a checksum at each quality, because their switches and total length
// coincide; 512 switches later and ends sooner.
TEST (Broadcast, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0x39324a7e1f636b38ull },
                                            { 0, 512, 0x2d6413487aec45ddull },
                                            { 0, 3000, 0x39324a7e1f636b38ull },
                                            { 1, 64, 0x38efe718cd65c416ull },
                                            { 1, 512, 0xd2da1cfd0e1b41deull },
                                            { 1, 3000, 0x38efe718cd65c416ull },
                                            { 2, 64, 0xbf6005ba0b028256ull },
                                            { 2, 512, 0x75b69d84f5582379ull },
                                            { 2, 3000, 0xbf6005ba0b028256ull },
                                        },
                                        render<Broadcast>);
}

TEST (Studio2, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0x34e650470c47a356ull },
                                            { 0, 512, 0x9fd3c239be5b0e56ull },
                                            { 0, 3000, 0x34e650470c47a356ull },
                                            { 1, 64, 0x76777f3c2cef744aull },
                                            { 1, 512, 0xaf0ec779f0145982ull },
                                            { 1, 3000, 0x76777f3c2cef744aull },
                                            { 2, 64, 0x0ebccd894a5d4d39ull },
                                            { 2, 512, 0x7269731b74758d29ull },
                                            { 2, 3000, 0x0ebccd894a5d4d39ull },
                                        },
                                        render<Studio2>);
}

// Here 64 and 3000 differ although their switches coincide, so Heritage's output depends on the
// block size itself.
TEST (Heritage, OutputMatchesTheGoldenChecksums)
{
    orvel::test::expectGoldenChecksums ({
                                            { 0, 64, 0x756cd154f6d8b12cull },
                                            { 0, 512, 0x33e575a07f743222ull },
                                            { 0, 3000, 0x0c3f431c846c405full },
                                            { 1, 64, 0x5ceb9a5b44916f49ull },
                                            { 1, 512, 0xcd0e817400b6889eull },
                                            { 1, 3000, 0xfd09c666c83de3cbull },
                                            { 2, 64, 0x5a9259465aa4ccf6ull },
                                            { 2, 512, 0xe69f25d72227928bull },
                                            { 2, 3000, 0x2545c83522210a95ull },
                                        },
                                        render<Heritage>);
}

// Blocks longer than the bleed rings and buffers (where Heritage's channel 1 hears the end of
// channel 0's block), and mono blocks (channel 0 alone).
TEST (ReelMachines, LongAndMonoBlocksMatchTheGoldenChecksums)
{
    SCOPED_TRACE ("Broadcast");
    // At 16384 the render is 8 blocks, with the switches at samples 49152 and 98304.
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0xcd737bd931c70cb8ull }, { 2, 16384, 0x77ef6fdc1264f6acull } }, render<Broadcast>);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0xadf515c5800c16f6ull }, { 2, 3000, 0x39ba9360c5dbe73full } }, renderMono<Broadcast>);

    SCOPED_TRACE ("Studio 2\"");
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0x864c20508a270dd3ull }, { 2, 16384, 0x86d0020462d892bfull } }, render<Studio2>);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0xa45708ab5529d666ull }, { 2, 3000, 0xbfbbd8892510a01aull } }, renderMono<Studio2>);

    SCOPED_TRACE ("Heritage");
    orvel::test::expectGoldenChecksums ({ { 0, 16384, 0xd636bc474c20d3e4ull }, { 2, 16384, 0x28e3ec77c53d06c9ull } }, render<Heritage>);
    orvel::test::expectGoldenChecksums ({ { 0, 512, 0xc19287f048586b85ull }, { 2, 3000, 0xecbf8dd58e9b3e45ull } }, renderMono<Heritage>);
}

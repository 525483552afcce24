#pragma once

#include "machines/MachineSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Golden checksums of a machine's exact output, so optimisations and refactors prove they change
// no bit. Run with ORVEL_GOLDEN=1 to print fresh values after an intended change.
namespace orvel::test
{

/** FNV-1a over the bits of the output samples. */
class OutputChecksum
{
public:
    void add (const float* left, const float* right, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            for (float value : { left[i], right[i] })
            {
                uint32_t bits;
                std::memcpy (&bits, &value, sizeof (bits));
                hash = (hash ^ bits) * 1099511628211ull;
            }
        }
    }

    uint64_t value() const noexcept { return hash; }

private:
    uint64_t hash = 1469598103934665603ull;
};

/** The channels a golden render passes per block: both, channel 0 alone, or channel 0 alone in
    every third block (after which a machine's channels have run different lengths). */
enum class Layout
{
    stereo,
    mono,
    sometimesMono
};

inline int channelsInBlock (Layout layout, int block) noexcept
{
    const bool mono = layout == Layout::mono || (layout == Layout::sometimesMono && block % 3 == 1);
    return mono ? 1 : 2;
}

/** A render's checksum. MinGW's C library computes a few transcendental functions (sin, exp,
    expm1, log1p, tan, tanh) an ulp apart from glibc's, so a render that meets one of them has a
    Windows value of its own; 0 means the same as on Linux. */
struct GoldenCase
{
    int quality, blockSize;
    uint64_t checksum;
    uint64_t windowsChecksum = 0;

    uint64_t expected() const noexcept
    {
#if defined(_WIN32)
        return windowsChecksum != 0 ? windowsChecksum : checksum;
#else
        return checksum;
#endif
    }
};

/** Compares render (quality, blockSize) with every case, or prints the values when regenerating. */
template <typename Render>
void expectGoldenChecksums (std::initializer_list<GoldenCase> cases, Render&& render)
{
    const bool regenerate = std::getenv ("ORVEL_GOLDEN") != nullptr;

    for (const auto& c : cases)
    {
        const uint64_t checksum = render (c.quality, c.blockSize);

        if (regenerate)
            std::printf ("{ %d, %d, 0x%016llxull }, // was 0x%016llxull\n", c.quality, c.blockSize, (unsigned long long) checksum,
                         (unsigned long long) c.expected());
        else
            EXPECT_EQ (checksum, c.expected()) << "quality " << c.quality << ", block " << c.blockSize;
    }
}

/** The busy settings every golden render plays: rec level 80 %, bias 40 %, noise 50 %, wow and
    flutter 70 %, age 90 %, at the given quality. */
inline MachineSettings busySettings (int quality)
{
    MachineSettings settings;
    settings.recLevelPercent = 80.0f;
    settings.biasPercent = 40.0f;
    settings.noisePercent = 50.0f;
    settings.wowFlutterPercent = 70.0f;
    settings.agePercent = 90.0f;
    settings.quality = quality;
    return settings;
}

} // namespace orvel::test

/*
 * Reads facts about the processor, the system and the clock, with the platform's variant picked at
 * compile time. For the brand, readBrandBytes fills a zeroed 48-byte buffer that cpuBrandString
 * then cuts and trims, and a failed read becomes an empty string. The time functions share UTC
 * seconds as their unit, so a result of currentUtcSeconds can be handed to localUtcOffsetSeconds
 * as it is.
 */
#include "platform/SystemInfo.h"

#include <cstring>

#if JUCE_WINDOWS
#    include <windows.h>
#    if JUCE_MSVC
#        include <intrin.h>
#    endif
#else
#    include <time.h>
#endif

// GCC and clang, MinGW's included, read CPUID through <cpuid.h>.
#if ! JUCE_MSVC && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#    include <cpuid.h>
#endif

namespace orvel::platform
{

namespace
{
    constexpr unsigned int firstBrandLeaf = 0x80000002u;
    constexpr unsigned int lastBrandLeaf = 0x80000004u;
    constexpr int brandLength = 48; // three leaves of four 32-bit registers

    // Fills the 48 brand bytes; false when the highest extended leaf cannot hold the brand.
    bool readBrandBytes (char (&brand)[brandLength])
    {
#if JUCE_MSVC && (defined(_M_X64) || defined(_M_IX86))
        int registers[4] {};
        __cpuid (registers, (int) 0x80000000u);

        // Leaf 0x80000000 puts the highest extended leaf in EAX, the first register. Beyond that
        // number CPUID would not return brand text.
        if ((unsigned int) registers[0] < lastBrandLeaf)
            return false;

        for (unsigned int leaf = firstBrandLeaf; leaf <= lastBrandLeaf; ++leaf)
        {
            __cpuid (registers, (int) leaf);
            // Each leaf supplies 16 characters: 0x80000003 is the second, so it fills bytes 16 to
            // 31.
            std::memcpy (brand + 16 * (leaf - firstBrandLeaf), registers, sizeof (registers));
        }

        return true;
#elif (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;

        if (__get_cpuid (0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < lastBrandLeaf)
            return false;

        for (unsigned int leaf = firstBrandLeaf; leaf <= lastBrandLeaf; ++leaf)
        {
            if (__get_cpuid (leaf, &eax, &ebx, &ecx, &edx) == 0)
                return false;

            // The text runs through the registers in this order, so changing it would scramble
            // every group of four characters.
            const unsigned int registers[4] { eax, ebx, ecx, edx };
            std::memcpy (brand + 16 * (leaf - firstBrandLeaf), registers, sizeof (registers));
        }

        return true;
#else
        juce::ignoreUnused (brand);
        return false;
#endif
    }
} // namespace

juce::String cpuBrandString()
{
    char brand[brandLength] {};

    if (! readBrandBytes (brand))
        return {};

    // The brand is padded with spaces and may end early with a NUL.
    const auto length = (int) strnlen (brand, brandLength);
    // A brand that uses all 48 bytes has no closing NUL, so the length has to be passed
    // explicitly.
    return juce::String::fromUTF8 (brand, length).trim();
}

juce::String operatingSystemName()
{
    return juce::SystemStats::getOperatingSystemName();
}

int64_t currentUtcSeconds() noexcept
{
#if JUCE_WINDOWS
    FILETIME now {};
    GetSystemTimeAsFileTime (&now);
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    const auto ticks = ((uint64_t) now.dwHighDateTime << 32) | now.dwLowDateTime;
    constexpr uint64_t ticksPerSecond = 10000000; // 100 ns ticks
    constexpr uint64_t secondsFrom1601To1970 = 11644473600;
    // For 116444736000000000 ticks the division gives 11644473600, and the subtraction leaves 0,
    // the start of 1970.
    return (int64_t) (ticks / ticksPerSecond - secondsFrom1601To1970);
#else
    timespec now {};
    clock_gettime (CLOCK_REALTIME, &now);
    return (int64_t) now.tv_sec;
#endif
}

int localUtcOffsetSeconds (int64_t utcSeconds)
{
    // juce::Time counts milliseconds. The offset is the one in force at that moment, daylight
    // saving included.
    return juce::Time (utcSeconds * 1000).getUTCOffsetSeconds();
}

} // namespace orvel::platform

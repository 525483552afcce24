#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvel::platform
{

/** The processor's brand string from the CPUID instruction (extended leaves 0x80000002 to
    0x80000004, 48 bytes), trimmed; empty when the processor has no such leaves or is not x86. */
juce::String cpuBrandString();

/** The operating system's name as the framework reports it. */
juce::String operatingSystemName();

/** Seconds since 1970-01-01 UTC from the system clock. Safe inside the crash hook: a plain
    system call, no allocation, no locks. */
int64_t currentUtcSeconds() noexcept;

/** How far local time is ahead of UTC at the given moment, in seconds. Message thread: the
    time-zone lookup may allocate, so the crash hook uses a value taken beforehand. */
int localUtcOffsetSeconds (int64_t utcSeconds);

} // namespace orvel::platform

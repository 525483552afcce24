#pragma once

namespace orvel
{

/** The rate the machines' constants are given at, and the rate they run at until prepared. */
inline constexpr double referenceSampleRate = 44100.0;

/** Every machine is heard with one fixed latency: 2560 samples at 44.1 kHz, the same time at
    every rate. The pitch machines carry it inside their chain; the frame delays the others. */
inline constexpr double latencyAtReferenceRate = 2560.0;

/** The latency at a rate, in (fractional) samples. */
constexpr double latencyInSamples (double sampleRate) noexcept
{
    return latencyAtReferenceRate * sampleRate / referenceSampleRate;
}

/** The latency the processor reports: round (2560 x fs / 44100), as a whole number of samples. */
constexpr int fixedLatencySamples (double sampleRate) noexcept
{
    return (int) (latencyInSamples (sampleRate) + 0.5);
}

} // namespace orvel

#pragma once

namespace orvel
{

/** The rate the machines' constants are given at, and the rate they run at until prepared. */
inline constexpr double referenceSampleRate = 44100.0;

/** The frame's alignment: 2560 samples at 44.1 kHz, the same time at every rate. The pitch
    machines carry it inside their chain (their pitch shifter); the frame delays the others. */
inline constexpr double latencyAtReferenceRate = 2560.0;

/** The alignment at a rate, in (fractional) samples. */
constexpr double latencyInSamples (double sampleRate) noexcept
{
    return latencyAtReferenceRate * sampleRate / referenceSampleRate;
}

/** The alignment as a whole number of samples: round (2560 x fs / 44100). */
constexpr int fixedLatencySamples (double sampleRate) noexcept
{
    return (int) (latencyInSamples (sampleRate) + 0.5);
}

/** Every transport reads the tape 35 ms behind the write point before modulation: room for
    the deepest wow on either side. */
inline constexpr double transportBaseDelaySeconds = 0.035;

/** The bounds of a transport's read delay in samples: clear of the chunk being written, and
    inside its ring. */
inline constexpr double shortestTransportDelay = 64.0;
inline constexpr double longestTransportDelay = 16320.0;

/** The transport's delay without modulation, in (fractional) samples: 1680 at 48 kHz, 1543.5
    at 44.1 kHz. Every machine delays its dry signal by the same, so Mix and Bypass blend the
    input with its own tape copy. */
constexpr double transportBaseDelay (double sampleRate) noexcept
{
    const double delay = transportBaseDelaySeconds * sampleRate;
    return delay < shortestTransportDelay ? shortestTransportDelay : (delay > longestTransportDelay ? longestTransportDelay : delay);
}

/** The transport's base delay to the nearest whole sample (1544 at 44.1 kHz). */
constexpr int transportBaseDelaySamples (double sampleRate) noexcept
{
    return (int) (transportBaseDelay (sampleRate) + 0.5);
}

/** The delay a machine itself puts on its output, in whole samples: the transport's base, and
    for a pitch machine the frame's alignment as well (which the frame adds to the others). */
constexpr int machineDelaySamples (double sampleRate, bool carriesAlignment) noexcept
{
    return transportBaseDelaySamples (sampleRate) + (carriesAlignment ? fixedLatencySamples (sampleRate) : 0);
}

/** The latency the plug-in reports, the same for every machine and pitch: the frame's
    alignment plus the transport's base delay, to the nearest sample (4104 at 44.1 kHz, where
    the true delay is 4103.5; 4466 at 48 kHz). */
constexpr int reportedLatencySamples (double sampleRate) noexcept
{
    return machineDelaySamples (sampleRate, true);
}

} // namespace orvel

#pragma once

#include "machines/kit/Filters.h"

#include <array>
#include <vector>

namespace orvel::kit
{

/** The tape path's transport: a 16384-sample ring read at a modulated delay with a cubic
    (Catmull-Rom) interpolator. The machine computes the delay; the phases that modulate it
    belong to the machine, so both channels see the same modulation. */
struct TransportDelay
{
    static constexpr int size = 16384;
    static constexpr int mask = size - 1;
    static constexpr double minimumDelay = shortestTransportDelay;
    static constexpr double maximumDelay = longestTransportDelay;

    TransportDelay()
        : ring ((size_t) size, 0.0)
    {}

    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0);
        write = 0;
    }

    /** Writes x, then reads `delay` samples back (held to 64 .. 16320). */
    double process (double x, double delay) noexcept
    {
        ring[(size_t) write] = x;
        const double y = read (write, delay);
        write = (write + 1) & mask;
        return y;
    }

    /** process (x[k], delay[k]) for the first `length` samples of a chunk, in place: the writes
        first, then the reads, which the shortest delay keeps clear of this chunk's samples, so
        that they do not wait on each other. */
    void process (ChunkBuffer& x, const ChunkBuffer& delay, int length) noexcept
    {
        static_assert (minimumDelay >= chunkSize + 2, "a read would reach a sample of its own chunk");

        for (int k = 0; k < length; ++k)
            ring[(size_t) ((write + k) & mask)] = x[(size_t) k];

        for (int k = 0; k < length; ++k)
            x[(size_t) k] = read ((write + k) & mask, delay[(size_t) k]);

        write = (write + length) & mask;
    }

    /** The delay a periodic speed error adds: peak relative speed d at rate f gives
        d fs / (2 pi f) samples per unit of waveform. */
    static double depthInSamples (double speedDeviation, double rate, double sampleRate) noexcept
    {
        return speedDeviation * sampleRate / (twoPi * rate);
    }

    std::vector<double> ring;
    int write = 0;

private:
    double at (int index) const noexcept { return ring[(size_t) (index & mask)]; }

    /** The ring read `delay` samples behind `from`, cubically interpolated. */
    double read (int from, double delay) const noexcept
    {
        // A delay that is not a number would make the read index undefined. The delay is held
        // below the ring's size, so one turn brings a position behind the start back into it.
        double position = from - (delay == delay ? std::clamp (delay, minimumDelay, maximumDelay) : minimumDelay);

        if (position < 0.0)
            position += size;

        const int i = (int) position;
        const double f = position - i;
        const double pm1 = at (i - 1), p0 = at (i), p1 = at (i + 1), p2 = at (i + 2);
        return ((((p0 - p1) * 1.5 + (p2 - pm1) * 0.5) * f + (pm1 - 2.5 * p0 + 2.0 * p1 - 0.5 * p2)) * f + 0.5 * (p1 - pm1)) * f + p0;
    }
};

/** Print-through: the tape's after-echo, a late copy of the signal from the neighbouring wrap. */
struct PrintThrough
{
    explicit PrintThrough (int ringSize)
        : ring ((size_t) ringSize, 0.0)
        , size (ringSize)
    {}

    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0);
        write = 0;
    }

    /** Writes y; above an age of 0.001 adds age^2 c times the sample `delaySamples` back (a
        delay at or beyond the ring reads the oldest stored sample). */
    double process (double y, double age, double level, int delaySamples) noexcept
    {
        ring[(size_t) write] = y;

        if (age > 0.001)
        {
            const int delay = std::clamp (delaySamples, 0, size - 1);
            int read = write - delay;

            if (read < 0)
                read += size;

            y += age * age * level * ring[(size_t) read];
        }

        write = write + 1 < size ? write + 1 : 0;
        return y;
    }

    /** Writes y and returns the sample `delaySamples` back (at least 1, at most the oldest
        stored), for a print that is always present at the machine's own level. */
    double ghost (double y, int delaySamples) noexcept
    {
        ring[(size_t) write] = y;

        int read = write - std::clamp (delaySamples, 1, size - 1);

        if (read < 0)
            read += size;

        write = write + 1 < size ? write + 1 : 0;
        return ring[(size_t) read];
    }

    std::vector<double> ring;
    int size;
    int write = 0;
};

/** Crosstalk between the two channels' tracks. Each channel keeps a ring of its signal at the
    bleed point; channel 1 hears channel 0 of the same block, channel 0 hears channel 1 of the
    previous block. The channels may run one after the other or, in blocks no longer than the
    ring, sample by sample in lock step (channel 0 first at each sample): both hear the same. */
struct ChannelBleed
{
    static constexpr int size = 8192;
    static constexpr int mask = size - 1;

    struct Track
    {
        std::array<double, size> ring {};
        int write = 0;
    };

    void reset() noexcept
    {
        for (auto& track : tracks)
        {
            track.ring.fill (0.0);
            track.write = 0;
        }
    }

    /** Called once per block, before either channel runs: remembers where each track stands. */
    void beginBlock() noexcept { writeAtBlockStart = { tracks[0].write, tracks[1].write }; }

    /** The other channel's signal aligned with sample j of an n-sample block. A block longer than
        the ring hears the other channel's last written value throughout. */
    double other (int channel, int j, int n) const noexcept
    {
        const auto& track = tracks[(size_t) (1 - channel)];

        if (n > size)
            return track.ring[(size_t) ((track.write - 1) & mask)];

        const int start = channel == 0 ? writeAtBlockStart[1] - n : writeAtBlockStart[0];
        return track.ring[(size_t) ((start + j) & mask)];
    }

    /** Stores what the channel now carries (its signal plus the bleed it received). */
    void store (int channel, double value) noexcept
    {
        auto& track = tracks[(size_t) channel];
        track.ring[(size_t) track.write] = value;
        track.write = (track.write + 1) & mask;
    }

    std::array<Track, 2> tracks;
    std::array<int, 2> writeAtBlockStart {};
};

/** A delay of whole samples, up to 65535: the dry signal held back to meet a path that carries
    the frame's alignment. */
struct WholeSampleDelay
{
    static constexpr int size = 65536;
    static constexpr int mask = size - 1;

    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0);
        write = 0;
    }

    /** Writes x and returns the sample `delay` back. */
    double process (double x, int delay) noexcept
    {
        ring[(size_t) write] = x;
        const double y = ring[(size_t) ((write - delay) & mask)];
        write = (write + 1) & mask;
        return y;
    }

    std::vector<double> ring = std::vector<double> ((size_t) size, 0.0);
    int write = 0;
};

/** A machine's dry signal held back by the transport's base delay, so that Mix and Bypass blend
    the input with its own tape copy instead of a 35 ms echo of it. A ring gives the whole
    samples; where the delay has a fraction (1543.5 samples at 44.1 kHz) a first-order allpass
    gives the rest: flat in level, and within a tenth of a sample of the tape's interpolated read
    up to 10 kHz at 44.1 kHz, so a blend shows no comb. At a whole delay (48 and 96 kHz) the dry
    signal passes bit for bit. */
struct DryAlignment
{
    static constexpr int size = TransportDelay::size;
    static constexpr int mask = size - 1;

    /** Sets the delay in samples (within the transport's bounds); keeps what the ring holds. */
    void setDelay (double delay) noexcept
    {
        // Delays this close to a whole number are whole: the product 0.035 fs can miss one by an ulp.
        constexpr double wholeTolerance = 1.0e-9;
        const double nearest = std::round (delay);

        if (std::abs (delay - nearest) < wholeTolerance)
        {
            whole = (int) nearest;
            coefficient = 0.0;
            return;
        }

        // The allpass keeps its delay flattest over frequency for 0.5 to 1.5 samples.
        whole = (int) std::floor (delay - 0.5);
        const double fraction = delay - whole;
        coefficient = (1.0 - fraction) / (1.0 + fraction);
    }

    void reset() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0);
        write = 0;
        previous = 0.0;
    }

    /** Writes x and returns the dry sample that lines up with the tape read at the delay. */
    double process (double x) noexcept
    {
        ring[(size_t) write] = x;
        const int read = write - whole;
        write = (write + 1) & mask;
        const double newer = ring[(size_t) (read & mask)];

        if (coefficient == 0.0)
            return newer;

        // y[n] = a (x[n] - y[n-1]) + x[n-1]; a non-finite input must not stay in the state.
        const double y = coefficient * (newer - previous) + ring[(size_t) ((read - 1) & mask)];
        previous = std::isfinite (y) ? y : 0.0;
        return y;
    }

    std::vector<double> ring = std::vector<double> ((size_t) size, 0.0);
    int write = 0, whole = 0;
    double coefficient = 0.0, previous = 0.0;
};

/** Channel 1's azimuth error: a fractional delay of up to 14 samples. */
struct AzimuthDelay
{
    static constexpr int size = 16;
    static constexpr int mask = size - 1;

    void reset() noexcept
    {
        ring.fill (0.0);
        write = 0;
    }

    /** d = min(14, tau 1e-6 fs (1 + 0.8 age)) samples. */
    static double delayFor (double tauMicroseconds, double sampleRate, double age) noexcept
    {
        return std::min (14.0, tauMicroseconds * 1.0e-6 * sampleRate * (1.0 + 0.8 * age));
    }

    double process (double x, double delay) noexcept
    {
        ring[(size_t) write] = x;
        const int n = (int) std::floor (delay);
        const double f = delay - n;
        const double y = (1.0 - f) * ring[(size_t) ((write - n) & mask)] + f * ring[(size_t) ((write - n - 1) & mask)];
        write = (write + 1) & mask;
        return y;
    }

    std::array<double, size> ring {};
    int write = 0;
};

} // namespace orvel::kit

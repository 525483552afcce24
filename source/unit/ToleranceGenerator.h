#pragma once

#include <array>
#include <cstdint>

namespace orvel
{

/** The deterministic stream behind every tolerance, noise source, start phase and dropout
    decision: xoshiro256++ seeded with the first four SplitMix64 outputs of (serial XOR salt).
    A value type with no hidden state, so a machine can copy it to replay a channel. */
class ToleranceGenerator
{
public:
    ToleranceGenerator() noexcept { seed (0); }
    ToleranceGenerator (int64_t serial, uint64_t salt) noexcept { seed (serial, salt); }

    /** Seeds from serial XOR salt. */
    void seed (int64_t serial, uint64_t salt) noexcept { seed ((uint64_t) serial ^ salt); }
    void seed (uint64_t value) noexcept;

    /** One xoshiro256++ step: the output from the state before the transition. Inline: the
        machines draw several times per sample. */
    uint64_t next() noexcept
    {
        auto& s = state;
        const uint64_t result = rotl (s[0] + s[3], 23) + s[0];
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl (s[3], 45);
        return result;
    }

    /** (output >> 11) x 2^-53, in [0, 1). */
    double uniform() noexcept { return (double) (next() >> 11) * 0x1.0p-53; }

    /** The output read as a signed 64-bit integer times 2^-63, in [-1, 1). */
    double signedDraw() noexcept { return (double) (int64_t) next() * 0x1.0p-63; }

    /** centre + spread x (2u - 1), uniform in [centre - spread, centre + spread). */
    double around (double centre, double spread) noexcept { return centre + spread * (2.0 * uniform() - 1.0); }

    std::array<uint64_t, 4> state {};

private:
    static uint64_t rotl (uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
};

} // namespace orvel

#include "ToleranceGenerator.h"

namespace orvel
{

namespace
{
    constexpr uint64_t rotl (uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
} // namespace

void ToleranceGenerator::seed (uint64_t value) noexcept
{
    for (uint64_t k = 1; k <= 4; ++k)
    {
        uint64_t z = value + k * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        state[k - 1] = z ^ (z >> 31);
    }
}

uint64_t ToleranceGenerator::next() noexcept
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

} // namespace orvel

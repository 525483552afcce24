/*
 * Fills the four state words from successive SplitMix64 steps, so even seed 0 leaves next() a
 * state that is not all zero.
 */
#include "unit/ToleranceGenerator.h"

namespace orvel
{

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

} // namespace orvel

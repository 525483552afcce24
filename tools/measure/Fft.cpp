/*
 * Transforms a complex sequence in place by putting it in bit-reversed order and then merging ever
 * longer blocks; nextPowerOfTwo gives a length that fft accepts.
 */
#include "Fft.h"

#include <juce_core/juce_core.h>

#include <cassert>
#include <cmath>
#include <utility>

namespace orvel::measure
{

size_t nextPowerOfTwo (size_t n)
{
    size_t size = 1;

    while (size < n)
        size <<= 1;

    return size;
}

void fft (std::vector<std::complex<double>>& data, bool inverse)
{
    const size_t n = data.size();
    assert (n > 0 && (n & (n - 1)) == 0);

    // Bit-reversed order first, then butterflies of growing span.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        // Adds one to j from its top bit downwards: for n = 8, j runs through 4, 2, 6, 1, 5, 3, 7.
        size_t bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j |= bit;

        // Each pair is met twice, and this test keeps the second meeting from undoing the swap.
        if (i < j)
            std::swap (data[i], data[j]);
    }

    const double sign = inverse ? 1.0 : -1.0;

    for (size_t span = 2; span <= n; span <<= 1)
    {
        const double angle = sign * juce::MathConstants<double>::twoPi / (double) span;
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (size_t start = 0; start < n; start += span)
        {
            std::complex<double> twiddle (1.0, 0.0);

            for (size_t k = 0; k < span / 2; ++k)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + span / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + span / 2] = even - odd;
                // Turns the factor on by one step, saving a sine and cosine per butterfly.
                twiddle *= step;
            }
        }
    }

    if (inverse)
        for (auto& value : data)
            value /= (double) n;
}

} // namespace orvel::measure

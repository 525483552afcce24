#pragma once

#include <complex>
#include <vector>

// A plain radix-2 FFT in double precision for the measurement tool: flutter figures of a few
// thousandths of a percent and noise floors 140 dB down need more than single precision.
namespace orvel::measure
{

/** The smallest power of two at or above n (1 for n below 1). */
size_t nextPowerOfTwo (size_t n);

/** In-place transform of a power-of-two length. Forward: X[k] = sum x[n] e^(-2 pi i k n / N).
    Inverse: the conjugate kernel, divided by N, so inverse (forward (x)) gives x back. */
void fft (std::vector<std::complex<double>>& data, bool inverse);

} // namespace orvel::measure

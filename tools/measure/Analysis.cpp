#include "Analysis.h"

#include "Fft.h"

#include <juce_core/juce_core.h>

#include <array>
#include <complex>
#include <utility>

namespace orvel::measure
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double floorDb = -300.0;

    // A full-scale sine's mean square: the 0 dBFS reference.
    constexpr double fullScaleMeanSquare = 0.5;

    // The tone and its speed deviation are kept within this distance of the nominal frequency,
    // fading to nothing over the last stretch so the cut does not ring.
    constexpr double flutterPassband = 300.0, flutterStopband = 400.0;

    // The share of the time the two-sigma figure is exceeded.
    constexpr double twoSigmaExceedance = 0.05;

    // The flutter weighting curve of IEC 60386 (also DIN 45507), modulation frequency in Hz
    // against relative response in dB.
    constexpr std::array<std::pair<double, double>, 16> flutterWeightingTable { {
        { 0.2, -30.6 }, { 0.315, -19.7 }, { 0.4, -15.0 }, { 0.63, -8.4 }, { 0.8, -6.0 }, { 1.0, -4.2 },
        { 1.6, -1.8 }, { 2.0, -0.9 }, { 4.0, 0.0 }, { 6.3, -0.9 }, { 10.0, -2.1 }, { 20.0, -5.9 },
        { 40.0, -10.4 }, { 63.0, -14.2 }, { 100.0, -17.3 }, { 200.0, -23.0 },
    } };

    // Raised-cosine fade from 1 at `pass` to 0 at `stop`.
    double taper (double distance, double pass, double stop)
    {
        if (distance <= pass)
            return 1.0;

        if (distance >= stop)
            return 0.0;

        return 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (distance - pass) / (stop - pass));
    }

    double rms (const std::vector<double>& values)
    {
        double sum = 0.0;

        for (const auto value : values)
            sum += value * value;

        return values.empty() ? 0.0 : std::sqrt (sum / (double) values.size());
    }
} // namespace

double amplitudeToDb (double ratio)
{
    return ratio > 0.0 ? std::max (floorDb, 20.0 * std::log10 (ratio)) : floorDb;
}

double powerToDb (double ratio)
{
    return ratio > 0.0 ? std::max (floorDb, 10.0 * std::log10 (ratio)) : floorDb;
}

double meanSquareToDbfs (double meanSquare)
{
    return powerToDb (meanSquare / fullScaleMeanSquare);
}

//==============================================================================
ToneWindow wholePeriods (double frequency, double sampleRate, double seconds)
{
    const double periods = std::max (1.0, std::round (frequency * seconds));
    const int samples = std::max (1, (int) std::lround (periods * sampleRate / frequency));
    return { periods * sampleRate / samples, samples };
}

double toneAmplitude (const float* x, int n, double frequency, double sampleRate)
{
    if (n <= 0)
        return 0.0;

    double inPhase = 0.0, quadrature = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // The phase is reduced in whole turns first, so long windows keep their precision.
        const double cycles = frequency * i / sampleRate;
        const double phase = twoPi * (cycles - std::floor (cycles));
        inPhase += x[i] * std::cos (phase);
        quadrature += x[i] * std::sin (phase);
    }

    return 2.0 * std::hypot (inPhase, quadrature) / n;
}

double Harmonics::thd() const
{
    double sum = 0.0;

    for (size_t k = 1; k < amplitudes.size(); ++k)
        sum += amplitudes[k] * amplitudes[k];

    return amplitudes.empty() || amplitudes[0] <= 0.0 ? 0.0 : std::sqrt (sum) / amplitudes[0];
}

double Harmonics::harmonicDb (int k) const
{
    return k >= 2 && k <= (int) amplitudes.size() && amplitudes[0] > 0.0 ? amplitudeToDb (amplitudes[(size_t) k - 1] / amplitudes[0]) : floorDb;
}

Harmonics measureHarmonics (const float* x, int n, double f0, double sampleRate, double highestFrequency)
{
    Harmonics result;
    const double limit = std::min (highestFrequency, sampleRate / 2.0);

    for (int k = 1; k * f0 <= limit; ++k)
        result.amplitudes.push_back (toneAmplitude (x, n, k * f0, sampleRate));

    return result;
}

//==============================================================================
double Spectrum::powerInBand (double low, double high) const
{
    return weightedPowerInBand (low, high, [] (double) { return 0.0; });
}

Spectrum averageSpectrum (const float* x, int n, double sampleRate, int fftSize)
{
    Spectrum spectrum;
    spectrum.binWidth = sampleRate / fftSize;
    spectrum.power.assign ((size_t) fftSize / 2 + 1, 0.0);

    if (fftSize < 2 || n < fftSize)
        return spectrum;

    std::vector<double> window ((size_t) fftSize);
    double windowPower = 0.0;

    for (int i = 0; i < fftSize; ++i)
    {
        window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / fftSize);
        windowPower += window[(size_t) i] * window[(size_t) i];
    }

    const int hop = fftSize / 2;
    int segments = 0;
    std::vector<std::complex<double>> data ((size_t) fftSize);

    for (int start = 0; start + fftSize <= n; start += hop, ++segments)
    {
        for (int i = 0; i < fftSize; ++i)
            data[(size_t) i] = x[start + i] * window[(size_t) i];

        fft (data, false);

        for (size_t k = 0; k < spectrum.power.size(); ++k)
        {
            // Both halves of the two-sided spectrum count, except at 0 and at half the rate.
            const double sides = k == 0 || k == (size_t) fftSize / 2 ? 1.0 : 2.0;
            spectrum.power[k] += sides * std::norm (data[k]) / (fftSize * windowPower);
        }
    }

    for (auto& bin : spectrum.power)
        bin /= segments;

    return spectrum;
}

double aWeightingDb (double frequency)
{
    // The standard's pole frequencies, and the offset that puts 1 kHz at 0 dB.
    constexpr double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217, offsetDb = 2.0;

    const double f2sq = frequency * frequency;
    const double response = (f4 * f4 * f2sq * f2sq)
                            / ((f2sq + f1 * f1) * std::sqrt ((f2sq + f2 * f2) * (f2sq + f3 * f3)) * (f2sq + f4 * f4));
    return amplitudeToDb (response) + offsetDb;
}

std::vector<Band> octaveBands (int bandsPerOctave, double low, double high)
{
    std::vector<Band> bands;
    const double halfStep = std::pow (2.0, 0.5 / bandsPerOctave);
    constexpr double reference = 1000.0;

    // Every band that reaches into the range, so both of its ends are counted.
    for (int k = (int) std::ceil (bandsPerOctave * std::log2 (low / halfStep / reference) + 1e-9);; ++k)
    {
        const double centre = reference * std::pow (2.0, (double) k / bandsPerOctave);

        if (centre / halfStep >= high)
            break;

        bands.push_back ({ centre, centre / halfStep, centre * halfStep });
    }

    return bands;
}

//==============================================================================
double flutterWeightingDb (double modulationFrequency)
{
    const auto& table = flutterWeightingTable;

    if (modulationFrequency <= 0.0)
        return floorDb;

    // Beyond the table the end slopes continue.
    size_t segment = 0;

    while (segment + 2 < table.size() && modulationFrequency > table[segment + 1].first)
        ++segment;

    const auto [f1, db1] = table[segment];
    const auto [f2, db2] = table[segment + 1];
    const double position = std::log (modulationFrequency / f1) / std::log (f2 / f1);
    return std::max (floorDb, db1 + (db2 - db1) * position);
}

double twoSigmaPeak (const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;

    std::vector<double> magnitudes;
    magnitudes.reserve (values.size());

    for (const auto value : values)
        magnitudes.push_back (std::abs (value));

    const auto rank = (size_t) std::floor ((1.0 - twoSigmaExceedance) * (double) (magnitudes.size() - 1));
    std::nth_element (magnitudes.begin(), magnitudes.begin() + (std::ptrdiff_t) rank, magnitudes.end());
    return magnitudes[rank];
}

Flutter measureFlutter (const float* x, int n, double f0, double sampleRate, double edgeSeconds)
{
    Flutter result;
    result.sampleRate = sampleRate;

    const int edge = (int) std::lround (edgeSeconds * sampleRate);

    if (n < 2 * edge + 2 || f0 <= 0.0)
        return result;

    const size_t size = nextPowerOfTwo ((size_t) n);
    const double binWidth = sampleRate / (double) size;

    // The analytic signal of the tone alone: positive frequencies near f0, doubled.
    std::vector<std::complex<double>> data (size);

    for (int i = 0; i < n; ++i)
        data[(size_t) i] = x[i];

    fft (data, false);

    for (size_t k = 0; k < size; ++k)
    {
        const double frequency = k <= size / 2 ? (double) k * binWidth : -1.0;
        data[k] *= frequency > 0.0 ? 2.0 * taper (std::abs (frequency - f0), flutterPassband, flutterStopband) : 0.0;
    }

    fft (data, true);

    // Instantaneous frequency from the phase step between neighbouring samples.
    std::vector<double> deviation ((size_t) n, 0.0);

    for (int i = 1; i < n; ++i)
    {
        const double step = std::arg (data[(size_t) i] * std::conj (data[(size_t) i - 1]));
        deviation[(size_t) i] = step * sampleRate / (twoPi * f0) - 1.0;
    }

    deviation[0] = deviation[1];

    double sum = 0.0;

    for (int i = edge; i < n - edge; ++i)
        sum += deviation[(size_t) i];

    result.meanDeviation = sum / (n - 2 * edge);

    // About the mean, and faded out over the edges, where the band-pass had the signal on one
    // side only, so their disturbance stays out of the weighted curve.
    std::fill (data.begin(), data.end(), std::complex<double>());

    for (int i = 0; i < n; ++i)
    {
        const int fromEnd = std::min (i, n - 1 - i);
        const double fade = fromEnd >= edge ? 1.0 : 1.0 - taper ((double) fromEnd, 0.0, (double) edge);
        data[(size_t) i] = (deviation[(size_t) i] - result.meanDeviation) * fade;
    }

    fft (data, false);

    for (size_t k = 0; k < size; ++k)
    {
        const double frequency = (double) std::min (k, size - k) * binWidth;
        data[k] *= frequency > 0.0 ? std::pow (10.0, flutterWeightingDb (frequency) / 20.0) : 0.0;
    }

    fft (data, true);

    for (int i = edge; i < n - edge; ++i)
    {
        result.unweighted.push_back (deviation[(size_t) i] - result.meanDeviation);
        result.weighted.push_back (data[(size_t) i].real());
    }

    result.weightedPeak = twoSigmaPeak (result.weighted);
    result.weightedRms = rms (result.weighted);
    result.unweightedPeak = twoSigmaPeak (result.unweighted);
    return result;
}

} // namespace orvel::measure

#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// The analysis behind orvel-measure: tone levels, harmonic distortion, noise spectra with their
// weighted levels, and the demodulated speed deviation of a test tone. Plain functions of
// sampled signals, so the tests hold them to signals whose answers are known.
//
// Levels are in dBFS with 0 dBFS the level of a full-scale sine (amplitude 1), for tones and
// noise alike.
namespace orvel::measure
{

/** 20 log10 of an amplitude ratio; 10 log10 of a power ratio. Both floor at -300 dB for zero. */
double amplitudeToDb (double ratio);
double powerToDb (double ratio);

/** The level in dBFS of a signal with this mean square. */
double meanSquareToDbfs (double meanSquare);

//==============================================================================
/** A stretch of samples holding a whole number of periods of a tone, and the tone's frequency
    moved (by a small fraction) so that it does: the correlation of toneAmplitude is then exact. */
struct ToneWindow
{
    double frequency = 0.0;
    int samples = 0;
};

/** The window of whole periods closest to `seconds` long (at least one period). */
ToneWindow wholePeriods (double frequency, double sampleRate, double seconds);

/** The amplitude of the sinusoid at `frequency` in x[0, n), by correlation with a sine and a
    cosine; exact for a steady tone when n spans whole periods. */
double toneAmplitude (const float* x, int n, double frequency, double sampleRate);

/** Harmonic distortion of a tone. */
struct Harmonics
{
    /** Amplitudes of the fundamental (element 0) and its harmonics 2, 3, ... (element k - 1). */
    std::vector<double> amplitudes;

    /** Total harmonic distortion: the RMS sum of the harmonics over the fundamental. */
    double thd() const;

    /** Harmonic k (2, 3, ...) in dB relative to the fundamental. */
    double harmonicDb (int k) const;
};

/** Measures the fundamental at f0 and every harmonic up to highestFrequency over x[0, n), which
    should span whole periods of f0 (see wholePeriods). */
Harmonics measureHarmonics (const float* x, int n, double f0, double sampleRate, double highestFrequency);

//==============================================================================
/** A one-sided power spectrum: the mean square of the signal in each bin (a full-scale sine sums
    to 0.5), averaged over Hann-windowed segments overlapping by half. */
struct Spectrum
{
    double binWidth = 0.0;
    std::vector<double> power; // bins 0 .. fftSize / 2

    /** The mean square between two frequencies, bins counted by the part of them inside. */
    double powerInBand (double low, double high) const;

    /** As powerInBand, each bin weighted first by a power gain given in dB for its centre. */
    template <typename WeightingDb>
    double weightedPowerInBand (double low, double high, WeightingDb&& weightingDb) const;
};

/** The averaged spectrum of x[0, n) with segments of fftSize (a power of two, at most n). */
Spectrum averageSpectrum (const float* x, int n, double sampleRate, int fftSize);

/** The A-weighting of sound level meters (IEC 61672-1), in dB: 0 at 1 kHz. */
double aWeightingDb (double frequency);

/** Fractional-octave bands: centres 1 kHz x 2^(k / bandsPerOctave), each reaching half a step
    either side; every band that reaches into the range from `low` to `high`. */
struct Band
{
    double centre, low, high;
};

std::vector<Band> octaveBands (int bandsPerOctave, double low, double high);

//==============================================================================
/** The flutter weighting for tape transports (IEC 60386), in dB: a band-pass with its peak,
    0 dB, at 4 Hz, interpolated in log frequency through the standard's table. */
double flutterWeightingDb (double modulationFrequency);

/** The speed deviation of a test tone, demodulated: the tone's instantaneous frequency over its
    nominal frequency, less one. */
struct Flutter
{
    double sampleRate = 0.0;
    double meanDeviation = 0.0;      // the steady speed offset, a ratio
    std::vector<double> unweighted;  // deviation about the mean, one value per sample, a ratio
    std::vector<double> weighted;    // the same through the flutter weighting

    double weightedPeak = 0.0;       // two-sigma value of the weighted deviation (see twoSigmaPeak)
    double weightedRms = 0.0;
    double unweightedPeak = 0.0;     // two-sigma value of the unweighted deviation
};

/** Demodulates the tone near f0 in x[0, n). Components further than 400 Hz from the tone are
    removed first; the first and last `edgeSeconds` of the result, where that filtering has no
    signal on one side, are left out of the figures and the curves. */
Flutter measureFlutter (const float* x, int n, double f0, double sampleRate, double edgeSeconds);

/** The two-sigma figure: the level that the absolute value exceeds 5 % of the time. */
double twoSigmaPeak (const std::vector<double>& values);

//==============================================================================
template <typename WeightingDb>
double Spectrum::weightedPowerInBand (double low, double high, WeightingDb&& weightingDb) const
{
    double sum = 0.0;

    for (size_t k = 1; k < power.size(); ++k)
    {
        const double centre = (double) k * binWidth;
        const double overlap = std::min (high, centre + binWidth / 2) - std::max (low, centre - binWidth / 2);

        if (overlap > 0.0)
            sum += power[k] * (overlap / binWidth) * std::pow (10.0, weightingDb (centre) / 10.0);
    }

    return sum;
}

} // namespace orvel::measure

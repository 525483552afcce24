/*
 * Builds test signals, runs them through a device and turns what comes out into a frequency
 * response, a level sweep, a noise spectrum or flutter figures. The response and the level sweep
 * join their tones into one long stereo signal with a list of where each measured stretch lies,
 * process it in a single pass, then analyse the output at the same positions, which works only if
 * the device keeps its output aligned with the input. Noise uses silence and flutter one long
 * tone. The analysis reads the left channel throughout, though both are driven.
 */
#include "Measurements.h"

#include <cmath>
#include <limits>

namespace orvel::measure
{

namespace
{
    // Each stepped tone plays this long before it is measured, so filters, the level followers
    // and the transition from the tone before have settled; then it is measured over whole
    // periods for about the window's length.
    constexpr double responseSettleSeconds = 0.1, responseWindowSeconds = 0.2;
    constexpr double sweepSettleSeconds = 0.25, sweepWindowSeconds = 0.1;

    // Noise: a second to settle, then eight seconds in segments of 16384 samples (about 3 Hz
    // wide at 48 kHz), summed into twelfth-octave bands.
    constexpr double noiseSettleSeconds = 1.0, noiseMeasureSeconds = 8.0;
    constexpr int noiseFftSize = 16384, noiseBandsPerOctave = 12;

    // Flutter: ten seconds of tone, of which the first and last are left out.
    constexpr double flutterSeconds = 10.0, flutterEdgeSeconds = 1.0;

    double dbToGain (double db)
    {
        return std::pow (10.0, db / 20.0);
    }

    // One stretch of a stepped test signal: where its measured part starts and how long it is.
    struct Step
    {
        double frequency;
        int start, length;
    };

    // Writes a sine of this amplitude into both channels over [start, start + length).
    void writeTone (juce::AudioBuffer<float>& buffer, int start, int length, double frequency, double amplitude, double sampleRate)
    {
        for (int i = 0; i < length; ++i)
        {
            // Counted from the tone's own start, so each tone begins at phase zero wherever it
            // sits in the buffer. Only the fraction of a cycle goes into the sine, which keeps its
            // argument within one turn however long the tone.
            const double cycles = frequency * i / sampleRate;
            const auto value = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * (cycles - std::floor (cycles))));

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, start + i, value);
        }
    }

    // Runs tones one after the other, each settled and then measured over whole periods.
    struct SteppedTones
    {
        juce::AudioBuffer<float> signal;
        std::vector<Step> steps;
    };

    // Works in two passes because the buffer's length is known only once the tones' windows have
    // been chosen. The levels are in dBFS, and the steps come out in the order of the tones given.
    SteppedTones steppedTones (const std::vector<std::pair<double, double>>& tonesAndLevels, double sampleRate, double settleSeconds, double windowSeconds)
    {
        SteppedTones tones;
        std::vector<std::pair<ToneWindow, int>> windows; // and settle samples
        int total = 0;

        for (const auto& [frequency, level] : tonesAndLevels)
        {
            // At least two periods to settle, whatever the frequency.
            const int settle = (int) std::lround (std::max (settleSeconds, 2.0 / frequency) * sampleRate);
            const auto window = wholePeriods (frequency, sampleRate, windowSeconds);
            windows.emplace_back (window, settle);
            total += settle + window.samples;
        }

        tones.signal.setSize (2, total);
        tones.signal.clear();
        int position = 0;

        for (size_t i = 0; i < windows.size(); ++i)
        {
            const auto& [window, settle] = windows[i];
            // Settling and window are one unbroken tone at the window's frequency, so no jump in
            // phase falls where measuring begins.
            writeTone (tones.signal, position, settle + window.samples, window.frequency, dbToGain (tonesAndLevels[i].second), sampleRate);
            tones.steps.push_back ({ window.frequency, position + settle, window.samples });
            position += settle + window.samples;
        }

        return tones;
    }
} // namespace

//==============================================================================
Response measureResponse (Device& device, const Settings& settings, int bandsPerOctave)
{
    std::vector<std::pair<double, double>> tones;

    // The band centres inside the range, and the range's own ends.
    tones.emplace_back (lowestFrequency, smallSignalDbfs);

    // Band centres within 0.1 % of an end, here up to 20.02 Hz and from 19980 Hz, are dropped so
    // that no tone nearly repeats the two ends.
    for (const auto& band : octaveBands (bandsPerOctave, lowestFrequency, highestFrequency))
        if (band.centre > lowestFrequency * 1.001 && band.centre < highestFrequency * 0.999)
            tones.emplace_back (band.centre, smallSignalDbfs);

    tones.emplace_back (highestFrequency, smallSignalDbfs);

    const double rate = device.sampleRate();
    const auto stepped = steppedTones (tones, rate, responseSettleSeconds, responseWindowSeconds);
    const auto output = device.process (settings, stepped.signal);

    Response response;

    for (const auto& step : stepped.steps)
    {
        // The input is measured over the same stretch as the output, so the test level cancels in
        // the ratio.
        const double in = toneAmplitude (stepped.signal.getReadPointer (0, step.start), step.length, step.frequency, rate);
        const double out = toneAmplitude (output.getReadPointer (0, step.start), step.length, step.frequency, rate);
        response.frequencies.push_back (step.frequency);
        response.gainDb.push_back (amplitudeToDb (out / in));
    }

    return response;
}

//==============================================================================
double LevelSweep::oneDbCompressionInput() const
{
    if (inputDbfs.empty())
        return std::numeric_limits<double>::quiet_NaN();

    const double smallSignalGain = outputDbfs[0] - inputDbfs[0];

    for (size_t i = 1; i < inputDbfs.size(); ++i)
    {
        const double before = outputDbfs[i - 1] - inputDbfs[i - 1] - smallSignalGain;
        const double now = outputDbfs[i] - inputDbfs[i] - smallSignalGain;

        // The first crossing is placed on a straight line between two levels. With -0.8 dB at 5
        // dBFS and -1.2 dB at 6 dBFS the result is 5 + 1 * 0.2 / 0.4 = 5.5 dBFS. The divisor
        // cannot be zero, since before is above -1 and now is not.
        if (now <= -1.0 && before > -1.0)
            return inputDbfs[i - 1] + (inputDbfs[i] - inputDbfs[i - 1]) * (before + 1.0) / (before - now);
    }

    return std::numeric_limits<double>::quiet_NaN();
}

double LevelSweep::thdPercentAt (double level) const
{
    size_t nearest = 0;

    // The strict comparison keeps the earlier of two equally near levels. An empty sweep leaves
    // nearest at 0, which fails the size check below and gives NaN. A THD of -40 dB gives 1 %.
    for (size_t i = 0; i < inputDbfs.size(); ++i)
        if (std::abs (inputDbfs[i] - level) < std::abs (inputDbfs[nearest] - level))
            nearest = i;

    return nearest < thdDb.size() ? 100.0 * dbToGain (thdDb[nearest]) : std::numeric_limits<double>::quiet_NaN();
}

LevelSweep measureLevels (Device& device, const Settings& settings)
{
    std::vector<std::pair<double, double>> tones;

    // The small margin keeps the top level in the sweep if the added steps round to just above it.
    for (double level = sweepLowestDbfs; level <= sweepHighestDbfs + 1e-9; level += sweepStepDb)
        tones.emplace_back (sweepFrequency, level);

    const double rate = device.sampleRate();
    const auto stepped = steppedTones (tones, rate, sweepSettleSeconds, sweepWindowSeconds);
    const auto output = device.process (settings, stepped.signal);

    LevelSweep sweep;

    for (size_t i = 0; i < stepped.steps.size(); ++i)
    {
        const auto& step = stepped.steps[i];
        const auto harmonics = measureHarmonics (output.getReadPointer (0, step.start), step.length, step.frequency, rate, highestFrequency);

        sweep.inputDbfs.push_back (tones[i].second);
        // The fundamental alone counts as the output level, so growing harmonics do not hide the
        // compression.
        sweep.outputDbfs.push_back (amplitudeToDb (harmonics.amplitudes[0]));
        sweep.thdDb.push_back (amplitudeToDb (harmonics.thd()));
        sweep.h2Db.push_back (harmonics.harmonicDb (2));
        sweep.h3Db.push_back (harmonics.harmonicDb (3));
    }

    return sweep;
}

//==============================================================================
Noise measureNoise (Device& device, const Settings& settings)
{
    const double rate = device.sampleRate();
    const int settle = (int) std::lround (noiseSettleSeconds * rate);
    const int measured = (int) std::lround (noiseMeasureSeconds * rate);

    juce::AudioBuffer<float> silence (2, settle + measured);
    // The buffer's constructor does not zero its samples, so without this the device would not get
    // silence.
    silence.clear();
    const auto output = device.process (settings, silence);

    const auto spectrum = averageSpectrum (output.getReadPointer (0, settle), measured, rate, noiseFftSize);

    Noise noise;
    noise.bands = octaveBands (noiseBandsPerOctave, lowestFrequency, highestFrequency);

    for (const auto& band : noise.bands)
        noise.bandDbfs.push_back (meanSquareToDbfs (spectrum.powerInBand (band.low, band.high)));

    // The totals use the exact range, whereas the outer bands reach a little past 20 Hz and 20
    // kHz, so the band powers need not add up to the unweighted figure.
    noise.unweightedDbfs = meanSquareToDbfs (spectrum.powerInBand (lowestFrequency, highestFrequency));
    noise.aWeightedDbfs = meanSquareToDbfs (spectrum.weightedPowerInBand (lowestFrequency, highestFrequency, aWeightingDb));
    return noise;
}

Flutter measureTransport (Device& device, const Settings& settings)
{
    const double rate = device.sampleRate();
    const int length = (int) std::lround (flutterSeconds * rate);

    juce::AudioBuffer<float> tone (2, length);
    writeTone (tone, 0, length, flutterToneFrequency, dbToGain (smallSignalDbfs), rate);

    const auto output = device.process (settings, tone);
    // The full output goes in, and the edge time passed along leaves out the first and last
    // second. That covers the settling at the start, so the tone needs no separate settle time.
    return measureFlutter (output.getReadPointer (0), length, flutterToneFrequency, rate, flutterEdgeSeconds);
}

} // namespace orvel::measure

/*
 * Checks the measuring code against signals and devices whose exact results can be worked out by
 * hand. Functions of time become float buffers for the harmonic, noise and flutter analyses, while
 * the response and level measurements run on a device that applies a per-sample function to each
 * channel. Expected values come from formulas, with tolerances that leave room for rounding and
 * spectral estimation. The last test builds a small chart and checks its CSV text, image size and
 * axis labels.
 */
#include "Analysis.h"
#include "Chart.h"
#include "Measurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>

// The analysis of orvel-measure held to signals and devices whose answers are known.
namespace orvel::measure
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // The two-sigma value of a sine of amplitude 1: it exceeds sin (0.95 pi / 2) 5 % of the time.
    const double sineTwoSigma = std::sin (0.95 * juce::MathConstants<double>::halfPi);

    // Calls the function once per sample in rising order, which lets the noise test pass one that
    // draws from a random generator. Each time is worked out from the index rather than summed, so
    // rounding does not build up over a long tone.
    std::vector<float> tone (int length, std::function<double (double)> valueAtTime)
    {
        std::vector<float> samples ((size_t) length);

        for (int i = 0; i < length; ++i)
            samples[(size_t) i] = (float) valueAtTime (i / rate);

        return samples;
    }

    // A device that runs each channel through its own copy of a per-sample function.
    class SampleDevice final : public Device
    {
    public:
        explicit SampleDevice (std::function<std::function<double (double)>()> makeChannel)
            : make (std::move (makeChannel))
        {}

        double sampleRate() const override { return rate; }

        juce::AudioBuffer<float> process (const Settings&, const juce::AudioBuffer<float>& input) override
        {
            auto output = input;

            for (int channel = 0; channel < output.getNumChannels(); ++channel)
            {
                // A new function for each channel of each run starts from zero state, which gives
                // the fresh preparation that Device asks of process.
                auto processSample = make();

                for (int i = 0; i < output.getNumSamples(); ++i)
                    output.setSample (channel, i, (float) processSample (output.getSample (channel, i)));
            }

            return output;
        }

    private:
        std::function<std::function<double (double)>()> make;
    };

    // A biquad in direct form I, coefficients normalised by a0.
    struct Biquad
    {
        double b0, b1, b2, a1, a2;

        double magnitudeDb (double frequency) const
        {
            // This stands for a delay of one sample, hence the negative angle; b1 and a1 go with
            // one delay, b2 and a2 with two.
            const auto z = std::polar (1.0, -twoPi * frequency / rate);
            return 20.0 * std::log10 (std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z)));
        }

        std::function<double (double)> filter() const
        {
            // The closure holds its own copy of the coefficients and its four past values, so it
            // can outlive the Biquad and two calls of filter() never share state.
            return [c = *this, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0] (double x) mutable {
                const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                return y;
            };
        }
    };

    // The peaking and high-pass sections of the well-known audio EQ cookbook.
    Biquad peaking (double frequency, double q, double gainDb)
    {
        // At the centre frequency the gain comes out as a squared, so a takes half the decibels:
        // for 9 dB it is 10^(9/40), about 1.679, and its square is 2.818, which is 9 dB.
        const double a = std::pow (10.0, gainDb / 40.0), w = twoPi * frequency / rate, alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        return { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha / a) / a0 };
    }

    Biquad highPass (double frequency, double q)
    {
        const double w = twoPi * frequency / rate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
        const double a0 = 1.0 + alpha;
        // The three numerator coefficients add up to zero, so a constant input gives nothing once
        // the filter has settled.
        return { (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    }
} // namespace

// The harmonics start at phases of their own, 0.3 and 1.1 radians, so the reading has to hold
// whatever the phase. In the last case a second harmonic at -80 dB must still be read beside a
// third at about -30.5 dB.
TEST (MeasureHarmonics, ReadsBackTheHarmonicsOfATone)
{
    struct Case
    {
        double h2, h3; // amplitudes relative to the fundamental
    };

    for (const auto& c : { Case { 0.0, 0.0 }, Case { 0.01, 0.0 }, Case { 0.01, 0.001 }, Case { 0.0001, 0.03 } })
    {
        // The tone uses the frequency that wholePeriods returns, so the window holds complete
        // periods of the fundamental and its harmonics and none leaks into another.
        const auto window = wholePeriods (1000.0, rate, 0.1);
        const double f = window.frequency;
        const auto samples = tone (window.samples, [&] (double t) {
            return 0.5 * (std::sin (twoPi * f * t) + c.h2 * std::sin (2.0 * twoPi * f * t + 0.3) + c.h3 * std::sin (3.0 * twoPi * f * t + 1.1));
        });

        const auto harmonics = measureHarmonics (samples.data(), window.samples, f, rate, 20000.0);
        // Harmonics add by power: 0.01 and 0.001 give sqrt (0.000101), about 0.01005 or -39.96 dB.
        const double thd = std::sqrt (c.h2 * c.h2 + c.h3 * c.h3);

        EXPECT_NEAR (amplitudeToDb (harmonics.amplitudes[0]), amplitudeToDb (0.5), 0.001);

        if (thd == 0.0)
        {
            // Only the float samples' rounding is left.
            EXPECT_LT (amplitudeToDb (harmonics.thd()), -120.0);
        }
        else
        {
            EXPECT_NEAR (amplitudeToDb (harmonics.thd()), amplitudeToDb (thd), 0.01) << c.h2 << ", " << c.h3;
        }

        for (const auto& [k, expected] : { std::pair { 2, c.h2 }, std::pair { 3, c.h3 } })
        {
            if (expected > 0.0)
            {
                EXPECT_NEAR (harmonics.harmonicDb (k), amplitudeToDb (expected), 0.01) << "harmonic " << k;
            }
        }
    }
}

TEST (MeasureResponse, AKnownFilterMeasuresWithinATenthOfADecibel)
{
    // A high-pass at 40 Hz (a slow settle at the bottom of the range) and a narrow 9 dB peak at
    // 3 kHz, in series.
    const auto bass = highPass (40.0, 0.9), peak = peaking (3000.0, 4.0, 9.0);
    // Each call of the outer function builds both filters anew, and the inner one owns them, so
    // the pair keeps its state for one channel of one run.
    SampleDevice device ([&] {
        return [first = bass.filter(), second = peak.filter()] (double x) mutable { return second (first (x)); };
    });

    const auto response = measureResponse (device, {});

    ASSERT_GE (response.frequencies.size(), 60u);
    EXPECT_NEAR (response.frequencies.front(), lowestFrequency, 0.5);
    EXPECT_NEAR (response.frequencies.back(), highestFrequency, 5.0);

    for (size_t i = 0; i < response.frequencies.size(); ++i)
    {
        const double f = response.frequencies[i];
        // Gains in decibels add for filters in series, and they are evaluated at the frequency
        // played rather than the nominal one.
        EXPECT_NEAR (response.gainDb[i], bass.magnitudeDb (f) + peak.magnitudeDb (f), 0.1) << f << " Hz";
    }
}

TEST (MeasureLevels, ACubicCurveGivesItsThirdHarmonicAndCompression)
{
    // y = x - k x^3: a tone of amplitude A comes out with fundamental A - 3kA^3/4 and third
    // harmonic kA^3/4, and nothing else.
    constexpr double k = 0.08;
    SampleDevice device ([] { return [] (double x) { return x - k * x * x * x; }; });

    const auto sweep = measureLevels (device, {});

    ASSERT_EQ (sweep.inputDbfs.size(), 43u);

    for (size_t i = 0; i < sweep.inputDbfs.size(); ++i)
    {
        const double a = std::pow (10.0, sweep.inputDbfs[i] / 20.0);
        const double fundamental = a - 0.75 * k * a * a * a, third = 0.25 * k * a * a * a;

        EXPECT_NEAR (sweep.outputDbfs[i], amplitudeToDb (std::abs (fundamental)), 0.01) << sweep.inputDbfs[i];

        // Near the top the fundamental almost cancels, which makes the ratio too sensitive to
        // compare. At +12 dBFS the input amplitude is 3.981 and the fundamental 0.195, under the
        // limit of 0.398, so it is left out; at +11 dBFS it is 0.868 against 0.355 and is checked.
        if (fundamental > 0.1 * a)
        {
            EXPECT_NEAR (sweep.h3Db[i], amplitudeToDb (third / std::abs (fundamental)), 0.05) << sweep.inputDbfs[i];
        }

        EXPECT_LT (sweep.h2Db[i], -110.0);
    }

    // The fundamental falls 1 dB below the small-signal gain where 1 - 3kA^2/4 = 10^(-1/20).
    const double compressedAt = amplitudeToDb (std::sqrt ((1.0 - std::pow (10.0, -1.0 / 20.0)) / (0.75 * k)));
    // With k at 0.08 the point is an amplitude of about 1.346, or +2.58 dBFS. It falls between the
    // sweep's levels at 2 and 3 dBFS, so this also exercises the interpolation.
    EXPECT_NEAR (sweep.oneDbCompressionInput(), compressedAt, 0.1);
}

TEST (MeasureNoise, TonesAndWhiteNoiseReadTheirKnownLevels)
{
    constexpr int length = 1 << 18;
    const auto spectrumOf = [] (const std::vector<float>& samples) { return averageSpectrum (samples.data(), (int) samples.size(), rate, 16384); };

    // A tone at -20 dBFS, unweighted and A-weighted.
    for (const auto& [frequency, weightingDb] : { std::pair { 1000.0, 0.0 }, std::pair { 100.0, -19.1 }, std::pair { 10000.0, -2.5 } })
    {
        const auto spectrum = spectrumOf (tone (length, [f = frequency] (double t) { return 0.1 * std::sin (twoPi * f * t); }));
        // An amplitude of 0.1 has a mean square of 0.005, which alone would be -23 dB; reading -20
        // shows that the dBFS scale puts a full-scale sine, not a mean square of 1, at 0.
        EXPECT_NEAR (meanSquareToDbfs (spectrum.powerInBand (20.0, 20000.0)), -20.0, 0.01) << frequency;
        EXPECT_NEAR (meanSquareToDbfs (spectrum.weightedPowerInBand (20.0, 20000.0, aWeightingDb)), -20.0 + weightingDb, 0.1) << frequency;
    }

    // White noise of RMS 0.01 spreads evenly up to half the rate.
    std::mt19937 generator (7);
    std::normal_distribution<double> gaussian (0.0, 0.01);
    const auto noise = tone (length, [&] (double) { return gaussian (generator); });
    const auto spectrum = spectrumOf (noise);
    // Only 19980 of the 24000 Hz fall in the band, so the mean square of 0.0001 shrinks to
    // 0.00008325, about -37.8 dBFS on this scale.
    const double expected = meanSquareToDbfs (0.01 * 0.01 * (20000.0 - 20.0) / (rate / 2.0));
    EXPECT_NEAR (meanSquareToDbfs (spectrum.powerInBand (20.0, 20000.0)), expected, 0.1);

    // Twelfth-octave bands that cover 20 Hz to 20 kHz, edge to edge.
    const auto bands = octaveBands (12, 20.0, 20000.0);
    EXPECT_TRUE (bands.front().low < 20.0 && bands.front().high > 20.0);
    EXPECT_TRUE (bands.back().low < 20000.0 && bands.back().high > 20000.0);
    EXPECT_NEAR (bands[1].centre / bands[0].centre, std::pow (2.0, 1.0 / 12.0), 1e-12);
    // Neighbouring bands share their edge, so no power between them is missed or counted twice.
    EXPECT_NEAR (bands[0].high, bands[1].low, 1e-9);
}

TEST (MeasureFlutter, AToneModulatedByAKnownAmountReadsBackItsDeviation)
{
    struct Case
    {
        double modulation, deviation, offset; // Hz, peak ratio, steady ratio
    };

    constexpr double f0 = 3150.0;
    const int length = (int) (10.0 * rate);

    // The last case pairs a steady offset of 0.002 with a smaller wobble of 0.0003, so the peak
    // figures come out right only if the offset is taken away first.
    for (const auto& c : { Case { 4.0, 0.001, 0.0 }, Case { 20.0, 0.0005, 0.0 }, Case { 1.0, 0.002, 0.0 }, Case { 0.5, 0.0003, 0.002 } })
    {
        // Instantaneous frequency f0 (1 + offset + deviation sin (2 pi fm t)).
        const auto samples = tone (length, [&] (double t) {
            // This is the integral of the instantaneous frequency; taking 1 minus the cosine makes
            // the phase start at zero.
            const double phase = twoPi * f0 * ((1.0 + c.offset) * t + c.deviation * (1.0 - std::cos (twoPi * c.modulation * t)) / (twoPi * c.modulation));
            return 0.1 * std::sin (phase);
        });

        const auto flutter = measureFlutter (samples.data(), length, f0, rate, 1.0);
        const double weighting = std::pow (10.0, flutterWeightingDb (c.modulation) / 20.0);

        // The eight seconds kept hold whole cycles of every modulation, 4 at 0.5 Hz and 160 at 20
        // Hz, so the wobble averages to zero and the offset remains.
        EXPECT_NEAR (flutter.meanDeviation, c.offset, 1e-6) << c.modulation << " Hz";
        EXPECT_NEAR (flutter.unweightedPeak / (c.deviation * sineTwoSigma), 1.0, 0.01) << c.modulation << " Hz";
        EXPECT_NEAR (flutter.weightedPeak / (c.deviation * weighting * sineTwoSigma), 1.0, 0.01) << c.modulation << " Hz";
        EXPECT_NEAR (flutter.weightedRms / (c.deviation * weighting / std::sqrt (2.0)), 1.0, 0.01) << c.modulation << " Hz";
        // One value per sample, less a second at each end: 480000 - 96000 = 384000.
        EXPECT_EQ (flutter.weighted.size(), (size_t) length - (size_t) (2 * rate));
    }

    // The weighting's own table: its peak at 4 Hz and its ends.
    EXPECT_DOUBLE_EQ (flutterWeightingDb (4.0), 0.0);
    EXPECT_DOUBLE_EQ (flutterWeightingDb (0.2), -30.6);
    EXPECT_DOUBLE_EQ (flutterWeightingDb (200.0), -23.0);
    EXPECT_LT (flutterWeightingDb (400.0), -23.0);
}

TEST (MeasureCharts, WritesEveryCurveIntoTheCsvAndDrawsAtTheStatedSize)
{
    Chart chart;
    chart.title = "Test";
    chart.subtitle = "Two panels, a comma in a label";
    chart.x = frequencyAxis (20.0, 20000.0);
    chart.xValues = { 20.0, 1000.0, 20000.0 };
    chart.panels = { { linearAxis ("Gain (dB)", -12.0, 6.0, 3.0), { { "Flat", { 0.0, 0.0, 0.0 } }, { "15 ips, NAB", { -1.5, 0.25, std::nan ("") } } } },
                     { linearAxis ("Below", 0.0, 1.0, 0.5), { { "Lower", { 1.0, 0.5, 0.0 } } } } };
    chart.notes.add ("A note");

    const auto csv = juce::StringArray::fromLines (chartCsv (chart).trimEnd());
    EXPECT_EQ (csv[0], "# Test: Two panels, a comma in a label");
    EXPECT_EQ (csv[1], "# A note");
    // One x column serves the curves of both panels, in panel order; the label with a comma is
    // quoted so that it stays one column.
    EXPECT_EQ (csv[2], "Frequency (Hz),Flat,\"15 ips, NAB\",Lower");
    EXPECT_EQ (csv[3], "20,0,-1.5,1");
    // A NaN is written as an empty cell, which keeps the later columns in place.
    EXPECT_EQ (csv[5], "20000,0,,0");

    const auto image = drawChart (chart);
    EXPECT_EQ (image.getWidth(), chartWidth);
    EXPECT_EQ (image.getHeight(), chartHeight);

    // The axis carries labelled lines at 20, 50, 100 ... 20k Hz and fainter ones between.
    EXPECT_EQ (chart.x.ticks.front().second, "20");
    EXPECT_EQ (chart.x.ticks.back().second, "20k");
    EXPECT_EQ (chart.x.ticks.size(), 10u);
}

} // namespace orvel::measure

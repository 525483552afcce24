/*
 * Turns a command line into one audio file that holds either a synthetic demo signal or a single
 * impulse. Options are read first and checked against one another once the length in samples is
 * known, because the bounds for both the buffer size and the impulse index depend on it. The
 * signal is then built whole in memory and written in one go. The noise comes from fixed seeds and
 * the rest from formulas of time, so no state carries over between runs.
 */
#include "AudioFiles.h"
#include "CommandLine.h"

#include <cmath>
#include <cstdint>
#include <iostream>

// orvel-testsignal: writes the signals the demo and the render checks feed through the plug-in.
// Everything is computed here, so the same options always give the same file.
namespace
{
using orvel::tools::usageError;

// The help text repeats this default and the sample rate as plain words, so change them together.
constexpr double defaultSeconds = 4.0;
constexpr double defaultSampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586476925286766559;

// The sweep range, level and tempo given here are the constants in fillDemo, written out by hand.
const char* const helpText = R"(Usage: orvel-testsignal OUT [options]

Writes a test signal for orvel-render. The extension of OUT picks the format:
.wav 32-bit float, .aif/.aiff and .flac 24-bit.

The default signal is a music-like check: a logarithmic sine sweep from 30 Hz to
16 kHz at -12 dBFS under a drum-like pulse train at 120 BPM (a pitched-down kick on
each beat, a noise snap between beats).

Options:
  --seconds S       Length in seconds (default 4).
  --rate HZ         Sample rate (default 44100).
  --mono            One channel instead of two.
  --impulse INDEX   Silence with a single full-scale sample at INDEX, on every
                    channel, for latency and alignment checks.
  -h, --help        Show this text.
)";

// Accepts digits and a decimal point only, so "-5" and "1e3" are refused. "0" and "." pass the
// character check but fail the test for a value above zero.
double parsePositive (const juce::String& option, const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || ! (trimmed.getDoubleValue() > 0.0))
        usageError ("bad value \"" + text + "\" for " + option + "; give a positive number");

    return trimmed.getDoubleValue();
}

// xorshift32: noise that is the same on every machine and every run.
class Noise
{
public:
    // The seed must not be zero: shifts and XORs of zero stay zero, and next() would then return
    // -1 for ever.
    explicit Noise (std::uint32_t seed)
        : state (seed)
    {}

    // Steps the state and maps it to a double. The state is never zero, so it runs from 1 to 2^32
    // - 1, and dividing by 2^31 and subtracting 1 gives values strictly between -1 and 1.
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double) state / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state;
};

void fillDemo (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    constexpr double sweepStartHz = 30.0;
    constexpr double sweepEndHz = 16000.0;
    constexpr double sweepGain = 0.25;  // -12 dBFS
    constexpr double beatSeconds = 0.5; // 120 BPM
    constexpr double kickGain = 0.5;
    constexpr double kickDecaySeconds = 0.12;
    constexpr double kickStartHz = 150.0;
    constexpr double kickEndHz = 50.0;
    constexpr double kickDropSeconds = 0.03;
    // The sweep, kick and snap gains add up to 0.25 + 0.5 + 0.2 = 0.95, so the mix cannot reach
    // full scale and the integer formats do not clip. Keep the sum below 1 when changing one of
    // them.
    constexpr double snapGain = 0.2;
    constexpr double snapDecaySeconds = 0.04;
    constexpr double fadeSeconds = 0.01; // no click at either end

    const int length = buffer.getNumSamples();
    const double duration = length / sampleRate;
    // Growth rate of the sweep, chosen so that 30 * exp(sweepRate * t) reaches 16000 at the end.
    // With 4 seconds it is about 1.57 per second, and the sweep passes about 693 Hz half-way.
    const double sweepRate = std::log (sweepEndHz / sweepStartHz) / duration;
    const std::uint32_t seeds[] = { 0x2545F491u, 0x9E3779B9u };

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // A new generator for each channel, with its own seed, makes the snaps differ between left
        // and right.
        Noise noise (seeds[channel % 2]);
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            // The integral of the rising frequency, not frequency times time, which would sweep
            // too fast and overshoot the end frequency.
            const double sweepPhase = twoPi * sweepStartHz * (std::exp (sweepRate * t) - 1.0) / sweepRate;
            double value = sweepGain * std::sin (sweepPhase);

            // Kick: a sine that drops from 150 to 50 Hz, phase integrated from the beat.
            const double sinceBeat = std::fmod (t, beatSeconds);
            // Integral of 50 + 100 * exp(-s / 0.03) Hz over the time s since the beat. The drop
            // adds at most 100 * 0.03 = 3 cycles, and the phase is zero on the beat, so each kick
            // starts from silence.
            const double kickPhase = twoPi * (kickEndHz * sinceBeat + (kickStartHz - kickEndHz) * kickDropSeconds * (1.0 - std::exp (-sinceBeat / kickDropSeconds)));
            value += kickGain * std::exp (-sinceBeat / kickDecaySeconds) * std::sin (kickPhase);

            // Snap: a short noise burst half-way between beats, different on each channel.
            const double sinceOffbeat = std::fmod (t + 0.5 * beatSeconds, beatSeconds);
            value += snapGain * std::exp (-sinceOffbeat / snapDecaySeconds) * noise.next();

            // Rises from 0 to 1 over the first 10 ms, 441 samples at 44100 Hz, and falls the same
            // way at the end. The smallest of the three wins, so a very short signal just peaks
            // lower.
            const double fade = std::min ({ 1.0, t / fadeSeconds, (duration - t) / fadeSeconds });
            samples[i] = (float) (value * fade);
        }
    }
}

int run (const juce::StringArray& args)
{
    double seconds = defaultSeconds;
    double sampleRate = defaultSampleRate;
    int channels = 2;
    // -1 means that no impulse was asked for. The option accepts digits only, so a user cannot
    // enter it.
    juce::int64 impulseAt = -1;
    juce::StringArray positional;

    orvel::tools::ArgumentReader reader (args);

    while (reader.next())
    {
        const auto& arg = reader.current();
        auto takeValue = [&reader] { return reader.value(); };

        if (arg == "-h" || arg == "--help")
        {
            std::cout << helpText;
            return 0;
        }

        if (arg == "--seconds")
            seconds = parsePositive (arg, takeValue());
        else if (arg == "--rate")
            sampleRate = parsePositive (arg, takeValue());
        else if (arg == "--mono")
            channels = 1;
        else if (arg == "--impulse")
        {
            const auto text = takeValue();

            if (text.isEmpty() || ! text.containsOnly ("0123456789"))
                usageError ("bad value \"" + text + "\" for --impulse; give a sample index");

            impulseAt = text.getLargeIntValue();
        }
        else if (reader.isOption())
            usageError ("unknown option " + arg + "; see --help");
        else
            positional.add (arg);
    }

    if (positional.size() != 1)
        usageError ("give one output file; see --help");

    // Rounded, not truncated, so a product just under a whole number does not lose a sample. The
    // defaults give 4 * 44100 = 176400.
    const auto length = (juce::int64) std::llround (seconds * sampleRate);

    // AudioBuffer takes its length as an int, so this must come before the cast below. At 44100 Hz
    // the limit is about 13.5 hours.
    if (length > std::numeric_limits<int>::max())
        usageError ("--seconds " + juce::String (seconds) + " is too long");

    // The last valid index is length - 1. This check also keeps the later cast of the index to int
    // within range.
    if (impulseAt >= length)
        usageError ("--impulse " + juce::String (impulseAt) + " lies beyond the end (" + juce::String (length) + " samples)");

    juce::AudioBuffer<float> buffer (channels, (int) length);
    // The impulse branch sets one sample per channel and relies on the rest being zero.
    buffer.clear();

    if (impulseAt >= 0)
    {
        for (int channel = 0; channel < channels; ++channel)
            buffer.setSample (channel, (int) impulseAt, 1.0f);
    }
    else
    {
        fillDemo (buffer, sampleRate);
    }

    // A relative name is resolved against the current directory, while an absolute path is used as
    // it is.
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    orvel::tools::AudioFileWriter writer (output, sampleRate, channels);
    writer.write (buffer, 0, buffer.getNumSamples());
    writer.commit();
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    return orvel::tools::runTool ("orvel-testsignal", argc, argv, {}, false, run);
}

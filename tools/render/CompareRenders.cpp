#include "AudioFiles.h"
#include "CommandLine.h"

#include <cmath>
#include <iostream>

// orvel-compare: the largest difference between two renders, sample by sample, so a render from
// one build (Windows, say) can be held against another's within a stated tolerance.
namespace
{
using orvel::tools::ToolError;
using orvel::tools::usageExitCode;

constexpr int chunkSamples = 65536;

const char* const helpText = R"(Usage: orvel-compare A B [--tolerance T]

Prints the largest absolute difference between the samples of two audio files of the same
length, channel count and sample rate. Exits 0 when it is at most T (default 0: identical),
1 when it is larger, 2 when the files cannot be compared.
)";

// A file that cannot be read cannot be compared: that is exit status 2, never the 1 of files that
// differ, which a script would take for a real difference.
std::unique_ptr<juce::AudioFormatReader> openForComparing (const juce::File& file)
{
    try
    {
        return orvel::tools::openAudioFile (file);
    }
    catch (const ToolError& error)
    {
        throw ToolError { error.message, usageExitCode };
    }
}

double largestDifference (const juce::File& first, const juce::File& second)
{
    const auto a = openForComparing (first);
    const auto b = openForComparing (second);

    if (a->lengthInSamples != b->lengthInSamples || a->numChannels != b->numChannels || a->sampleRate != b->sampleRate)
        throw ToolError { "the files differ in length, channels or sample rate", usageExitCode };

    const auto channels = (int) a->numChannels;
    juce::AudioBuffer<float> bufferA (channels, chunkSamples), bufferB (channels, chunkSamples);
    double largest = 0.0;

    for (juce::int64 start = 0; start < a->lengthInSamples; start += chunkSamples)
    {
        const auto n = (int) std::min ((juce::int64) chunkSamples, a->lengthInSamples - start);
        a->read (&bufferA, 0, n, start, true, true);
        b->read (&bufferB, 0, n, start, true, true);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const auto difference = std::abs ((double) bufferA.getSample (c, i) - (double) bufferB.getSample (c, i));
                // A sample that is not a number in one file only is as different as can be.
                largest = std::isnan (difference) ? INFINITY : std::max (largest, difference);
            }
    }

    return largest;
}

int compare (const juce::StringArray& args)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << helpText;
        return 0;
    }

    double tolerance = 0.0;

    if (args.size() == 4 && args[2] == "--tolerance")
    {
        const auto text = args[3].trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789.eE+-") || ! std::isfinite (text.getDoubleValue()) || text.getDoubleValue() < 0.0)
            throw ToolError { "the tolerance must be a number of at least 0, not \"" + args[3] + "\"", usageExitCode };

        tolerance = text.getDoubleValue();
    }
    else if (args.size() != 2)
        throw ToolError { "give two files, and --tolerance T if they may differ", usageExitCode };

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto largest = largestDifference (here.getChildFile (args[0]), here.getChildFile (args[1]));
    std::cout << "largest difference " << largest << (largest <= tolerance ? " (within " : " (beyond ") << tolerance << ")\n";
    return largest <= tolerance ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    return orvel::tools::runTool ("orvel-compare", argc, argv, {}, false, compare);
}

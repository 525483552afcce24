#include "core/OrvelProcessor.h"
#include "core/ParameterTable.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>

// Real-time factor of each machine at each quality: seconds of 48 kHz stereo audio processed per
// second of CPU, in blocks of 512 samples, through the whole processor (frame included); `mono`
// hands it blocks of one channel, which the machines run alone, and counts that channel's
// seconds. The editor's cost per timer tick is measured beside it (EditorBenchmark.cpp).

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int defaultBlockSize = 512;

const char* const machineNames[] = { "HomeDeck", "Cassette", "Multitrack", "Broadcast", "Studio2", "Heritage" };
const char* const qualityNames[] = { "Eco", "Studio", "Master" };

void setParameter (orvel::OrvelProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void processMachine (benchmark::State& state, int machine, int quality, float pitch, int blockSize, int numChannels)
{
    const int blocksPerIteration = ((int) sampleRate + blockSize - 1) / blockSize; // about one second of audio

    orvel::OrvelProcessor processor;
    processor.setSerial (0x5EED); // one unit for every run, so runs compare alike
    setParameter (processor, "tapeMode", (float) machine);
    setParameter (processor, "quality", (float) quality);

    if (pitch != 0.0f)
    {
        setParameter (processor, "cassPitch", pitch);
        setParameter (processor, "mtPitch", pitch);
    }

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Programme-like input: noise at about -12 dBFS.
    juce::AudioBuffer<float> source (numChannels, blockSize * blocksPerIteration);
    std::mt19937 generator (1234);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, noise (generator));

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerIteration; ++b)
        {
            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom (c, 0, source, c, b * blockSize, blockSize);

            processor.processBlock (buffer, midi);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const double audioSeconds = (double) blocksPerIteration * blockSize / sampleRate;
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    for (int machine = 0; machine < orvel::params::numMachines; ++machine)
    {
        for (int quality = 0; quality < 3; ++quality)
        {
            const std::string name = std::string (machineNames[machine]) + "/" + qualityNames[quality];
            benchmark::RegisterBenchmark (name.c_str(), processMachine, machine, quality, 0.0f, defaultBlockSize, 2)->Unit (benchmark::kMillisecond);

            if (orvel::params::isPitchMachine (machine))
                benchmark::RegisterBenchmark ((name + "/pitch+7").c_str(), processMachine, machine, quality, 7.0f, defaultBlockSize, 2)
                    ->Unit (benchmark::kMillisecond);

            // The smallest and largest blocks hosts give, for the cost of a block's own work.
            for (int blockSize : { 32, 64, 4096 })
                benchmark::RegisterBenchmark ((name + "/block" + std::to_string (blockSize)).c_str(), processMachine, machine, quality, 0.0f, blockSize, 2)
                    ->Unit (benchmark::kMillisecond);

            benchmark::RegisterBenchmark ((name + "/mono").c_str(), processMachine, machine, quality, 0.0f, defaultBlockSize, 1)->Unit (benchmark::kMillisecond);
        }
    }

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

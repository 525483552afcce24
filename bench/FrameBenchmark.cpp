#include "core/OrvelProcessor.h"
#include "core/ParameterTable.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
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

// The worst blocks a fault brings: the one in which a third block of non-finite input in a row sets
// off the automatic reset (Home Deck running), or the first block of the next machine taken up
// after it (Studio 2", which starts with a pre-roll beside Home Deck). Each iteration times that
// one block; worst_ms is the slowest of them.
void faultRecovery (benchmark::State& state, bool timeNextMachine)
{
    orvel::OrvelProcessor processor;
    processor.setSerial (0x5EED);
    processor.setRateAndBufferSizeDetails (sampleRate, defaultBlockSize);
    processor.prepareToPlay (sampleRate, defaultBlockSize);

    juce::AudioBuffer<float> buffer (2, defaultBlockSize);
    juce::MidiBuffer midi;
    const auto runBlock = [&] (float value) {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, defaultBlockSize);

        processor.processBlock (buffer, midi);
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    double worstSeconds = 0.0;

    for (auto _ : state)
    {
        // Back on Home Deck, past any cross-fade, then two faulty blocks.
        setParameter (processor, "tapeMode", 0.0f);

        for (int b = 0; b < 16; ++b)
            runBlock (0.1f);

        runBlock (nan);
        runBlock (nan);

        if (timeNextMachine)
        {
            runBlock (nan);
            setParameter (processor, "tapeMode", 4.0f);
        }

        const auto start = std::chrono::steady_clock::now();
        runBlock (timeNextMachine ? 0.1f : nan);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        state.SetIterationTime (seconds);
        worstSeconds = std::max (worstSeconds, seconds);
    }

    state.counters["worst_ms"] = worstSeconds * 1000.0;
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

    benchmark::RegisterBenchmark ("FaultRecovery/ResetBlock", faultRecovery, false)->UseManualTime()->Iterations (200)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("FaultRecovery/NextMachineBlock", faultRecovery, true)->UseManualTime()->Iterations (200)->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

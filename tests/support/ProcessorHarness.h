#pragma once

#include "TestMachines.h"
#include "core/OrvelProcessor.h"
#include "core/ParameterTable.h"

#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace orvel::test
{

/** A prepared processor, driven block by block as a host drives it. */
class ProcessorHarness
{
public:
    explicit ProcessorHarness (MachineSet machines = makeKnownMachines(), double sampleRate = 44100.0, int blockSize = 512)
        : processor (std::move (machines))
        , rate (sampleRate)
        , block (blockSize)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    /** Sets a parameter in its own units (dB, percent, index), as the editor or a host would. */
    void set (std::string_view id, float value)
    {
        auto* parameter = processor.getParameters().getParameter (juce::String (id.data(), id.size()));
        jassert (parameter != nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float get (std::string_view id)
    {
        return processor.getParameters().getRawParameterValue (juce::String (id.data(), id.size()))->load();
    }

    KnownMachine& machine (int index) { return knownMachine (processor.getEngine().getMachine (index)); }

    /** Runs one block of the given stereo content through processBlock and returns it. */
    juce::AudioBuffer<float>& process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    /** Runs a mono signal, copied to both channels, in blocks of `blockSize` (default: the prepared
        size) and returns channel 0 (and channel 1 in `right` when given). */
    std::vector<float> run (const std::vector<float>& input, int blockSize = 0, std::vector<float>* right = nullptr, bool bypassed = false)
    {
        const int size = blockSize > 0 ? blockSize : block;
        std::vector<float> left (input.size());

        if (right != nullptr)
            right->resize (input.size());

        juce::AudioBuffer<float> buffer (2, size);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < input.size(); start += (size_t) size)
        {
            const int n = (int) std::min ((size_t) size, input.size() - start);
            buffer.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, input[start + (size_t) i]);

            if (bypassed)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                left[start + (size_t) i] = buffer.getSample (0, i);

                if (right != nullptr)
                    (*right)[start + (size_t) i] = buffer.getSample (1, i);
            }
        }

        return left;
    }

    /** Events posted since the log was created, oldest first. */
    std::vector<EventRecord> events()
    {
        auto& log = processor.getEventLog();
        std::vector<EventRecord> result;
        const auto count = std::min (log.writeCount(), EventLog::capacity);

        for (uint32_t n = count; n-- > 0;)
            result.push_back (log.newest (n));

        return result;
    }

    int countEvents (uint16_t code)
    {
        int count = 0;

        for (const auto& e : events())
            count += e.code == code ? 1 : 0;

        return count;
    }

    OrvelProcessor processor;
    double rate;
    int block;
};

/** An audio thread that processes blocks of a steady signal until it is destroyed, every
    `bypassEvery`-th block through the host bypass (0: never), as a host's audio thread does
    while the message thread works on the same processor. */
class ScopedAudioThread
{
public:
    explicit ScopedAudioThread (OrvelProcessor& processorToRun, int bypassEvery = 0)
        : thread ([this, &processorToRun, bypassEvery] {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            while (running.load())
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.1f, 256);

                if (bypassEvery > 0 && blocks.load() % bypassEvery == bypassEvery - 1)
                    processorToRun.processBlockBypassed (buffer, midi);
                else
                    processorToRun.processBlock (buffer, midi);

                blocks.fetch_add (1);
            }
        })
    {
    }

    /** Lets at least this many blocks run before the thread stops. */
    void waitForBlocks (int count) const
    {
        while (blocks.load() < count)
            std::this_thread::yield();
    }

    ~ScopedAudioThread()
    {
        running.store (false);
        thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

/** The two records hold the same bits (a plain == would call two NaNs different). */
inline bool sameBits (const UnitRecord& a, const UnitRecord& b)
{
    return a.serial == b.serial && std::memcmp (a.channels.data(), b.channels.data(), sizeof (a.channels)) == 0
           && std::memcmp (&a.mainsHz, &b.mainsHz, sizeof (double)) == 0;
}

inline std::vector<float> impulse (size_t length, size_t at = 0, float value = 1.0f)
{
    std::vector<float> signal (length, 0.0f);
    signal[at] = value;
    return signal;
}

inline std::vector<float> constant (size_t length, float value)
{
    return std::vector<float> (length, value);
}

/** Index of the first sample whose magnitude exceeds the threshold, or -1. */
inline long firstAbove (const std::vector<float>& signal, float threshold)
{
    for (size_t i = 0; i < signal.size(); ++i)
        if (std::abs (signal[i]) > threshold)
            return (long) i;

    return -1;
}

} // namespace orvel::test

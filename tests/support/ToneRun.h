#pragma once

#include "machines/kit/Filters.h"
#include "support/ProcessorHarness.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace orvel::test
{

/** The processor with all six machine models, playing a steady tone block by block as a host
    does, and measuring the largest step between successive output samples: the measure by which
    a change (of machine, of quality) is held against the steady signal around it. */
struct ToneRun
{
    struct Tone
    {
        double frequency;
        float amplitude;
    };

    /** Prepared at the rate and block size with serial 0x5EED and the given parameters set. */
    ToneRun (double rate, int blockSize, Tone toneToPlay, std::initializer_list<std::pair<std::string_view, float>> parameters)
        : harness (makeDefaultMachines(), rate, blockSize)
        , buffer (2, blockSize)
        , tone (toneToPlay)
        , sampleRate (rate)
    {
        buffer.clear();
        harness.processor.setSerial (0x5EED);

        for (const auto& [id, value] : parameters)
            harness.set (id, value);

        harness.processor.prepareToPlay (rate, blockSize);
    }

    /** The number of blocks that last about this long (at least one). */
    int blocksFor (double seconds) const { return std::max (1, (int) (seconds * sampleRate) / buffer.getNumSamples()); }

    /** Plays the tone for some blocks; returns the largest step between output samples. */
    double run (int numBlocks)
    {
        const int blockSize = buffer.getNumSamples();
        double largest = 0.0;
        float previous = buffer.getSample (0, blockSize - 1);

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i, ++position)
            {
                const float x = tone.amplitude * (float) std::sin (kit::twoPi * tone.frequency * (double) position / sampleRate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            harness.process (buffer);

            for (int i = 0; i < blockSize; ++i)
            {
                const float y = buffer.getSample (0, i);
                largest = std::max (largest, (double) std::abs (y - previous));
                previous = y;
            }
        }

        return largest;
    }

    ProcessorHarness harness;
    juce::AudioBuffer<float> buffer;
    Tone tone;
    double sampleRate;
    long long position = 0;
};

} // namespace orvel::test

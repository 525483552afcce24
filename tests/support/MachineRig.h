#pragma once

#include "machines/TapeMachine.h"
#include "machines/kit/Filters.h"
#include "unit/UnitRecord.h"

#include <cmath>
#include <memory>
#include <vector>

namespace orvel::test
{

/** One machine driven on its own, as the frame drives it: a fixed unit, settings in place
    before configure (so nothing glides in), stereo signals run in blocks. */
struct MachineRig
{
    struct Settings
    {
        float recLevel = 0.5f, bias = 0.5f, noise = 0.0f, wowFlutter = 0.0f, age = 0.0f, mix = 1.0f, hfTrimDb = 0.0f;
        int speedIndex = -1; // -1: the machine's own default
        int eqCurve = 0, headSelect = 0, quality = 1;
    };

    MachineRig (std::unique_ptr<TapeMachine> model, const Settings& settings, double sampleRate = 48000.0, int64_t serial = 0x5EED)
        : machine (std::move (model))
        , fs (sampleRate)
    {
        machine->setUnitRecord (drawUnitRecord (serial));
        machine->drawTolerances();

        controls.recLevelPercent = settings.recLevel * 100.0f;
        controls.biasPercent = settings.bias * 100.0f;
        controls.noisePercent = settings.noise * 100.0f;
        controls.wowFlutterPercent = settings.wowFlutter * 100.0f;
        controls.agePercent = settings.age * 100.0f;
        controls.mixPercent = settings.mix * 100.0f;
        controls.hfTrimDb = settings.hfTrimDb;

        if (settings.speedIndex >= 0)
            controls.speedIndex = settings.speedIndex;

        controls.eqCurve = settings.eqCurve;
        controls.headSelect = settings.headSelect;
        controls.quality = settings.quality;
        machine->applySettings (controls);
        machine->configure (fs);
    }

    /** Changes the settings mid-run, as the engine does at a block's start. */
    void apply() { machine->applySettings (controls); }

    /** Runs both channels through the machine in blocks of `blockSize`; returns them processed. */
    std::pair<std::vector<float>, std::vector<float>> run (std::vector<float> left, std::vector<float> right, int blockSize = 512)
    {
        for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, left.size() - start);
            float* channels[] = { left.data() + start, right.data() + start };
            machine->processBlock (channels, 2, n);
        }

        return { std::move (left), std::move (right) };
    }

    /** Runs one channel only, as a mono bus does. */
    std::vector<float> runMono (std::vector<float> signal, int blockSize = 512)
    {
        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            float* channels[] = { signal.data() + start };
            machine->processBlock (channels, 1, (int) std::min ((size_t) blockSize, signal.size() - start));
        }

        return signal;
    }

    std::vector<float> sine (size_t length, double frequency, float amplitude) const
    {
        std::vector<float> signal (length);

        for (size_t i = 0; i < length; ++i)
            signal[i] = amplitude * (float) std::sin (kit::twoPi * frequency * (double) i / fs);

        return signal;
    }

    std::unique_ptr<TapeMachine> machine;
    MachineSettings controls;
    double fs;
};

inline double rmsOf (const std::vector<float>& signal, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += (double) signal[i] * signal[i];

    return std::sqrt (sum / (double) (to - from));
}

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

/** The level of one frequency in a signal (a single-bin DFT over whole cycles), as amplitude. */
inline double amplitudeAt (const std::vector<float>& signal, size_t from, size_t to, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;

    for (size_t i = from; i < to; ++i)
    {
        const double phase = kit::twoPi * frequency * (double) i / sampleRate;
        re += signal[i] * std::cos (phase);
        im += signal[i] * std::sin (phase);
    }

    return 2.0 * std::sqrt (re * re + im * im) / (double) (to - from);
}

} // namespace orvel::test

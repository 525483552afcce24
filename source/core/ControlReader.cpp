#include "core/ControlReader.h"

#include "machines/kit/Filters.h"

#include <cmath>

namespace orvel
{

ControlReader::ControlReader (juce::AudioProcessorValueTreeState& parameters)
{
    for (size_t i = 0; i < params::parameters.size(); ++i)
    {
        const auto& id = params::parameters[i].id;
        values[i] = parameters.getRawParameterValue (juce::String (id.data(), id.size()));
        jassert (values[i] != nullptr);
    }
}

float ControlReader::valueOf (int parameterIndex) const noexcept
{
    const auto& spec = params::parameters[(size_t) parameterIndex];
    const float value = values[(size_t) parameterIndex]->load (std::memory_order_relaxed);
    return std::isfinite (value) ? value : spec.defaultValue;
}

int ControlReader::roundHalfEven (float value) noexcept
{
    // nearbyint honours the default rounding mode, which is to nearest with ties to even.
    constexpr double limit = 1.0e9;
    return (int) std::nearbyint (std::clamp ((double) value, -limit, limit));
}

int ControlReader::readChoice (int parameterIndex) const noexcept
{
    const auto& spec = params::parameters[(size_t) parameterIndex];
    return std::clamp (roundHalfEven (valueOf (parameterIndex)), (int) spec.range.minimum, (int) spec.range.maximum);
}

bool ControlReader::isBypassOn (int machine) const noexcept
{
    const int index = params::parameterIndex (machine, params::Control::bypass);
    return index >= 0 && valueOf (index) > 0.5f;
}

void ControlReader::setRampTarget (SettingRamps::Ramp& ramp, float target) noexcept
{
    const float current = ramp.getTargetValue();
    const float difference = std::abs (target - current);

    if (difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (target), std::abs (current))
        || difference < std::numeric_limits<float>::min())
        return;

    ramp.setTargetValue (target);
}

void ControlReader::read (MachineSet& machines, EngineState& engine, EventLog& log) noexcept
{
    const int mode = roundHalfEven (valueOf (params::tapeModeIndex));
    engine.currentMachine.store (mode, std::memory_order_relaxed);

    if (const int previous = engine.publishedMode.load (std::memory_order_relaxed); mode != previous)
    {
        engine.publishedMode.store (mode, std::memory_order_relaxed);
        log.postEvent (event::tapeModeChanged, mode, previous);
    }

    currentQuality = readChoice (params::qualityIndex);

    if (const int previous = engine.publishedQuality.load (std::memory_order_relaxed); currentQuality != previous)
    {
        engine.publishedQuality.store (currentQuality, std::memory_order_relaxed);
        log.postEvent (event::qualityChanged, currentQuality, previous);
    }

    for (auto& machine : machines)
        machine->setQuality (currentQuality);

    for (int m = 0; m < params::numMachines; ++m)
    {
        auto& machine = *machines[(size_t) m];
        const auto& order = params::readingOrder[(size_t) m];

        for (int k = 0; k < params::readingOrderLength[(size_t) m]; ++k)
            readControl (machine, m, order[(size_t) k]);
    }
}

void ControlReader::readControl (TapeMachine& machine, int machineIndex, params::Control control) noexcept
{
    using params::Control;

    const int index = params::parameterIndex (machineIndex, control);
    jassert (index >= 0);

    auto& c = machine.controls;
    auto& r = machine.ramps;

    // Percent controls arrive as 0..100 and drive the DSP as 0..1.
    const auto unitFraction = [this, index] { return std::clamp (valueOf (index), 0.0f, 100.0f) / 100.0f; };
    const auto gainOf = [] (float dB) { return kit::dbToGain<float> (dB); };

    switch (control)
    {
        case Control::speed: machine.setSpeedIndex (readChoice (index)); break;
        case Control::tapeType: machine.setTapeType (readChoice (index)); break;
        case Control::eqCurve: machine.setEqCurve (readChoice (index)); break;
        case Control::noiseReduction: machine.setNoiseReduction (readChoice (index)); break;
        case Control::headSelect: machine.setHeadSelect (readChoice (index)); break;

        case Control::inputTrim:
            c.inputTrimDb = std::clamp (valueOf (index), -24.0f, 24.0f);
            setRampTarget (r.inputGain[0], gainOf (c.inputTrimDb));
            setRampTarget (r.inputGain[1], gainOf (c.inputTrimDb));
            break;

        case Control::outputTrim:
            c.outputTrimDb = std::clamp (valueOf (index), -24.0f, 24.0f);
            setRampTarget (r.outputGain[0], gainOf (c.outputTrimDb));
            setRampTarget (r.outputGain[1], gainOf (c.outputTrimDb));
            break;

        case Control::pitch:
            c.pitchSemitones = std::clamp (valueOf (index), -12.0f, 12.0f);
            setRampTarget (r.pitchRatio, std::exp2 (c.pitchSemitones / 12.0f));
            break;

        case Control::hfTrim:
            c.hfTrimDb = std::clamp (valueOf (index), -6.0f, 6.0f);
            setRampTarget (r.hfTrimDb, c.hfTrimDb);
            break;

        case Control::recLevel: setRampTarget (r.recLevel, c.recLevel = unitFraction()); break;
        case Control::bias: setRampTarget (r.bias, c.bias = unitFraction()); break;
        case Control::noise: setRampTarget (r.noise, c.noise = unitFraction()); break;
        case Control::wowFlutter: setRampTarget (r.wowFlutter, c.wowFlutter = unitFraction()); break;
        case Control::age: setRampTarget (r.age, c.age = unitFraction()); break;
        case Control::mix: setRampTarget (r.mix, c.mix = unitFraction()); break;

        case Control::tapeMode:
        case Control::quality:
        case Control::bypass:
            break;
    }
}

} // namespace orvel

/*
 * Turns live parameter atomics into a plain set of values, and that set into settings for one
 * machine. The reader's constructor resolves one atomic per table row, read() loads them in the
 * same order, and settingsFor() picks a machine's values out by table index, so the position in
 * the table ties the steps together. Nothing after read() goes back to the atomics, so every
 * decision taken from one snapshot rests on the same numbers.
 */
#include "core/ControlReader.h"

#include <cmath>

namespace orvel
{

ControlSnapshot ControlSnapshot::defaults() noexcept
{
    ControlSnapshot snapshot;

    for (size_t i = 0; i < params::parameters.size(); ++i)
        snapshot.values[i] = params::parameters[i].defaultValue;

    return snapshot;
}

int ControlSnapshot::roundHalfEven (float value) noexcept
{
    // nearbyint honours the default rounding mode, which is to nearest with ties to even.
    constexpr double limit = 1.0e9;
    // Held before the cast because converting a double beyond the range of int is undefined. Ties
    // go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return (int) std::nearbyint (std::clamp ((double) value, -limit, limit));
}

int ControlSnapshot::choiceOf (int parameterIndex) const noexcept
{
    const auto& spec = params::parameters[(size_t) parameterIndex];
    // With a range of 0 to 3, a value of 2.6 gives 3 and a value of 7 is held at 3.
    return std::clamp (roundHalfEven (valueOf (parameterIndex)), (int) spec.range.minimum, (int) spec.range.maximum);
}

int ControlSnapshot::machine() const noexcept
{
    return roundHalfEven (valueOf (params::tapeModeIndex));
}

bool ControlSnapshot::isBypassOn (int machine) const noexcept
{
    const int index = params::parameterIndex (machine, params::Control::bypass);
    // A negative index means the machine has no such switch and counts as not bypassed; it must be
    // tested first, since valueOf() does not check its index.
    return index >= 0 && valueOf (index) > 0.5f;
}

MachineSettings ControlSnapshot::settingsFor (int machine) const noexcept
{
    using params::Control;

    MachineSettings settings;
    settings.quality = quality();
    settings.bypass = isBypassOn (machine);

    // A control the machine lacks leaves its target as MachineSettings initialised it.
    const auto value = [this, machine] (Control control, float& target) {
        if (const int index = params::parameterIndex (machine, control); index >= 0)
            target = valueOf (index);
    };

    const auto choice = [this, machine] (Control control, std::optional<int>& target) {
        if (const int index = params::parameterIndex (machine, control); index >= 0)
            target = choiceOf (index);
    };

    value (Control::inputTrim, settings.inputTrimDb);
    value (Control::outputTrim, settings.outputTrimDb);
    value (Control::recLevel, settings.recLevelPercent);
    value (Control::bias, settings.biasPercent);
    value (Control::noise, settings.noisePercent);
    value (Control::wowFlutter, settings.wowFlutterPercent);
    value (Control::age, settings.agePercent);
    value (Control::mix, settings.mixPercent);
    value (Control::hfTrim, settings.hfTrimDb);
    value (Control::pitch, settings.pitchSemitones);

    choice (Control::tapeType, settings.tapeType);
    choice (Control::speed, settings.speedIndex);
    choice (Control::eqCurve, settings.eqCurve);
    choice (Control::headSelect, settings.headSelect);
    choice (Control::noiseReduction, settings.noiseReduction);

    return settings;
}

//==============================================================================
ControlReader::ControlReader (juce::AudioProcessorValueTreeState& parameters)
{
    for (size_t i = 0; i < params::parameters.size(); ++i)
    {
        const auto& id = params::parameters[i].id;
        // The atomics belong to the tree, which must outlive this reader. An id the tree does not
        // know yields null, and read() dereferences without a check, so the tree needs every table
        // entry before this runs.
        values[i] = parameters.getRawParameterValue (juce::String (id.data(), id.size()));
        jassert (values[i] != nullptr);
    }
}

ControlSnapshot ControlReader::read() const noexcept
{
    ControlSnapshot snapshot;

    for (size_t i = 0; i < values.size(); ++i)
    {
        // Loaded once into a local, so the value tested is the value stored even if the host
        // changes it meanwhile.
        const float value = values[i]->load (std::memory_order_relaxed);
        snapshot.values[i] = std::isfinite (value) ? value : params::parameters[i].defaultValue;
    }

    return snapshot;
}

} // namespace orvel

#pragma once

#include "core/ParameterTable.h"
#include "machines/MachineSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace orvel
{

/** Every parameter's value for one block, in the parameters' own units and table order. A
    non-finite value reads as the parameter's default. A plain value: the engine takes it
    without knowing where it came from. */
struct ControlSnapshot
{
    std::array<float, params::parameters.size()> values {};

    /** All parameters at their defaults. */
    static ControlSnapshot defaults() noexcept;

    float valueOf (int parameterIndex) const noexcept { return values[(size_t) parameterIndex]; }

    /** A choice or switch, rounded half to even and held within its range. */
    int choiceOf (int parameterIndex) const noexcept;

    /** The rounded tapeMode (not held to the machine range: an index outside it runs nothing). */
    int machine() const noexcept;

    /** The rounded and held quality. */
    int quality() const noexcept { return choiceOf (params::qualityIndex); }

    /** The machine's own bypass switch: on when its value exceeds 0.5. */
    bool isBypassOn (int machine) const noexcept;

    /** One machine's settings, with the switches it has. */
    MachineSettings settingsFor (int machine) const noexcept;

    /** Round to nearest, ties to even; out-of-range magnitudes are held before converting. */
    static int roundHalfEven (float value) noexcept;
};

/** Takes a snapshot of the parameter tree, once per block. The parameter pointers are resolved
    once at construction, so the audio thread never searches the tree by string. */
class ControlReader
{
public:
    explicit ControlReader (juce::AudioProcessorValueTreeState& parameters);

    /** Every parameter's current value; lock-free and allocation-free. */
    ControlSnapshot read() const noexcept;

private:
    std::array<std::atomic<float>*, params::parameters.size()> values {};
};

} // namespace orvel

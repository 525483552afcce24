#pragma once

#include "core/EngineState.h"
#include "core/ParameterTable.h"
#include "diagnostics/EventLog.h"
#include "machines/TapeMachine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orvel
{

/** Brings every machine's controls up to date from the parameter tree, once per block.

    The parameter pointers are resolved once at construction, so the audio thread never searches
    the tree by string. All six machines are updated in every block, whichever one is active, so a
    machine that becomes active starts from its current settings with its ramps settled.
*/
class ControlReader
{
public:
    explicit ControlReader (juce::AudioProcessorValueTreeState& parameters);

    /** Reads the globals and all six machines in their fixed order, publishes the machine index
        and the quality, and posts the mode- and quality-change events. */
    void read (MachineSet& machines, EngineState& engine, EventLog& log) noexcept;

    /** The machine's own bypass switch: on when its value exceeds 0.5. */
    bool isBypassOn (int machine) const noexcept;

    /** Rounded and clamped quality seen by the last read. */
    int quality() const noexcept { return currentQuality; }

    /** The parameter's value in its own units; a non-finite value reads as the default. */
    float valueOf (int parameterIndex) const noexcept;

    /** Round to nearest, ties to even; out-of-range magnitudes are held before converting. */
    static int roundHalfEven (float value) noexcept;

    /** Restarts a ramp only when the target moved beyond float rounding (one epsilon, relative). */
    static void setRampTarget (SettingRamps::Ramp& ramp, float target) noexcept;

private:
    void readControl (TapeMachine& machine, int machineIndex, params::Control control) noexcept;
    int readChoice (int parameterIndex) const noexcept;

    std::array<std::atomic<float>*, params::parameters.size()> values {};
    int currentQuality = 1;
};

} // namespace orvel

#pragma once

#include "machines/Latency.h"
#include "machines/MachineSettings.h"
#include "unit/UnitRecord.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace orvel
{

// Current control values of one machine, converted from its settings once per block.
struct MachineControls
{
    float inputTrimDb = 0.0f;
    float outputTrimDb = 0.0f;
    float recLevel = 0.0f;
    float bias = 0.0f;
    float noise = 0.0f;
    float wowFlutter = 0.0f;
    float age = 0.0f;
    float mix = 1.0f;
    float hfTrimDb = 0.0f;
    float pitchSemitones = 0.0f;
    int speedIndex = 0;
    int tapeType = 0;
    int nrMode = 0;
    int eqCurve = 0;
    int headSelect = 0;
    int quality = 1;
};

// Linear ramps the settings target; each machine sets their lengths when configured.
struct SettingRamps
{
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // Unity gains, full mix and no pitch change until the control reader says otherwise.
    std::array<Ramp, 2> inputGain { Ramp (1.0f), Ramp (1.0f) }, outputGain { Ramp (1.0f), Ramp (1.0f) };
    Ramp recLevel, bias, noise, wowFlutter, age, hfTrimDb;
    Ramp mix { 1.0f };
    Ramp pitchRatio { 1.0f };
    Ramp nrAmount, headSelect;
};

// Written by the audio thread, read by the editor's timer: every value is a whole 32-bit float.
struct MeterReadings
{
    static constexpr float silenceDb = -100.0f;

    std::array<std::atomic<float>, 2> inPeakDb { { silenceDb, silenceDb } };
    std::array<std::atomic<float>, 2> outPeakDb { { silenceDb, silenceDb } };
    std::array<std::atomic<float>, 2> inRms { { 0.0f, 0.0f } };
    std::array<std::atomic<float>, 2> outRms { { 0.0f, 0.0f } };

    void setSilent() noexcept;
};

// Peak in dBFS (-100 for silence) and RMS of one channel of a block. Non-finite samples are
// skipped, so a reading is never NaN or infinite.
struct BlockLevel
{
    float peakDb = MeterReadings::silenceDb;
    float rms = 0.0f;

    static BlockLevel measure (const float* samples, int numSamples, double gain) noexcept;
};

/** The one interface through which the engine drives a machine model.

    Lifecycle: configure(fs) after construction, on every prepare, serial change and engine
    reset; reset() clears processing state before a configure; applySettings() once per block
    brings the controls up to date; processBlock() runs the machine on at most two channels in
    place. Everything but configure's first call runs on the audio thread, so nothing here
    allocates.
*/
class TapeMachine
{
public:
    virtual ~TapeMachine() = default;

    /** Recomputes coefficients and ramp lengths for the sample rate (<= 0 means 44100). */
    virtual void configure (double sampleRate) noexcept = 0;

    /** Clears delay lines, filter states and followers; keeps settings and tolerances. */
    virtual void reset() noexcept = 0;

    /** Runs the machine in place. Returns true when a non-finite sample had to be replaced. */
    virtual bool processBlock (float* const* channels, int numChannels, int numSamples) noexcept = 0;

    /** Takes the block's settings: the switches first (a machine's own transitions start there),
        then every continuous control, converted to the machine's units and set as ramp targets. */
    void applySettings (const MachineSettings& settings) noexcept;

    bool isBypassed() const noexcept { return bypassed; }

    /** Takes a copy of the unit record; Home Deck uses it as its own tolerance record. */
    virtual void setUnitRecord (const UnitRecord& record) noexcept { unit = record; }

    /** Draws the machine's own tolerances from the serial in its copy of the unit record. */
    virtual void drawTolerances() noexcept {}

    const UnitRecord& getUnitRecord() const noexcept { return unit; }

    /** The current controls and the ramps they target, as converted from the last settings. */
    const MachineControls& getControls() const noexcept { return controls; }
    const SettingRamps& getRamps() const noexcept { return ramps; }

    /** Levels of the last block, for the engine's display state. */
    const MeterReadings& getMeters() const noexcept { return meters; }

    /** Silences the meters (the host bypass runs no machine). */
    void silenceMeters() noexcept { meters.setSilent(); }

    /** Restarts a ramp only when the target moved beyond float rounding (one epsilon, relative). */
    static void setRampTarget (SettingRamps::Ramp& ramp, float target) noexcept;

protected:
    // Switch setters: an unchanged value changes nothing; a machine that makes its own
    // transition on a change overrides them.
    virtual void setSpeedIndex (int index) noexcept { controls.speedIndex = index; }
    virtual void setTapeType (int index) noexcept { controls.tapeType = index; }
    virtual void setEqCurve (int index) noexcept { controls.eqCurve = index; }
    virtual void setQuality (int newQuality) noexcept { controls.quality = newQuality; }
    virtual void setNoiseReduction (int mode) noexcept;
    virtual void setHeadSelect (int index) noexcept;

    MachineControls controls;
    SettingRamps ramps;
    MeterReadings meters;
    bool bypassed = false;
    UnitRecord unit;
};

/** The highest rate the machines and the frame run at (16 x 192 kHz); hosts above it are held
    there, so every ring can be sized once. */
inline constexpr double maximumSampleRate = 3072000.0;

/** Stands in for a machine model: the audio passes unchanged apart from the output stage's
    guarantees (finite, within +-4) and the delay of the transport's base, and the meters run as
    usual. A stand-in for a pitch machine also carries the frame's alignment, as the pitch
    shifter does. */
class PassThroughMachine final : public TapeMachine
{
public:
    explicit PassThroughMachine (bool carriesAlignment = false);

    void configure (double sampleRate) noexcept override;
    void reset() noexcept override;
    bool processBlock (float* const* channels, int numChannels, int numSamples) noexcept override;

private:
    int delayAt (double sampleRate) const noexcept;

    bool carriesFrameAlignment;
    std::array<std::vector<float>, 2> delayLine;
    int delayMask = 0;
    int delay = 0;
    int writePosition = 0;
};

} // namespace orvel

#pragma once

#include <optional>

namespace orvel
{

/** One machine's controls for a block, in the units of its parameters: trims in dB, levels in
    percent, pitch in semitones, switches as choice indexes. The machine converts them itself.
    A switch the machine does not have is absent, so applying the settings leaves it alone. */
struct MachineSettings
{
    static constexpr float trimLimitDb = 24.0f;
    static constexpr float hfTrimLimitDb = 6.0f;
    static constexpr float pitchLimitSemitones = 12.0f;
    static constexpr float fullPercent = 100.0f;

    float inputTrimDb = 0.0f;
    float outputTrimDb = 0.0f;
    float recLevelPercent = 0.0f;
    float biasPercent = 0.0f;
    float noisePercent = 0.0f;
    float wowFlutterPercent = 0.0f;
    float agePercent = 0.0f;
    float mixPercent = fullPercent;
    float hfTrimDb = 0.0f;
    float pitchSemitones = 0.0f; // the pitch machines only; 0 elsewhere

    std::optional<int> tapeType, speedIndex, eqCurve, headSelect, noiseReduction;

    int quality = 1;
    bool bypass = false;
};

} // namespace orvel

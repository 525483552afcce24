/*
 * Drives each machine with a repeatable signal while its controls move, and returns what comes
 * out. The same code must give the same input in both programs that call it, so everything here
 * derives from the case, the block's start time and fixed seeds. render asks settingsAt for the
 * controls of each block, lets switchOver change the switches from one second on, then processes
 * the block in place and interleaves it.
 */
#include "machines/exactness/ExactnessMatrix.h"

#include "core/MachineSet.h"
#include "unit/ToleranceGenerator.h"
#include "unit/UnitRecord.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace orvel::test::exactness
{

namespace
{
    constexpr double seconds = 2.0;

    /** 0 .. 1 .. 0 over `period` seconds. */
    float triangle (double t, double period)
    {
        // With a period of 2 s, t = 0.5 gives phase 0.25 and returns 0.5; t = 1.5 gives phase 0.75
        // and 0.5 again on the way down. t must not be negative, since fmod keeps the sign.
        const double phase = std::fmod (t / period, 1.0);
        return (float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
    }

    /** The settings for a block starting at t: every control sweeping at its own pace. */
    MachineSettings settingsAt (double t, int quality)
    {
        using Limits = MachineSettings;
        // The periods differ, so the controls drift apart and meet in many combinations. At t = 0
        // all of them stand at their low end.
        const auto sweep = [t] (double period, float low, float high) { return low + (high - low) * triangle (t, period); };

        MachineSettings s;
        s.quality = quality;
        s.inputTrimDb = sweep (1.3, -Limits::trimLimitDb, Limits::trimLimitDb);
        s.outputTrimDb = sweep (0.77, -Limits::trimLimitDb, Limits::trimLimitDb);
        s.recLevelPercent = sweep (0.7, 0.0f, Limits::fullPercent);
        s.biasPercent = sweep (0.53, 0.0f, Limits::fullPercent);
        s.noisePercent = sweep (0.9, 0.0f, Limits::fullPercent);
        s.wowFlutterPercent = sweep (0.61, 0.0f, Limits::fullPercent);
        s.agePercent = sweep (0.83, 0.0f, Limits::fullPercent);
        s.mixPercent = sweep (1.1, 0.0f, Limits::fullPercent);
        s.hfTrimDb = sweep (0.47, -Limits::hfTrimLimitDb, Limits::hfTrimLimitDb);
        s.pitchSemitones = sweep (1.7, -Limits::pitchLimitSemitones, Limits::pitchLimitSemitones);
        // Judged at block starts only. At 44.1 kHz in blocks of 4096 just the block at 0.464 s is
        // bypassed, as the next starts at 0.557 s.
        s.bypass = t >= 0.45 && t < 0.55;
        return s;
    }

    /** Each switch the machine has, in its last position, or its first if it starts there. */
    void switchOver (MachineSettings& s, int machine, const MachineControls& start)
    {
        // With three labels a start of 0 or 1 goes to 2, and a start of 2 goes to 0. A machine
        // without the control gets an empty optional.
        const auto other = [machine] (params::Control control, int startIndex) -> std::optional<int> {
            const int index = params::parameterIndex (machine, control);

            if (index < 0)
                return std::nullopt;

            const int last = params::parameters[(size_t) index].numLabels - 1;
            return startIndex == last ? 0 : last;
        };

        s.speedIndex = other (params::Control::speed, start.speedIndex);
        s.tapeType = other (params::Control::tapeType, start.tapeType);
        s.eqCurve = other (params::Control::eqCurve, start.eqCurve);
        s.headSelect = other (params::Control::headSelect, start.headSelect);
        s.noiseReduction = other (params::Control::noiseReduction, start.nrMode);
    }
} // namespace

// quality indexes the table, so it must be 0 to 2. Machine 4 at quality 1, 44.1 kHz and blocks of
// 97 gives "4-Studio-44100-97". Writer and reader of the references both build the file name here.
std::string Case::name() const
{
    static const char* const qualities[] = { "Eco", "Studio", "Master" };
    return std::to_string (machine) + "-" + qualities[quality] + "-" + std::to_string ((int) sampleRate) + "-" + std::to_string (blockSize);
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (int machine = 0; machine < params::numMachines; ++machine)
        for (int quality = 0; quality < 3; ++quality)
            for (double rate : { 44100.0, 96000.0 })
                for (int block : { 97, 4096 })
                    cases.push_back ({ machine, quality, rate, block });

    return cases;
}

std::vector<float> render (const Case& c)
{
    auto machines = makeDefaultMachines();
    auto& machine = *machines[(size_t) c.machine];
    machine.setUnitRecord (drawUnitRecord (987654321));
    machine.applySettings (settingsAt (0.0, c.quality));
    machine.configure (c.sampleRate);

    // Read once, before any switch moves. Taken afresh in each block, it would follow the switches
    // and flip them back and forth.
    const auto start = machine.getControls();
    const int length = (int) (seconds * c.sampleRate);
    std::vector<float> output ((size_t) length * 2);
    std::vector<float> left ((size_t) c.blockSize), right ((size_t) c.blockSize);
    ToleranceGenerator noise (1, 0xE4AC7);

    for (int begin = 0; begin < length; begin += c.blockSize)
    {
        // The last block is usually short: 88200 frames in blocks of 97 leave 27.
        const int n = std::min (c.blockSize, length - begin);
        const double t = begin / c.sampleRate;
        auto settings = settingsAt (t, c.quality);

        if (t >= 1.0)
            switchOver (settings, c.machine, start);

        machine.applySettings (settings);

        for (int i = 0; i < n; ++i)
        {
            const double sine = 0.8 * std::sin (6.283185307179586 * 997.0 * (begin + i) / c.sampleRate);
            // One draw for the left, then one for the right, in frame order, so the noise does not
            // depend on the block size. The sine is inverted on the right to make the channels
            // differ.
            left[(size_t) i] = (float) (sine + 0.2 * noise.signedDraw());
            right[(size_t) i] = (float) (-sine + 0.2 * noise.signedDraw());
        }

        // The machine overwrites left and right with its output, so both are filled again for
        // every block.
        float* channels[] = { left.data(), right.data() };
        machine.processBlock (channels, 2, n);

        for (int i = 0; i < n; ++i)
        {
            output[2 * (size_t) (begin + i)] = left[(size_t) i];
            output[2 * (size_t) (begin + i) + 1] = right[(size_t) i];
        }
    }

    return output;
}

} // namespace orvel::test::exactness

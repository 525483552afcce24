#include "UnitRecord.h"

#include "ToleranceGenerator.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace orvel
{

UnitRecord drawUnitRecord (int64_t serial) noexcept
{
    UnitRecord record;
    record.serial = serial;

    ToleranceGenerator mains (serial, unitSalt::mains);
    record.mainsHz = mains.uniform() < 0.5 ? 50.0 : 60.0;

    const uint64_t salts[] = { unitSalt::homeDeckChannel0, unitSalt::homeDeckChannel1 };

    for (size_t c = 0; c < 2; ++c)
    {
        ToleranceGenerator stream (serial, salts[c]);
        auto& t = record.channels[c];

        t[0] = stream.around (1.0, 0.08);  // head-bump frequency factor
        t[1] = stream.around (0.0, 1.0);   // head-bump gain offset
        t[2] = stream.around (1.0, 0.06);  // HF cutoff factor
        t[3] = stream.around (0.0, 1.5);   // kept for the draw order of later values
        t[4] = stream.around (0.0, 0.06);  // saturation offset
        t[5] = stream.around (1.0, 0.25);  // hiss level factor
        t[6] = stream.around (1.0, 0.2);   // wow depth factor
        t[7] = stream.around (1.0, 0.2);   // flutter depth factor
        t[8] = stream.around (0.0, 0.2);   // output level offset, dB
        t[9] = stream.around (0.0, 0.8);   // hum frequency offset, Hz
        t[10] = std::max (0.3, stream.around (1.0, 0.4)); // hum level factor
        t[11] = stream.around (0.0, 0.0002); // DC offset
    }

    return record;
}

int64_t makeFreshSerial()
{
    juce::Random random;
    const int64_t serial = random.nextInt64();
    return serial != 0 ? serial : 1;
}

std::string formatSerial (int64_t serial)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto bits = (uint64_t) serial;
    std::string text;

    for (int nibble = 15; nibble >= 0; --nibble)
    {
        text += digits[(bits >> (nibble * 4)) & 0xF];

        if (nibble % 4 == 0 && nibble > 0)
            text += '-';
    }

    return text;
}

} // namespace orvel

#include "unit/UnitRecord.h"

#include "unit/ToleranceGenerator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <limits>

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

        t[0] = stream.around (1.0, 0.08);                 // head-bump frequency factor
        t[1] = stream.around (0.0, 1.0);                  // head-bump gain offset
        t[2] = stream.around (1.0, 0.06);                 // HF cutoff factor
        t[3] = stream.around (0.0, 1.5);                  // kept for the draw order of later values
        t[4] = stream.around (0.0, 0.06);                 // saturation offset
        t[5] = stream.around (1.0, 0.25);                 // hiss level factor
        t[6] = stream.around (1.0, 0.2);                  // wow depth factor
        t[7] = stream.around (1.0, 0.2);                  // flutter depth factor
        t[8] = stream.around (0.0, 0.2);                  // output level offset, dB
        t[9] = stream.around (0.0, 0.8);                  // hum frequency offset, Hz
        t[10] = std::max (0.3, stream.around (1.0, 0.4)); // hum level factor
        t[11] = stream.around (0.0, 0.0002);              // DC offset
    }

    return record;
}

int64_t makeFreshSerial()
{
    // Seeded from the time, which varies between runs, and a counter, which varies between
    // instances made in the same tick: hosts may create instances on several threads at once.
    static std::atomic<uint64_t> instancesMade { 0 };
    const auto ticks = (uint64_t) juce::Time::getHighResolutionTicks();
    const auto millis = (uint64_t) juce::Time::currentTimeMillis();
    const auto count = instancesMade.fetch_add (1, std::memory_order_relaxed) + 1;

    juce::Random random ((juce::int64) (ticks ^ (millis << 21) ^ (count * 0x9E3779B97F4A7C15ull)));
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

std::optional<int64_t> parseSerialDecimal (std::string_view text) noexcept
{
    const auto isSpace = [] (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };

    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);

    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);

    const bool negative = ! text.empty() && text.front() == '-';

    if (! text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix (1);

    if (text.empty())
        return std::nullopt;

    // The magnitude is gathered unsigned, so the most negative serial fits and nothing overflows.
    const uint64_t limit = negative ? (uint64_t) 1 << 63 : ((uint64_t) 1 << 63) - 1;
    uint64_t magnitude = 0;

    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;

        const auto digit = (uint64_t) (c - '0');

        if (magnitude > (limit - digit) / 10)
            return std::nullopt;

        magnitude = magnitude * 10 + digit;
    }

    if (! negative)
        return (int64_t) magnitude;

    return magnitude == limit ? std::numeric_limits<int64_t>::min() : -(int64_t) magnitude;
}

} // namespace orvel

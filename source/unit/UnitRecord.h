#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel
{

/** The unit's tolerance record: the serial, twelve values per channel and the mains frequency.
    The processor owns one; every machine holds a copy, Home Deck uses its copy directly. */
struct UnitRecord
{
    static constexpr int valuesPerChannel = 12;
    using ChannelTolerances = std::array<double, valuesPerChannel>;

    /** Where each channel keeps its DC offset at the record head (the twelfth draw): the one
        value of the record every machine reads. */
    static constexpr size_t dcOffsetIndex = 11;

    /** The centres of the draws: the record's contents until a serial is applied. */
    static constexpr ChannelTolerances neutralChannel { 1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0 };

    int64_t serial = 0; // 0: no serial
    std::array<ChannelTolerances, 2> channels { neutralChannel, neutralChannel };
    double mainsHz = 50.0;

    bool operator== (const UnitRecord& other) const noexcept
    {
        return serial == other.serial && channels == other.channels && mainsHz == other.mainsHz;
    }
};

/** Which draw rules a stored serial was made for. Written beside every saved serial. */
inline constexpr int toleranceEngineVersion = 1;

namespace unitSalt
{
    inline constexpr uint64_t mains = 0xAC50DC60;
    inline constexpr uint64_t homeDeckChannel0 = 0xFADE0000;
    inline constexpr uint64_t homeDeckChannel1 = 0xFADE7B3C;
} // namespace unitSalt

/** The record for a serial: the mains draw first, then the twelve Home Deck draws of channel 0,
    then those of channel 1, each channel from its own stream. */
UnitRecord drawUnitRecord (int64_t serial) noexcept;

/** A new, time-varying serial that is never 0. */
int64_t makeFreshSerial();

/** The serial's 64 bits as 16 upper-case hexadecimal digits in four groups: 0000-0000-0000-0001. */
std::string formatSerial (int64_t serial);

/** Reads a serial written in signed decimal, as sessions and files store it. Surrounding
    whitespace and a leading + are allowed; anything else that is not an exact 64-bit signed
    integer (letters, a fraction, an empty text, a value beyond 64 bits) gives nothing rather
    than a wrapped or clamped number. */
std::optional<int64_t> parseSerialDecimal (std::string_view text) noexcept;

} // namespace orvel

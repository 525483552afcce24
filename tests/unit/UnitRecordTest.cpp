/*
 * Pins down what a serial stands for: the tolerances and mains frequency drawn from it must match
 * fixed reference numbers exactly. Further draws show that a serial gives the same bits again and
 * that flipping one bit reaches the values of both channels. The remaining tests cover the serial
 * itself: its hexadecimal form for display, the strict decimal reader, and fresh serials, which
 * leave out 0 because a record that has not been drawn carries it.
 */
#include "unit/UnitRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>

using namespace orvel;

namespace
{
// Compares the doubles by their bytes, which is stricter than ==: 0.0 and -0.0 count as different.
// Going member by member keeps possible padding in the struct out of the comparison.
bool sameBits (const UnitRecord& a, const UnitRecord& b)
{
    return a.serial == b.serial && std::memcmp (a.channels.data(), b.channels.data(), sizeof (a.channels)) == 0
           && std::memcmp (&a.mainsHz, &b.mainsHz, sizeof (double)) == 0;
}
} // namespace

TEST (UnitRecord, DrawsTheReferenceValuesForASerial)
{
    // Worked out by the same independent Python reference as the generator vectors: mains from the
    // stream of serial XOR 0xAC50DC60 (u < 0.5 gives 50), then draws 1 to 12 per channel from
    // serial XOR 0xFADE0000 and serial XOR 0xFADE7B3C, each c + w (2u - 1) with the centres and
    // widths of the Home Deck table, draw 11 held at 0.3 or above.
    const auto record = drawUnitRecord (0x0123456789ABCDEF);

    const UnitRecord::ChannelTolerances channel0 { 1.0279648456102057, 0.16688529311034106, 1.0573419640039123,
                                                   0.14521725673269648, 0.045258643380922, 1.0666004026517184,
                                                   0.8127149079373178, 1.081836395295527, -0.0630155742603808,
                                                   0.4960730098457914, 0.8764270963661434, -0.0001636922164743889 };
    const UnitRecord::ChannelTolerances channel1 { 0.9674723597221327, -0.1654720256207114, 0.9631986454929354,
                                                   -1.0261127018896095, -0.047740236345928035, 1.2129162971602796,
                                                   0.8361879255684179, 1.1910067930382173, 0.09259247288376252,
                                                   0.7981084426810017, 0.8057430093506417, -4.959644727487196e-05 };

    EXPECT_EQ (record.serial, 0x0123456789ABCDEF);
    // The mains draw of this serial is not below one half, so it gives 60. The two serials at the
    // end of the test take the other branch.
    EXPECT_EQ (record.mainsHz, 60.0);

    for (size_t i = 0; i < UnitRecord::valuesPerChannel; ++i)
    {
        // Index i holds draw i + 1. The comparison is exact, so a changed order of draws or a
        // different rounding shows up at the draw it touches.
        EXPECT_EQ (record.channels[0][i], channel0[i]) << "channel 0, draw " << i + 1;
        EXPECT_EQ (record.channels[1][i], channel1[i]) << "channel 1, draw " << i + 1;
    }

    // Two more serials whose mains draw falls below one half.
    EXPECT_EQ (drawUnitRecord (1).mainsHz, 50.0);
    EXPECT_EQ (drawUnitRecord (-7).mainsHz, 50.0);
}

TEST (UnitRecord, SameSerialSameBitsAndOneBitChangesEveryValue)
{
    for (const int64_t serial : { (int64_t) 1, (int64_t) -1, (int64_t) 0x5EED5EED5EED, std::numeric_limits<int64_t>::min() })
    {
        SCOPED_TRACE (serial);
        const auto record = drawUnitRecord (serial);
        EXPECT_TRUE (sameBits (record, drawUnitRecord (serial)));

        // Bits 0, 31, 32 and 63 are the edges of the two 32-bit halves, so a seed that dropped one
        // half would show. Bit 63 is the sign.
        for (const int bit : { 0, 1, 17, 31, 32, 62, 63 })
        {
            // The shift and the XOR are done unsigned, so bit 63 needs no special care. For serial
            // 1 and bit 0 the other serial is 0, which is drawn like other numbers.
            const auto other = drawUnitRecord ((int64_t) ((uint64_t) serial ^ ((uint64_t) 1 << bit)));

            // The mains frequency is left out, because it has two possible values and different
            // serials may well share one.
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < UnitRecord::valuesPerChannel; ++i)
                    EXPECT_NE (record.channels[c][i], other.channels[c][i]) << "bit " << bit << ", channel " << c << ", draw " << i + 1;
        }
    }
}

TEST (UnitRecord, MainsIsExactlyFiftyOrSixtyAndBothOccur)
{
    std::set<double> seen;

    // The factor widens to int64_t in the product, so negative serials stay negative. The largest
    // product is about 1000 x 2.65e9, or 2.65e12, far from overflowing.
    for (int64_t serial = -1000; serial <= 1000; ++serial)
        seen.insert (drawUnitRecord (serial * 0x9E3779B9).mainsHz);

    // Comparing the whole set shows two things at once: both values occur and no third one does.
    EXPECT_EQ (seen, (std::set<double> { 50.0, 60.0 }));
}

TEST (UnitRecord, NeutralUntilASerialIsDrawn)
{
    const UnitRecord neutral;
    EXPECT_EQ (neutral.serial, 0);
    EXPECT_EQ (neutral.mainsHz, 50.0);

    // These are fixed starting values with no draw behind them, and they are the same for both
    // channels.
    for (const auto& channel : neutral.channels)
        EXPECT_EQ (channel, (UnitRecord::ChannelTolerances { 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0 }));
}

TEST (Serial, FormatsAsFourGroupsOfUpperCaseHex)
{
    // A negative serial shows its two's complement bits: -42 ends in FFD6 because 0x10000 - 42 is
    // 0xFFD6.
    const std::pair<int64_t, const char*> cases[] = {
        { 1, "0000-0000-0000-0001" },
        { 0x0123456789ABCDEF, "0123-4567-89AB-CDEF" },
        { -1, "FFFF-FFFF-FFFF-FFFF" },
        { -42, "FFFF-FFFF-FFFF-FFD6" },
        { std::numeric_limits<int64_t>::min(), "8000-0000-0000-0000" },
        { std::numeric_limits<int64_t>::max(), "7FFF-FFFF-FFFF-FFFF" },
    };

    for (const auto& [serial, text] : cases)
        EXPECT_EQ (formatSerial (serial), text);

    // Every negative serial shows 8 to F first.
    for (const int64_t serial : { (int64_t) -1, (int64_t) -42, std::numeric_limits<int64_t>::min(), (int64_t) -0x7123456789ABCDEF })
        EXPECT_NE (std::string ("89ABCDEF").find (formatSerial (serial)[0]), std::string::npos) << serial;
}

TEST (Serial, ReadsSignedDecimalOnlyWhenItIsAnExact64BitNumber)
{
    // Apart from white space around it, the whole text has to be a number. That is stricter than
    // json::serialFromText, which reads 123abc as 123. Failure is an empty optional, so a genuine
    // 0 stays distinct from it. The grouped form used for display is not read back.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        { "1", 1 },
        { "0", 0 },
        { "-42", -42 },
        { "+7", 7 },
        { "  12345\t\n", 12345 },
        { "0000000000000000000000000000001", 1 },
        { "9223372036854775807", std::numeric_limits<int64_t>::max() },
        { "-9223372036854775808", std::numeric_limits<int64_t>::min() },
        { "9223372036854775808", std::nullopt },
        { "-9223372036854775809", std::nullopt },
        { "18446744073709551616", std::nullopt },
        { "99999999999999999999999999999", std::nullopt },
        { "", std::nullopt },
        { "-", std::nullopt },
        { "+-1", std::nullopt },
        { "- 1", std::nullopt },
        { "12abc", std::nullopt },
        { "1.0", std::nullopt },
        { "1e3", std::nullopt },
        { "0x10", std::nullopt },
        { "0000-0000-0000-0001", std::nullopt },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseSerialDecimal (text), expected) << '"' << text << '"';
}

TEST (Serial, FreshSerialsAreNeverZeroAndDiffer)
{
    std::set<int64_t> serials;

    for (int i = 0; i < 1000; ++i)
    {
        const auto serial = makeFreshSerial();
        EXPECT_NE (serial, 0);
        serials.insert (serial);
    }

    // If serials are drawn evenly from 64 bits, a repeat among 1000 has a chance of about 500000 /
    // 2^64, or 3 in 10^14, so a repeat here would hardly be bad luck.
    EXPECT_EQ (serials.size(), 1000u);
}

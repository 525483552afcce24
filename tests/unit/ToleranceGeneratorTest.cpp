#include "unit/ToleranceGenerator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

using orvel::ToleranceGenerator;

// Reference vectors worked out once, independently of this code, by a few lines of Python that
// follow the written algorithm with explicit 64-bit masking: SplitMix64 from serial XOR salt
// (k x 0x9E3779B97F4A7C15, the two multiply-xorshift rounds, the final xorshift) for the four
// state words, then xoshiro256++ steps; the uniform draw is (out >> 11) / 2^53 and the signed
// draw the output as a signed 64-bit integer / 2^63, both exact in Python's doubles.
namespace
{
struct Vector
{
    int64_t serial;
    uint64_t salt;
    std::array<uint64_t, 4> state;
    std::array<uint64_t, 4> outputs;
    std::array<double, 4> uniform;
    std::array<double, 4> signedDraw;
};

const Vector vectors[] = {
    { 1, 0, { 0x910a2dec89025cc1, 0xbeeb8da1658eec67, 0xf893a2eefb32555e, 0x71c18690ee42c90b }, { 0xcfc5d07f6f03c29b, 0xbf424132963fe08d, 0x19a37d5757aaf520, 0xbf08119f05cd56d6 }, { 0.8116121588818848, 0.7471047161582187, 0.10015090353378375, 0.7462168706168104 }, { -0.3767756822362304, -0.5057905676835626, 0.20030180706756764, -0.507566258766379 } },
    { -42, 0xFADE0000, { 0x29600461e6486bba, 0x0b0061014bd6730a, 0xce24dd5b12e220b3, 0x040552b74a33d55b }, { 0xb5f8428270df1e65, 0x02ac4a1efb9b6597, 0x0e549f5979962fa0, 0x08422515072909e1 }, { 0.7108193939646948, 0.010441429676217862, 0.05597873625227889, 0.03225929034593744 }, { -0.5783612120706101, 0.02088285935243588, 0.111957472504558, 0.06451858069187494 } },
    { 0x0123456789ABCDEF, 0xD280A07E4A, { 0xf30e8cce5a16e578, 0x57c93264502eae24, 0x5e3bb1f4f322d0bd, 0x9b33978599da306f }, { 0x1d0885594dde068a, 0xa7687889cccc5a04, 0xe137ee760e5a6892, 0x085bf8fdcc2d7b11 }, { 0.1134112685230022, 0.6539378487039341, 0.8797596967909641, 0.0326533908484431 }, { 0.2268225370460046, -0.6921243025921316, -0.24048060641807176, 0.06530678169688628 } },
};
} // namespace

TEST (ToleranceGenerator, SeedsAndStepsAsTheReferenceVectors)
{
    for (const auto& v : vectors)
    {
        SCOPED_TRACE ("serial " + std::to_string (v.serial) + ", salt " + std::to_string (v.salt));

        EXPECT_EQ (ToleranceGenerator (v.serial, v.salt).state, v.state);

        ToleranceGenerator raw (v.serial, v.salt), uniform (v.serial, v.salt), signedDraws (v.serial, v.salt);

        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ (raw.next(), v.outputs[i]) << "output " << i;
            EXPECT_EQ (uniform.uniform(), v.uniform[i]) << "uniform " << i;
            EXPECT_EQ (signedDraws.signedDraw(), v.signedDraw[i]) << "signed " << i;
        }
    }
}

TEST (ToleranceGenerator, SaltIsMixedInBeforeSeedingAndCopiesReplay)
{
    // serial XOR salt is all that reaches SplitMix64.
    EXPECT_EQ (ToleranceGenerator (1 ^ 0xFADE0000, 0).state, ToleranceGenerator (1, 0xFADE0000).state);
    EXPECT_EQ (ToleranceGenerator (-1, 0).state, ToleranceGenerator (0, ~(uint64_t) 0).state);

    // around (c, w) is c + w (2u - 1) with the same u: 1 + 0.08 (2 x 0.8116121588818848 - 1).
    ToleranceGenerator stream (1, 0);
    auto replay = stream;
    EXPECT_EQ (stream.around (1.0, 0.08), 1.0498579454211017);
    EXPECT_EQ (replay.next(), vectors[0].outputs[0]);
}

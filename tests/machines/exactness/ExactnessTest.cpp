#include "core/ParameterTable.h"
#include "machines/exactness/ExactnessMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

// Every machine at every quality holds its output within 1e-7 of the exact formulas: the same
// machines built with the C library's elementary functions (orvel_exact_reference writes their
// renders into exact-reference/ before this runs). The output is float, so where a sample reaches
// 1.0 the bound is the float step there instead: one rounding of the output itself.
namespace
{
using namespace orvel::test::exactness;

constexpr double tolerance = 1.0e-7;

std::vector<float> readReference (const Case& c)
{
    std::ifstream file ("exact-reference/" + c.name() + ".f32", std::ios::binary | std::ios::ate);
    std::vector<float> samples;

    if (file)
    {
        samples.resize ((size_t) file.tellg() / sizeof (float));
        file.seekg (0);
        file.read (reinterpret_cast<char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));
    }

    return samples;
}

class Exactness : public ::testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P (Exactness, EveryRenderStaysWithinTheBoundOfTheExactFormulas)
{
    const auto [machine, quality] = GetParam();

    for (const auto& c : allCases())
    {
        if (c.machine != machine || c.quality != quality)
            continue;

        const auto reference = readReference (c);
        const auto output = render (c);
        ASSERT_EQ (reference.size(), output.size()) << c.name() << ": no reference render (orvel_exact_reference runs first)";

        double worstRatio = 0.0, largestDifference = 0.0;
        size_t worst = 0;

        for (size_t i = 0; i < output.size(); ++i)
        {
            const float exact = reference[i];
            const double bound = std::max (tolerance, (double) std::abs (std::nextafter (exact, 2.0f * exact) - exact));
            const double difference = std::abs ((double) output[i] - (double) exact);

            if (! (difference / bound <= worstRatio)) // a NaN is the worst of all
            {
                worstRatio = difference / bound;
                worst = i;
            }

            largestDifference = std::max (largestDifference, difference);
        }

        EXPECT_LE (worstRatio, 1.0) << c.name() << ": sample " << worst / 2 << " of channel " << worst % 2 << " is " << output[worst]
                                    << ", exactly " << reference[worst];
        std::printf ("%s: largest difference %.3g\n", c.name().c_str(), largestDifference);
    }
}

std::vector<std::pair<int, int>> machinesAndQualities()
{
    std::vector<std::pair<int, int>> all;

    for (int machine = 0; machine < orvel::params::numMachines; ++machine)
        for (int quality = 0; quality < 3; ++quality)
            all.emplace_back (machine, quality);

    return all;
}

std::string nameOf (const ::testing::TestParamInfo<std::pair<int, int>>& info)
{
    static const char* const machineNames[] = { "HomeDeck", "Cassette", "Multitrack", "Broadcast", "Studio2", "Heritage" };
    static const char* const qualityNames[] = { "Eco", "Studio", "Master" };
    return std::string (machineNames[info.param.first]) + qualityNames[info.param.second];
}

INSTANTIATE_TEST_SUITE_P (AllMachines, Exactness, ::testing::ValuesIn (machinesAndQualities()), nameOf);
} // namespace

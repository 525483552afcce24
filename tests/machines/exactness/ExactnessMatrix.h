#pragma once

#include <string>
#include <vector>

// A busy render of every machine, shared by the reference program (built with the C library's
// elementary functions: the exact formulas) and the test that holds the shipped machines to it.
namespace orvel::test::exactness
{

struct Case
{
    int machine, quality;
    double sampleRate;
    int blockSize;

    /** Also the name of the reference file. */
    std::string name() const;
};

/** Every machine and quality at 44.1 and 96 kHz, in blocks of 97 and 4096. */
std::vector<Case> allCases();

/** Two seconds of a loud sine plus noise through the machine of the case, interleaved stereo:
    every continuous control swept over its whole range, every switch in its other position for
    the second second and the bypass on for a tenth of a second. */
std::vector<float> render (const Case& c);

} // namespace orvel::test::exactness

#include "machines/exactness/ExactnessMatrix.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

// Writes the reference render of every case into the folder given: the machines built with the C
// library's elementary functions, so these are the exact formulas' output.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orvel_exact_reference <folder>\n");
        return 2;
    }

    const std::filesystem::path folder (argv[1]);
    std::filesystem::create_directories (folder);

    for (const auto& c : orvel::test::exactness::allCases())
    {
        const auto samples = orvel::test::exactness::render (c);
        std::ofstream file (folder / (c.name() + ".f32"), std::ios::binary);
        file.write (reinterpret_cast<const char*> (samples.data()), (std::streamsize) (samples.size() * sizeof (float)));

        if (! file)
        {
            std::fprintf (stderr, "orvel_exact_reference: cannot write %s\n", c.name().c_str());
            return 1;
        }
    }

    return 0;
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// JUCE writes an LV2 bundle's description files by loading the freshly built plug-in and asking
// it to describe itself. This runs the framework's own program for it (compiled beside this file
// with its main renamed), with two changes:
//
// - Describing itself makes an instance, and an instance writes its diagnostic report into the
//   user's documents folder: the program runs with a home inside the build folder, so building
//   never touches the developer's files.
// - The framework writes labels between quotes as they are, and the Mode label Studio 2" holds a
//   quote: the description would end there and hosts could read no further. Quotes and
//   backslashes inside labels are escaped afterwards.
int juceWriteLv2Description (int argc, const char** argv);

namespace
{
// Escapes what lies between the first quote after `rdfs:label ` and the last quote of the line.
std::string escapeLabel (const std::string& line)
{
    const std::string key = "rdfs:label \"";
    const auto start = line.find (key);
    const auto end = line.rfind ('"');

    if (start == std::string::npos || end <= start + key.size())
        return line;

    std::string escaped;

    for (auto i = start + key.size(); i < end; ++i)
    {
        if (line[i] == '"' || line[i] == '\\')
            escaped += '\\';

        escaped += line[i];
    }

    return line.substr (0, start + key.size()) + escaped + line.substr (end);
}

bool escapeLabels (const std::filesystem::path& file)
{
    std::ifstream in (file);

    if (! in)
        return false;

    std::ostringstream out;

    for (std::string line; std::getline (in, line);)
        out << escapeLabel (line) << '\n';

    in.close();
    std::ofstream (file, std::ios::trunc) << out.str();
    return true;
}
} // namespace

int main (int argc, const char** argv)
{
    const std::filesystem::path home (ORVEL_LV2_HELPER_HOME);
    std::error_code ignored;
    std::filesystem::create_directories (home / ".config", ignored);

    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    const int result = juceWriteLv2Description (argc, argv);

    if (result != 0 || argc < 2)
        return result;

    const auto bundle = std::filesystem::path (argv[1]).parent_path();
    return escapeLabels (bundle / "dsp.ttl") ? 0 : 1;
}

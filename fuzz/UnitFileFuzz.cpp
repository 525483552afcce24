// Reads arbitrary bytes as a unit file and as the pinned-default settings file, as the plug-in
// does when a user opens a file or a new instance starts, then checks that what was read writes
// back and reads the same.

#include "FuzzSupport.h"
#include "unit/JsonFiles.h"
#include "unit/UnitFiles.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace orvel;
    static const fuzz::FuzzProcess process;

    json::serialFromText (std::string_view (reinterpret_cast<const char*> (data), size));

    const auto file = process.fileWith ("fuzzed-unit.json", data, size);

    if (const auto serial = units::readUnitFile (file); serial != 0)
    {
        const auto written = process.scratch.getChildFile ("written-unit.json");
        fuzz::require (units::writeUnitFile (written, serial, "Fuzzed"));
        fuzz::require (units::readUnitFile (written) == serial);
    }

    units::serialToAdoptAtStartup (file);

    if (const auto pinned = units::readPinnedUnit (file))
    {
        fuzz::require (pinned->serial != 0);

        // Stopping the adoption rewrites the file in place and keeps its serial.
        fuzz::require (units::stopAdoptingPinnedUnit (file));
        const auto rewritten = units::readPinnedUnit (file);
        fuzz::require (rewritten.has_value() && rewritten->serial == pinned->serial && ! rewritten->autoAdopt);
    }

    return 0;
}

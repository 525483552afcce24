// Reads arbitrary bytes as a patch card, as the editor does when a user loads one, then checks
// that every value read is a value its parameter can take and that the card writes back and reads
// the same.

#include "FuzzSupport.h"
#include "unit/PatchCard.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace orvel;
    static const fuzz::FuzzProcess process;

    const auto file = process.fileWith ("fuzzed-card.json", data, size);
    cards::readPatchCardInfo (file);
    const auto card = cards::readPatchCard (file);

    if (! card.has_value())
        return 0;

    cards::ParameterValues values {};

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& spec = params::parameters[i];
        values[i] = card->values[i].value_or (spec.defaultValue);
        fuzz::require (std::isfinite (values[i]) && values[i] >= spec.range.minimum && values[i] <= spec.range.maximum);
        fuzz::require ((float) cards::snapToParameter ((int) i, values[i]) == values[i]);
    }

    const auto written = process.scratch.getChildFile ("written-card.json");
    fuzz::require (cards::writePatchCard (written, card->info.serial, values));

    const auto reread = cards::readPatchCard (written);
    fuzz::require (reread.has_value() && reread->info.serial == card->info.serial);

    for (size_t i = 0; i < values.size(); ++i)
        fuzz::require (reread->values[i] == values[i]);

    return 0;
}

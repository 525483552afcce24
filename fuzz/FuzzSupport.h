#pragma once

#include "platform/Folders.h"

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The entry point libFuzzer calls with each input; every target defines it.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace orvel::fuzz
{

/** JUCE initialised with this thread as the message thread, as inside a host, and the user
    folders pointed into a scratch folder of this run, so the readers and the processor never see
    or touch the real user's pin, units or reports. Made once per fuzzing process. */
struct FuzzProcess
{
    FuzzProcess()
    {
        juce::initialiseJuce_GUI();
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orvel-fuzz", {}, false);
        scratch.createDirectory();
        platform::redirectUserFoldersForTesting (scratch);
    }

    ~FuzzProcess()
    {
        platform::redirectUserFoldersForTesting ({});
        scratch.deleteRecursively();
    }

    /** A file in the scratch folder holding exactly these bytes. */
    juce::File fileWith (const char* name, const uint8_t* data, size_t size) const
    {
        const auto file = scratch.getChildFile (name);
        file.replaceWithData (data, size);
        return file;
    }

    juce::File scratch;
};

/** Stops the run with a crash libFuzzer records, when a property of a reader does not hold. */
inline void require (bool property)
{
    if (! property)
        std::abort();
}

} // namespace orvel::fuzz

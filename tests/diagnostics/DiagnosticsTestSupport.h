#pragma once

#include "platform/Folders.h"

#include <juce_core/juce_core.h>

namespace orvel::test
{

/** A fresh folder that stands in for the user's documents and application data for the life of
    the object, so no test touches the real ones. */
struct RedirectedUserFolders
{
    // Named at random: ctest runs test processes side by side.
    RedirectedUserFolders()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orvel-diagnostics-" + juce::String::toHexString (juce::Random().nextInt64()), "", false))
    {
        root.createDirectory();
        platform::redirectUserFoldersForTesting (root);
    }

    ~RedirectedUserFolders()
    {
        platform::redirectUserFoldersForTesting ({});
        root.deleteRecursively();
    }

    juce::File diagnostics() const { return root.getChildFile ("Documents").getChildFile ("Nebb").getChildFile ("Diagnostics"); }

    /** Every file below the root, hidden ones included, wherever it is. */
    juce::Array<juce::File> allFiles() const { return root.findChildFiles (juce::File::findFiles, true); }

    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (RedirectedUserFolders)
};

/** A wall clock that moves one second forward every time it is read. */
struct SteppingClock
{
    juce::Time operator()() { return juce::Time (startMs + 1000 * reads++); }

    juce::int64 startMs = juce::Time (2024, 2, 7, 15, 4, 5).toMilliseconds();
    juce::int64 reads = 0;
};

} // namespace orvel::test

#pragma once

#include <juce_core/juce_core.h>

namespace orvel::platform
{

/** The user's documents folder (on Windows the shell's Documents folder; elsewhere JUCE's
    user-documents directory). Holds the units folder and the diagnostics folder. */
juce::File userDocumentsFolder();

/** The roaming application-data folder (on Windows the shell's roaming AppData; elsewhere
    JUCE's user application-data directory). Holds the pinned-default settings file. */
juce::File applicationDataFolder();

/** Points both folders at `root`/Documents and `root`/AppData for the rest of the process, so
    tests never touch the user's real files; an empty File restores the real folders. */
void redirectUserFoldersForTesting (const juce::File& root);

} // namespace orvel::platform

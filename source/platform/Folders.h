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

/** The name of the folder the packages give the factory patch cards. */
inline constexpr const char* factoryPatchCardFolderName = "Factory Patch Cards";

/** The folder of the factory patch cards that came with this copy of the plug-in, found from
    the module the code runs in: `Contents/Resources/Factory Patch Cards` in a VST3 bundle,
    `Factory Patch Cards` beside the module in an LV2 bundle or beside a Standalone in its build
    folder, and `share/orvel/Factory Patch Cards` beside the `bin` folder of an installed
    Standalone. An empty File when there is none. */
juce::File factoryPatchCardFolder();

/** Points factoryPatchCardFolder at a folder for the rest of the process (tests); an empty File
    restores the search. */
void redirectFactoryPatchCardsForTesting (const juce::File& folder);

/** Points both folders at `root`/Documents and `root`/AppData for the rest of the process, so
    tests never touch the user's real files; an empty File restores the real folders. */
void redirectUserFoldersForTesting (const juce::File& root);

} // namespace orvel::platform

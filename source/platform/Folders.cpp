/*
 * Resolves each folder from a process-wide redirection if one is set, and from the real system
 * otherwise. The redirections are function-local statics in which an empty File means none.
 * Nothing here locks, so a redirection must not be changed while another thread is asking for a
 * folder.
 */
#include "platform/Folders.h"

namespace orvel::platform
{

namespace
{
    juce::File& testRoot()
    {
        static juce::File root;
        return root;
    }

    juce::File& factoryCardsOverride()
    {
        static juce::File folder;
        return folder;
    }
} // namespace

juce::File userDocumentsFolder()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("Documents");

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File applicationDataFolder()
{
    if (testRoot() != juce::File())
        return testRoot().getChildFile ("AppData");

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File factoryPatchCardFolder()
{
    // A redirection to a folder that does not exist yields an empty File; it does not fall back to
    // the search.
    if (const auto& redirected = factoryCardsOverride(); redirected != juce::File())
        return redirected.isDirectory() ? redirected : juce::File();

    // The plug-in's own module (the .so or DLL), not the host's program.
    const auto moduleFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    // The first existing folder wins. A module in Contents/x86_64-linux makes the first candidate
    // Contents/Resources/Factory Patch Cards.
    const juce::File candidates[] {
        moduleFolder.getSiblingFile ("Resources").getChildFile (factoryPatchCardFolderName),
        moduleFolder.getChildFile (factoryPatchCardFolderName),
        moduleFolder.getSiblingFile ("share").getChildFile ("orvel").getChildFile (factoryPatchCardFolderName),
    };

    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;

    return {};
}

void redirectFactoryPatchCardsForTesting (const juce::File& folder) { factoryCardsOverride() = folder; }

void redirectUserFoldersForTesting (const juce::File& root) { testRoot() = root; }

} // namespace orvel::platform

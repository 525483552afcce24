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

void redirectUserFoldersForTesting (const juce::File& root) { testRoot() = root; }

} // namespace orvel::platform

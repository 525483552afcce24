#include "platform/Folders.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The processor starts timers and the parameter tree posts to the message queue, so the tests
// run with JUCE initialised, as inside a host. Every processor a test builds reads the pinned
// default and may write diagnostics: the user folders point into a scratch folder of this run, so
// a developer's own pin or reports never leak into a test and tests never write into theirs.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("orvel-tests-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                            + juce::String::toHexString (juce::Random().nextInt()));
    orvel::platform::redirectUserFoldersForTesting (scratch);

    const int result = RUN_ALL_TESTS();

    orvel::platform::redirectUserFoldersForTesting ({});
    scratch.deleteRecursively();
    return result;
}

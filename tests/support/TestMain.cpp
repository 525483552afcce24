#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The processor starts timers and the parameter tree posts to the message queue, so the tests
// run with JUCE initialised, as inside a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// Delivers one pending message of the calling thread's queue (defined by juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace orvel::test
{

/** Runs the calling thread's message loop (messages, timers, window events) until `done` says so
    or `milliseconds` have passed, and returns whether it was done. The tests build without modal
    loops, so JUCE's runDispatchLoopUntil does not exist. */
inline bool runMessageLoopUntil (const std::function<bool()>& done, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        if (done())
            return true;

        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (2);
    }
}

/** Runs the message loop for a while. */
inline void runMessageLoop (int milliseconds)
{
    runMessageLoopUntil ([] { return false; }, milliseconds);
}

} // namespace orvel::test

#pragma once

#include <juce_core/juce_core.h>

// For the tools' tests, which run the real binaries as a user does.
namespace orvel::tools::testing
{

struct RunResult
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

/** Runs a program with these arguments to its end, waiting at most timeoutMs. A program that
    crashes exits with 128 plus its signal's number, as a shell reports it. */
inline RunResult runProgram (const juce::String& program, const juce::StringArray& arguments, int timeoutMs = 120000)
{
#if JUCE_WINDOWS
    juce::StringArray command { program };
#else
    // The framework reads a child killed by a signal as one that exited with 0; a shell between
    // them reports the crash.
    juce::StringArray command { "/bin/sh", "-c", "\"$0\" \"$@\"; exit $?", program };
#endif
    command.addArray (arguments);

    juce::ChildProcess process;
    RunResult result;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    result.exitCode = (int) process.getExitCode();
    return result;
}

} // namespace orvel::tools::testing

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

/** Runs a program with these arguments to its end, waiting at most timeoutMs. */
inline RunResult runProgram (const juce::String& program, const juce::StringArray& arguments, int timeoutMs = 120000)
{
    juce::StringArray command { program };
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

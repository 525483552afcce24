#pragma once

#include "AudioFiles.h"

#include <functional>

// What the command-line tools read from their command lines alike.
namespace orvel::tools
{

/** The exit status of every tool for a mistake on the command line. */
inline constexpr int usageExitCode = 2;

/** Throws the message as a command-line mistake. */
[[noreturn]] void usageError (const juce::String& message);

/** Walks a command line: options as `--name value` or `--name=value`, and plain arguments. */
class ArgumentReader
{
public:
    explicit ArgumentReader (const juce::StringArray& arguments);

    /** Moves to the next argument; false when there is none left. */
    bool next();

    /** The current argument; of `--name=value`, just `--name`. */
    const juce::String& current() const { return argument; }

    /** Whether the current argument is an option: it starts with '-' and is not "-" alone. */
    bool isOption() const;

    /** The current option's value: the text after '=', or else the next argument. A usage error
        when there is none. */
    juce::String value();

private:
    juce::StringArray all;
    int index = -1;
    juce::String argument, inlineValue;
    bool hasInlineValue = false;
};

/** What a tool's main does around its work: reads the arguments as UTF-8 and runs `work` on them;
    a ToolError it throws is printed as one line, "<name>: <message>", on stderr, and its exit
    status returned. With no arguments at all and `withoutArguments` given, that is printed so
    instead and the exit status is the usage one. With `hostsPlugins`, JUCE is initialised
    around the work (hosting needs a message thread: this one), and the error is printed before
    it shuts down. */
int runTool (const char* name, int argc, char* argv[], const juce::String& withoutArguments, bool hostsPlugins,
             const std::function<int (const juce::StringArray&)>& work);

/** A unit serial as stored in files (signed decimal) or as the editor shows it
    (XXXX-XXXX-XXXX-XXXX in hex); 0 is refused, as it means no unit. */
juce::int64 parseSerial (const juce::String& text);

/** A quality by name (eco, studio, master, any case): its index. */
int parseQuality (const juce::String& text);

/** The plug-in bundle to load: the one given, which must exist, or else this build's bundle if
    it exists, otherwise the installed one. Throws when there is none. */
juce::File chooseBundle (const juce::File& given);

} // namespace orvel::tools

/*
 * Turns raw command-line text into checked values for the tools and maps their failures to an exit
 * status. runTool converts argv and calls the work, which walks its arguments with ArgumentReader
 * and hands their text to the parsers. A parser returns a usable value or throws a ToolError, and
 * runTool's catch prints it as one line. ArgumentReader is the one piece with state: next() must
 * have returned true before current(), isOption() or value() mean anything.
 */
#include "CommandLine.h"

#include "core/ParameterTable.h"
#include "host/HostedOrvel.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace orvel::tools
{

void usageError (const juce::String& message)
{
    throw ToolError { message, usageExitCode };
}

ArgumentReader::ArgumentReader (const juce::StringArray& arguments)
    : all (arguments)
{
}

bool ArgumentReader::next()
{
    if (++index >= all.size())
        return false;

    argument = all[index];
    // Recomputed for each argument, so a value from an earlier one cannot carry over. A plain file
    // name such as a=b.wav lacks the two dashes and stays whole.
    hasInlineValue = argument.startsWith ("--") && argument.containsChar ('=');

    if (hasInlineValue)
    {
        // The value is copied out before argument is cut down. Splitting at the first '=' keeps
        // later ones: --set=hdRecLevel=80 gives --set and hdRecLevel=80.
        inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
        argument = argument.upToFirstOccurrenceOf ("=", false, false);
    }

    return true;
}

bool ArgumentReader::isOption() const
{
    return argument.startsWith ("-") && argument != "-";
}

juce::String ArgumentReader::value()
{
    if (hasInlineValue)
        return inlineValue;

    if (index + 1 >= all.size())
        usageError (argument + " needs a value; see --help");

    // Takes the next argument whatever it looks like, so that --serial -5 works. It also moves
    // past it, so call this once per option.
    return all[++index];
}

int runTool (const char* name, int argc, char* argv[], const juce::String& withoutArguments, bool hostsPlugins,
             const std::function<int (const juce::StringArray&)>& work)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.isEmpty() && withoutArguments.isNotEmpty())
    {
        std::cerr << name << ": " << withoutArguments << "\n";
        return usageExitCode;
    }

    std::optional<juce::ScopedJuceInitialiser_GUI> juce;

    if (hostsPlugins)
        juce.emplace();

    // What the tool printed is flushed while JUCE is still up: under Wine a buffered summary line
    // was sometimes lost when the process ended.
    try
    {
        const int status = work (arguments);
        std::cout.flush();
        return status;
    }
    catch (const ToolError& failure)
    {
        std::cout.flush();
        std::cerr << name << ": " << failure.message << std::endl;
        return failure.exitCode;
    }
}

juce::int64 parseSerial (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto hexDigits = trimmed.removeCharacters ("-");
    const bool grouped = trimmed.length() == 19 && hexDigits.length() == 16 && hexDigits.containsOnly ("0123456789abcdefABCDEF")
                         && trimmed[4] == '-' && trimmed[9] == '-' && trimmed[14] == '-';

    juce::int64 serial = 0;

    if (grouped)
    {
        // Parsed as unsigned because the top bit may be set: FFFF-FFFF-FFFF-FFFF becomes -1, the
        // same serial in signed decimal.
        serial = (juce::int64) std::strtoull (hexDigits.toRawUTF8(), nullptr, 16);
    }
    else
    {
        const auto digits = trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed;

        if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
            usageError ("bad serial \"" + text + "\"; give a decimal number or XXXX-XXXX-XXXX-XXXX in hex");

        // strtoll leaves errno alone on success, so an old ERANGE would otherwise look like an
        // overflow here.
        errno = 0;
        serial = (juce::int64) std::strtoll (trimmed.toRawUTF8(), nullptr, 10);

        if (errno == ERANGE)
            usageError ("bad serial \"" + text + "\"; it does not fit in 64 bits");
    }

    if (serial == 0)
        usageError ("bad serial \"" + text + "\"; 0 means no unit, give any other number");

    return serial;
}

int parseQuality (const juce::String& text)
{
    const auto& spec = params::parameters[(size_t) params::qualityIndex];

    for (int i = 0; i < spec.numLabels; ++i)
        if (text.trim().equalsIgnoreCase (juce::String::fromUTF8 (spec.labels[(size_t) i].data(), (int) spec.labels[(size_t) i].size())))
            return i;

    usageError ("bad quality \"" + text + "\"; choose eco, studio or master");
}

juce::File chooseBundle (const juce::File& given)
{
    if (given != juce::File())
    {
        if (! given.exists())
            throw ToolError { "plug-in not found: no " + given.getFullPathName() };

        return given;
    }

    // The build tree's own bundle, for a tool run from that build tree; an installed tool takes
    // the installed bundle even where a build of the same path happens to exist.
    const auto built = host::builtPluginBundle();
    // Four levels up from the bundle: /b/w/x/y/Orvel.vst3 gives /b. The tool's own executable must
    // lie below that directory for the built bundle to be considered.
    const auto buildTree = built.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
    const bool inBuildTree = built != juce::File() && juce::File::getSpecialLocation (juce::File::currentExecutableFile).isAChildOf (buildTree);

    if (inBuildTree && built.exists())
        return built;

    const auto installed = host::installedPluginBundle();

    if (installed.exists())
        return installed;

    throw ToolError { "plug-in not found: looked for " + (inBuildTree ? built.getFullPathName() + " and " : juce::String())
                      + installed.getFullPathName() + "; install Orvel, build it with scripts/build.sh, or pass --plugin PATH" };
}

} // namespace orvel::tools

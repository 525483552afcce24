#pragma once

#include "AudioFiles.h"

// What the command-line tools read from their command lines alike.
namespace orvel::tools
{

/** The exit status of every tool for a mistake on the command line. */
inline constexpr int usageExitCode = 2;

/** Throws the message as a command-line mistake. */
[[noreturn]] void usageError (const juce::String& message);

/** A unit serial as stored in files (signed decimal) or as the editor shows it
    (XXXX-XXXX-XXXX-XXXX in hex); 0 is refused, as it means no unit. */
juce::int64 parseSerial (const juce::String& text);

/** A quality by name (eco, studio, master, any case): its index. */
int parseQuality (const juce::String& text);

/** The plug-in bundle to load: the one given, which must exist, or else this build's bundle if
    it exists, otherwise the installed one. Throws when there is none. */
juce::File chooseBundle (const juce::File& given);

} // namespace orvel::tools

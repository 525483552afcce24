#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string_view>

// Reading and writing the small JSON files of units, the pinned default and patch cards. Pure
// file logic with no processor, so the plug-in and the command-line tools apply the same rules.
namespace orvel::json
{

/** Largest file read. Ours are a few KiB; patch cards travel between users, and a file of many
    MiB would only cost the parser memory and time. */
inline constexpr juce::int64 maximumFileBytes = 1 << 20;

/** Deepest bracket nesting read. Ours nest one deep; the framework's parser recurses once per
    level, so a hostile file nested thousands deep would run the host's stack out. */
inline constexpr int maximumNesting = 16;

/** Most object members read. Ours have at most 80; the framework's objects look every new key up
    by a linear search, so hundreds of thousands of keys would stall the message thread. */
inline constexpr int maximumMembers = 4096;

/** True when the framework's JSON parser can read this text without risk: nesting and member
    count within the bounds above, and no number it would overflow on the way (an integer part
    beyond 64 bits, which it gathers in a signed 64-bit integer, or an exponent beyond nine
    digits, gathered in an int). Strings in either quote style are skipped, as the parser skips
    them. */
bool isSafeToParse (const juce::String& text);

/** The JSON object in a file, or a void var when the file is missing, a folder, larger than
    maximumFileBytes, not safe to parse, not JSON or not an object. Never throws. */
juce::var readObjectFile (const juce::File& file);

/** The object as the framework's multi-line JSON with CR LF after every line, the last one
    included; ASCII only (other characters are escaped), so it is UTF-8 without a byte-order mark. */
juce::String toFileText (const juce::var& object);

/** Writes toFileText (object) through a hidden temporary file moved over the target. On failure
    the target is left as it was and false is returned. */
bool writeObjectFile (const juce::File& file, const juce::var& object);

/** A serial written in a file, read leniently: leading whitespace, an optional sign, then the
    decimal digits up to the first character that is not one ("123abc" gives 123). Text without
    leading digits gives 0, and so does a number beyond the signed 64-bit range: such a file names
    no unit we could reproduce, so it is treated as naming none rather than being wrapped or
    clamped onto some other unit. "-9223372036854775808" gives the most negative serial. */
int64_t serialFromText (std::string_view text) noexcept;

/** serialFromText for a JSON value: a string is converted as text, an integer taken as it is, a
    finite double within range cut to its whole part (as its text would be read); anything else
    (booleans, null, objects, doubles beyond 64 bits) gives 0. */
int64_t serialFromJson (const juce::var& value);

/** A JSON value as a number, as the framework's value type converts it (strings are read as
    decimal text, true is 1, null is 0), except that text the framework would read through an
    int overflow (an exponent beyond nine digits) gives NaN instead. */
double numberFromJson (const juce::var& value);

/** A JSON value as an int: numbers rounded towards zero and held within the int range, strings
    read as numbers first; NaN and anything not numeric give 0. */
int intFromJson (const juce::var& value);

/** A JSON value as a boolean, as the framework's value type converts it: numbers other than 0,
    texts starting with a non-zero integer or reading "true" or "yes", objects and arrays are
    true; false, null and everything else false. */
bool boolFromJson (const juce::var& value);

} // namespace orvel::json

#pragma once

#include "core/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

/** Patch cards: a unit's serial plus the value of every parameter, in one JSON file that users
    pass around.

    Keys in this order: "plugin" "Orvel", "NebbPatchType" "Orvel" (the product identity checked on
    loading), "version" "1.0.0", "serial" (signed decimal text), "tolEngineVer" 1, then one number
    per parameter under its ID, in parameter order, in the parameter's own units snapped to its
    step (dB, percent, semitones, the choice index, 0 or 1). Written as unit files are (multi-line
    JSON, CR LF, temporary file moved over the target) and read with the same limits. A reader
    takes the parameters the card names and leaves the others alone; "plugin", "version" and
    "tolEngineVer" are not consulted.

    Format history: 1.0.0, the first.
*/
namespace orvel::cards
{

/** Written as "plugin" and "NebbPatchType"; a card naming another product is refused. */
inline constexpr const char* productIdentity = "Orvel";
inline constexpr const char* formatVersion = "1.0.0";

inline constexpr size_t numParameters = params::parameters.size();

/** What a card says about itself, read without applying it. */
struct PatchCardInfo
{
    bool hasSerial = false;
    juce::String patchType; // "NebbPatchType" as text, empty when missing
    int64_t serial = 0;     // 0 when missing or unreadable
    int tolEngineVer = 0;   // 0 when missing
};

/** A card as read: its info and, per parameter in parameter order, the value it names (already
    held in the range and snapped to the step), or nothing when the card does not name it or
    names it with a non-finite number. */
struct PatchCard
{
    PatchCardInfo info;
    std::array<std::optional<float>, numParameters> values;
};

/** Parameter values in their own units, in parameter order. */
using ParameterValues = std::array<float, numParameters>;

/** A value held in the parameter's range and rounded to its step, ties upwards, as the framework
    snaps (65.4 gives 65 for a percent control, 150 gives 100). Decimal steps come out as the
    nearest double to the decimal, so cards read "0.3", not "0.30000001". */
double snapToParameter (int parameterIndex, double value) noexcept;

/** The normalised 0..1 value of a snapped value in the parameter's own units. */
float normalisedValue (int parameterIndex, double value) noexcept;

/** True when the card names a product and that product is not this one. */
bool isForeignCard (const PatchCardInfo& info);

/** The card object for a serial and the parameters' current values, keys in card order. */
juce::var makePatchCard (int64_t serial, const ParameterValues& values);

/** A card naming only the parameters that have a value, in their own units, and carrying the
    serial only when one is given: a card without one applies its settings to whichever unit
    loads it. */
juce::var makeCard (std::optional<int64_t> serial, const std::array<std::optional<float>, numParameters>& values);

/** Writes makePatchCard through a temporary file moved over the target. False, with the old
    file left whole, when it cannot be written. */
bool writePatchCard (const juce::File& file, int64_t serial, const ParameterValues& values);

/** The info of a card; the empty info when the file cannot be read or is not a JSON object. */
PatchCardInfo readPatchCardInfo (const juce::File& file);

/** The whole card, or nothing when the file cannot be read or is not a JSON object. A card of
    another product is returned too: callers decide with isForeignCard. */
std::optional<PatchCard> readPatchCard (const juce::File& file);

} // namespace orvel::cards

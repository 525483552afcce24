#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

/** Unit files and the pinned-default settings file: a unit is its serial alone, no settings.

    Unit file, keys in this order: "NebbFileType" "Nebb Orvel Unit", "serial" (signed decimal
    text), "tolEngineVer" 1, "name" (the file's name without folder and extension).
    Settings file, keys in this order: "NebbFileType", "serial", "tolEngineVer", "autoAdopt"
    (true: new instances open with this unit; a missing key counts as true).
    Both are written as the framework's multi-line JSON, CR LF after every line, through a hidden
    temporary file moved over the target. Readers accept any JSON layout and read "serial"
    leniently; "tolEngineVer" and "name" are written but never read.

    Format history: 1, the first.
*/
namespace orvel::units
{

inline constexpr const char* fileType = "Nebb Orvel Unit";

/** Documents / "Nebb Units" / "Orvel", created when missing; an empty File when the documents
    folder cannot be determined. */
juce::File unitsFolder();

/** Application data / "NebbAudio" / "OrvelDefaultUnit.json" (not created); an empty File when
    the application-data folder cannot be determined. */
juce::File defaultUnitSettingsFile();

/** The unit-file object for a serial and a name, keys in file order. */
juce::var makeUnitFile (int64_t serial, const juce::String& name);

/** The settings-file object, keys in file order. */
juce::var makeSettingsFile (int64_t serial, bool autoAdopt);

/** Writes a unit file through a temporary file moved over the target. False, with the old file
    left whole, when it cannot be written. */
bool writeUnitFile (const juce::File& file, int64_t serial, const juce::String& name);

/** The serial a unit file names: the file must be a JSON object whose "NebbFileType" is exactly
    "Nebb Orvel Unit" and whose "serial" converts to a value other than 0. 0 when refused. */
int64_t readUnitFile (const juce::File& file);

/** What the settings file says. */
struct PinnedUnit
{
    int64_t serial = 0;
    bool autoAdopt = true;
    bool typeMatches = false; // "NebbFileType" is "Nebb Orvel Unit"
};

/** The settings file as it stands, or nothing when it is missing, a folder, unreadable, not a
    JSON object or its "serial" converts to 0 (no unit is pinned). The type is reported, not
    checked: only the start-up adoption insists on it. */
std::optional<PinnedUnit> readPinnedUnit (const juce::File& settingsFile);

/** The serial a new instance should open with: the pinned one when the settings file adopts it
    and carries the unit-file type, otherwise 0 (keep the fresh serial). */
int64_t serialToAdoptAtStartup (const juce::File& settingsFile);

/** Writes the settings file for "Pin this unit as my default": the serial with "autoAdopt" true,
    replacing any previous pin. False, with the old file left whole, when it cannot be written. */
bool pinUnit (const juce::File& settingsFile, int64_t serial);

/** "Use a new unit each time": rewrites an existing settings file that is a JSON object with its
    serial (0 when unreadable) and "autoAdopt" false. Without such a file nothing is written,
    since new instances get fresh units already, and that counts as success. False, with the old
    file left whole, only when a rewrite failed. */
bool stopAdoptingPinnedUnit (const juce::File& settingsFile);

} // namespace orvel::units

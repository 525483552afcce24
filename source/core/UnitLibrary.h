#pragma once

#include "unit/PatchCard.h"

#include <juce_core/juce_core.h>

namespace orvel
{

class OrvelProcessor;

/** Unit files, the pinned default unit and patch cards, for one processor (message thread).

    The save operations return false, and leave the previous file whole, when the file cannot be
    written; the load operations return false, with nothing changed, when a file is refused. */
class UnitLibrary
{
public:
    explicit UnitLibrary (OrvelProcessor& processorToServe) noexcept
        : processor (processorToServe)
    {}

    /** Documents / "Nebb Units" / "Orvel", created when missing. */
    static juce::File getUnitsFolder();

    /** Application data / "NebbAudio" / "OrvelDefaultUnit.json", the pinned unit (not created). */
    static juce::File getDefaultUnitSettingsFile();

    /** Writes a unit file for the current serial under the given name. */
    bool saveUnitFile (const juce::File& file, const juce::String& name) const;

    /** Applies the unit a unit file names. */
    bool loadUnitFile (const juce::File& file);

    /** A unit is pinned: the settings file is readable and names a serial. */
    bool hasPinnedUnit() const;

    /** A unit is pinned and new instances open with it. */
    bool isAutoAdoptEnabled() const;

    /** Applies the pinned unit; false when none is pinned. */
    bool recallPinnedUnit();

    /** Pins the current unit as the one new instances open with. */
    bool pinCurrentUnit() const;

    /** Keeps the pin but lets new instances draw fresh units; writes nothing when no unit is pinned. */
    bool useNewUnitEachTime() const;

    /** The serial a new instance opens with instead of its fresh one, or 0. */
    static int64_t serialToAdoptAtStartup();

    /** Writes a card of the current serial and parameter values. */
    bool savePatchCard (const juce::File& file);

    /** What a card says about itself, without applying it. */
    static cards::PatchCardInfo readPatchCardInfo (const juce::File& file);

    /** Applies the parameters a card names and, unless settingsOnly, its unit. A card that cannot
        be read, or one of another product, changes nothing and gives false. */
    bool loadPatchCard (const juce::File& file, bool settingsOnly);

private:
    OrvelProcessor& processor;
};

} // namespace orvel

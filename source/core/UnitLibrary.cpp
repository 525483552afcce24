/*
 * Moves a serial, or a serial with parameter values, between files and the processor. Loads read
 * the file first and touch the processor only once the result is accepted, so a refused file
 * changes nothing. No pin state is kept here: each question about the pinned unit goes back to the
 * settings file.
 */
#include "core/UnitLibrary.h"

#include "core/OrvelProcessor.h"
#include "unit/UnitFiles.h"

namespace orvel
{

juce::File UnitLibrary::getUnitsFolder()
{
    return units::unitsFolder();
}

juce::File UnitLibrary::getDefaultUnitSettingsFile()
{
    return units::defaultUnitSettingsFile();
}

bool UnitLibrary::saveUnitFile (const juce::File& file, const juce::String& name) const
{
    return units::writeUnitFile (file, processor.getSerial(), name);
}

bool UnitLibrary::loadUnitFile (const juce::File& file)
{
    const auto serial = units::readUnitFile (file);

    // Zero stands for a refused file, so it must not reach setSerial as if it were a unit.
    if (serial == 0)
        return false;

    processor.setSerial (serial);
    return true;
}

bool UnitLibrary::hasPinnedUnit() const
{
    return units::readPinnedUnit (getDefaultUnitSettingsFile()).has_value();
}

bool UnitLibrary::isAutoAdoptEnabled() const
{
    const auto pinned = units::readPinnedUnit (getDefaultUnitSettingsFile());
    // A pin with autoAdopt off gives false here, yet hasPinnedUnit and recallPinnedUnit still
    // accept it.
    return pinned.has_value() && pinned->autoAdopt;
}

bool UnitLibrary::recallPinnedUnit()
{
    const auto pinned = units::readPinnedUnit (getDefaultUnitSettingsFile());

    if (! pinned.has_value())
        return false;

    processor.setSerial (pinned->serial);
    return true;
}

bool UnitLibrary::pinCurrentUnit() const
{
    return units::pinUnit (getDefaultUnitSettingsFile(), processor.getSerial());
}

bool UnitLibrary::useNewUnitEachTime() const
{
    return units::stopAdoptingPinnedUnit (getDefaultUnitSettingsFile());
}

int64_t UnitLibrary::serialToAdoptAtStartup()
{
    return units::serialToAdoptAtStartup (getDefaultUnitSettingsFile());
}

bool UnitLibrary::savePatchCard (const juce::File& file)
{
    int64_t serial = 0;
    cards::ParameterValues values {};

    {
        // The unit and the settings of one moment, even while a host restores a session elsewhere.
        const ScopedEngineRead read (processor.engine.busyFlags().holders);
        serial = processor.getSerial();
        values = processor.currentParameterValues();
    }

    // Written from the local copies after the read scope has closed, so time spent on the disk
    // does not lengthen the hold on the engine.
    if (! cards::writePatchCard (file, serial, values))
        return false;

    processor.getEventLog().postEvent (event::patchSaved);
    return true;
}

cards::PatchCardInfo UnitLibrary::readPatchCardInfo (const juce::File& file)
{
    return cards::readPatchCardInfo (file);
}

bool UnitLibrary::loadPatchCard (const juce::File& file, bool settingsOnly)
{
    const auto card = cards::readPatchCard (file);

    // The order matters: card->info may be read only once the optional is known to hold a card.
    if (! card.has_value() || cards::isForeignCard (card->info))
        return false;

    processor.applyPatch (*card, settingsOnly);
    processor.getEventLog().postEvent (event::patchLoaded, 0, 1);
    return true;
}

} // namespace orvel

/*
 * Builds, writes and reads the unit file and the settings file that pins a default unit. Both
 * objects start in makeObject, and each maker then appends its own last key. Reads go through
 * json::readObjectFile, whose void result on failure is turned into 0 or nothing, and a serial of
 * 0 means no unit. Pinning and its undoing replace the whole settings file, and
 * serialToAdoptAtStartup reads it back through readPinnedUnit.
 */
#include "unit/UnitFiles.h"

#include "unit/JsonFiles.h"
#include "unit/UnitRecord.h"
#include "platform/Folders.h"

namespace orvel::units
{

namespace
{
    const juce::Identifier typeKey { "NebbFileType" };
    const juce::Identifier serialKey { "serial" };
    const juce::Identifier versionKey { "tolEngineVer" };
    const juce::Identifier nameKey { "name" };
    const juce::Identifier autoAdoptKey { "autoAdopt" };

    juce::var makeObject (int64_t serial)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty (typeKey, fileType);
        object->setProperty (serialKey, juce::String ((juce::int64) serial));
        object->setProperty (versionKey, toleranceEngineVersion);
        return juce::var (object);
    }

    bool hasUnitFileType (const juce::var& object)
    {
        // A missing key gives a void value, which is not a string, so an untyped file does not
        // match; the text must agree in case too.
        const auto type = object.getProperty (typeKey, {});
        return type.isString() && type.toString() == fileType;
    }
} // namespace

juce::File unitsFolder()
{
    const auto documents = platform::userDocumentsFolder();

    if (documents == juce::File())
        return {};

    const auto folder = documents.getChildFile ("Nebb Units").getChildFile ("Orvel");

    // The path is returned whether or not creation succeeded, so a non-empty File does not prove
    // that the folder exists.
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File defaultUnitSettingsFile()
{
    const auto appData = platform::applicationDataFolder();

    if (appData == juce::File())
        return {};

    return appData.getChildFile ("NebbAudio").getChildFile ("OrvelDefaultUnit.json");
}

juce::var makeUnitFile (int64_t serial, const juce::String& name)
{
    auto object = makeObject (serial);
    // The var refers to a shared, reference-counted object, so a key set through the pointer shows
    // up in the var returned.
    object.getDynamicObject()->setProperty (nameKey, name);
    return object;
}

juce::var makeSettingsFile (int64_t serial, bool autoAdopt)
{
    auto object = makeObject (serial);
    object.getDynamicObject()->setProperty (autoAdoptKey, autoAdopt);
    return object;
}

bool writeUnitFile (const juce::File& file, int64_t serial, const juce::String& name)
{
    return json::writeObjectFile (file, makeUnitFile (serial, name));
}

int64_t readUnitFile (const juce::File& file)
{
    const auto object = json::readObjectFile (file);

    if (! object.isObject() || ! hasUnitFileType (object))
        return 0;

    return json::serialFromJson (object.getProperty (serialKey, {}));
}

std::optional<PinnedUnit> readPinnedUnit (const juce::File& settingsFile)
{
    const auto object = json::readObjectFile (settingsFile);

    if (! object.isObject())
        return std::nullopt;

    PinnedUnit pinned;
    pinned.serial = json::serialFromJson (object.getProperty (serialKey, {}));

    if (pinned.serial == 0)
        return std::nullopt;

    // Missing counts as adopting; anything present is read as the framework reads a boolean.
    pinned.autoAdopt = ! object.getDynamicObject()->hasProperty (autoAdoptKey) || json::boolFromJson (object.getProperty (autoAdoptKey, {}));
    pinned.typeMatches = hasUnitFileType (object);
    return pinned;
}

int64_t serialToAdoptAtStartup (const juce::File& settingsFile)
{
    const auto pinned = readPinnedUnit (settingsFile);
    // The type is checked here so that a settings file of another kind cannot choose the serial,
    // even when its "serial" is readable.
    return pinned.has_value() && pinned->autoAdopt && pinned->typeMatches ? pinned->serial : 0;
}

bool pinUnit (const juce::File& settingsFile, int64_t serial)
{
    // The old file is not read first. makeObject writes the matching type, so
    // serialToAdoptAtStartup will return this serial; a serial of 0 would read back as no pin.
    return json::writeObjectFile (settingsFile, makeSettingsFile (serial, true));
}

bool stopAdoptingPinnedUnit (const juce::File& settingsFile)
{
    const auto object = json::readObjectFile (settingsFile);

    if (! object.isObject())
        return true;

    // Rebuilt from the serial alone, so other keys are dropped and the type becomes the unit-file
    // type. The serial is kept, so readPinnedUnit still reports a non-zero one, now with autoAdopt
    // false.
    return json::writeObjectFile (settingsFile, makeSettingsFile (json::serialFromJson (object.getProperty (serialKey, {})), false));
}

} // namespace orvel::units

/*
 * Runs the user's side of units and patch cards: it builds the Unit menu, opens file dialogs,
 * shows questions, and passes the answers on to the processor and its units. Control moves in
 * asynchronous steps, from a menu, dialog or question to a callback that tests editorAlive, then
 * to a plain handler. Menu and alert results are plain numbers, so the code that builds a menu or
 * button list must agree with the handler that decodes it. The one choice remembered here is
 * lastPatchFolder, which steers where the patch-card dialogs open.
 */
#include "editor/UnitDialogs.h"

#include "core/OrvelProcessor.h"
#include "diagnostics/EventLog.h"
#include "platform/Folders.h"
#include "unit/UnitRecord.h"

namespace orvel::editor
{

namespace
{
const char* const unitFilePattern = "*.json";
const char* const unitFileExtension = ".json";
const char* const productPatchType = "Orvel";

// The alert boxes of the plug-in's own look: no icon, attached to the editor.
void showAlertBox (juce::Component& editor, const UnitDialogs::Alert& alert, std::function<void (int)> onResult)
{
    // The associated component also decides the look: JUCE builds the window with that component's
    // LookAndFeel.
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::NoIcon)
                       .withTitle (alert.title)
                       .withMessage (alert.message)
                       .withAssociatedComponent (&editor);

    // withButton returns a changed copy, so the result must be assigned back or the button is
    // lost. The order of adding decides the result number a button reports.
    for (const auto& button : alert.buttons)
        options = options.withButton (button);

    // Returns at once; the answer arrives later through onResult.
    juce::AlertWindow::showAsync (options, std::move (onResult));
}

juce::File fileAt (const juce::String& path)
{
    // Unlike the File constructor, this does not assert on a path that is not absolute. folderOf
    // can hand back such a path when it finds no separator, and that string may come back here as
    // lastPatchFolder.
    return juce::File::createFileWithoutCheckingPath (path);
}
} // namespace

juce::String baseName (const juce::String& path)
{
    if (! path.containsChar (juce::File::getSeparatorChar()))
        return path;

    // Up to the last dot, even a leading one: "warm.unit.json" is "warm.unit", ".json" is empty.
    const auto name = fileAt (path).getFileName();
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

juce::String folderOf (const juce::String& path)
{
    if (! path.containsChar (juce::File::getSeparatorChar()))
        return path;

    return fileAt (path).getParentDirectory().getFullPathName();
}

juce::Array<juce::File> listSavedUnits (const juce::File& folder)
{
    // The false keeps the search out of subfolders.
    auto files = folder.findChildFiles (juce::File::findFiles, false, unitFilePattern);

    // Folder listings come in no particular order: the menu lists units by name.
    struct ByName
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            // Names that differ only in case fall through to the exact comparison, so their order
            // does not depend on the listing: "Warm.json" comes before "warm.json".
            const auto ignoringCase = a.getFileName().compareIgnoreCase (b.getFileName());
            return ignoringCase != 0 ? ignoringCase : a.getFileName().compare (b.getFileName());
        }
    } byName;

    files.sort (byName);
    return files;
}

//==============================================================================
UnitDialogs::UnitDialogs (OrvelProcessor& processorToServe, juce::Component& editorComponent)
    : processor (processorToServe)
    , editor (editorComponent)
    , editorAlive (&editorComponent)
    , showAlert ([&editorComponent] (const Alert& alert, std::function<void (int)> onResult) {
        showAlertBox (editorComponent, alert, std::move (onResult));
    })
{
}

UnitDialogs::~UnitDialogs() = default;

juce::PopupMenu UnitDialogs::makeUnitMenu (const juce::Array<juce::File>& savedUnits, bool hasPinnedUnit, bool autoAdopt)
{
    juce::PopupMenu saved;

    // The item ID carries the index: the third file gets 1000 + 2 = 1002, and handleUnitMenuResult
    // subtracts 1000 again. The menu and the handler must therefore work from the same array.
    for (int i = 0; i < savedUnits.size(); ++i)
        saved.addItem (firstSavedUnitItem + i, baseName (savedUnits[i].getFullPathName()));

    // The placeholder is disabled, so it cannot be chosen and its ID needs no case in the handler.
    if (savedUnits.isEmpty())
        saved.addItem (noSavedUnitsItem, "(no saved units yet)", false);

    saved.addSeparator();
    saved.addItem (browseUnitItem, "Browse for a unit file...");

    juce::PopupMenu menu;
    menu.addItem (newUnitItem, "New unit");
    menu.addSeparator();
    menu.addItem (saveUnitItem, "Save unit...");
    menu.addSubMenu ("Load saved unit", saved);
    menu.addSeparator();
    menu.addItem (recallPinnedItem, "Recall my pinned unit", hasPinnedUnit);
    // This tick and the next are opposites of the same flag, so exactly one of the two items is
    // ticked.
    menu.addItem (pinUnitItem, "Pin this unit as my default", true, autoAdopt);
    menu.addItem (newUnitEachTimeItem, "Use a new unit each time", true, ! autoAdopt);
    return menu;
}

void UnitDialogs::showUnitMenu (juce::Component& target)
{
    auto& units = processor.getUnits();
    // The folder and the pin state are read again at each opening, so the menu needs no updating
    // when a unit is saved or pinned.
    const auto savedUnits = listSavedUnits (units.getUnitsFolder());

    // The listing is captured by value: an index from this menu still means the same file if the
    // folder changes while the menu is open. The SafePointer copy turns null when the editor is
    // deleted, and it is tested before this object is touched.
    makeUnitMenu (savedUnits, units.hasPinnedUnit(), units.isAutoAdoptEnabled())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [this, alive = editorAlive, savedUnits] (int result) {
                            if (alive != nullptr)
                                handleUnitMenuResult (result, savedUnits);
                        });
}

void UnitDialogs::handleUnitMenuResult (int result, const juce::Array<juce::File>& savedUnits)
{
    auto& units = processor.getUnits();

    switch (result)
    {
        case newUnitItem:
            processor.newUnit();
            editor.repaint(); // the watermark shows the new serial
            return;

        case saveUnitItem:
        {
            // The serial in the proposed name is that of the unit current when the dialog opens.
            const auto proposed = units.getUnitsFolder().getChildFile ("Orvel Unit - " + juce::String (formatSerial (processor.getSerial()))
                                                                       + unitFileExtension);
            openFileDialog (unitFileChooser, "Save unit...", proposed, true, [this] (const juce::File& file) { saveUnitAs (file); });
            return;
        }

        case browseUnitItem:
            openFileDialog (unitFileChooser, "Load unit...", units.getUnitsFolder(), false, [this] (const juce::File& file) { loadUnit (file); });
            return;

        case pinUnitItem:
            units.pinCurrentUnit();
            return;

        case newUnitEachTimeItem:
            units.useNewUnitEachTime();
            return;

        case recallPinnedItem:
            // A recall that reports failure leaves the picture as it is; a successful one repaints
            // for the new serial.
            if (units.recallPinnedUnit())
                editor.repaint();
            return;

        default:
            // Also reached with 0, the result of a dismissed menu, which does nothing. With three
            // saved units, 1000 to 1002 load a file and 1003 is ignored.
            if (result >= firstSavedUnitItem && result - firstSavedUnitItem < savedUnits.size())
                loadUnit (savedUnits[result - firstSavedUnitItem]);
            return;
    }
}

void UnitDialogs::saveUnitAs (const juce::File& chosen)
{
    // Replaces the extension or adds a missing one: "take" and "take.txt" both become "take.json".
    // The name handed to saveUnitFile is then "take", taken from the corrected file.
    const auto file = chosen.withFileExtension (unitFileExtension);

    if (! processor.getUnits().saveUnitFile (file, baseName (file.getFullPathName())))
        reportFailedSave ("Could not save the unit", file);
}

void UnitDialogs::loadUnit (const juce::File& file)
{
    // The return value decides between a repaint for the loaded unit's serial and the refusal
    // below.
    if (processor.getUnits().loadUnitFile (file))
    {
        editor.repaint();
        return;
    }

    showAlert ({ "Not an Orvel Unit", "That file is not an Orvel unit file.", { "OK" } }, [] (int) {});
}

//==============================================================================
juce::String UnitDialogs::proposedPatchCardName (juce::Time now)
{
    // The time is written without colons, which Windows does not allow in file names: 14:07:09
    // becomes 140709. With the fields running from year to second, names sort in order of time.
    return juce::String (productPatchType) + " patch " + now.formatted ("%Y-%m-%d %H%M%S") + unitFileExtension;
}

juce::File UnitDialogs::patchStartFolder() const
{
    // The folder may have been deleted or its drive removed since it was stored, so it is tested
    // at each use. An empty File tells both callers to use their own fallback.
    if (lastPatchFolder.isNotEmpty())
        if (const auto folder = fileAt (lastPatchFolder); folder.isDirectory())
            return folder;

    return {};
}

juce::File UnitDialogs::loadPatchCardFolder() const
{
    if (const auto folder = patchStartFolder(); folder != juce::File())
        return folder;

    return platform::factoryPatchCardFolder();
}

juce::File UnitDialogs::savePatchCardFolder() const
{
    if (const auto folder = patchStartFolder(); folder != juce::File() && folder != platform::factoryPatchCardFolder())
        return folder;

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void UnitDialogs::savePatchCardDialog()
{
    const auto folder = savePatchCardFolder();
    // Without a folder the dialog gets an empty start instead of a name joined to an empty path.
    const auto proposed = folder == juce::File() ? juce::File() : folder.getChildFile (proposedPatchCardName (juce::Time::getCurrentTime()));
    openFileDialog (patchFileChooser, "Save patch card...", proposed, true, [this] (const juce::File& file) { savePatchCardAs (file); });
}

void UnitDialogs::savePatchCardAs (const juce::File& chosen)
{
    const auto file = chosen.withFileExtension (unitFileExtension);
    // Stored before the write, so the next dialog opens in this folder even if the save fails.
    lastPatchFolder = folderOf (file.getFullPathName());

    if (! processor.getUnits().savePatchCard (file))
        reportFailedSave ("Could not save the patch card", file);
}

void UnitDialogs::loadPatchCardDialog()
{
    openFileDialog (patchFileChooser, "Load patch card...", loadPatchCardFolder(), false,
                    [this] (const juce::File& file) { patchCardChosenForLoading (file); });
}

void UnitDialogs::patchCardChosenForLoading (const juce::File& file)
{
    // Remembered before the card is read, so a refused or cancelled card still sets the folder.
    // Calling loadPatchCardWithPrompt directly leaves it alone.
    lastPatchFolder = folderOf (file.getFullPathName());
    loadPatchCardWithPrompt (file);
}

void UnitDialogs::loadPatchCardWithPrompt (const juce::File& file)
{
    // The card's information is read first, so that a refusal or a question comes before
    // loadPatchCard is called.
    const auto info = processor.getUnits().readPatchCardInfo (file);

    // Only a card that names another type is refused; one with an empty type goes on to the serial
    // check.
    if (info.patchType.isNotEmpty() && info.patchType != productPatchType)
    {
        const auto& other = info.patchType;
        showAlert ({ "Wrong Patch",
                     "This patch was saved for " + other + ", not this unit.\nOpen it in " + other + " instead.",
                     { "OK" } },
                   [] (int) {});
        processor.getEventLog().postEvent (event::patchLoaded, -1, 2);
        return;
    }

    if (! info.hasSerial)
    {
        // Passes true, as Apply Settings Only does: without a serial there is no unit to recall
        // and so nothing to ask.
        processor.getUnits().loadPatchCard (file, true);
        return;
    }

    // The callback outlives this call, so it holds its own copy of the file. The current serial in
    // the question is the one at the time of asking.
    showAlert (recallOrApplyQuestion (file, info.serial, processor.getSerial()),
               [this, alive = editorAlive, file] (int result) {
                   if (alive != nullptr)
                       handlePatchPromptResult (result, file);
               });
}

UnitDialogs::Alert UnitDialogs::recallOrApplyQuestion (const juce::File& card, int64_t cardSerial, int64_t currentSerial)
{
    const juce::StringArray message {
        "Saved unit  S/N " + juce::String (formatSerial (cardSerial)),
        "",
        "Recall Unit",
        "Bring back this exact unit - its built-in character and all its settings. The machine you saved, as it was.",
        "",
        "Apply Settings Only",
        "Keep your current unit (S/N " + juce::String (formatSerial (currentSerial))
            + ") and drop the saved settings on top. Same knobs, your machine.",
    };

    // The button order is a contract with handlePatchPromptResult: the first reports 1, the second
    // 2 and the last 0. Reordering them here would change what an answer does.
    return { "Load Patch  -  " + baseName (card.getFullPathName()), message.joinIntoString ("\n"),
             { "Recall Unit", "Apply Settings Only", "Cancel" } };
}

void UnitDialogs::handlePatchPromptResult (int result, const juce::File& file)
{
    // 1 Recall Unit, 2 Apply Settings Only, 0 Cancel or a closed box.
    if (result == 1 || result == 2)
        processor.getUnits().loadPatchCard (file, result == 2);
}

void UnitDialogs::openFileDialog (std::unique_ptr<juce::FileChooser>& slot, const juce::String& title, const juce::File& start,
                                  bool saving, std::function<void (const juce::File&)> onChosen)
{
    // No overwrite warning of our own: the platform's save dialog asks where it does.
    const auto mode = saving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode;
    // The chooser must live until its callback has run, so it is held in a member slot and not in
    // a local. Units and patch cards have a slot each, so opening one kind of dialog does not
    // destroy the other's chooser.
    slot = std::make_unique<juce::FileChooser> (title, start, unitFilePattern);
    slot->launchAsync (mode | juce::FileBrowserComponent::canSelectFiles,
                       [alive = editorAlive, onChosen = std::move (onChosen)] (const juce::FileChooser& chooser) {
                           // An empty File is how a cancelled dialog reports itself.
                           if (alive != nullptr && chooser.getResult() != juce::File())
                               onChosen (chooser.getResult());
                       });
}

void UnitDialogs::reportFailedSave (const juce::String& what, const juce::File& file)
{
    // The text promises that an earlier file survives, so saveUnitFile and savePatchCard have to
    // keep that promise whenever they return false.
    showAlert ({ what, "Orvel could not write\n" + file.getFullPathName() + "\nAny file that was there before is unchanged.", { "OK" } },
               [] (int) {});
}

} // namespace orvel::editor

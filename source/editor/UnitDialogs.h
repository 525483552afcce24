#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{
class OrvelProcessor;
}

namespace orvel::editor
{

/** A file's name without its folder and extension, split at the platform's separator; a path
    without a separator stays whole. "C:\Units\warm.unit.json" on Windows and
    "/home/me/warm.unit.json" on Linux both give "warm.unit". */
juce::String baseName (const juce::String& path);

/** The folder part of a path, split at the platform's separator: the root for a file in the
    root, the path itself when it has no separator. */
juce::String folderOf (const juce::String& path);

/** The unit files directly in a folder, sorted by name without regard to case. */
juce::Array<juce::File> listSavedUnits (const juce::File& folder);

/** The user's side of units and patch cards: the Unit menu, the unit and patch-card file
    dialogs, and the questions and refusals that go with them. Owned by the editor; every
    asynchronous callback checks that the editor still exists before it does anything. */
class UnitDialogs
{
public:
    /** Unit menu item IDs. */
    enum MenuItem
    {
        newUnitItem = 1,
        saveUnitItem = 2,
        browseUnitItem = 3,
        pinUnitItem = 4,
        newUnitEachTimeItem = 5,
        recallPinnedItem = 6,
        noSavedUnitsItem = 900,
        firstSavedUnitItem = 1000
    };

    /** What an alert box shows. Its result is the button's: with one button 0; with three,
        1 and 2 for the first two and 0 for the last or a closed box. */
    struct Alert
    {
        juce::String title, message;
        juce::StringArray buttons;
    };
    using AlertPresenter = std::function<void (const Alert&, std::function<void (int)> onResult)>;

    UnitDialogs (OrvelProcessor& processor, juce::Component& editor);
    ~UnitDialogs();

    /** The Unit menu for a listing of saved units and the pin state. */
    static juce::PopupMenu makeUnitMenu (const juce::Array<juce::File>& savedUnits, bool hasPinnedUnit, bool autoAdopt);

    void showUnitMenu (juce::Component& target);
    void savePatchCardDialog();
    void loadPatchCardDialog();

    //==============================================================================
    // What the menus and dialogs do with their answers; tests call these directly.

    void handleUnitMenuResult (int result, const juce::Array<juce::File>& savedUnits);
    void saveUnitAs (const juce::File& chosen);
    void loadUnit (const juce::File& file);
    void savePatchCardAs (const juce::File& chosen);
    void patchCardChosenForLoading (const juce::File& file);
    void loadPatchCardWithPrompt (const juce::File& file);
    void handlePatchPromptResult (int result, const juce::File& file);

    /** The question a card with a unit asks: recall that unit or apply its settings only. */
    static Alert recallOrApplyQuestion (const juce::File& card, int64_t cardSerial, int64_t currentSerial);

    /** The proposed name of a new patch card at a local time. */
    static juce::String proposedPatchCardName (juce::Time now);

    const juce::String& getLastPatchFolder() const noexcept { return lastPatchFolder; }

    /** Where Load Patch Card opens: the folder of the last card used while it exists, else the
        factory cards' folder when this copy has one, else nowhere in particular (the platform's
        default place). */
    juce::File loadPatchCardFolder() const;

    /** Where Save Patch Card proposes its file: the folder of the last card used, except the
        factory cards' folder (a card saved there would be lost in an update), else the user's
        documents folder. */
    juce::File savePatchCardFolder() const;

    /** Replaces the alert boxes (tests look at what would be shown and answer for the user). */
    void setAlertPresenter (AlertPresenter presenter) { showAlert = std::move (presenter); }

private:
    // The folder a patch-card dialog starts in: the last one used while it still exists.
    juce::File patchStartFolder() const;

    void reportFailedSave (const juce::String& what, const juce::File& file);

    // Opens a native file dialog in the given slot (replacing the one there); a chosen file goes
    // to onChosen while the editor still exists, a cancelled dialog does nothing.
    void openFileDialog (std::unique_ptr<juce::FileChooser>& slot, const juce::String& title, const juce::File& start, bool saving,
                         std::function<void (const juce::File&)> onChosen);

    OrvelProcessor& processor;
    juce::Component& editor;
    juce::Component::SafePointer<juce::Component> editorAlive;
    std::unique_ptr<juce::FileChooser> unitFileChooser;
    std::unique_ptr<juce::FileChooser> patchFileChooser;
    juce::String lastPatchFolder;
    AlertPresenter showAlert;
};

} // namespace orvel::editor

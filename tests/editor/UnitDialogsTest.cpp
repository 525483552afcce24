/*
 * Drives the unit and patch card dialogs without showing a box or a file chooser. The fixture
 * gives each test temporary user folders, a processor and an editor, and replaces the alert
 * presenter by one that records the alert and keeps its callback. A test then calls the handler
 * that a menu or file chooser would call, reads the recorded alert, and may answer it later by
 * number. Results are read from the processor's serial and parameters and from the files written.
 * The last tests deliver an answer or close a menu after the editor is gone, while the processor
 * still lives.
 */
#include "editor/OrvelEditor.h"
#include "editor/UnitDialogs.h"
#include "support/HeadlessDisplay.h"
#include "support/MessageLoop.h"
#include "support/ProcessorHarness.h"
#include "unit/FactoryRecipes.h"
#include "unit/TemporaryUserFolders.h"
#include "unit/UnitRecord.h"

#include <gtest/gtest.h>

#include <optional>

using namespace orvel;
using namespace orvel::editor;

namespace
{
/** A menu as lines of text: "ID text [disabled] [ticked]", "-" for a separator, and a
    sub-menu's items indented under its name. */
juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;

    // The iterator stays on one level by default. Sub-menus are therefore described by the
    // recursive call, which adds two spaces of indent per level.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
        {
            lines.add (indent + "-");
            continue;
        }

        if (item.subMenu != nullptr)
        {
            // A sub-menu's own line carries no ID, because choosing it opens the sub-menu and
            // returns no result.
            lines.add (indent + "> " + item.text);
            lines.addArray (describe (*item.subMenu, indent + "  "));
            continue;
        }

        lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " [disabled]")
                   + (item.isTicked ? " [ticked]" : ""));
    }

    return lines;
}

/** An editor whose alert boxes are recorded and answered by the test. */
class UnitDialogsTest : public test::TemporaryUserFolders
{
protected:
    void SetUp() override
    {
        // The order matters: the user folders are set up before the processor is built, and the
        // processor before the editor that refers to it.
        TemporaryUserFolders::SetUp();
        harness.emplace();
        editor = std::make_unique<OrvelEditor> (harness->processor);
        // Nothing is answered here. The alert and its callback are stored at the same index, so
        // answers[i] belongs to alerts[i], and a test can check the state before it replies.
        dialogs().setAlertPresenter ([this] (const UnitDialogs::Alert& alert, std::function<void (int)> onResult) {
            alerts.push_back (alert);
            answers.push_back (std::move (onResult));
        });
    }

    void TearDown() override
    {
        // Undone in the reverse order, since the editor holds on to the processor. Resetting an
        // editor that a test has already closed does nothing.
        editor.reset();
        harness.reset();
        TemporaryUserFolders::TearDown();
    }

    // Goes through the editor, so it must not be called once a test has reset the editor.
    UnitDialogs& dialogs() { return editor->getUnitDialogs(); }
    OrvelProcessor& processor() { return harness->processor; }

    // Writes the text as it stands, so a test can also make cards that the program itself would
    // not save.
    juce::File card (const juce::String& name, const juce::String& json) { return writeRaw (root.getChildFile (name), json); }

    // Optional only to delay construction: a plain member would be built before SetUp() has
    // prepared the folders.
    std::optional<test::ProcessorHarness> harness;
    std::unique_ptr<OrvelEditor> editor;
    std::vector<UnitDialogs::Alert> alerts;
    // The callbacks stay here after use, so a test can call one again with a different button.
    std::vector<std::function<void (int)>> answers;
};
} // namespace

TEST (UnitPaths, BaseNameAndFolderSplitAtThePlatformsSeparator)
{
    // Only the last extension is dropped: "warm.unit.json" becomes "warm.unit", and ".json" leaves
    // an empty name. The separator differs by platform, so each one has its own rows.
    const struct
    {
        const char* path;
        const char* base;
        const char* folder;
    } cases[] {
#if JUCE_WINDOWS
        { "C:\\Units\\warm.unit.json", "warm.unit", "C:\\Units" },
        { "C:\\Units\\warm", "warm", "C:\\Units" },
        { "C:\\Units\\.json", "", "C:\\Units" },
#else
        { "/home/me/Units/warm.unit.json", "warm.unit", "/home/me/Units" },
        { "/home/me/Units/warm", "warm", "/home/me/Units" },
        { "/home/me/Units/.json", "", "/home/me/Units" },
        { "/warm.json", "warm", "/" },
#endif
        { "warm.json", "warm.json", "warm.json" }, // no separator: the whole path, as it is
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (baseName (c.path), c.base) << c.path;
        EXPECT_EQ (folderOf (c.path), c.folder) << c.path;
    }
}

TEST_F (UnitDialogsTest, SavedUnitsAreListedByNameWhateverTheirCase)
{
    const auto folder = root.getChildFile ("units");

    for (const auto* name : { "beta.json", "Alpha.json", "gamma.json", "notes.txt" })
        writeRaw (folder.getChildFile (name), "{}");

    // A directory whose name ends in .json must not be listed as a unit, and neither must the text
    // file above.
    ASSERT_TRUE (folder.getChildFile ("folder.json").createDirectory().wasOk());

    juce::StringArray names;

    for (const auto& file : listSavedUnits (folder))
        names.add (file.getFileName());

    EXPECT_EQ (names, juce::StringArray ({ "Alpha.json", "beta.json", "gamma.json" }));
}

TEST_F (UnitDialogsTest, TheUnitMenuInEachPinState)
{
    // The second file has two dots in its name, to show that the menu text loses only the final
    // ".json".
    const juce::Array<juce::File> none, two { root.getChildFile ("a.json"), root.getChildFile ("warm.unit.json") };

    // The two flags say whether a unit is pinned and whether new instances adopt it. Without a pin
    // the recall item is disabled. Item 900 only fills the empty list and is disabled too, so it
    // cannot be returned as a choice.
    EXPECT_EQ (describe (UnitDialogs::makeUnitMenu (none, false, false)),
               juce::StringArray ({ "1 New unit", "-", "2 Save unit...", "> Load saved unit", "  900 (no saved units yet) [disabled]", "  -",
                                    "  3 Browse for a unit file...", "-", "6 Recall my pinned unit [disabled]",
                                    "4 Pin this unit as my default", "5 Use a new unit each time [ticked]" }));

    // Saved units are numbered from 1000 in list order, so the ID minus 1000 is the index into the
    // array that built the menu.
    EXPECT_EQ (describe (UnitDialogs::makeUnitMenu (two, true, true)),
               juce::StringArray ({ "1 New unit", "-", "2 Save unit...", "> Load saved unit", "  1000 a", "  1001 warm.unit", "  -",
                                    "  3 Browse for a unit file...", "-", "6 Recall my pinned unit",
                                    "4 Pin this unit as my default [ticked]", "5 Use a new unit each time" }));

    // Pinned, but new instances draw fresh units.
    const auto pinnedFresh = describe (UnitDialogs::makeUnitMenu (none, true, false));
    EXPECT_EQ (pinnedFresh[8], "6 Recall my pinned unit");
    EXPECT_EQ (pinnedFresh[9], "4 Pin this unit as my default");
    EXPECT_EQ (pinnedFresh[10], "5 Use a new unit each time [ticked]");
}

TEST_F (UnitDialogsTest, MenuResultsMakeSaveLoadAndRecallUnits)
{
    // New unit.
    const auto first = processor().getSerial();
    // The second argument is the list of saved units the menu was built from. It matters only for
    // the IDs of saved units, so it is empty for the fixed items.
    dialogs().handleUnitMenuResult (UnitDialogs::newUnitItem, {});
    const auto second = processor().getSerial();
    EXPECT_NE (second, first);

    // "My Unit.txt" is saved as "My Unit.json" under the name "My Unit".
    dialogs().saveUnitAs (root.getChildFile ("My Unit.txt"));
    // The extension is replaced and not added to, and the name inside the file comes from the file
    // name without it.
    const auto saved = root.getChildFile ("My Unit.json");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_FALSE (root.getChildFile ("My Unit.txt").exists());
    EXPECT_EQ (juce::JSON::parse (saved)["name"].toString(), "My Unit");

    // A listed unit loads; an ID beyond the list and a dismissed menu do nothing.
    dialogs().handleUnitMenuResult (UnitDialogs::newUnitItem, {});
    // A different unit has to be current first, or loading the saved one would change nothing that
    // could be seen.
    ASSERT_NE (processor().getSerial(), second);
    // With one file listed the only valid ID is firstSavedUnitItem. One more would be index 1,
    // past the end of the array.
    dialogs().handleUnitMenuResult (UnitDialogs::firstSavedUnitItem + 1, { saved });
    // A JUCE menu returns 0 when it is closed without a choice.
    dialogs().handleUnitMenuResult (0, { saved });
    EXPECT_NE (processor().getSerial(), second);
    dialogs().handleUnitMenuResult (UnitDialogs::firstSavedUnitItem, { saved });
    EXPECT_EQ (processor().getSerial(), second);

    // Pin it, draw another, recall the pin.
    dialogs().handleUnitMenuResult (UnitDialogs::pinUnitItem, {});
    // Pinning does two things: it keeps the current unit and turns on its adoption by new
    // instances.
    EXPECT_TRUE (processor().getUnits().isAutoAdoptEnabled());
    dialogs().handleUnitMenuResult (UnitDialogs::newUnitEachTimeItem, {});
    // This turns adoption off but keeps the pin, which is why the recall below still brings back
    // the second serial.
    EXPECT_FALSE (processor().getUnits().isAutoAdoptEnabled());
    dialogs().handleUnitMenuResult (UnitDialogs::newUnitItem, {});
    dialogs().handleUnitMenuResult (UnitDialogs::recallPinnedItem, {});
    EXPECT_EQ (processor().getSerial(), second);
    EXPECT_TRUE (alerts.empty());
}

TEST_F (UnitDialogsTest, RefusedUnitsAndFailedSavesAreReported)
{
    const auto serial = processor().getSerial();
    const auto notAUnit = card ("notes.json", "{\"hello\": 1}");
    dialogs().loadUnit (notAUnit);

    // ASSERT and not EXPECT, because the lines after it index the vector and would read past its
    // end if no alert had come.
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Not an Orvel Unit");
    EXPECT_EQ (alerts[0].message, "That file is not an Orvel unit file.");
    EXPECT_EQ (alerts[0].buttons, juce::StringArray ("OK"));
    EXPECT_EQ (processor().getSerial(), serial);

    // A folder cannot be written where a file stands: the save fails, the file stays whole.
    const auto blocker = card ("blocker", "keep me");
    // "blocker" is a plain file, so no path below it can be created on any platform. This makes
    // the save fail without relying on file permissions.
    dialogs().saveUnitAs (blocker.getChildFile ("unit.json"));
    dialogs().savePatchCardAs (blocker.getChildFile ("card.json"));

    // Each failed save adds one alert, the unit's at index 1 and the card's at index 2, after the
    // refused load at index 0.
    ASSERT_EQ (alerts.size(), 3u);
    EXPECT_EQ (alerts[1].title, "Could not save the unit");
    EXPECT_TRUE (alerts[1].message.contains (blocker.getChildFile ("unit.json").getFullPathName()));
    EXPECT_EQ (alerts[2].title, "Could not save the patch card");
    EXPECT_EQ (blocker.loadFileAsString(), "keep me");
}

TEST_F (UnitDialogsTest, ACardOfAnotherProductIsRefusedAndLogged)
{
    // The level is kept from before the load, because the card carries a different one that must
    // not be applied.
    const auto before = harness->get ("hdRecLevel");
    dialogs().loadPatchCardWithPrompt (card ("other.json", "{\"NebbPatchType\": \"Vellum\", \"serial\": \"5\", \"hdRecLevel\": 10}"));

    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Wrong Patch");
    EXPECT_EQ (alerts[0].message, "This patch was saved for Vellum, not this unit.\nOpen it in Vellum instead.");
    // The card also has a serial, yet there is no question about recalling a unit: the product is
    // checked before the serial.
    EXPECT_EQ (alerts[0].buttons, juce::StringArray ("OK"));
    EXPECT_EQ (harness->get ("hdRecLevel"), before);

    // The refusal is logged with the same event code as a load, so the two numbers after it tell
    // the outcomes apart. Here they are -1 and 2.
    const auto last = harness->events().back();
    EXPECT_EQ (last.code, event::patchLoaded);
    EXPECT_EQ (last.a, -1);
    EXPECT_EQ (last.b, 2);
}

TEST_F (UnitDialogsTest, ACardWithAUnitAsksAndOneWithoutLoadsAtOnce)
{
    const auto ours = processor().getSerial();
    // The serial is stored as a string in the card and may be negative.
    const auto withUnit = card ("with unit.json", "{\"NebbPatchType\": \"Orvel\", \"serial\": \"-12\", \"hdRecLevel\": 10}");

    dialogs().loadPatchCardWithPrompt (withUnit);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "Load Patch  -  with unit");
    // The buttons answer 1, 2 and 0 from left to right, with 0 for Cancel as the last one.
    EXPECT_EQ (alerts[0].buttons, juce::StringArray ({ "Recall Unit", "Apply Settings Only", "Cancel" }));
    EXPECT_EQ (alerts[0].message,
               "Saved unit  S/N " + juce::String (formatSerial (-12)) + "\n"
                   + "\n"
                   + "Recall Unit\n"
                   + "Bring back this exact unit - its built-in character and all its settings. The machine you saved, as it was.\n"
                   + "\n"
                   + "Apply Settings Only\n"
                   + "Keep your current unit (S/N " + juce::String (formatSerial (ours))
                   + ") and drop the saved settings on top. Same knobs, your machine.");

    // Nothing happens before the answer; Cancel leaves everything; Apply keeps the unit.
    EXPECT_NE (harness->get ("hdRecLevel"), 10.0f);
    // The same callback is answered three times, from the least change to the most: 0 leaves
    // everything, 2 applies the level alone, 1 also brings in the unit. In another order an
    // earlier answer would hide the effect of a later one.
    answers[0](0);
    EXPECT_NE (harness->get ("hdRecLevel"), 10.0f);
    answers[0](2);
    EXPECT_EQ (harness->get ("hdRecLevel"), 10.0f);
    EXPECT_EQ (processor().getSerial(), ours);
    answers[0](1);
    EXPECT_EQ (processor().getSerial(), -12);

    // A card without a serial is applied without a question.
    dialogs().loadPatchCardWithPrompt (card ("plain.json", "{\"hdRecLevel\": 20}"));
    // The count is still 1, so no second question was asked. The card names no product either, and
    // that does not stop it from loading.
    EXPECT_EQ (alerts.size(), 1u);
    EXPECT_EQ (harness->get ("hdRecLevel"), 20.0f);
}

TEST_F (UnitDialogsTest, PatchCardsRememberTheirFolderAndProposeATimedName)
{
    const auto folder = root.getChildFile ("cards");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // As with units, the given extension is replaced by .json. The folder is remembered from the
    // file that was saved, so the next dialog can open there.
    dialogs().savePatchCardAs (folder.getChildFile ("mix.txt"));

    EXPECT_TRUE (folder.getChildFile ("mix.json").existsAsFile());
    EXPECT_EQ (dialogs().getLastPatchFolder(), folder.getFullPathName());
    // juce::Time counts months from 0, so the 2 here is March and appears as 03. The time has no
    // colons, which Windows does not allow in file names.
    EXPECT_EQ (UnitDialogs::proposedPatchCardName (juce::Time (2026, 2, 14, 9, 30, 5)), "Orvel patch 2026-03-14 093005.json");
}

// The cards the build put beside the plug-in; a cross build, which cannot run the program that
// writes them, writes them here with the same code.
juce::File factoryCards (const juce::File& scratch)
{
#ifdef ORVEL_FACTORY_CARDS
    // The scratch folder is needed only by the other branch; this avoids a warning about an unused
    // parameter.
    juce::ignoreUnused (scratch);
    return juce::File (ORVEL_FACTORY_CARDS);
#else
    // The cards go below the test's own temporary folder, so they are gone with it and do not mix
    // with installed ones.
    const auto folder = scratch.getChildFile (platform::factoryPatchCardFolderName);
    cards::writeFactoryCards (folder);
    return folder;
#endif
}

TEST_F (UnitDialogsTest, EveryFactoryCardLoadsFromTheFolderTheLoadDialogOpensIn)
{
    const auto factory = factoryCards (root);
    platform::redirectFactoryPatchCardsForTesting (factory);
    // The redirection is global and would reach into later tests. A destructor clears it even when
    // an ASSERT leaves the test early.
    const struct Restore { ~Restore() { platform::redirectFactoryPatchCardsForTesting ({}); } } restore;

    // A first Load opens in the factory folder; Save never proposes it, even after a card from it.
    ASSERT_EQ (dialogs().loadPatchCardFolder(), factory);
    // Equal counts mean that no recipe lacks its card and that no two recipes share a file name.
    EXPECT_EQ (factory.findChildFiles (juce::File::findFiles, false, "*.json").size(), (int) cards::factoryRecipes().size());

    for (const auto& recipe : cards::factoryRecipes())
    {
        // The folder is asked for again in each round, so a card loaded in the round before must
        // not have moved it.
        const auto card = dialogs().loadPatchCardFolder().getChildFile (cards::factoryCardFileName (recipe));
        SCOPED_TRACE (card.getFileName());
        ASSERT_TRUE (card.existsAsFile());

        // Another machine and quality first, with its knobs moved, so the card must set them all.
        harness->set ("tapeMode", (float) ((recipe.machine + 1) % params::numMachines));
        harness->set ("quality", 0.0f);

        // Only the floating parameters of the recipe's own machine are moved, each to its minimum.
        // Those the recipe does not mention must come back to their defaults when the card loads.
        for (const auto& spec : params::parameters)
            if (spec.machine == recipe.machine && spec.kind == params::Kind::floating)
                harness->set (spec.id, spec.range.minimum);

        const auto serial = processor().getSerial();
        // This is the handler for a file picked in the load dialog, so it also runs the rules for
        // remembering a folder that are checked at the end of the loop.
        dialogs().patchCardChosenForLoading (card);

        EXPECT_TRUE (alerts.empty()) << "a factory card carries no unit, so nothing is asked";
        EXPECT_EQ (processor().getSerial(), serial);
        EXPECT_EQ (harness->get ("tapeMode"), (float) recipe.machine);
        // A recipe without a quality is expected to read 0.
        EXPECT_EQ (harness->get ("quality"), (float) recipe.quality.value_or (0));

        for (const auto& spec : params::parameters)
        {
            if (spec.machine != recipe.machine)
                continue;

            // The default holds unless the recipe sets this parameter. Should a recipe list the
            // same parameter twice, the later entry would count.
            float expected = spec.defaultValue;

            for (const auto& setting : recipe.settings)
                if (setting.parameterId == spec.id)
                    expected = (float) cards::recipeValue (setting).value();

            // Within the float rounding of the normalised value the host sees (pitch -0.3).
            EXPECT_NEAR (harness->get (spec.id), expected, 1.0e-5f) << spec.id;
        }

        // Loading a factory card does not make its folder the remembered one: Load keeps opening
        // there, while Save is never led into it.
        EXPECT_EQ (dialogs().loadPatchCardFolder(), factory);
        EXPECT_NE (dialogs().savePatchCardFolder(), factory);
    }

    // Once a card of the user's own is used, both dialogs go to its folder.
    const auto mine = root.getChildFile ("my cards");
    ASSERT_TRUE (mine.createDirectory().wasOk());
    dialogs().savePatchCardAs (mine.getChildFile ("mine.json"));
    // From now on the remembered folder comes before the factory folder for loading as well.
    EXPECT_EQ (dialogs().loadPatchCardFolder(), mine);
    EXPECT_EQ (dialogs().savePatchCardFolder(), mine);
}

TEST_F (UnitDialogsTest, WithoutFactoryCardsTheLoadDialogOpensAtThePlatformsPlace)
{
    // The folder named here is never created, which stands for an installation without factory
    // cards.
    platform::redirectFactoryPatchCardsForTesting (root.getChildFile ("missing"));
    const struct Restore { ~Restore() { platform::redirectFactoryPatchCardsForTesting ({}); } } restore;

    // An empty File means that no folder is proposed, so the platform's dialog chooses its own.
    // Saving falls back to the documents folder instead.
    EXPECT_EQ (dialogs().loadPatchCardFolder(), juce::File());
    EXPECT_EQ (dialogs().savePatchCardFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}

TEST_F (UnitDialogsTest, AnAnswerThatArrivesAfterTheEditorClosedDoesNothing)
{
    dialogs().loadPatchCardWithPrompt (card ("late.json", "{\"NebbPatchType\": \"Orvel\", \"serial\": \"77\", \"hdRecLevel\": 10}"));
    // The callback must have been stored before it is called below, hence ASSERT.
    ASSERT_EQ (answers.size(), 1u);
    const auto serial = processor().getSerial();

    editor.reset();
    // Answer 1 would recall unit 77 and set the level. The dialogs were destroyed with the editor,
    // so the callback has to notice that and return without touching them.
    answers[0](1);

    EXPECT_EQ (processor().getSerial(), serial);
    // The harness outlives the editor, so the processor can still be asked whether the late answer
    // changed anything.
    EXPECT_NE (harness->get ("hdRecLevel"), 10.0f);
}

TEST_F (UnitDialogsTest, AMenuThatClosesAfterTheEditorDoesNothing)
{
    // The menu needs a display to open on, and this one lasts until the end of the test.
    const test::ScopedHeadlessDisplay screen;
    const auto serial = processor().getSerial();

    // The menu is open when the host closes the editor; then the menu goes away.
    editor->getUnitButton().onClick();
    editor.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // A menu's result arrives through the message loop. Without running it the callback would not
    // be called, and the test would pass without having tried it.
    test::runMessageLoop (50);

    EXPECT_EQ (processor().getSerial(), serial);
}

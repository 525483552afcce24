/*
 * Holds the built-in recipes against everything that has to agree with them: the parameter table,
 * the reader that turns their text into values, the manual's printed list and the card files
 * written from them. The first test covers each setting of each recipe, while the others use
 * chosen examples. Only the last one touches the disk, in a temporary folder it removes at its
 * end.
 */
#include "editor/HelpContainer.h"
#include "unit/FactoryRecipes.h"
#include "unit/JsonFiles.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvel;

TEST (FactoryRecipes, EverySettingIsAValueOfAControlOfItsOwnMachine)
{
    std::set<juce::String> fileNames;

    for (const auto& recipe : cards::factoryRecipes())
    {
        const auto fileName = cards::factoryCardFileName (recipe);
        SCOPED_TRACE (fileName);
        // insert reports false for a name already present: two recipes with one file name would
        // compete for the same card.
        EXPECT_TRUE (fileNames.insert (fileName).second);
        EXPECT_FALSE (fileName.containsAnyOf ("<>:\"/\\|?*")) << "not a file name on Windows";

        std::set<std::string_view> named;

        for (const auto& setting : recipe.settings)
        {
            const int index = params::indexOf (setting.parameterId);
            // Stops the test here, since -1 cast to size_t would index far outside the table
            // below.
            ASSERT_GE (index, 0) << setting.parameterId;
            EXPECT_EQ (params::parameters[(size_t) index].machine, recipe.machine) << setting.parameterId;
            EXPECT_TRUE (cards::recipeValue (setting).has_value()) << setting.parameterId << " " << setting.value;
            EXPECT_TRUE (named.insert (setting.parameterId).second) << setting.parameterId << " named twice";
        }
    }
}

TEST (FactoryRecipes, RecipeValuesAreReadAsTheControlsShowThem)
{
    // An empty value means the text must be refused. Choices read as their index, and each control
    // accepts only its own spelling: hdSpeed takes "7.5" but not "7 1/2", which bcSpeed takes.
    // Numbers off the step or out of range (60.5, 150) are refused here, whereas loading a patch
    // card snaps them.
    const struct
    {
        const char* id;
        const char* text;
        std::optional<double> value;
    } cases[] {
        { "hdSpeed", "7.5", 1.0 },       { "bcSpeed", "7 1/2", 0.0 },   { "cassDolby", "B", 1.0 },
        { "hdHfTrim", "+0.5", 0.5 },     { "cassPitch", "-0.3", -0.3 }, { "hdRecLevel", "60", 60.0 },
        { "hdSpeed", "7 1/2", {} },      { "hdRecLevel", "60.5", {} },  { "hdRecLevel", "150", {} },
        { "hdRecLevel", "sixty", {} },   { "noSuchControl", "1", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cards::recipeValue ({ c.id, c.text }), c.value) << c.id << " " << c.text;
}

TEST (FactoryRecipes, TheManualListsEachRecipeAsItsCardSetsIt)
{
    const auto manual = editor::manualText();
    EXPECT_FALSE (manual.contains ("{factory recipes}"));

    // Cut down to the section between the two headings, so that a match elsewhere in the manual
    // does not count.
    const auto recipes = manual.fromFirstOccurrenceOf ("\nRECIPES\n", false, false).upToFirstOccurrenceOf ("\nUNITS AND PATCH CARDS\n", false, false);
    EXPECT_TRUE (recipes.contains (editor::recipeListText()));

    // Two recipes as the manual has always shown them, columns and all.
    EXPECT_TRUE (recipes.contains ("  Cassette - Chrome mixtape\n"
                                   "    TAPE TYPE Chrome   SPEED 3 3/4        REC LEVEL 55\n"
                                   "    HF TRIM +1.0       NOISE 15           WOW/FLTR 10\n"
                                   "    AGE 5              NR B\n"));
    EXPECT_TRUE (recipes.contains ("  Broadcast - Clean master polish (with Quality Master)\n"
                                   "    SPEED 15           EQ CURVE IEC       REC LEVEL 55\n"));
}

TEST (FactoryRecipes, ACardHoldsItsMachineAndSettingsButNoUnit)
{
    const auto folder = juce::File::createTempFile ("orvel-factory-cards");
    ASSERT_TRUE (cards::writeFactoryCards (folder));

    // The index depends on the order of the recipes; the file name check below catches a
    // reordering.
    const auto& recipe = cards::factoryRecipes()[3]; // Cassette - Chrome mixtape
    const auto file = folder.getChildFile ("Cassette - Chrome mixtape.json");
    ASSERT_EQ (cards::factoryCardFileName (recipe), file.getFileName());

    const auto card = cards::readPatchCard (file);
    ASSERT_TRUE (card.has_value());
    EXPECT_FALSE (card->info.hasSerial);
    EXPECT_EQ (card->info.patchType, "Orvel");
    // Looks at the raw JSON as well, because hasSerial is also false for a serial that is present
    // but unusable, such as "0".
    EXPECT_FALSE (json::readObjectFile (file).getDynamicObject()->hasProperty ("serial"));

    for (size_t i = 0; i < cards::numParameters; ++i)
    {
        const auto& spec = params::parameters[i];
        // The card has to name all the cassette controls plus the machine selection, and leave
        // every other parameter empty.
        const bool named = spec.machine == params::cassette || (int) i == params::tapeModeIndex;
        EXPECT_EQ (card->values[i].has_value(), named) << spec.id;
    }

    // Card values are in the control's own units or choice index, not 0 to 1: a full mix is 100.
    EXPECT_EQ (card->values[(size_t) params::tapeModeIndex], 1.0f);
    EXPECT_EQ (card->values[(size_t) params::indexOf ("cassTapeType")], 1.0f);
    EXPECT_EQ (card->values[(size_t) params::indexOf ("cassHfTrim")], 1.0f);
    EXPECT_EQ (card->values[(size_t) params::indexOf ("cassMix")], 100.0f) << "unnamed controls at their defaults";

    folder.deleteRecursively();
}

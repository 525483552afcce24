#pragma once

#include "unit/PatchCard.h"

#include <optional>
#include <string_view>
#include <vector>

/** The factory recipes: named starting settings for each machine. This table is the one place
    they are written; the manual's recipe section and the factory patch cards are both made from
    it, so what the manual lists is exactly what a card sets. */
namespace orvel::cards
{

/** One control a recipe names, with its value as the control shows it: a number in the
    control's own units ("60", "+0.5", "-2.0") or a choice's label ("Chrome", "7 1/2"). */
struct RecipeSetting
{
    std::string_view parameterId;
    std::string_view value;
};

struct Recipe
{
    int machine;
    std::string_view name;          // "Chrome mixtape"
    std::optional<int> quality;     // the quality it was made for, when it names one
    std::vector<RecipeSetting> settings; // in the order the manual lists them
};

/** Every recipe, grouped by machine in machine order. */
const std::vector<Recipe>& factoryRecipes();

/** The value a recipe setting stands for, in the parameter's own units (a choice's index), or
    nothing when the parameter is unknown or the text is not one of its values. */
std::optional<double> recipeValue (const RecipeSetting& setting);

/** What loading a recipe's card sets, in parameter order: the machine, the quality when the
    recipe names one, and every control of the machine, at its default unless the recipe names
    it, as pressing Reset and then setting the listed values does. Controls of the other machines
    are left out. */
std::array<std::optional<float>, numParameters> recipeCardValues (const Recipe& recipe);

/** The card's file name, "Cassette - Chrome mixtape.json"; Studio 2" is written "Studio 2in",
    since a file name may not hold a double quote on Windows. */
juce::String factoryCardFileName (const Recipe& recipe);

/** Writes every recipe's card into a folder (made when missing). False when one cannot be written. */
bool writeFactoryCards (const juce::File& folder);

} // namespace orvel::cards

// Writes what the build ships beside the plug-in, from the same tables the plug-in is made from:
// the factory patch cards (one per recipe) and the manual as a text file.
//
//     orvel-factory-content --cards FOLDER [--manual FILE]

#include "editor/HelpContainer.h"
#include "unit/FactoryRecipes.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::File cards, manual;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);

        if (option == "--cards")
            cards = path;
        else if (option == "--manual")
            manual = path;
        else
        {
            std::cerr << "orvel-factory-content: unknown option " << option << "\n";
            return 2;
        }
    }

    if (cards == juce::File() || argc % 2 == 0)
    {
        std::cerr << "usage: orvel-factory-content --cards FOLDER [--manual FILE]\n";
        return 2;
    }

    // A folder of the build's own: cards of recipes that no longer exist go too.
    cards.deleteRecursively();

    if (! orvel::cards::writeFactoryCards (cards))
    {
        std::cerr << "orvel-factory-content: cannot write the cards into " << cards.getFullPathName() << "\n";
        return 1;
    }

    if (manual != juce::File() && ! manual.replaceWithText (orvel::editor::manualText(), false, false, "\n"))
    {
        std::cerr << "orvel-factory-content: cannot write " << manual.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}

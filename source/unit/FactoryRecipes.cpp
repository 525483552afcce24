/*
 * Keeps a fixed table of named tape settings and turns each entry into a JSON card file. Settings
 * are stored as text; recipeValue converts one to a number, recipeCardValues lays the results over
 * the machine's defaults, and writeFactoryCards saves them under the name from
 * factoryCardFileName. A setting that recipeValue refuses is skipped without an error, so a
 * mistyped label or number leaves the default in the card.
 */
#include "unit/FactoryRecipes.h"

#include "unit/JsonFiles.h"

namespace orvel::cards
{

namespace
{
constexpr int masterQuality = 2;

juce::String textOf (std::string_view text)
{
    // A string_view need not end in a NUL, so its size is passed along.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

const std::vector<Recipe>& factoryRecipes()
{
    using namespace params;

    // Built on the first call and shared by reference afterwards. The third member is the optional
    // quality, and {} leaves it out of the card's values. A text such as "3 3/4" can only be
    // accepted as a choice label, since the numeric path in recipeValue refuses spaces and
    // slashes.
    static const std::vector<Recipe> recipes {
        { homeDeck, "Warm bus glue", {},
          { { "hdSpeed", "7.5" }, { "hdRecLevel", "60" }, { "hdBias", "55" }, { "hdHfTrim", "+0.5" }, { "hdNoise", "6" },
            { "hdWowFlutter", "5" }, { "hdAge", "0" } } },
        { homeDeck, "Dusty demo reel", {},
          { { "hdSpeed", "3 3/4" }, { "hdRecLevel", "72" }, { "hdBias", "45" }, { "hdHfTrim", "-1.0" }, { "hdNoise", "35" },
            { "hdWowFlutter", "40" }, { "hdAge", "30" }, { "hdOutputTrim", "-2.0" } } },

        { cassette, "Lo-fi cassette demo", {},
          { { "cassTapeType", "Normal" }, { "cassSpeed", "1 7/8" }, { "cassRecLevel", "70" }, { "cassBias", "45" }, { "cassNoise", "45" },
            { "cassWowFlutter", "35" }, { "cassAge", "25" }, { "cassDolby", "Off" }, { "cassOutputTrim", "-2.0" } } },
        { cassette, "Chrome mixtape", {},
          { { "cassTapeType", "Chrome" }, { "cassSpeed", "3 3/4" }, { "cassRecLevel", "55" }, { "cassHfTrim", "+1.0" }, { "cassNoise", "15" },
            { "cassWowFlutter", "10" }, { "cassAge", "5" }, { "cassDolby", "B" } } },
        { cassette, "Warped tape pad", {},
          { { "cassTapeType", "Normal" }, { "cassSpeed", "1 7/8" }, { "cassNoise", "30" }, { "cassWowFlutter", "85" }, { "cassAge", "45" },
            { "cassPitch", "-0.3" } } },

        { multitrack, "Drum bus punch", {},
          { { "mtRecLevel", "78" }, { "mtBias", "42" }, { "mtHfTrim", "+1.0" }, { "mtNoise", "8" }, { "mtWowFlutter", "3" }, { "mtAge", "0" },
            { "mtDbxNR", "On" }, { "mtOutputTrim", "-2.0" } } },
        { multitrack, "Slowed-down tape", {},
          { { "mtPitch", "-2.0" }, { "mtRecLevel", "62" }, { "mtNoise", "20" }, { "mtWowFlutter", "15" }, { "mtAge", "10" } } },

        { broadcast, "Clean master polish", masterQuality,
          { { "bcSpeed", "15" }, { "bcEqCurve", "IEC" }, { "bcRecLevel", "55" }, { "bcHfTrim", "+0.5" }, { "bcNoise", "0" },
            { "bcWowFlutter", "0" }, { "bcAge", "0" } } },
        { broadcast, "Radio archive", {},
          { { "bcSpeed", "7 1/2" }, { "bcEqCurve", "NAB" }, { "bcRecLevel", "62" }, { "bcBias", "55" }, { "bcHfTrim", "-1.0" },
            { "bcNoise", "25" }, { "bcWowFlutter", "10" }, { "bcAge", "35" } } },

        { studio2, "Big drums", {},
          { { "s2Speed", "15" }, { "s2EqCurve", "NAB" }, { "s2RecLevel", "72" }, { "s2Bias", "48" }, { "s2Noise", "3" },
            { "s2WowFlutter", "2" }, { "s2Age", "0" } } },
        { studio2, "Open mix bus", {},
          { { "s2Speed", "30" }, { "s2EqCurve", "CCIR" }, { "s2RecLevel", "58" }, { "s2HfTrim", "+0.5" }, { "s2Noise", "2" },
            { "s2WowFlutter", "1" }, { "s2Age", "0" } } },

        { heritage, "Sixties vocal", {},
          { { "hrtSpeed", "15" }, { "hrtHeadSelect", "Normal" }, { "hrtRecLevel", "66" }, { "hrtHfTrim", "+1.0" }, { "hrtNoise", "12" },
            { "hrtWowFlutter", "8" }, { "hrtAge", "5" } } },
        { heritage, "Sync head grit", {},
          { { "hrtSpeed", "7 1/2" }, { "hrtHeadSelect", "Sync" }, { "hrtRecLevel", "75" }, { "hrtBias", "42" }, { "hrtHfTrim", "+2.0" },
            { "hrtNoise", "25" }, { "hrtWowFlutter", "15" }, { "hrtAge", "40" } } },
    };

    return recipes;
}

std::optional<double> recipeValue (const RecipeSetting& setting)
{
    const int index = params::indexOf (setting.parameterId);

    if (index < 0)
        return std::nullopt;

    const auto& spec = params::parameters[(size_t) index];
    const auto text = textOf (setting.value);

    if (spec.kind == params::Kind::choice)
    {
        // The value of a choice is its label's position, so a match on the third label returns
        // 2.0. The comparison is exact, including case and spaces.
        for (int label = 0; label < spec.numLabels; ++label)
            if (text == textOf (spec.labels[(size_t) label]))
                return (double) label;

        return std::nullopt;
    }

    // getDoubleValue gives 0 for text that is not a number, so without this test a word such as
    // "Off" would pass as a zero.
    if (! text.containsOnly ("+-.0123456789") || text.isEmpty())
        return std::nullopt;

    const double value = text.getDoubleValue();

    // A recipe only names values the control can show.
    if (snapToParameter (index, value) != value)
        return std::nullopt;

    // Reached only when snapping left the number unchanged; one that would move is refused, not
    // rounded.
    return value;
}

std::array<std::optional<float>, numParameters> recipeCardValues (const Recipe& recipe)
{
    std::array<std::optional<float>, numParameters> values;
    // The machine's number serves as the tape mode value here and as an index into that
    // parameter's labels in factoryCardFileName, so the machine numbering and the label order must
    // stay in step.
    values[(size_t) params::tapeModeIndex] = (float) recipe.machine;

    if (recipe.quality.has_value())
        values[(size_t) params::qualityIndex] = (float) *recipe.quality;

    // Defaults go in before the settings, since the reverse order would overwrite the recipe.
    // Parameters of other machines stay empty unless a setting names them, which keeps "no value"
    // distinct from zero.
    for (size_t i = 0; i < numParameters; ++i)
        if (params::parameters[i].machine == recipe.machine)
            values[i] = params::parameters[i].defaultValue;

    // recipeValue returns a value only for an id that indexOf finds, so the index below cannot be
    // negative. If a parameter is named twice, the later valid setting wins.
    for (const auto& setting : recipe.settings)
        if (const auto value = recipeValue (setting))
            values[(size_t) params::indexOf (setting.parameterId)] = (float) *value;

    return values;
}

juce::String factoryCardFileName (const Recipe& recipe)
{
    const auto& modes = params::parameters[(size_t) params::tapeModeIndex];
    // Windows does not allow a double quote in a file name, so an inch mark is spelled out: 2"
    // becomes 2in.
    const auto machine = textOf (modes.labels[(size_t) recipe.machine]).replace ("\"", "in");
    // Machine and recipe name alone make up the file name, so two recipes for one machine need
    // different names or they would share a file.
    return machine + " - " + textOf (recipe.name) + ".json";
}

bool writeFactoryCards (const juce::File& folder)
{
    // A folder that already exists counts as success.
    if (! folder.createDirectory())
        return false;

    bool written = true;

    // The write stands to the left of && so that it runs for every recipe. With written first, one
    // failure would short-circuit all later cards; this way the rest are still attempted and the
    // result stays false.
    for (const auto& recipe : factoryRecipes())
        written = json::writeObjectFile (folder.getChildFile (factoryCardFileName (recipe)), makeCard (std::nullopt, recipeCardValues (recipe)))
                  && written;

    return written;
}

} // namespace orvel::cards

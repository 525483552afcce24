/*
 * Holds the plug-in's parameters as a compile-time table and answers where a given one sits in it.
 * Small builders turn their arguments into ParameterSpec rows, and a row's position serves as its
 * index everywhere. The indexOf functions scan the rows; machineControlIndex keeps the scan's
 * results for each pair of machine and control, and parameterIndex reads that grid with a range
 * check. A lookup that finds nothing gives -1, so callers test the result before they index with
 * it. Everything is constexpr and the texts are views of string literals, so nothing is allocated
 * or built at run time.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The host-visible parameter set as plain data. The processor builds its parameter tree from it,
// the control reader resolves its pointers from it, and the tools map string IDs to hosted
// parameters with it, so there is exactly one place where an ID, range or default is written.
namespace orvel::params
{

// Has to agree with the Machine enumerators and with the labels of tapeMode, and it sets the
// number of rows in machineControlIndex.
inline constexpr int numMachines = 6;
// makeParameterLayout puts this one hint on every ParameterID it creates.
inline constexpr int parameterVersionHint = 1;

// Selects the JUCE parameter class in makeParameterLayout. The switch there has no default, so a
// new kind needs a case of its own or its rows add no parameter.
enum class Kind
{
    floating,
    choice,
    boolean
};

// Given in the parameter's own units. Only floating rows hand it to JUCE; for choices and switches
// it describes the values they can take.
struct Range
{
    float minimum;
    float maximum;
    float step;
};

// 48 units in steps of 0.5 make 97 settings, and 0 lies exactly at the middle, 0.5 in the host's
// 0..1 scale.
inline constexpr Range trimRange { -24.0f, 24.0f, 0.5f };
inline constexpr Range hfTrimRange { -6.0f, 6.0f, 0.5f };
inline constexpr Range percentRange { 0.0f, 100.0f, 1.0f };
// 24 units in steps of 0.1 make 241 settings. A step of 0.1 has no exact float form, which is one
// reason why values are compared with a tolerance when a machine is reset.
inline constexpr Range pitchRange { -12.0f, 12.0f, 0.1f };

// What a parameter controls inside its machine; the control reader dispatches on this.
enum class Control
{
    // The enumerator's number is its column in machineControlIndex. The two selectors, tapeMode
    // and quality, belong to no machine, so their columns hold -1 in each row of the grid.
    tapeMode,
    quality,
    bypass,
    inputTrim,
    outputTrim,
    speed,
    tapeType,
    pitch,
    recLevel,
    bias,
    hfTrim,
    noise,
    wowFlutter,
    age,
    noiseReduction,
    eqCurve,
    headSelect,
    // Has to stay last, because numControls is taken from it. A control added after it would fall
    // outside the grid.
    mix
};

// Set by the longest list, the six labels of tapeMode. A longer list does not compile until this
// is raised.
inline constexpr int maxChoiceLabels = 6;

// One row of the table. The builders fill it by position, so a change to the order of these fields
// has to be made in them as well. The views own no text and must point at storage that outlives
// the table, as literals do.
struct ParameterSpec
{
    // Also the key under which a session stores the value, so a renamed ID no longer finds what
    // older sessions saved.
    std::string_view id;
    std::string_view name;
    Kind kind;
    int machine; // -1 for the two global selectors
    Control control;
    Range range;        // for choices: 0 .. labels - 1, step 1; for switches: 0 .. 1
    float defaultValue; // in the parameter's own units (choice index, 0/1 for switches)
    // Only the first numLabels entries have text; the rest are empty views.
    std::array<std::string_view, maxChoiceLabels> labels;
    int numLabels;
    // False for quality alone, so the host is told not to automate it.
    bool automatable;
};

namespace detail
{
    constexpr ParameterSpec floatParam (std::string_view id, std::string_view name, int machine, Control control, Range range, float defaultValue)
    {
        return { id, name, Kind::floating, machine, control, range, defaultValue, {}, 0, true };
    }

    // The array always has six places and cannot tell how many are used, so numLabels must match
    // the texts given. The range follows from it: 3 labels give 0 to 2 in steps of 1. The default
    // is an index into the labels and must be below that count.
    constexpr ParameterSpec choiceParam (std::string_view id, std::string_view name, int machine, Control control,
                                         std::array<std::string_view, maxChoiceLabels> labels, int numLabels, float defaultIndex,
                                         bool automatable = true)
    {
        return { id, name, Kind::choice, machine, control, { 0.0f, (float) (numLabels - 1), 1.0f }, defaultIndex, labels, numLabels, automatable };
    }

    // Takes no default because each switch starts off, at 0.
    constexpr ParameterSpec switchParam (std::string_view id, std::string_view name, int machine, Control control)
    {
        return { id, name, Kind::boolean, machine, control, { 0.0f, 1.0f, 1.0f }, 0.0f, {}, 0, true };
    }
} // namespace detail

// Machine indexes: the value of tapeMode and the order of the ID prefixes.
enum Machine
{
    // The numbers are written out because sessions and patch cards store tapeMode as a number:
    // with another numbering, a saved 1 would open a different machine. The enum is unscoped so
    // that its names pass as the int the builders take.
    homeDeck = 0,
    cassette = 1,
    multitrack = 2,
    broadcast = 3,
    studio2 = 4,
    heritage = 5
};

// Cassette and Multitrack carry the frame's alignment inside their pitch shifter.
constexpr bool isPitchMachine (int machine) { return machine == cassette || machine == multitrack; }

// Registration order is the host's parameter index order; never reorder, only append.
inline constexpr std::array<ParameterSpec, 75> parameters = [] {
    using namespace detail;
    using C = Control;
    // The two selectors take rows 0 and 1. The machines follow in blocks: Home Deck 2 to 12,
    // Cassette 13 to 26, Multitrack 27 to 38, Broadcast 39 to 50, Studio 51 to 62 and Heritage 63
    // to 74. Order inside a block is free of meaning to the lookups, which search by machine and
    // control; Cassette, for example, has its HF trim and speed after the mix.
    return std::array<ParameterSpec, 75> {
        choiceParam ("tapeMode", "Mode", -1, C::tapeMode, { "Home Deck", "Cassette", "Multitrack", "Broadcast", "Studio 2\"", "Heritage" }, 6, 0.0f),
        choiceParam ("quality", "Quality", -1, C::quality, { "Eco", "Studio", "Master" }, 3, 1.0f, false),

        switchParam ("hdBypass", "HD Bypass", homeDeck, C::bypass),
        floatParam ("hdInputTrim", "HD Input", homeDeck, C::inputTrim, trimRange, 0.0f),
        floatParam ("hdOutputTrim", "HD Output", homeDeck, C::outputTrim, trimRange, 0.0f),
        choiceParam ("hdSpeed", "HD Speed", homeDeck, C::speed, { "3 3/4", "7.5" }, 2, 1.0f),
        floatParam ("hdRecLevel", "HD Rec Level", homeDeck, C::recLevel, percentRange, 65.0f),
        floatParam ("hdBias", "HD Bias", homeDeck, C::bias, percentRange, 50.0f),
        floatParam ("hdHfTrim", "HD HF Trim", homeDeck, C::hfTrim, hfTrimRange, 0.0f),
        floatParam ("hdNoise", "HD Noise", homeDeck, C::noise, percentRange, 22.0f),
        floatParam ("hdWowFlutter", "HD Wow/Flutter", homeDeck, C::wowFlutter, percentRange, 18.0f),
        floatParam ("hdAge", "HD Age", homeDeck, C::age, percentRange, 8.0f),
        floatParam ("hdMix", "HD Mix", homeDeck, C::mix, percentRange, 100.0f),

        switchParam ("cassBypass", "Cass Bypass", cassette, C::bypass),
        floatParam ("cassInputTrim", "Cass Input", cassette, C::inputTrim, trimRange, 0.0f),
        floatParam ("cassOutputTrim", "Cass Output", cassette, C::outputTrim, trimRange, 0.0f),
        choiceParam ("cassTapeType", "Cass Tape Type", cassette, C::tapeType, { "Normal", "Chrome", "Metal" }, 3, 0.0f),
        floatParam ("cassPitch", "Cass Pitch", cassette, C::pitch, pitchRange, 0.0f),
        floatParam ("cassRecLevel", "Cass Rec Level", cassette, C::recLevel, percentRange, 50.0f),
        floatParam ("cassBias", "Cass Bias", cassette, C::bias, percentRange, 50.0f),
        floatParam ("cassNoise", "Cass Noise", cassette, C::noise, percentRange, 20.0f),
        floatParam ("cassWowFlutter", "Cass Wow/Flutter", cassette, C::wowFlutter, percentRange, 15.0f),
        floatParam ("cassAge", "Cass Age", cassette, C::age, percentRange, 0.0f),
        choiceParam ("cassDolby", "Cass NR", cassette, C::noiseReduction, { "Off", "B", "C" }, 3, 0.0f),
        floatParam ("cassMix", "Cass Mix", cassette, C::mix, percentRange, 100.0f),
        floatParam ("cassHfTrim", "Cass HF Trim", cassette, C::hfTrim, hfTrimRange, 0.0f),
        choiceParam ("cassSpeed", "Cass Speed", cassette, C::speed, { "1 7/8", "3 3/4" }, 2, 0.0f),

        switchParam ("mtBypass", "MT Bypass", multitrack, C::bypass),
        floatParam ("mtInputTrim", "MT Input", multitrack, C::inputTrim, trimRange, 0.0f),
        floatParam ("mtOutputTrim", "MT Output", multitrack, C::outputTrim, trimRange, 0.0f),
        floatParam ("mtPitch", "MT Pitch", multitrack, C::pitch, pitchRange, 0.0f),
        floatParam ("mtRecLevel", "MT Rec Level", multitrack, C::recLevel, percentRange, 62.0f),
        floatParam ("mtBias", "MT Bias", multitrack, C::bias, percentRange, 48.0f),
        floatParam ("mtHfTrim", "MT HF Trim", multitrack, C::hfTrim, hfTrimRange, 0.0f),
        floatParam ("mtNoise", "MT Noise", multitrack, C::noise, percentRange, 16.0f),
        floatParam ("mtWowFlutter", "MT Wow/Flutter", multitrack, C::wowFlutter, percentRange, 6.0f),
        floatParam ("mtAge", "MT Age", multitrack, C::age, percentRange, 5.0f),
        choiceParam ("mtDbxNR", "MT NR", multitrack, C::noiseReduction, { "Off", "On" }, 2, 0.0f),
        floatParam ("mtMix", "MT Mix", multitrack, C::mix, percentRange, 100.0f),

        switchParam ("bcBypass", "BC Bypass", broadcast, C::bypass),
        floatParam ("bcInputTrim", "BC Input", broadcast, C::inputTrim, trimRange, 0.0f),
        floatParam ("bcOutputTrim", "BC Output", broadcast, C::outputTrim, trimRange, 0.0f),
        choiceParam ("bcSpeed", "BC Speed", broadcast, C::speed, { "7 1/2", "15" }, 2, 1.0f),
        choiceParam ("bcEqCurve", "BC EQ Curve", broadcast, C::eqCurve, { "NAB", "IEC" }, 2, 0.0f),
        floatParam ("bcRecLevel", "BC Rec Level", broadcast, C::recLevel, percentRange, 58.0f),
        floatParam ("bcBias", "BC Bias", broadcast, C::bias, percentRange, 50.0f),
        floatParam ("bcHfTrim", "BC HF Trim", broadcast, C::hfTrim, hfTrimRange, 0.0f),
        floatParam ("bcNoise", "BC Noise", broadcast, C::noise, percentRange, 10.0f),
        floatParam ("bcWowFlutter", "BC Wow/Flutter", broadcast, C::wowFlutter, percentRange, 4.0f),
        floatParam ("bcAge", "BC Age", broadcast, C::age, percentRange, 3.0f),
        floatParam ("bcMix", "BC Mix", broadcast, C::mix, percentRange, 100.0f),

        switchParam ("s2Bypass", "S2 Bypass", studio2, C::bypass),
        floatParam ("s2InputTrim", "S2 Input", studio2, C::inputTrim, trimRange, 0.0f),
        floatParam ("s2OutputTrim", "S2 Output", studio2, C::outputTrim, trimRange, 0.0f),
        choiceParam ("s2Speed", "S2 Speed", studio2, C::speed, { "15", "30" }, 2, 0.0f),
        choiceParam ("s2EqCurve", "S2 EQ Curve", studio2, C::eqCurve, { "NAB", "CCIR" }, 2, 0.0f),
        floatParam ("s2RecLevel", "S2 Rec Level", studio2, C::recLevel, percentRange, 56.0f),
        floatParam ("s2Bias", "S2 Bias", studio2, C::bias, percentRange, 50.0f),
        floatParam ("s2HfTrim", "S2 HF Trim", studio2, C::hfTrim, hfTrimRange, 0.0f),
        floatParam ("s2Noise", "S2 Noise", studio2, C::noise, percentRange, 6.0f),
        floatParam ("s2WowFlutter", "S2 Wow/Flutter", studio2, C::wowFlutter, percentRange, 3.0f),
        floatParam ("s2Age", "S2 Age", studio2, C::age, percentRange, 2.0f),
        floatParam ("s2Mix", "S2 Mix", studio2, C::mix, percentRange, 100.0f),

        switchParam ("hrtBypass", "HRT Bypass", heritage, C::bypass),
        floatParam ("hrtInputTrim", "HRT Input", heritage, C::inputTrim, trimRange, 0.0f),
        floatParam ("hrtOutputTrim", "HRT Output", heritage, C::outputTrim, trimRange, 0.0f),
        choiceParam ("hrtSpeed", "HRT Speed", heritage, C::speed, { "7 1/2", "15" }, 2, 1.0f),
        floatParam ("hrtRecLevel", "HRT Rec Level", heritage, C::recLevel, percentRange, 64.0f),
        floatParam ("hrtBias", "HRT Bias", heritage, C::bias, percentRange, 46.0f),
        floatParam ("hrtHfTrim", "HRT HF Trim", heritage, C::hfTrim, hfTrimRange, 0.0f),
        floatParam ("hrtNoise", "HRT Noise", heritage, C::noise, percentRange, 18.0f),
        floatParam ("hrtWowFlutter", "HRT Wow/Flutter", heritage, C::wowFlutter, percentRange, 12.0f),
        floatParam ("hrtAge", "HRT Age", heritage, C::age, percentRange, 10.0f),
        choiceParam ("hrtHeadSelect", "HRT Head Select", heritage, C::headSelect, { "Normal", "Sync" }, 2, 0.0f),
        floatParam ("hrtMix", "HRT Mix", heritage, C::mix, percentRange, 100.0f),
    };
}();

// An added row changes the count here and in both array types above. The array's size comes from
// its type, so a list that is one row short still compiles and leaves an empty spec at the end.
static_assert (parameters.size() == 75, "the host sees exactly 75 parameters");

// Cassette's Reset writes its controls in this order; the other machines follow their table rows.
inline constexpr std::array<Control, 14> cassetteResetOrder {
    Control::bypass, Control::inputTrim, Control::outputTrim, Control::tapeType, Control::speed, Control::pitch, Control::recLevel,
    Control::bias, Control::noise, Control::wowFlutter, Control::age, Control::noiseReduction, Control::mix, Control::hfTrim
};

// Index into `parameters` of the given machine's control, or -1 when that machine lacks it.
constexpr int indexOf (int machine, Control control)
{
    // Returns the first match, and no machine lists a control twice. Machine -1 works here too:
    // with tapeMode it gives 0, whereas parameterIndex answers -1 for that machine.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].machine == machine && parameters[i].control == control)
            return (int) i;
    return -1;
}

// Compares the whole ID and respects case, so "tapemode" gives -1.
constexpr int indexOf (std::string_view id)
{
    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == id)
            return (int) i;
    return -1;
}

// Enumerators count from 0, so the last one, 17, gives 18 columns.
inline constexpr int numControls = (int) Control::mix + 1;

// indexOf (machine, control) precomputed, so the audio thread looks parameters up in O(1).
inline constexpr auto machineControlIndex = [] {
    // The braces fill the grid with 0, which is itself a valid index, so the loops must write all
    // 6 x 18 cells. Cassette's speed becomes 26, while Home Deck's pitch becomes -1.
    std::array<std::array<int, numControls>, numMachines> table {};
    for (int m = 0; m < numMachines; ++m)
        for (int c = 0; c < numControls; ++c)
            table[(size_t) m][(size_t) c] = indexOf (m, (Control) c);
    return table;
}();

constexpr int parameterIndex (int machine, Control control)
{
    // The machine may be a run-time value such as the displayed one, so it is checked before it
    // indexes the grid. The control is not checked and must be one of the enumerators. A result of
    // -1 means either a machine out of range or a control it lacks.
    return machine >= 0 && machine < numMachines ? machineControlIndex[(size_t) machine][(size_t) control] : -1;
}

// Resolved at compile time to 0 here and 1 below. The literals must follow any change of the IDs
// in the table, since an unknown ID would give -1 and still compile.
inline constexpr int tapeModeIndex = indexOf ("tapeMode");
inline constexpr int qualityIndex = indexOf ("quality");

} // namespace orvel::params

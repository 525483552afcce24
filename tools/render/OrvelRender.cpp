/*
 * Runs an audio file through the hosted plug-in block by block and writes the result shifted back
 * by the reported latency. run() has the command line parsed into Options, then prints the help,
 * prints the parameter list or calls render(). Settings are checked during parsing, so a mistyped
 * one stops the run before render() opens anything. In render() the order matters: unit, state,
 * card, settings and bypass are applied in turn over what came before, and the plug-in is prepared
 * after them. The output is committed once the last block is written, so an earlier exception
 * leaves the target as it was.
 */
#include "AudioFiles.h"
#include "CommandLine.h"
#include "core/ParameterTable.h"
#include "core/SessionState.h"
#include "host/HostedOrvel.h"
#include "unit/PatchCard.h"
#include "unit/UnitFiles.h"
#include "unit/UnitRecord.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// orvel-render: runs an audio file through the Orvel plug-in, loaded from its VST3 bundle exactly
// as a DAW loads it, and writes the result with the plug-in's latency taken out.
namespace
{
using orvel::tools::parseSerial;
using orvel::tools::ToolError;
using orvel::tools::usageError;
namespace params = orvel::params;
namespace host = orvel::host;

constexpr int defaultBlockSize = 512;
constexpr int maxBlockSize = 65536;

// Short renders finish before a progress bar would be any use.
constexpr double progressBarFromSeconds = 5.0;

// A fixed unit by default, so that the same command always gives the same bytes; a fresh
// instance would otherwise draw a new serial, and with it a different voice, every run.
constexpr juce::int64 defaultSerial = 1;

const char* const helpText = R"(Usage: orvel-render IN OUT [options]

Runs an audio file through the Orvel plug-in, loaded from its VST3 bundle the way a DAW loads it.

  IN    WAV, AIFF or FLAC; mono or stereo; any sample rate.
  OUT   Stereo, at the sample rate of IN. The extension picks the format:
        .wav 32-bit float, .aif/.aiff 24-bit, .flac 24-bit.

Options:
  --mode NAME|INDEX   The machine: home-deck (0), cassette (1), multitrack (2),
                      broadcast (3), studio-2 (4), heritage (5). Default home-deck.
  --quality Q         eco, studio or master. Default studio.
  --set ID=VALUE      Set any parameter, in its own units; repeatable, applied in
                      order after --mode and --quality:
                        trims in dB               --set hdInputTrim=-6
                        levels in percent         --set hdRecLevel=80
                        pitch in semitones        --set cassPitch=-0.5
                        choices by label or index --set cassTapeType=chrome
                        switches on or off        --set hdBypass=on
  --state FILE        Start from a saved session state: the plug-in's state block as a
                      host stores it. It sets every parameter and, when it carries one,
                      the unit's serial; --mode, --quality, --set and --serial then
                      apply on top of it.
  --patch CARD        Apply a patch card saved by the plug-in: the parameters it names
                      and, as Recall Unit does, its unit. Other cards, and files the
                      plug-in would refuse, stop the render. --mode, --quality and --set
                      apply on top of it.
  --settings-only     With --patch: apply the card's settings and keep the unit, as
                      Apply Settings Only does.
  --unit FILE         The unit to play from a unit file saved by the plug-in.
  --serial N          The unit to play: a serial in decimal or as XXXX-XXXX-XXXX-XXXX.
                      Default: the unit of --unit, otherwise of --patch, otherwise the
                      serial in --state, otherwise 1, so that renders repeat exactly.
  --block N           Block size in samples, 1 to 65536. Default 512.
  --bypass            Engage the host's bypass: the plug-in's own dry path, delayed and
                      compensated like the processed sound; a reference to compare
                      renders against.
  --plugin PATH       The Orvel.vst3 bundle to load. Default: this build's bundle if it
                      exists, otherwise the installed one: ~/.vst3,
                      /usr/local/lib/vst3 or /usr/lib/vst3 (Windows: the
                      Common Files VST3 folder).
  --quiet             No progress bar and no summary line.
  --list-params       List every parameter ID with its values and default, then exit.
  -h, --help          Show this text.

Timing: the latency the plug-in reports is compensated, so every output sample lines
up with the input sample at the same index. The plug-in's tail (0.05 s) is rendered
after the end of the input, so OUT is as long as IN plus the tail.

The same input and options always give the same output, byte for byte. OUT is written
to a temporary file beside it and moved into place only once complete.

Exit status: 0 on success, 1 when reading, loading, rendering or writing fails,
2 for a mistake on the command line.
)";

juce::String toString (std::string_view text)
{
    // The length is passed along because a string_view need not end in a null character.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

const params::ParameterSpec& specAt (int index)
{
    // There is no range check: the index must be a valid position in the parameter table.
    return params::parameters[(size_t) index];
}

// "Studio 2\"" becomes "studio-2": a mode name that needs no quoting in a shell.
juce::String commandLineName (std::string_view label)
{
    return toString (label).removeCharacters ("\"").toLowerCase().replaceCharacter (' ', '-');
}

juce::String modeList()
{
    // Built from the table's own labels, so the error text lists the names and numbers in table
    // order.
    const auto& spec = specAt (params::tapeModeIndex);
    juce::StringArray modes;

    for (int i = 0; i < spec.numLabels; ++i)
        modes.add (commandLineName (spec.labels[(size_t) i]) + " (" + juce::String (i) + ")");

    return modes.joinIntoString (", ");
}

juce::String choiceLabel (int parameterIndex, int choice)
{
    const auto& spec = specAt (parameterIndex);
    // An index outside the labels is shown as a bare number, so the -1 that choiceOf() returns for
    // a missing parameter prints as "-1" instead of reading outside the table.
    return choice >= 0 && choice < spec.numLabels ? toString (spec.labels[(size_t) choice]) : juce::String (choice);
}

//==============================================================================
struct Setting
{
    // Empty means the option was not given; parseCommandLine() relies on this for --mode and
    // --quality.
    std::string id;
    juce::String value;
    float normalised = 0.0f;
};

struct Options
{
    // An empty File means the option was not given. The others are resolved against the working
    // directory during parsing.
    juce::File input, output, plugin, state, patch, unit;
    bool settingsOnly = false;
    std::vector<Setting> settings; // applied in this order
    juce::int64 serial = defaultSerial;
    // Tells an explicit --serial 1 from the default of 1: the explicit one overrides a state's or
    // a card's serial, the default does not.
    bool serialGiven = false;
    int blockSize = defaultBlockSize;
    bool bypass = false;
    bool quiet = false;
    bool help = false;
    bool listParameters = false;
};

Setting checkedSetting (const juce::String& id, const juce::String& value)
{
    // The ID is looked up first, so that a misspelt name gets suggestions rather than a complaint
    // about its value.
    if (params::indexOf (id.toStdString()) < 0)
    {
        const auto near = host::nearMatches (id);
        usageError ("unknown parameter ID \"" + id + "\""
                    + (near.isEmpty() ? juce::String() : " (did you mean " + near.joinIntoString (", ") + "?)")
                    + "; --list-params shows them all");
    }

    Setting setting { id.toStdString(), value.trim() };
    juce::String error;

    // The conversion doubles as the check. A value it refuses becomes a usage error with exit
    // status 2, before the plug-in is loaded; render() later passes the trimmed text on to the
    // plug-in.
    if (! host::normalisedValueFor (setting.id, setting.value, setting.normalised, error))
        usageError (error);

    return setting;
}

Setting modeSetting (const juce::String& text)
{
    const int machine = host::machineIndexFor (text);

    if (machine < 0)
        usageError ("unknown mode \"" + text + "\"; the modes are " + modeList());

    // The name or number is reduced to an index and then takes the same path as --set tapeMode=N,
    // so both forms are checked alike.
    return checkedSetting ("tapeMode", juce::String (machine));
}

Setting qualitySetting (const juce::String& text)
{
    return checkedSetting ("quality", juce::String (orvel::tools::parseQuality (text)));
}

int parseBlockSize (const juce::String& text)
{
    const auto trimmed = text.trim();

    // The length is limited before the number is read, as a long run of digits would not fit an
    // int. Six digits do: 999999 is read correctly and then refused as above 65536. Leading zeros
    // count towards the six, so 000512 passes and 0000512 does not.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6
        || trimmed.getIntValue() < 1 || trimmed.getIntValue() > maxBlockSize)
        usageError ("bad block size \"" + text + "\"; give a whole number of samples from 1 to " + juce::String (maxBlockSize));

    return trimmed.getIntValue();
}

Options parseCommandLine (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    // Kept apart from the --set list so that their place on the command line does not matter. When
    // either is repeated, the last one wins.
    Setting mode, quality;
    std::vector<Setting> sets;

    orvel::tools::ArgumentReader reader (args);

    while (reader.next())
    {
        // This refers to the reader's own string. value() moves the reader's index but leaves that
        // string unchanged, so arg can still be compared and printed after a value is taken.
        const auto& arg = reader.current();
        auto takeValue = [&reader] { return reader.value(); };

        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--list-params")
            options.listParameters = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--bypass")
            options.bypass = true;
        else if (arg == "--mode")
            mode = modeSetting (takeValue());
        else if (arg == "--quality")
            quality = qualitySetting (takeValue());
        else if (arg == "--block")
            options.blockSize = parseBlockSize (takeValue());
        else if (arg == "--plugin")
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());
        else if (arg == "--state")
            options.state = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());
        else if (arg == "--patch")
            options.patch = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());
        else if (arg == "--settings-only")
            options.settingsOnly = true;
        else if (arg == "--unit")
            options.unit = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());
        else if (arg == "--serial")
        {
            options.serial = parseSerial (takeValue());
            options.serialGiven = true;
        }
        else if (arg == "--set")
        {
            // Both spellings arrive here alike: --set hdInputTrim=-6 and --set=hdInputTrim=-6 each
            // give hdInputTrim=-6.
            const auto assignment = takeValue();

            // Only a missing '=' or a blank ID is refused here; an empty value goes on to
            // checkedSetting(), which decides by parameter.
            if (! assignment.containsChar ('=') || assignment.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                usageError ("--set wants ID=VALUE, not \"" + assignment + "\"");

            sets.push_back (checkedSetting (assignment.upToFirstOccurrenceOf ("=", false, false).trim(),
                                            assignment.fromFirstOccurrenceOf ("=", false, false)));
        }
        else if (reader.isOption())
            usageError ("unknown option " + arg + "; see --help");
        else
            positional.add (arg);
    }

    // Returns before the checks on files and option pairs, so --help works without IN and OUT. An
    // unknown option or a bad value has already thrown by then.
    if (options.help || options.listParameters)
        return options;

    if (options.settingsOnly && options.patch == juce::File())
        usageError ("--settings-only applies to a patch card; give --patch CARD as well");

    if (options.serialGiven && options.unit != juce::File())
        usageError ("give the unit either with --serial or with --unit, not both");

    if (positional.size() != 2)
        usageError (positional.size() < 2 ? "give an input and an output file; see --help"
                                          : "too many file names (" + positional.joinIntoString (" ") + "); give IN and OUT only");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // getChildFile() returns an absolute path as it is, so both relative and absolute names work.
    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);

    // The mode goes in before the quality, whichever was typed first.
    for (auto* setting : { &mode, &quality })
        if (! setting->id.empty())
            options.settings.push_back (*setting);

    // Later entries win when applied, so --set tapeMode=2 overrides --mode 4 even when it was
    // typed before it.
    options.settings.insert (options.settings.end(), sets.begin(), sets.end());
    return options;
}

void printParameterList()
{
    // Minimum column widths: paddedRight() does not shorten longer text, so a long entry pushes
    // its line out of alignment but loses nothing.
    constexpr int idWidth = 16, nameWidth = 18, defaultWidth = 14;

    std::cout << "Values are given in the units shown; choices by label or by their number.\n\n"
              << juce::String ("ID").paddedRight (' ', idWidth) << juce::String ("Name").paddedRight (' ', nameWidth)
              << juce::String ("Default").paddedRight (' ', defaultWidth) << "Values\n";

    for (size_t i = 0; i < params::parameters.size(); ++i)
    {
        const auto& spec = params::parameters[i];
        juce::String values, defaultText;

        if (spec.kind == params::Kind::floating)
        {
            const auto units = host::unitsFor (spec.id);
            values = juce::String (spec.range.minimum) + " to " + juce::String (spec.range.maximum) + " " + units
                     + " in steps of " + juce::String (spec.range.step);
            defaultText = juce::String (spec.defaultValue) + " " + units;
        }
        else if (spec.kind == params::Kind::choice)
        {
            juce::StringArray labels;

            for (int label = 0; label < spec.numLabels; ++label)
                labels.add (juce::String (label) + "=" + toString (spec.labels[(size_t) label]));

            values = labels.joinIntoString (", ");
            // A choice's default is held as a float index, so it is rounded to an int before the
            // label is looked up.
            defaultText = choiceLabel ((int) i, juce::roundToInt (spec.defaultValue));
        }
        else
        {
            values = "on, off";
            // A switch has its default as a number too; above one half counts as on.
            defaultText = spec.defaultValue > 0.5f ? "on" : "off";
        }

        std::cout << toString (spec.id).paddedRight (' ', idWidth) << toString (spec.name).paddedRight (' ', nameWidth)
                  << defaultText.paddedRight (' ', defaultWidth) << values << "\n";
    }
}

//==============================================================================
// A host's transport as the plug-in sees it during the render: playing, at the block's position.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    explicit RenderPlayHead (double rate)
        : sampleRate (rate)
    {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        // The time in seconds is derived from the same sample count, so the two cannot disagree:
        // position 24000 at 48000 Hz is 0.5 s.
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / sampleRate);
        return info;
    }

    // render() sets this before each block, on the thread that then calls the plug-in. It counts
    // samples fed in, not samples written, so it is not shifted by the latency and runs on past
    // the end of the input.
    juce::int64 position = 0;

private:
    double sampleRate;
};

// Draws on stderr, which leaves stdout to the summary line. finish() must follow the last
// update(), so that later messages begin on a line of their own.
class ProgressBar
{
public:
    ProgressBar (juce::int64 totalSamples, bool shown)
        : total (totalSamples)
        , enabled (shown)
    {}

    void update (juce::int64 done)
    {
        if (! enabled || total <= 0)
            return;

        // Multiplied first, in 64 bits: dividing first would give 0 until the very end, and in 32
        // bits the product would overflow after about 21 million samples, some seven minutes at 48
        // kHz.
        const int percent = (int) (100 * done / total);

        // Redraws at most once per percent, however small the blocks are.
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        constexpr int width = 40;
        // Rounds down: 37 percent fills 14 of the 40 places. The dots make up the rest, so each
        // redraw covers the whole of the previous bar.
        const int filled = width * percent / 100;
        std::cerr << "\rRendering [" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
                  << juce::String (percent).paddedLeft (' ', 3) << "%" << std::flush;
    }

    void finish()
    {
        // lastPercent stays at -1 until something is drawn, so a bar that never appeared leaves no
        // blank line.
        if (enabled && lastPercent >= 0)
            std::cerr << "\n";
    }

private:
    juce::int64 total;
    bool enabled;
    int lastPercent = -1;
};

// The block a --state file holds, checked with the plug-in's own rules so that a file the
// plug-in would ignore stops the render instead of passing unnoticed.
juce::MemoryBlock readStateFile (const juce::File& file)
{
    if (! file.existsAsFile())
        throw ToolError { "cannot read the state " + file.getFullPathName() + ": no such file" };

    juce::MemoryBlock block;

    if (! file.loadFileAsData (block))
        throw ToolError { "cannot read the state " + file.getFullPathName() };

    // The size is tested first because the reader takes an int, and a larger size would change its
    // value in the cast.
    if (block.getSize() > (size_t) std::numeric_limits<int>::max()
        || orvel::session::readStateXml (block.getData(), (int) block.getSize()) == nullptr)
        throw ToolError { file.getFullPathName() + " is not a session state of the Orvel plug-in" };

    return block;
}

// Patch cards and unit files are read with the plug-in's own rules, so a file the plug-in would
// refuse stops the render instead of passing unnoticed.
orvel::cards::PatchCard readPatchCardFile (const juce::File& file)
{
    if (! file.existsAsFile())
        throw ToolError { "cannot read the patch card " + file.getFullPathName() + ": no such file" };

    // A card can fail in two ways, each with its own message: it does not parse, or it parses but
    // belongs to another product.
    const auto card = orvel::cards::readPatchCard (file);

    if (! card.has_value())
        throw ToolError { file.getFullPathName() + " is not a patch card the Orvel plug-in would read" };

    if (orvel::cards::isForeignCard (card->info))
        throw ToolError { file.getFullPathName() + " is a patch card of " + card->info.patchType + ", not of Orvel" };

    return *card;
}

juce::int64 readUnitFileSerial (const juce::File& file)
{
    if (! file.existsAsFile())
        throw ToolError { "cannot read the unit " + file.getFullPathName() + ": no such file" };

    const auto serial = orvel::units::readUnitFile (file);

    // The serial 0 stands for no unit, so it can double as the reader's failure value.
    if (serial == 0)
        throw ToolError { file.getFullPathName() + " is not an Orvel unit file" };

    return serial;
}

int choiceOf (juce::AudioPluginInstance& plugin, int parameterIndex)
{
    auto* parameter = host::findParameter (plugin, specAt (parameterIndex).id);
    // The host sees choices as 0 to 1, and multiplying by the range's maximum gives back the
    // index: with a maximum of 5, 0.8 gives 4. Rounding absorbs the float error. A missing
    // parameter gives -1 rather than an exception, as the result is only used in the summary line.
    return parameter != nullptr ? juce::roundToInt (parameter->getValue() * specAt (parameterIndex).range.maximum) : -1;
}

int render (const Options& options)
{
    // The input, state, card and unit files are read before the output is opened, so a bad one
    // among them fails without a temporary file having been started.
    const auto reader = orvel::tools::openAudioFile (options.input);
    const int inputChannels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    const juce::int64 inputLength = reader->lengthInSamples;

    if (inputChannels != 1 && inputChannels != 2)
        throw ToolError { options.input.getFullPathName() + " has " + juce::String (inputChannels)
                          + " channels; orvel-render takes mono or stereo input" };

    // Written as a negated comparison so that NaN is refused along with zero and negative rates;
    // the rate is a divisor further down.
    if (! (sampleRate > 0.0))
        throw ToolError { "cannot read " + options.input.getFullPathName() + ": it gives no sample rate" };

    constexpr int outputChannels = 2;

    // An empty block stands for no --state, and the code below tests for that instead of the
    // option.
    const auto state = options.state != juce::File() ? readStateFile (options.state) : juce::MemoryBlock();
    const auto card = options.patch != juce::File() ? std::optional (readPatchCardFile (options.patch)) : std::nullopt;

    // The unit to play when one is named: --serial or --unit, else the card's unless only its
    // settings are wanted; it overrides the serial a --state file carries.
    std::optional<juce::int64> namedSerial;

    if (options.serialGiven)
        namedSerial = options.serial;
    else if (options.unit != juce::File())
        namedSerial = readUnitFileSerial (options.unit);
    else if (card.has_value() && ! options.settingsOnly && card->info.serial != 0)
        namedSerial = card->info.serial;

    // Opened before the plug-in loads, so a bad output path fails at once.
    orvel::tools::AudioFileWriter writer (options.output, sampleRate, outputChannels);

    // Outlives the plug-in, which keeps a pointer to it.
    RenderPlayHead playHead (sampleRate);

    const auto bundle = orvel::tools::chooseBundle (options.plugin);
    juce::String error;
    auto plugin = host::loadPlugin (bundle, sampleRate, options.blockSize, error);

    if (plugin == nullptr)
        throw ToolError { error };

    auto layout = plugin->getBusesLayout();

    // Checked before the first bus of each list is accessed below, as an empty list has no element
    // 0.
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        throw ToolError { bundle.getFullPathName() + " has no main input and output" };

    // Changes the main buses alone; further buses keep the layout the plug-in gave them. Mono
    // input still gets stereo output, so the output file has two channels either way.
    layout.inputBuses.getReference (0) = inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    if (! plugin->setBusesLayout (layout))
        throw ToolError { "the plug-in refused " + juce::String (inputChannels == 1 ? "mono" : "stereo") + " input with stereo output" };

    plugin->setPlayHead (&playHead);
    // Tells the plug-in that it is rendering offline and need not keep up with real time.
    plugin->setNonRealtime (true);

    // Restoring the unit or the state rewrites every parameter, so both come before the
    // settings. The default unit goes first, so that a state without a serial still renders the
    // same every time; a serial given on the command line overrides the state's.
    if (! host::applySerial (*plugin, state.isEmpty() ? namedSerial.value_or (defaultSerial) : defaultSerial, error))
        throw ToolError { error };

    if (! state.isEmpty())
    {
        if (! host::loadState (*plugin, state, error))
            throw ToolError { error };

        // With a state, the unit is settled in three steps. A state without a serial plays 1; one
        // carrying 7 plays 7; the same state with --serial 9 plays 9.
        if (namedSerial.has_value() && ! host::applySerial (*plugin, *namedSerial, error))
            throw ToolError { error };
    }

    // The card's values, already held in range and snapped as the plug-in would, in parameter order.
    if (card.has_value())
    {
        for (size_t i = 0; i < card->values.size(); ++i)
        {
            // The position in values is the parameter index. An empty entry is a parameter the
            // card does not name, which keeps the value it has from the unit or the state.
            if (! card->values[i].has_value())
                continue;

            auto* parameter = host::findParameter (*plugin, specAt ((int) i).id);

            if (parameter == nullptr)
                throw ToolError { "the loaded plug-in has no parameter " + toString (specAt ((int) i).id) };

            parameter->setValueNotifyingHost (orvel::cards::normalisedValue ((int) i, *card->values[i]));
        }
    }

    // Set before prepareToPlay, so the machines start from these values rather than gliding to them.
    for (const auto& setting : options.settings)
        if (! host::setParameter (*plugin, setting.id, setting.value, error))
            throw ToolError { error };

    juce::int64 serial = 0;

    // Read back from the plug-in because a state may have brought its own serial, which no option
    // here knows. The summary thus names the unit that really played.
    if (! host::readSerial (*plugin, serial, error))
        throw ToolError { error };

    // Taken after the settings are applied, so the summary reports what the plug-in holds, whether
    // it came from a state, a card or an option.
    const int machine = choiceOf (*plugin, params::tapeModeIndex);
    const int quality = choiceOf (*plugin, params::qualityIndex);

    if (options.bypass)
    {
        auto* bypass = plugin->getBypassParameter();

        if (bypass == nullptr)
            throw ToolError { "the plug-in offers no host bypass" };

        // Bypass takes two steps: the parameter is set here, and the loop below calls
        // processBlockBypassed() in place of processBlock().
        bypass->setValueNotifyingHost (1.0f);
    }

    host::prepareToPlay (*plugin, sampleRate, options.blockSize);

    // Read after preparation, since a plug-in may settle its latency only once it knows the sample
    // rate and block size. A negative report counts as 0, so nothing is written from before the
    // first block.
    const juce::int64 latency = std::max (0, plugin->getLatencySamples());
    const double tailSeconds = plugin->getTailLengthSeconds();

    if (! std::isfinite (tailSeconds))
        std::cerr << "orvel-render: note: the plug-in reports an endless tail; none is rendered\n";

    // At 44100 Hz a tail of 0.05 s is 2205 samples. An endless, negative or undefined tail adds
    // none, so the loop's length stays finite.
    const juce::int64 tailSamples = std::isfinite (tailSeconds) && tailSeconds > 0.0 ? (juce::int64) std::llround (tailSeconds * sampleRate) : 0;
    const juce::int64 outputLength = inputLength + tailSamples;

    // The first `latency` output samples come before the input's first sample; they are run
    // through and dropped, and the input is followed by silence until the tail is out.
    const juce::int64 samplesToRun = outputLength + latency;

    juce::AudioBuffer<float> buffer (outputChannels, options.blockSize);
    juce::MidiBuffer midi;
    ProgressBar progress (samplesToRun, ! options.quiet && (double) inputLength > progressBarFromSeconds * sampleRate);

    for (juce::int64 position = 0; position < samplesToRun;)
    {
        const int numSamples = (int) std::min<juce::int64> (options.blockSize, samplesToRun - position);
        // A view onto the channels of buffer, so nothing is copied or allocated per block. The
        // last block may be shorter, but none exceeds the size given to prepareToPlay().
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), outputChannels, numSamples);
        // buffer still holds the previous block's output. Clearing it gives silence after the end
        // of the input and in the second channel of a mono file, which the read below does not
        // fill.
        block.clear();

        if (position < inputLength)
        {
            // With 1000 input samples and blocks of 512, the second block reads 488 and leaves its
            // last 24 silent.
            const int toRead = (int) std::min<juce::int64> (numSamples, inputLength - position);

            if (! reader->read (block.getArrayOfWritePointers(), inputChannels, position, toRead))
                throw ToolError { "cannot read " + options.input.getFullPathName() + ": the file is damaged" };
        }

        playHead.position = position;
        // The same MIDI buffer is passed each time, so events the plug-in may have left in it must
        // not return as input.
        midi.clear();

        if (options.bypass)
            plugin->processBlockBypassed (block, midi);
        else
            plugin->processBlock (block, midi);

        // Sample k of this block belongs at output index position + k - latency.
        const auto first = std::max (position, latency);
        // With blocks of 512 and a latency of 600, the first block has first 600 and end 512, so
        // nothing is written. The second starts at 512 and has end 1024: it skips 88 samples and
        // writes 424, the first of which is output sample 0.
        const auto end = std::min (position + numSamples, latency + outputLength);

        if (end > first)
            writer.write (block, (int) (first - position), (int) (end - first));

        // Advanced here rather than in the loop header, because the step is this block's own
        // length.
        position += numSamples;
        progress.update (position);
    }

    progress.finish();
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    // Must come after the last write. If it throws, no summary is printed and the exit status
    // tells of the failure.
    writer.commit();

    // The 32-bit format is float and keeps values above 1.0; the 24-bit ones cannot. A peak of 2.0
    // is reported as 6.0 dBFS. The note appears even with --quiet, as it concerns the sound in the
    // file.
    if (writer.getFormat().bitsPerSample != 32 && writer.getPeak() > 1.0f)
        std::cerr << "orvel-render: note: peaks reached " << juce::String (juce::Decibels::gainToDecibels (writer.getPeak()), 1)
                  << " dBFS and were clipped in the " << writer.getFormat().describe() << " file; write .wav to keep them\n";

    if (! options.quiet)
        std::cout << "Wrote " << options.output.getFullPathName() << ": " << choiceLabel (params::tapeModeIndex, machine) << (options.bypass ? " (host bypass), " : ", ")
                  << choiceLabel (params::qualityIndex, quality) << " quality, unit " << orvel::formatSerial (serial) << ", " << juce::String ((double) inputLength / sampleRate, 3)
                  << " s + " << juce::String ((double) tailSamples / sampleRate, 3) << " s tail at " << juce::String (sampleRate, 0)
                  << " Hz, stereo " << writer.getFormat().describe() << " (latency of " << latency << " samples compensated)\n";

    return 0;
}

int run (const juce::StringArray& args)
{
    const auto options = parseCommandLine (args);

    // Help comes first, so it wins when --list-params is given as well. Neither path loads the
    // plug-in or needs any file.
    if (options.help)
    {
        std::cout << helpText;
        return 0;
    }

    if (options.listParameters)
    {
        printParameterList();
        return 0;
    }

    return render (options);
}
} // namespace

int main (int argc, char* argv[])
{
    // The message makes a bare call a usage error with exit status 2. JUCE is kept up around run()
    // because the plug-in is hosted on this thread.
    return orvel::tools::runTool ("orvel-render", argc, argv, "give an input and an output file; see --help", true, run);
}

/*
 * Command-line program that measures the chosen machines and writes charts and a summary page.
 * main hands run to a shared wrapper; run parses the arguments into Options, then prints the help
 * or starts the measuring. One plug-in instance is loaded per serial number and used for all the
 * machines, which are selected through the settings of each run. For each machine the units are
 * measured, their charts written at once, and the results kept for the summary, which is written
 * last. Several lists are matched by position alone, so their orders must stay in step.
 */
#include "MachineCharts.h"
#include "PluginDevice.h"
#include "core/ParameterTable.h"
#include "host/HostedOrvel.h"
#include "platform/SafeFileWrite.h"
#include "render/CommandLine.h"
#include "unit/UnitRecord.h"

#include <iostream>
#include <memory>
#include <vector>

// orvel-measure: measures the machines of the Orvel plug-in, loaded from its VST3 bundle the way
// a DAW loads it, and draws what it finds: frequency responses, distortion and compression
// against level, the noise floor, and wow and flutter.
namespace
{
using orvel::tools::ToolError;
using orvel::tools::usageError;
namespace measure = orvel::measure;
namespace params = orvel::params;

constexpr juce::int64 defaultSerial = 1;
constexpr double defaultSampleRate = 48000.0, lowestSampleRate = 44100.0, highestSampleRate = 192000.0;
constexpr int blockSize = 512;
constexpr int maxUnits = 6;

// The limits, defaults and chart size in this text are typed in, not taken from the constants, so
// a change to either has to be made in both places.
const char* const helpText = R"(Usage: orvel-measure (--machine NAME | --all) --out FOLDER [options]

Measures the machines of the Orvel plug-in, loaded from its VST3 bundle the way a DAW
loads it, and writes a PNG chart (1200 x 700) with a CSV file of its numbers for each of:

  <machine>-response     frequency response, 20 Hz to 20 kHz, at every speed, EQ curve,
                         tape type and head the machine has, and at Bias 0 % and 100 %
                         (stepped sines at -20 dBFS, Noise and Wow/Flutter at 0)
  <machine>-level        output level, with the 1 dB compression point, and THD with the
                         2nd and 3rd harmonics, of a 1 kHz tone from -30 to +12 dBFS in
  <machine>-noise        the output's spectrum with silent input at the default Noise
                         setting, in 1/12-octave bands, with its A-weighted level
  <machine>-flutter      the speed deviation of a 3.15 kHz tone, demodulated, with the
                         weighted peak figure (IEC 60386 weighting, two-sigma peak)

and a summary of the main figures with links to the charts: summary.md for all six
machines, <machine>-summary.md for fewer (so measuring one machine into a folder that holds
the whole set leaves the set's summary as it was).

Options:
  --machine NAME   A machine: home-deck, cassette, multitrack, broadcast, studio-2,
                   heritage (or 0 to 5); repeatable.
  --all            All six machines.
  --out FOLDER     Where the files go; created when missing. Files of the same name
                   are replaced.
  --serial N       The unit to measure, in decimal or as XXXX-XXXX-XXXX-XXXX. Give it
                   two or more times (up to 6) to draw the units on the same charts,
                   the second and later ones dashed. Default 1.
  --quality Q      eco, studio or master. Default studio.
  --rate HZ        Sample rate, 44100 to 192000. Default 48000.
  --plugin PATH    The Orvel.vst3 bundle to load. Default: this build's bundle if it
                   exists, otherwise the installed one: ~/.vst3,
                   /usr/local/lib/vst3 or /usr/lib/vst3 (Windows: the
                   Common Files VST3 folder).
  --quiet          No progress on stderr.
  -h, --help       Show this text.

The same options always give the same files. Exit status: 0 on success, 1 when loading,
measuring or writing fails, 2 for a mistake on the command line.
)";

struct Options
{
    // In the order given and without repeats; the summary's name depends on both.
    std::vector<int> machines;
    juce::File output, plugin;
    std::vector<juce::int64> serials;
    int quality = 1;
    double sampleRate = defaultSampleRate;
    bool quiet = false;
    bool help = false;
};

double parseSampleRate (const juce::String& text)
{
    const auto trimmed = text.trim();

    // The characters are checked first because getDoubleValue stops at the first one it cannot
    // read and would take "48000Hz" as 48000. Signs and exponents are refused too, so 4.8e4 is an
    // error, while both limits themselves are accepted.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.getDoubleValue() < lowestSampleRate
        || trimmed.getDoubleValue() > highestSampleRate)
        usageError ("bad sample rate \"" + text + "\"; give a rate in Hz from " + juce::String (lowestSampleRate, 0) + " to "
                    + juce::String (highestSampleRate, 0));

    return trimmed.getDoubleValue();
}

// Reads the arguments from left to right, then checks what must hold between them, since --all and
// --machine may come in either order. A repeated option that takes one value keeps the last one,
// while --machine and --serial collect.
Options parseCommandLine (const juce::StringArray& args)
{
    Options options;
    bool all = false;

    orvel::tools::ArgumentReader reader (args);

    while (reader.next())
    {
        const auto& arg = reader.current();
        auto takeValue = [&reader] { return reader.value(); };

        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--all")
            all = true;
        else if (arg == "--machine")
        {
            const auto name = takeValue();
            const int machine = orvel::host::machineIndexFor (name);

            // A negative index must not reach the list, so this relies on usageError not
            // returning.
            if (machine < 0)
                usageError ("unknown machine \"" + name + "\"; the machines are home-deck, cassette, multitrack, broadcast, studio-2 and heritage");

            // Skipping a repeated machine avoids measuring it twice and keeps the count of
            // machines usable as a test for the whole set.
            if (std::find (options.machines.begin(), options.machines.end(), machine) == options.machines.end())
                options.machines.push_back (machine);
        }
        else if (arg == "--out")
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());
        else if (arg == "--serial")
            options.serials.push_back (orvel::tools::parseSerial (takeValue()));
        else if (arg == "--quality")
            options.quality = orvel::tools::parseQuality (takeValue());
        else if (arg == "--rate")
            options.sampleRate = parseSampleRate (takeValue());
        else if (arg == "--plugin")
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (takeValue());
        else if (reader.isOption())
            usageError ("unknown option " + arg + "; see --help");
        else
            usageError ("unexpected \"" + arg + "\"; the folder goes after --out; see --help");
    }

    // Returns before the required options are checked, so --help works alone. The machines and the
    // output folder may then be empty, so the caller has to look at help first.
    if (options.help)
        return options;

    if (all && ! options.machines.empty())
        usageError ("give either --all or --machine, not both");

    if (all)
        for (int machine = 0; machine < params::numMachines; ++machine)
            options.machines.push_back (machine);

    if (options.machines.empty())
        usageError ("name a machine with --machine NAME, or give --all; see --help");

    if (options.output == juce::File())
        usageError ("give the folder for the charts with --out FOLDER");

    // Filled in here rather than in Options, where a preset serial would stay beside the ones
    // given.
    if (options.serials.empty())
        options.serials.push_back (defaultSerial);

    if ((int) options.serials.size() > maxUnits)
        usageError ("at most " + juce::String (maxUnits) + " units fit on one chart; give fewer --serial options");

    return options;
}

//==============================================================================
// One line per step on stderr: how far the run is and what it measures now.
class Progress
{
public:
    Progress (int totalSteps, bool shown)
        : total (totalSteps)
        , enabled (shown)
    {}

    // Called before the work it names, so the number counts steps begun, from 1 up to the total.
    // The count goes on when nothing is shown.
    void step (const juce::String& what)
    {
        ++done;

        if (enabled)
            std::cerr << "orvel-measure: [" << done << "/" << total << "] " << what << std::endl;
    }

private:
    int total, done = 0;
    bool enabled;
};

// Has to match the number of step calls in measureUnit, or the progress shown ends short of the
// total or past it. A machine with 8 response curves takes 11 steps per unit, 22 for two units.
int stepsPerUnit (int machine)
{
    // Response curves, bias curves, then the level sweep, the noise and the flutter.
    return (int) measure::responseConfigurations (machine).size() + 3;
}

// Makes one pass through the device for each curve and each other measurement, starting from new
// base settings every time, so no choice made for one carries into the next.
measure::UnitResults measureUnit (measure::Device& device, int machine, int quality, juce::int64 serial, Progress& progress)
{
    using measure::Quietened;

    measure::UnitResults results;
    results.serial = serial;

    const auto what = measure::machineLabel (machine) + ", unit " + orvel::formatSerial (serial) + ": ";

    for (const auto& configuration : measure::responseConfigurations (machine))
    {
        progress.step (what + "frequency response (" + configuration.label + ")");
        auto settings = measure::baseSettings (machine, quality, Quietened::noiseAndWow);
        // Settings are applied in order, so the configuration goes last to override the base where
        // both name the same parameter.
        settings.insert (settings.end(), configuration.settings.begin(), configuration.settings.end());
        results.responses.push_back (measure::measureResponse (device, settings));
    }

    progress.step (what + "distortion and level");
    results.levels = measure::measureLevels (device, measure::baseSettings (machine, quality, Quietened::noiseAndWow));

    progress.step (what + "noise");
    // Nothing is quietened, since the machine's own noise is what is measured.
    results.noise = measure::measureNoise (device, measure::baseSettings (machine, quality, Quietened::nothing));

    progress.step (what + "wow and flutter");
    // Only the noise is turned down: the speed variation is the thing measured, and noise would
    // disturb the demodulated tone.
    results.flutter = measure::measureTransport (device, measure::baseSettings (machine, quality, Quietened::noise));
    return results;
}

// The figures of every machine measured, with links to its charts, as a Markdown page.
juce::String summaryPage (const std::vector<std::pair<int, std::vector<measure::UnitResults>>>& measured,
                          const std::vector<std::vector<juce::String>>& chartNames, const measure::RunDescription& run)
{
    juce::StringArray lines;
    lines.add ("# Orvel measured");
    lines.add ("");
    lines.add ("Written by `orvel-measure` at " + juce::String (run.sampleRate / 1000.0) + " kHz, "
               + measure::qualityLabel (run.quality) + " quality. "
               + "THD is of a 1 kHz tone at 0 dBFS in; noise with silent input and every control at its default, "
                 "20 Hz to 20 kHz; flutter is the weighted peak (IEC 60386 weighting, two-sigma: exceeded 5 % of the time) "
                 "of a 3.15 kHz tone with the Noise at 0.");
    lines.add ("");
    lines.add ("| Machine | Unit | THD at 0 dBFS | 1 dB compression (input) | Noise, unweighted | Noise, A-weighted | Flutter, weighted peak | Charts |");
    lines.add ("|---|---|---|---|---|---|---|---|");

    for (size_t m = 0; m < measured.size(); ++m)
    {
        // measured and chartNames are matched by index, so both need one entry per machine in the
        // same order.
        const auto& [machine, units] = measured[m];
        juce::StringArray links;

        // The link text is the name without the machine: studio-2-response shows as response.
        // Names must start with the machine's file name and a dash, or the text comes out empty.
        // The targets have no folder, so the page has to lie beside the charts.
        for (const auto& name : chartNames[m])
            links.add ("[" + name.fromFirstOccurrenceOf (measure::machineFileName (machine) + "-", false, false) + "](" + name + ".png)");

        for (const auto& unit : units)
        {
            // NaN means the gain never fell by 1 dB within the sweep. The +12 written below is the
            // sweep's top level, so the two have to change together. The plus sign is added by
            // hand because juce::String writes only a minus: 2.58 becomes +2.6 dBFS.
            const double compression = unit.levels.oneDbCompressionInput();
            // The sweep has a level at exactly 0 dBFS, so the THD is read there and not at a
            // neighbour. The weighted peak is a ratio, hence the factor of 100: 0.0008 shows as
            // 0.080 %.
            lines.add ("| " + measure::machineLabel (machine) + " | " + orvel::formatSerial (unit.serial) + " | "
                       + juce::String (unit.levels.thdPercentAt (0.0), 2) + " % | "
                       + (std::isnan (compression) ? juce::String ("above +12 dBFS") : (compression > 0.0 ? "+" : "") + juce::String (compression, 1) + " dBFS") + " | "
                       + juce::String (unit.noise.unweightedDbfs, 1) + " dBFS | " + juce::String (unit.noise.aWeightedDbfs, 1) + " dBFS | "
                       + juce::String (100.0 * unit.flutter.weightedPeak, 3) + " % | " + links.joinIntoString (", ") + " |");
        }
    }

    return lines.joinIntoString ("\n") + "\n";
}

int runMeasurements (const Options& options)
{
    // Chosen before the output folder is touched, so a failure here leaves no new folder behind.
    const auto bundle = orvel::tools::chooseBundle (options.plugin);

    if (options.output.existsAsFile())
        throw ToolError { "cannot write into " + options.output.getFullPathName() + ": it is a file" };

    if (! options.output.isDirectory() && ! options.output.createDirectory())
        throw ToolError { "cannot create the folder " + options.output.getFullPathName() };

    const auto started = juce::Time::getMillisecondCounterHiRes();

    int totalSteps = 0;

    for (const auto machine : options.machines)
        totalSteps += stepsPerUnit (machine) * (int) options.serials.size();

    Progress progress (totalSteps, ! options.quiet);

    // One loaded instance per unit, each run freshly prepared from that unit's defaults.
    std::vector<std::unique_ptr<measure::PluginDevice>> devices;

    // All the instances are loaded before the first measurement, so a failure to load comes before
    // any time is spent measuring. devices[u] belongs to options.serials[u].
    for (const auto serial : options.serials)
        devices.push_back (std::make_unique<measure::PluginDevice> (bundle, serial, options.sampleRate, blockSize));

    const measure::RunDescription run { options.quality, options.sampleRate };
    std::vector<std::pair<int, std::vector<measure::UnitResults>>> measured;
    std::vector<std::vector<juce::String>> chartNames;

    for (const auto machine : options.machines)
    {
        std::vector<measure::UnitResults> units;

        for (size_t u = 0; u < devices.size(); ++u)
            units.push_back (measureUnit (*devices[u], machine, options.quality, options.serials[u], progress));

        chartNames.emplace_back();

        // Each machine's charts are written before the next machine is measured, so if a later one
        // fails the finished charts remain but there is no summary.
        for (const auto& [name, chart] : measure::machineCharts (machine, units, run))
        {
            measure::writeChart (chart, options.output, name);
            chartNames.back().push_back (name);
        }

        if (! options.quiet)
            std::cout << "Wrote " << chartNames.back().size() << " charts of " << measure::machineLabel (machine) << " into "
                      << options.output.getFullPathName() << "\n";

        // Moving the results out has to come after machineCharts, which still reads them.
        measured.emplace_back (machine, std::move (units));
    }

    // A run of fewer machines names its summary after them, rather than replacing the whole set's.
    juce::StringArray measuredNames;

    for (const auto machine : options.machines)
        measuredNames.add (measure::machineFileName (machine));

    // Machines are not repeated, so a count equal to numMachines means the whole set, whether it
    // came from --all or was listed by name. Two machines give a name such as
    // studio-2-cassette-summary.md, in the order they were given.
    const auto summary = options.output.getChildFile ((int) options.machines.size() == params::numMachines
                                                          ? juce::String ("summary.md")
                                                          : measuredNames.joinIntoString ("-") + "-summary.md");

    if (! orvel::platform::replaceFileWithText (summary, summaryPage (measured, chartNames, run)))
        throw ToolError { "cannot write " + summary.getFullPathName() };

    if (! options.quiet)
        std::cout << "Wrote " << summary.getFullPathName() << "; measured in "
                  << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 1) << " s\n";

    return 0;
}

int run (const juce::StringArray& args)
{
    const auto options = parseCommandLine (args);

    if (options.help)
    {
        std::cout << helpText;
        return 0;
    }

    return runMeasurements (options);
}
} // namespace

int main (int argc, char* argv[])
{
    return orvel::tools::runTool ("orvel-measure", argc, argv, "name a machine with --machine NAME, or give --all; see --help", true, run);
}

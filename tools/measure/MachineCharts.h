#pragma once

#include "Chart.h"
#include "Measurements.h"

#include <vector>

// What orvel-measure measures on each machine, and the charts it draws of the results: one
// chart per kind of measurement, holding every unit measured.
namespace orvel::measure
{

/** A named set of settings, one curve of a chart. */
struct Configuration
{
    juce::String label;
    Settings settings;
};

/** The curves of a machine's frequency response: every combination of the speed, tape type,
    EQ curve and head select it has (its defaults alone when it has none), then the Bias control
    at 0 % and at 100 % with those choices at their defaults. */
std::vector<Configuration> responseConfigurations (int machine);

/** Settings every measurement starts from: the machine selected, the quality, and for all but
    the noise measurement the machine's Noise at 0; for the response and the level sweep its
    Wow/Flutter at 0 too. */
enum class Quietened
{
    nothing,
    noise,
    noiseAndWow
};

Settings baseSettings (int machine, int quality, Quietened quietened);

/** One unit measured on one machine. */
struct UnitResults
{
    juce::int64 serial = 0;
    std::vector<Response> responses; // as responseConfigurations
    LevelSweep levels;
    Noise noise;
    Flutter flutter;
};

/** What the charts say about the run in their subtitles: quality and sample rate. */
struct RunDescription
{
    int quality = 1;
    double sampleRate = 48000.0;
};

/** The machine's charts, each with the base name of its files: <machine>-response, -level
    (with the distortion), -noise and -flutter. */
std::vector<std::pair<juce::String, Chart>> machineCharts (int machine, const std::vector<UnitResults>& units, const RunDescription& run);

/** The name of a machine on the command line and in file names: "studio-2". */
juce::String machineFileName (int machine);

/** A machine's and a quality's labels as the plug-in shows them: "Studio 2\"", "Master". */
juce::String machineLabel (int machine);
juce::String qualityLabel (int quality);

} // namespace orvel::measure

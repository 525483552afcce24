/*
 * Builds the charts of one machine from results measured on one or more units, and the parameter
 * settings that go with such measurements. Labels and parameter ids come from the parameter table,
 * looked up by machine and control. machineCharts calls one builder per chart; each starts from
 * chartOf, adds curves and notes unit by unit, and sets the vertical axes at the end. A chart has
 * a single list of x values, so all its units must be measured at the same points. Response
 * results are matched to responseConfigurations by index alone, so they must be in its order.
 */
#include "MachineCharts.h"

#include "core/ParameterTable.h"
#include "unit/UnitRecord.h"

#include <cmath>
#include <limits>

namespace orvel::measure
{

namespace
{
    namespace params = orvel::params;
    using params::Control;

    // The Bias settings compared with the machine's default.
    constexpr float biasLowest = 0.0f, biasHighest = 100.0f;

    // The flutter chart shows the first seconds of the measured stretch (a whole cycle of the
    // slowest wow), each point the mean over a few milliseconds.
    constexpr double flutterShownSeconds = 4.0, flutterPointSeconds = 0.01;

    // The flutter chart's scale reaches at least this far, in percent, so a still transport
    // does not show rounding noise blown up to fill it.
    constexpr double smallestFlutterScale = 0.001;

    // Input levels whose THD the distortion chart quotes.
    constexpr double quotedThdLevels[] = { -10.0, 0.0, 6.0 };

    // The response chart's range below its highest point: deeper notches are cut off.
    constexpr double responseRangeDb = 45.0;

    // Taken by position in the list of units; a seventh unit would be tagged A again.
    const char* const unitTags[] = { "A", "B", "C", "D", "E", "F" };

    // Passes the length along because a string_view need not end in a zero.
    juce::String toString (std::string_view text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // The machine must have the control: parameterIndex is negative where it does not, and the
    // cast would turn that into a huge index. responseConfigurations tests for this before it
    // calls here.
    const params::ParameterSpec& specOf (int machine, Control control)
    {
        return params::parameters[(size_t) params::parameterIndex (machine, control)];
    }

    juce::String idOf (int machine, Control control)
    {
        return toString (specOf (machine, control).id);
    }

    // How a choice reads in a legend: "15 ips", "Chrome tape", "NAB", "Sync head".
    juce::String choiceText (Control control, const juce::String& label)
    {
        if (control == Control::speed)
            return label + " ips";

        if (control == Control::tapeType)
            return label + " tape";

        if (control == Control::headSelect)
            return label + " head";

        return label;
    }

    // Takes a ratio, not a percentage: 0.00123 with 4 decimals reads "0.1230 %". With 4 decimals,
    // anything smaller than 0.00005 % in size is shown as zero.
    juce::String percent (double ratio, int decimals)
    {
        // No "-0.0000": what rounds to zero reads as zero.
        const double value = 100.0 * ratio;
        return juce::String (std::abs (value) < 0.5 * std::pow (10.0, -decimals) ? 0.0 : value, decimals) + " %";
    }

    // Negative numbers bring their own sign, so only the plus has to be added.
    juce::String dbfs (double level)
    {
        return (level > 0.0 ? "+" : "") + juce::String (level, 1) + " dBFS";
    }

    // Units apart: a tag before each curve's label, and every unit after the first dashed.
    struct UnitStyle
    {
        juce::String prefix;
        bool dashed;
    };

    // A single unit needs no telling apart and gets plain labels and solid lines. With two, the
    // first gets "A: " and solid lines, the second "B: " and dashed ones.
    UnitStyle styleOf (const std::vector<UnitResults>& units, size_t unit)
    {
        if (units.size() == 1)
            return { {}, false };

        return { juce::String (unitTags[unit % std::size (unitTags)]) + ": ", unit > 0 };
    }

    // Several units appear by tag only; addUnitNotes lists the serial that belongs to each tag
    // under the legend.
    juce::String describeUnits (const std::vector<UnitResults>& units)
    {
        if (units.size() == 1)
            return "unit " + formatSerial (units[0].serial);

        juce::StringArray tags;

        for (size_t u = 0; u < units.size(); ++u)
            tags.add (unitTags[u % std::size (unitTags)]);

        return "units " + tags.joinIntoString (", ") + " (see legend)";
    }

    void addUnitNotes (Chart& chart, const std::vector<UnitResults>& units)
    {
        if (units.size() > 1)
            for (size_t u = 0; u < units.size(); ++u)
                chart.notes.add (styleOf (units, u).prefix + "unit " + formatSerial (units[u].serial));
    }

    juce::String describeRun (const RunDescription& run)
    {
        return qualityLabel (run.quality) + " quality, " + juce::String (run.sampleRate / 1000.0) + " kHz, left channel";
    }

    // A chart's heading (the machine and what is shown; the units, the run and how it was
    // measured) and its x axis, with empty panels for the curves.
    Chart chartOf (int machine, const juce::String& what, const std::vector<UnitResults>& units, const RunDescription& run,
                   const juce::String& method, Axis x, size_t panels)
    {
        Chart chart;
        chart.title = machineLabel (machine) + ": " + what;
        chart.subtitle = describeUnits (units) + ", " + describeRun (run) + ". " + method;
        chart.x = std::move (x);
        chart.panels.resize (panels);
        // Set here for all the charts; flutterChart lowers it afterwards.
        chart.significantDigits = 5;
        return chart;
    }

    Chart responseChart (int machine, const std::vector<UnitResults>& units, const RunDescription& run)
    {
        const auto configurations = responseConfigurations (machine);

        auto chart = chartOf (machine, "frequency response", units, run,
                              "Stepped sines at " + juce::String ((int) smallSignalDbfs) + " dBFS; Noise and Wow/Flutter at 0, the rest at their defaults.",
                              frequencyAxis (lowestFrequency, highestFrequency), 1);
        auto& panel = chart.panels[0];

        for (size_t u = 0; u < units.size(); ++u)
        {
            const auto style = styleOf (units, u);
            const auto& measured = units[u].responses;

            // Stops at the shorter list, so configurations without results are left out.
            for (size_t c = 0; c < configurations.size() && c < measured.size(); ++c)
            {
                // Overwritten by each curve, so the last one's frequencies stand for all; every
                // response must use the same list.
                chart.xValues = measured[c].frequencies;
                panel.curves.push_back ({ style.prefix + configurations[c].label, measured[c].gainDb, style.dashed, false });
            }
        }

        // Two passes, as the cut-off depends on the highest gain of all curves. With a peak of 2
        // dB the limit is -43 dB: a notch at -60 is ignored, and one at -30 sets the lower end.
        // NaN gains fail both comparisons and change nothing. At least one finite gain is needed,
        // or the range stays infinite and the axis cannot be fitted.
        double highest = -std::numeric_limits<double>::infinity(), lowest = std::numeric_limits<double>::infinity();

        for (const auto& curve : panel.curves)
            for (const auto gain : curve.y)
                highest = std::max (highest, gain);

        for (const auto& curve : panel.curves)
            for (const auto gain : curve.y)
                if (gain > highest - responseRangeDb)
                    lowest = std::min (lowest, gain);

        // Lines are 6 dB apart once the range exceeds 24 dB, else 3 dB. From -30 to 2 dB the axis
        // runs from -36 to 6.
        panel.y = fittedAxis ("Gain (dB)", lowest, highest, highest - lowest > 24.0 ? 6.0 : 3.0, 1.0, 12.0);
        chart.notes.add ("Bias curves: other choices at defaults");
        addUnitNotes (chart, units);
        return chart;
    }

    // Output level above, distortion below, against the same input levels.
    Chart levelChart (int machine, const std::vector<UnitResults>& units, const RunDescription& run)
    {
        auto chart = chartOf (machine, "level and distortion against input level", units, run,
                              "A 1 kHz tone; THD counts harmonics up to 20 kHz; Noise and Wow/Flutter at 0.",
                              linearAxis ("Input level (dBFS)", sweepLowestDbfs, sweepHighestDbfs, 6.0), 2);
        auto& level = chart.panels[0];
        auto& distortion = chart.panels[1];
        // Starts from the input range, because the unity line covers exactly that; outputs can
        // only widen it.
        double lowest = sweepLowestDbfs, highest = sweepHighestDbfs;

        for (size_t u = 0; u < units.size(); ++u)
        {
            const auto style = styleOf (units, u);
            const auto& levels = units[u].levels;
            chart.xValues = levels.inputDbfs;
            level.curves.push_back ({ style.prefix + "Output level", levels.outputDbfs, style.dashed, false });
            distortion.curves.push_back ({ style.prefix + "THD", levels.thdDb, style.dashed, false });
            distortion.curves.push_back ({ style.prefix + "2nd harmonic", levels.h2Db, style.dashed, false });
            distortion.curves.push_back ({ style.prefix + "3rd harmonic", levels.h3Db, style.dashed, false });

            for (const auto output : levels.outputDbfs)
            {
                lowest = std::min (lowest, output);
                highest = std::max (highest, output);
            }

            // NaN means that the sweep did not reach the 1 dB point, and the note then says so.
            const double compression = levels.oneDbCompressionInput();
            // Output less input at the first, lowest level, where -40 in and -38.5 out would read
            // as 1.5 dB. The sweep must hold at least one level.
            chart.notes.add (style.prefix + "gain at " + dbfs (sweepLowestDbfs) + " in: "
                             + juce::String (levels.outputDbfs.front() - levels.inputDbfs.front(), 1) + " dB");
            chart.notes.add (style.prefix + (std::isnan (compression) ? "no 1 dB compression up to " + dbfs (sweepHighestDbfs)
                                                                       : "1 dB compression at " + dbfs (compression) + " in"));

            juce::StringArray quoted;

            for (const auto input : quotedThdLevels)
                quoted.add (juce::String (levels.thdPercentAt (input), 2) + " %");

            // The levels are spelled out in this text and must follow quotedThdLevels, in the same
            // order as the figures on the next line.
            chart.notes.add (style.prefix + "THD at -10, 0, +6 dBFS in:");
            chart.notes.add ("    " + quoted.joinIntoString (", "));
        }

        // Output equal to input, so the x values serve as y as well. It has to wait until the loop
        // has filled them; being a reference, it is still drawn beneath the results.
        level.curves.push_back ({ "Unity gain", chart.xValues, false, true });
        level.y = fittedAxis ("Output (dBFS)", lowest, highest, 6.0, 1.0, 24.0);
        // A fixed range, unlike the level panel's, so distortion can be compared between machines
        // by eye. Lower values run off the bottom edge.
        distortion.y = linearAxis ("dB re fundamental", -120.0, 0.0, 20.0);
        addUnitNotes (chart, units);
        return chart;
    }

    Chart noiseChart (int machine, const std::vector<UnitResults>& units, const RunDescription& run)
    {
        auto chart = chartOf (machine, "noise with silent input", units, run, "Every control at its default; levels in 1/12-octave bands.",
                              frequencyAxis (lowestFrequency, highestFrequency), 1);
        auto& panel = chart.panels[0];

        // Starting points outside the expected levels, so that the first band replaces the highest
        // and any band below 0 dBFS lowers the lowest.
        double lowest = 0.0, highest = -200.0;

        for (size_t u = 0; u < units.size(); ++u)
        {
            const auto style = styleOf (units, u);
            const auto& noise = units[u].noise;
            // Without this, a second unit's band centres would be appended to the first's and the
            // x values would no longer match the curves.
            chart.xValues.clear();

            for (const auto& band : noise.bands)
                chart.xValues.push_back (band.centre);

            panel.curves.push_back ({ style.prefix + "Band level", noise.bandDbfs, style.dashed, false });

            for (const auto level : noise.bandDbfs)
            {
                lowest = std::min (lowest, level);
                highest = std::max (highest, level);
            }

            chart.notes.add (style.prefix + "unweighted, 20 Hz-20 kHz: " + dbfs (noise.unweightedDbfs));
            chart.notes.add (style.prefix + "A-weighted: " + dbfs (noise.aWeightedDbfs));
        }

        // Shows at most 80 dB below the loudest band before the margin. With bands from -200 to
        // -80 dBFS the lower end becomes -160, and the axis runs from -170 to -70.
        panel.y = fittedAxis ("Band level (dBFS)", std::max (lowest, highest - 80.0), highest, 10.0, 2.0, 40.0);
        addUnitNotes (chart, units);
        return chart;
    }

    // The smallest of 1, 2 or 5 times a power of ten that is at least `value`.
    double niceStepAtLeast (double value)
    {
        // The value must be above zero for the logarithm. For 0.00034 the decade is 0.0001 and the
        // multiple 5 is the first to reach it, giving 0.0005.
        const double decade = std::pow (10.0, std::floor (std::log10 (value)));

        for (const double multiple : { 1.0, 2.0, 5.0 })
            if (multiple * decade >= value * (1.0 - 1e-9))
                return multiple * decade;

        // Reached above five times the decade: 0.0007 gives 0.001.
        return 10.0 * decade;
    }

    // The mean of each stretch of `pointSamples`, for the first `shown` of them.
    std::vector<double> meansOf (const std::vector<double>& values, int pointSamples, size_t shown)
    {
        // An incomplete stretch at the end is dropped, so short recordings simply give fewer
        // points.
        std::vector<double> means;

        for (size_t start = 0; start + (size_t) pointSamples <= values.size() && means.size() < shown; start += (size_t) pointSamples)
        {
            double sum = 0.0;

            for (size_t i = start; i < start + (size_t) pointSamples; ++i)
                sum += values[i];

            // The factor of 100 turns the speed ratio into the percentage that the axis and the
            // CSV column show.
            means.push_back (100.0 * sum / pointSamples);
        }

        return means;
    }

    Chart flutterChart (int machine, const std::vector<UnitResults>& units, const RunDescription& run)
    {
        auto chart = chartOf (machine, "wow and flutter", units, run,
                              "Speed deviation of a 3.15 kHz tone; Noise at 0, Wow/Flutter and the rest at their defaults.",
                              linearAxis ("Time (s)", 0.0, flutterShownSeconds, 0.5, 1), 1);
        chart.significantDigits = 4;
        auto& panel = chart.panels[0];

        // At 48 kHz a point covers 480 samples. At least one is needed, as meansOf advances by
        // this number and would otherwise stand still.
        const int pointSamples = std::max (1, (int) std::lround (flutterPointSeconds * run.sampleRate));
        const auto points = (size_t) std::lround (flutterShownSeconds / flutterPointSeconds);
        double largest = 0.0;

        // Each point is placed at the start of its stretch, so the 400 points run from 0 to 3.99
        // s.
        for (size_t i = 0; i < points; ++i)
            chart.xValues.push_back ((double) i * flutterPointSeconds);

        for (size_t u = 0; u < units.size(); ++u)
        {
            const auto style = styleOf (units, u);
            const auto& flutter = units[u].flutter;
            panel.curves.push_back ({ style.prefix + "Unweighted", meansOf (flutter.unweighted, pointSamples, points), style.dashed, false });
            panel.curves.push_back ({ style.prefix + "Weighted", meansOf (flutter.weighted, pointSamples, points), style.dashed, false });

            // Looks at the two curves just added. The largest deviation is kept over all units,
            // which share one scale.
            for (size_t c = panel.curves.size() - 2; c < panel.curves.size(); ++c)
                for (const auto value : panel.curves[c].y)
                    largest = std::max (largest, std::abs (value));

            chart.notes.add (style.prefix + "weighted peak (2 sigma): " + percent (flutter.weightedPeak, 4));
            chart.notes.add (style.prefix + "weighted RMS: " + percent (flutter.weightedRms, 4));
            chart.notes.add (style.prefix + "unweighted peak (2 sigma): " + percent (flutter.unweightedPeak, 4));
            chart.notes.add (style.prefix + "speed offset: " + percent (flutter.meanDeviation, 4));
        }

        // A symmetric scale with about five lines either side of zero.
        const double step = niceStepAtLeast (std::max (largest, smallestFlutterScale) / 5.0);
        // Decimals are just enough for the step. A largest deviation of 0.0042 % gives 0.00084 a
        // line, rounded up to 0.001: the axis runs from -0.005 to 0.005 with 3 decimals. A step of
        // 0.0005 gets 4.
        panel.y = linearAxis ("Speed deviation (%)", -5.0 * step, 5.0 * step, step, std::max (0, (int) std::ceil (-std::log10 (step) - 1e-9)));
        chart.notes.add ("Weighting: IEC 60386 (4 Hz peak)");
        chart.notes.add ("2 sigma: exceeded 5 % of the time");
        // The 4 s and 10 ms repeat flutterShownSeconds and flutterPointSeconds as plain text and
        // must change with them.
        chart.notes.add ("Figures over 8 s; 4 s shown, 10 ms means");
        addUnitNotes (chart, units);
        return chart;
    }
} // namespace

//==============================================================================
juce::String machineLabel (int machine)
{
    // The machine number is the index of a choice of the tape mode parameter and must be in range,
    // as it is not checked here.
    return toString (params::parameters[(size_t) params::tapeModeIndex].labels[(size_t) machine]);
}

juce::String qualityLabel (int quality)
{
    return toString (params::parameters[(size_t) params::qualityIndex].labels[(size_t) quality]);
}

juce::String machineFileName (int machine)
{
    // Quote marks are not allowed in Windows file names, so an inch sign is dropped: a label like
    // Big 2" Deck would give big-2-deck.
    return machineLabel (machine).removeCharacters ("\"").toLowerCase().replaceCharacter (' ', '-');
}

std::vector<Configuration> responseConfigurations (int machine)
{
    // Begins with one empty configuration so that the first control has something to extend; an
    // empty list would stay empty. Each control then multiplies the list: 3 speeds and 2 tapes
    // give 6 entries, with the later control changing fastest.
    std::vector<Configuration> configurations { {} };

    for (const auto control : { Control::speed, Control::tapeType, Control::eqCurve, Control::headSelect })
    {
        // A control that this machine lacks adds neither settings nor label text.
        if (params::parameterIndex (machine, control) < 0)
            continue;

        const auto& spec = specOf (machine, control);
        std::vector<Configuration> combined;

        for (const auto& configuration : configurations)
        {
            for (int choice = 0; choice < spec.numLabels; ++choice)
            {
                // A fresh copy for each choice, so the choices of one control do not pile up in
                // the same configuration.
                auto next = configuration;
                const auto label = choiceText (control, toString (spec.labels[(size_t) choice]));
                next.label = next.label.isEmpty() ? label : next.label + ", " + label;
                next.settings.emplace_back (toString (spec.id).toStdString(), juce::String (choice));
                combined.push_back (next);
            }
        }

        configurations = combined;
    }

    // One entry left means that no control offered a real choice, so a plain name replaces its
    // label.
    if (configurations.size() == 1)
        configurations[0].label = "Defaults";

    // Looked up without a test, so every machine charted must have a Bias control. These two
    // entries set nothing else, which leaves the other choices at their defaults.
    const auto& bias = specOf (machine, Control::bias);

    for (const auto value : { biasLowest, biasHighest })
        configurations.push_back ({ "Bias " + juce::String (value) + " %", { { toString (bias.id).toStdString(), juce::String (value) } } });

    return configurations;
}

// Gives pairs of parameter id and value as text. Anything but nothing silences the noise, and
// noiseAndWow stops the wow and flutter as well; a control that is not listed here is left alone.
Settings baseSettings (int machine, int quality, Quietened quietened)
{
    Settings settings { { "tapeMode", juce::String (machine) }, { "quality", juce::String (quality) } };

    if (quietened != Quietened::nothing)
        settings.emplace_back (idOf (machine, Control::noise).toStdString(), "0");

    if (quietened == Quietened::noiseAndWow)
        settings.emplace_back (idOf (machine, Control::wowFlutter).toStdString(), "0");

    return settings;
}

// Pairs each chart with a base name for its files, such as the machine's name followed by
// "-noise". The list of units must not be empty, as the axes are fitted to their results.
std::vector<std::pair<juce::String, Chart>> machineCharts (int machine, const std::vector<UnitResults>& units, const RunDescription& run)
{
    std::vector<std::pair<juce::String, Chart>> charts;
    const auto name = machineFileName (machine);

    charts.emplace_back (name + "-response", responseChart (machine, units, run));
    charts.emplace_back (name + "-level", levelChart (machine, units, run));
    charts.emplace_back (name + "-noise", noiseChart (machine, units, run));
    charts.emplace_back (name + "-flutter", flutterChart (machine, units, run));
    return charts;
}

} // namespace orvel::measure

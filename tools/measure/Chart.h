#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

// The pictures orvel-measure writes: line charts drawn with JUCE's graphics (title, axes, grid,
// labels, a legend with one colour per curve) into PNG files, each with its numbers in a CSV
// file beside it.
namespace orvel::measure
{

struct Axis
{
    juce::String title;
    double minimum = 0.0, maximum = 1.0;
    bool logarithmic = false;
    std::vector<std::pair<double, juce::String>> ticks; // labelled, with a grid line each
    std::vector<double> minorTicks;                     // a fainter grid line each
};

/** A frequency axis in Hz from `low` to `high`, logarithmic, labelled 20, 50, 100, 200, 500,
    1k ... with lines at every 1-2-3-...-9 step. */
Axis frequencyAxis (double low, double high);

/** A linear axis with a labelled line every `step`. */
Axis linearAxis (const juce::String& title, double minimum, double maximum, double step, int decimals = 0);

/** A linear axis around values, widened to whole steps with a margin of `margin`, and at least
    `minimumSpan` wide. */
Axis fittedAxis (const juce::String& title, double low, double high, double step, double margin, double minimumSpan, int decimals = 0);

struct Curve
{
    juce::String label;
    std::vector<double> y; // one value per x; NaN leaves a gap
    bool dashed = false;
    bool reference = false; // drawn thin and grey, as a guide rather than a result
};

/** A plot area with its own vertical axis; a chart stacks one or more, sharing the x axis. */
struct Panel
{
    Axis y;
    std::vector<Curve> curves;
};

struct Chart
{
    juce::String title, subtitle;
    Axis x;
    std::vector<double> xValues;
    std::vector<Panel> panels; // top to bottom
    juce::StringArray notes;   // figures shown under the legend
    int significantDigits = 6; // in the CSV file
};

inline constexpr int chartWidth = 1200, chartHeight = 700;

/** Draws the chart into an image of the given size. */
juce::Image drawChart (const Chart& chart, int width = chartWidth, int height = chartHeight);

/** The chart as CSV: the title and notes as comment lines starting with '#', then a column for
    x and one per curve (panel by panel), headed by the axis title and the curve labels. */
juce::String chartCsv (const Chart& chart);

/** Writes base.png and base.csv, each through a temporary file; throws ToolError on failure. */
void writeChart (const Chart& chart, const juce::File& folder, const juce::String& baseName);

} // namespace orvel::measure

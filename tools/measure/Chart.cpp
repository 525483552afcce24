/*
 * Turns charts held as numbers into pictures and CSV tables, and stores both under one base name.
 * The axis builders fix a range and its ticks beforehand; drawing then maps values to pixels by
 * axisPosition, so an axis needs two different ends, and a logarithmic one needs both above zero.
 * drawChart paints from back to front: headings, then for each panel the grid, labels and clipped
 * curves, and at last the legend and notes. chartCsv visits panels and curves in the order of the
 * legend, so columns and legend rows correspond. Files are touched by writeChart alone.
 */
#include "Chart.h"

#include "platform/SafeFileWrite.h"
#include "render/AudioFiles.h"

#include <cmath>
#include <cstdio>

namespace orvel::measure
{

namespace
{
    // Paper, ink and grid, and curve colours that stay apart from each other on white.
    const juce::Colour paper { 0xfffbf8f1 }, plotBackground { 0xffffffff }, ink { 0xff2b2620 }, faintInk { 0xff6e665c },
        grid { 0xffd9d3c7 }, minorGrid { 0xffeeeae2 }, referenceInk { 0xff9a9288 };

    // Opaque ARGB values, handed out in this order to the curves that are not references.
    constexpr juce::uint32 palette[] = {
        0xff1f5fa8, 0xffc8372d, 0xff2e8b3d, 0xffe08a1e, 0xff7b4fa6, 0xff8c5a3c,
        0xffd4569b, 0xff1a9fb0, 0xff6b6b6b, 0xff9a9a1a, 0xff3a3f86, 0xffa34a4a,
    };

    // Margins of the plot area, and the legend column to its right.
    constexpr float leftMargin = 84.0f, topMargin = 86.0f, bottomMargin = 64.0f, legendWidth = 270.0f, rightMargin = 20.0f;
    constexpr float titleSize = 24.0f, subtitleSize = 15.0f, labelSize = 14.0f, legendSize = 14.0f;
    constexpr float legendRow = 22.0f, swatchLength = 30.0f, panelGap = 18.0f;
    constexpr float curveThickness = 2.0f, referenceThickness = 1.2f;
    // Lengths in pixels, drawn and skipped by turns: 8 on, 5 off.
    const float dashPattern[] = { 8.0f, 5.0f };

    // Wraps round at the end of the palette: with twelve colours, index 12 gives the first one
    // again.
    juce::Colour colourOf (size_t index)
    {
        return juce::Colour (palette[index % std::size (palette)]);
    }

    juce::Font font (float size, bool bold = false)
    {
        return juce::Font (size, bold ? juce::Font::bold : juce::Font::plain);
    }

    // Where a value lies along the axis: 0 at the minimum, 1 at the maximum, and beyond those for
    // values outside, since nothing is clamped here. On a logarithmic axis from 20 to 20000, the
    // value 200 gives log 10 / log 1000, a third of the way.
    double axisPosition (const Axis& axis, double value)
    {
        if (axis.logarithmic)
            return std::log (value / axis.minimum) / std::log (axis.maximum / axis.minimum);

        return (value - axis.minimum) / (axis.maximum - axis.minimum);
    }

    // Gives the outline of the stroked line, so callers fill it rather than stroke it. A reference
    // is dashed whatever its own flag says. Curves and legend swatches both pass through here,
    // which keeps a swatch looking like its line.
    juce::Path strokeOf (const Curve& curve, const juce::Path& line)
    {
        const juce::PathStrokeType stroke (curve.reference ? referenceThickness : curveThickness, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded);
        juce::Path outline;

        if (curve.dashed || curve.reference)
            stroke.createDashedStroke (outline, line, dashPattern, (int) std::size (dashPattern));
        else
            stroke.createStrokedPath (outline, line);

        return outline;
    }

    // Every curve of every panel in legend order, with its colour: references are grey and take
    // no colour of the palette, so results keep theirs in order.
    struct LegendEntry
    {
        // Refers into the chart, so an entry must not outlive it, nor may the panels or curves be
        // resized meanwhile.
        const Curve& curve;
        size_t panel;
        juce::Colour colour;
    };

    std::vector<LegendEntry> legendOf (const Chart& chart)
    {
        std::vector<LegendEntry> entries;
        // Runs on across panels and does not start again in each, so a curve in the second panel
        // takes the next colour after the first panel's.
        size_t colour = 0;

        for (size_t p = 0; p < chart.panels.size(); ++p)
            for (const auto& curve : chart.panels[p].curves)
                entries.push_back ({ curve, p, curve.reference ? referenceInk : colourOf (colour++) });

        return entries;
    }

    // Quotes a field only if it holds a comma, a quote or a newline, and doubles the quotes
    // inside: a, "b" becomes "a, ""b""".
    juce::String csvField (const juce::String& text)
    {
        return text.containsAnyOf (",\"\n") ? "\"" + text.replace ("\"", "\"\"") + "\"" : text;
    }

    // NaN and infinity give an empty cell, which matches the gap in the drawn line. With 5 digits,
    // 1234.567 is written as 1234.6.
    juce::String csvNumber (double value, int significantDigits)
    {
        if (! std::isfinite (value))
            return {};

        char text[32];
        std::snprintf (text, sizeof (text), "%.*g", significantDigits, value);
        return text;
    }

    juce::String frequencyLabel (double frequency)
    {
        return frequency >= 1000.0 ? juce::String (frequency / 1000.0) + "k" : juce::String (frequency);
    }
} // namespace

Axis frequencyAxis (double low, double high)
{
    // Ticks are filled in below. From 20 to 20000, the decade of 10 gives 20 to 90 and the decade
    // of 10000 gives 10000 and 20000; its further steps lie above the range.
    Axis axis { "Frequency (Hz)", low, high, true, {}, {} };

    for (double decade = 1.0; decade <= high; decade *= 10.0)
    {
        for (int step = 1; step <= 9; ++step)
        {
            const double frequency = decade * step;

            // The slack of one part in a billion keeps a tick that falls on either end from being
            // lost to rounding.
            if (frequency < low * (1.0 - 1e-9) || frequency > high * (1.0 + 1e-9))
                continue;

            if (step == 1 || step == 2 || step == 5)
                axis.ticks.emplace_back (frequency, frequencyLabel (frequency));
            else
                axis.minorTicks.push_back (frequency);
        }
    }

    return axis;
}

Axis linearAxis (const juce::String& title, double minimum, double maximum, double step, int decimals)
{
    Axis axis { title, minimum, maximum, false, {}, {} };

    // Starts at the first multiple of the step inside the range: a minimum of -50 with a step of
    // 20 gives ceil (-2.5) * 20 = -40. The small slack keeps ticks at both ends despite rounding,
    // and the step must be positive.
    for (double value = std::ceil (minimum / step - 1e-9) * step; value <= maximum + step * 1e-9; value += step)
    {
        // Repeated addition can land a hair away from zero, and a tiny negative value would be
        // labelled with a minus sign.
        const double tidy = std::abs (value) < step * 1e-9 ? 0.0 : value;
        axis.ticks.emplace_back (tidy, juce::String (tidy, decimals));
    }

    return axis;
}

// The margin is added before rounding outwards. Low -1, high 1, step 3 and margin 1 give -3 to 3;
// a minimum span of 12 then widens that to -6 to 6.
Axis fittedAxis (const juce::String& title, double low, double high, double step, double margin, double minimumSpan, int decimals)
{
    double minimum = std::floor ((low - margin) / step) * step;
    double maximum = std::ceil ((high + margin) / step) * step;

    // Widens by a step below, then a step above, by turns, so an odd extra step goes below. Both
    // ends stay on multiples of the step, which must be positive for the loop to end.
    while (maximum - minimum < minimumSpan - 1e-9)
    {
        minimum -= step;

        if (maximum - minimum < minimumSpan - 1e-9)
            maximum += step;
    }

    return linearAxis (title, minimum, maximum, step, decimals);
}

juce::Image drawChart (const Chart& chart, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);

    g.fillAll (paper);

    // Title and subtitle.
    g.setColour (ink);
    g.setFont (font (titleSize, true));
    g.drawText (chart.title, juce::Rectangle<float> (leftMargin, 14.0f, (float) width - leftMargin - rightMargin, 30.0f), juce::Justification::centredLeft);
    g.setColour (faintInk);
    g.setFont (font (subtitleSize));
    g.drawText (chart.subtitle, juce::Rectangle<float> (leftMargin, 46.0f, (float) width - leftMargin - rightMargin, 22.0f), juce::Justification::centredLeft);

    const juce::Rectangle<float> plots (leftMargin, topMargin, (float) width - leftMargin - legendWidth - rightMargin,
                                        (float) height - topMargin - bottomMargin);
    // Counting at least one panel keeps the division below defined for a chart without panels. At
    // 1200 by 700 the plots are 550 high, so two panels with their gap get 266 each.
    const auto panelCount = (float) std::max<size_t> (1, chart.panels.size());
    const float panelHeight = (plots.getHeight() - panelGap * (panelCount - 1.0f)) / panelCount;
    // Built once and used for both the curves and the legend rows, so their colours agree.
    const auto legend = legendOf (chart);

    auto toX = [&] (double value) { return plots.getX() + (float) axisPosition (chart.x, value) * plots.getWidth(); };

    for (size_t p = 0; p < chart.panels.size(); ++p)
    {
        const auto& panel = chart.panels[p];
        const juce::Rectangle<float> area (plots.getX(), plots.getY() + (float) p * (panelHeight + panelGap), plots.getWidth(), panelHeight);
        const bool bottom = p + 1 == chart.panels.size();

        // Pixel rows grow downwards, so the position is taken off the bottom edge.
        auto toY = [&] (double value) { return area.getBottom() - (float) axisPosition (panel.y, value) * area.getHeight(); };

        g.setColour (plotBackground);
        g.fillRect (area);

        // Grid, then the tick labels and the axis titles; the x axis is labelled under the last
        // panel only.
        g.setColour (minorGrid);

        for (const auto value : chart.x.minorTicks)
            g.drawVerticalLine (juce::roundToInt (toX (value)), area.getY(), area.getBottom());

        for (const auto value : panel.y.minorTicks)
            g.drawHorizontalLine (juce::roundToInt (toY (value)), area.getX(), area.getRight());

        g.setFont (font (labelSize));

        for (const auto& [value, label] : chart.x.ticks)
        {
            const float x = toX (value);
            g.setColour (grid);
            g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());

            if (bottom)
            {
                g.setColour (ink);
                g.drawText (label, juce::Rectangle<float> (x - 40.0f, area.getBottom() + 6.0f, 80.0f, 18.0f), juce::Justification::centredTop);
            }
        }

        for (const auto& [value, label] : panel.y.ticks)
        {
            const float y = toY (value);
            g.setColour (grid);
            g.drawHorizontalLine (juce::roundToInt (y), area.getX(), area.getRight());
            g.setColour (ink);
            g.drawText (label, juce::Rectangle<float> (area.getX() - 62.0f, y - 9.0f, 56.0f, 18.0f), juce::Justification::centredRight);
        }

        g.setColour (ink);
        g.drawRect (area, 1.0f);

        if (bottom)
            g.drawText (chart.x.title, juce::Rectangle<float> (area.getX(), area.getBottom() + 28.0f, area.getWidth(), 22.0f), juce::Justification::centred);

        {
            // The quarter turn makes the text read upwards, and the shift puts the origin at the
            // panel's middle height. The box is therefore centred on zero along its length. The
            // saved state undoes the transform at the end of this block; otherwise the curves
            // would be turned too.
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 0.0f, 0.0f).translated (18.0f, area.getCentreY()));
            g.drawText (panel.y.title, juce::Rectangle<float> (-area.getHeight() / 2.0f, 0.0f, area.getHeight(), 22.0f), juce::Justification::centred);
        }

        // The curves, clipped to the panel; references first, so results lie on top of them.
        for (const bool references : { true, false })
        {
            // Limits the clip region to this pass and this panel; without it the next panel and
            // the legend would be cut off.
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (area.toNearestInt());

            for (const auto& entry : legend)
            {
                const auto& curve = entry.curve;

                if (entry.panel != p || curve.reference != references)
                    continue;

                juce::Path line;
                // Whether the last point was finite. The values 1, 2, NaN, 4, 5 give two separate
                // pieces, from 1 to 2 and from 4 to 5.
                bool drawing = false;

                for (size_t i = 0; i < chart.xValues.size() && i < curve.y.size(); ++i)
                {
                    const double value = curve.y[i];

                    if (! std::isfinite (value))
                    {
                        drawing = false;
                        continue;
                    }

                    // Values far outside the axis are held just beyond it, so the line leaves the
                    // panel at the right angle without overflowing the path's coordinates.
                    const double span = panel.y.maximum - panel.y.minimum;
                    // One whole span is allowed on either side: on an axis from -120 to 0, a value
                    // of -400 is held at -240, well outside the clipped area.
                    const auto point = juce::Point<float> (toX (chart.xValues[i]),
                                                           toY (juce::jlimit (panel.y.minimum - span, panel.y.maximum + span, value)));

                    if (drawing)
                        line.lineTo (point);
                    else
                        line.startNewSubPath (point);

                    drawing = true;
                }

                g.setColour (entry.colour);
                g.fillPath (strokeOf (curve, line));
            }
        }
    }

    // Legend: a swatch and a label per curve, then the notes.
    const float legendX = plots.getRight() + 18.0f;
    float legendY = plots.getY();
    g.setFont (font (legendSize));

    for (const auto& entry : legend)
    {
        juce::Path swatch;
        swatch.startNewSubPath (legendX, legendY + legendRow / 2.0f);
        swatch.lineTo (legendX + swatchLength, legendY + legendRow / 2.0f);
        g.setColour (entry.colour);
        g.fillPath (strokeOf (entry.curve, swatch));
        g.setColour (ink);
        g.drawText (entry.curve.label, juce::Rectangle<float> (legendX + swatchLength + 8.0f, legendY, legendWidth - swatchLength - 12.0f, legendRow),
                    juce::Justification::centredLeft);
        legendY += legendRow;
    }

    legendY += legendRow / 2.0f;
    g.setColour (faintInk);

    for (const auto& note : chart.notes)
    {
        g.drawText (note, juce::Rectangle<float> (legendX, legendY, legendWidth - 4.0f, legendRow), juce::Justification::centredLeft);
        legendY += legendRow;
    }

    return image;
}

juce::String chartCsv (const Chart& chart)
{
    // Header and rows use the same nested loops over panels and curves; changing one order without
    // the other would put numbers under the wrong label.
    juce::StringArray lines;
    juce::StringArray header { csvField (chart.x.title) };

    for (const auto& panel : chart.panels)
        for (const auto& curve : panel.curves)
            header.add (csvField (curve.label));

    lines.add ("# " + chart.title + ": " + chart.subtitle);

    for (const auto& note : chart.notes)
        lines.add ("# " + note);

    lines.add (header.joinIntoString (","));

    for (size_t i = 0; i < chart.xValues.size(); ++i)
    {
        // A curve shorter than the x values still adds an empty cell, so the columns stay aligned.
        juce::StringArray row { csvNumber (chart.xValues[i], chart.significantDigits) };

        for (const auto& panel : chart.panels)
            for (const auto& curve : panel.curves)
                row.add (i < curve.y.size() ? csvNumber (curve.y[i], chart.significantDigits) : juce::String());

        lines.add (row.joinIntoString (","));
    }

    return lines.joinIntoString ("\n") + "\n";
}

void writeChart (const Chart& chart, const juce::File& folder, const juce::String& baseName)
{
    const auto pngFile = folder.getChildFile (baseName + ".png");
    const auto csvFile = folder.getChildFile (baseName + ".csv");

    // The picture is encoded in memory first, so a failed encoding leaves an existing PNG
    // untouched.
    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (drawChart (chart), png)
        || ! platform::replaceFileWithData (pngFile, png.getData(), png.getDataSize()))
        throw tools::ToolError { "cannot write " + pngFile.getFullPathName() };

    // Comes after the picture, so a failure here leaves the new PNG in place without its matching
    // table.
    if (! platform::replaceFileWithText (csvFile, chartCsv (chart)))
        throw tools::ToolError { "cannot write " + csvFile.getFullPathName() };
}

} // namespace orvel::measure

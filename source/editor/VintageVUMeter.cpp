/*
 * Keeps a level meter's target, eases the displayed level towards it and paints the result. The
 * setters only store the incoming peak and RMS values; tick picks one of them by mode, moves
 * displayDb part of the way and counts the clip hold down. Painting and the readout both work from
 * displayDb, so bar and number agree. The paint code lays its bands out from the top and gives the
 * bar whatever height is left.
 */
#include "editor/VintageVUMeter.h"

#include "editor/EditorColours.h"

#include <cmath>

namespace orvel::editor
{

namespace
{
    namespace c = colours;

    constexpr juce::uint32 white = 0xffffffff;
    constexpr juce::uint32 black = 0xff000000;

    float clampDb (float db)
    {
        return juce::jlimit (VintageVUMeter::floorDb, VintageVUMeter::ceilingDb, db);
    }
} // namespace

VintageVUMeter::VintageVUMeter()
{
    startTimer (tickMilliseconds);
}

void VintageVUMeter::setLabel (const juce::String& text)
{
    caption = text;
    repaint();
}

void VintageVUMeter::setPeakDb (float db)
{
    // A NaN stored here would reach displayDb in tick and stay there, because each step adds to
    // the previous value.
    targetDb = std::isfinite (db) ? clampDb (db) : floorDb;

    // Each peak above the threshold restarts the full hold, in RMS mode too, so the LED still
    // reports clipped peaks while the bar shows RMS.
    if (targetDb > clipThresholdDb)
        clipHold = clipHoldTicks;
}

void VintageVUMeter::setRms (float value)
{
    rmsValue = std::isfinite (value) ? value : 0.0f;
}

void VintageVUMeter::tick()
{
    float target = targetDb;

    // The cutoff keeps zero and negative values away from log10. An RMS of 0.5 gives about -6.02
    // dB.
    if (rmsMode)
        target = rmsValue <= 1.0e-6f ? floorDb : clampDb (20.0f * std::log10 (rmsValue));

    const auto d = target - displayDb;
    // The bar rises faster than it falls. In peak mode, going from -60 towards 0 dB, the first
    // tick adds 0.4 x 60 and lands on -36, the next on -21.6. The factors apply per tick, so
    // changing the timer interval changes the speed.
    const auto k = rmsMode ? (d > 0.0f ? 0.3f : 0.06f) : (d > 0.0f ? 0.4f : 0.08f);
    displayDb += d * k;

    if (clipHold > 0)
        --clipHold;

    repaint();
}

juce::String VintageVUMeter::readoutText() const
{
    // Easing only creeps up on the floor, so the text switches to "-inf" a little above it.
    return displayDb <= -59.0f ? juce::String ("-inf") : juce::String (displayDb, 1);
}

void VintageVUMeter::mouseDown (const juce::MouseEvent&)
{
    // displayDb is kept, so the bar glides to the other mode's level instead of jumping.
    rmsMode = ! rmsMode;
    repaint();
}

void VintageVUMeter::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const auto fw = (float) w;
    const auto fh = (float) h;

    // Shadow, body, outline, top line.
    g.setColour (c::withAlphaByte (black, 76));
    g.fillRoundedRectangle (0.5f, 1.0f, fw, fh, 3.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1c1c1c), 0.0f, 0.0f, juce::Colour (0xff161616), 0.0f, fh, false));
    g.fillRoundedRectangle (0.0f, 0.0f, fw, fh, 3.0f);

    g.setColour (juce::Colour (0xff4a4a4a));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (fw - 1.0f, 0.0f), juce::jmax (fh - 1.0f, 0.0f), 3.0f, 0.8f);

    if (w > 4)
    {
        g.setColour (c::withAlphaByte (black, 51));
        g.fillRect (2.0f, 2.0f, fw - 4.0f, 1.0f);
    }

    // Layout from the top: caption, mode legend, readout at the bottom of the free height.
    int free = juce::jmax (h - 6, 0);
    int y = 3;

    if (caption.isNotEmpty())
    {
        const int band = juce::jmin (free, 14);
        g.setColour (juce::Colour (0xd9d4a862));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawFittedText (caption, juce::Rectangle<int> (0, 3, w, band), juce::Justification::centred, 1, 0.7f);

        const int step = juce::jmin (free - band, 1);
        y = 3 + band + step;
        free -= band + step;
    }

    const int legend = juce::jmin (free, 10);
    g.setColour (juce::Colour (0xcc8a8878));
    g.setFont (juce::Font (7.5f, juce::Font::bold));
    g.drawFittedText (rmsMode ? "RMS" : "PK", juce::Rectangle<int> (0, y, w, legend), juce::Justification::centred, 1, 0.7f);
    y += legend;
    free -= legend;

    const int readout = juce::jmin (free, 12);
    g.setColour (juce::Colour (0x99c8c0a8));
    g.setFont (juce::Font (8.0f, juce::Font::plain));
    // Anchored to the bottom of the remaining height; the bar then gets what lies between legend
    // and readout.
    g.drawFittedText (readoutText(), juce::Rectangle<int> (0, y + free - readout, w, readout), juce::Justification::centred, 1,
                      0.7f);
    free -= readout;

    // Well.
    const auto t = (float) (y + 1);
    const auto W = (float) juce::jmax (w - 10, 0);
    const auto H = (float) juce::jmax (free - juce::jmin (free, 1) - 2, 0);

    g.setColour (juce::Colour (0xff0e0e0e));
    g.fillRoundedRectangle (5.0f, t, W, H, 2.0f);

    if (W > 2.0f)
    {
        g.setColour (c::withAlphaByte (black, 64));
        g.fillRect (6.0f, (float) (int) (t + 1.0f), W - 2.0f, 1.0f);
    }

    // Bar.
    const auto L = juce::jlimit (0.0f, 1.0f, (displayDb + 60.0f) / 66.0f);
    const auto B = H * L;

    if (B > 0.5f)
    {
        // L maps -60..+6 dB to 0..1, so the limits are 54/66 (-6 dB) and 60/66 (0 dB). The whole
        // bar takes one colour.
        const auto colour = L <= 0.8181818f ? juce::Colour (0xff3d7a45)
                                            : (L <= 0.9090909f ? juce::Colour (0xffa89838) : juce::Colour (0xffc73232));
        const auto b = t + H - B;

        g.setGradientFill (juce::ColourGradient (colour.brighter (0.15f), W / 2.0f + 5.0f, b, colour.darker (0.1f), 5.0f, b, false));
        g.fillRoundedRectangle (5.0f, b, W, B, 1.5f);

        if (W > 1.0f)
        {
            // The 2 pixel minimum also keeps the loop below advancing when the well is very short.
            const auto s = juce::jmax (H / 32.0f, 2.0f);
            g.setColour (juce::Colour (0x590e0e0e));

            for (auto yy = b; yy < b + B; yy += s)
                g.fillRect (5.5f, (float) (int) yy, W - 1.0f, 1.0f);
        }

        g.setColour (c::withAlphaByte (white, 15));
        g.fillRect (6.0f, b, 1.0f, B);
    }

    // Scale ticks at 0, -6, -12, -24 and -48 dB.
    g.setColour (juce::Colour (0xff5a5a5a));
    // Each factor is (dB + 60) / 66, the bar's own mapping, so -24 dB gives 36/66. Change both
    // together.
    for (const auto k : { 0.90909094f, 0.8181818f, 0.72727275f, 0.54545456f, 0.18181819f })
        g.fillRect (4.0f, (float) (int) (t + H - H * k), 3.0f, 1.0f);

    // Clip LED at the top centre.
    const auto o = (float) juce::jmin (12, w - 6);
    const auto p = fw / 2.0f - o / 2.0f;

    g.setColour (juce::Colour (c::dark));
    g.fillRoundedRectangle (p - 0.5f, 2.0f, o + 1.0f, 4.0f, 1.0f);

    if (clipHold < 1)
    {
        g.setColour (juce::Colour (0xff3a1818));
        g.fillRoundedRectangle (p, 2.5f, o, 3.0f, 1.0f);
    }
    else
    {
        // The wide translucent glow goes down first so that the LED and its highlight sit on top.
        g.setColour (juce::Colour (0x40c73232));
        g.fillRoundedRectangle (p - 2.0f, 0.5f, o + 4.0f, 7.0f, 2.0f);
        g.setColour (juce::Colour (0xffdd3333));
        g.fillRoundedRectangle (p, 2.5f, o, 3.0f, 1.0f);
        g.setColour (c::withAlphaByte (white, 76));
        g.fillRoundedRectangle (p + 1.0f, 2.5f, 0.4f * o, 1.5f, 0.5f);
    }
}

} // namespace orvel::editor

/*
 * Draws a tape machine's transport, either two reels with a head block or a cassette, and moves it
 * with the song position. Each updateTransport call is one tick: it eases songProgress towards the
 * current position, derives packLeft and packRight from it, then advances the two reel angles.
 * draw reads that state without changing it, so the motion follows the ticks and not the repaints.
 * The machine index selects the cassette or a DeckStyle table, and the same drawing code serves
 * each reel deck. Painting runs from back to front, so the order of the drawing calls decides what
 * covers what.
 */
#include "editor/TransportView.h"

#include "core/ParameterTable.h"
#include "editor/EditorColours.h"
#include "editor/Text.h"

#include <algorithm>
#include <cmath>

namespace orvel::editor
{
namespace
{
    using Point = juce::Point<float>;

    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    //==============================================================================
    // Motion

    constexpr float progressSmoothing = 0.15f; // share of the gap closed per tick, so the packs glide
    // Over the song the left fill runs from 0.88 down to 0.88 - 0.7 = 0.18 and the right one from
    // 0.18 up to 0.88. The three values belong together: if supplyFullFill - packTravel no longer
    // equals emptyReelFill, the packs stop ending as mirror images of their start.
    constexpr float supplyFullFill = 0.88f;    // left reel at the start of the song
    constexpr float emptyReelFill = 0.18f;     // right reel at the start; also the slowest a reel may count as
    constexpr float packTravel = 0.7f;         // fill moved from left to right over the whole song
    // updateTransport divides this by the fill, so at speed 1 a pack at 0.88 turns about 0.068
    // radians per tick and one at 0.18 about 0.333.
    constexpr float turnPerTick = 0.06f;       // radians per tick at speed 1 on a full reel
    constexpr double shortestSongScale = 1.0;  // seconds; below this there is no meaningful progress

    /** How fast each machine's tape runs at its two speeds, relative to the slowest deck. */
    struct TapeSpeeds
    {
        // A machine with a single speed repeats it in both fields, so speedFactor needs no special
        // case for it.
        float slow, fast;
        // When false, speedFactor ignores the pitch it is given.
        bool followsPitch;
    };

    // Indexed by machine number, so the rows must stay in the order of the params machine indices.
    // If numMachines grows without a new row here, the array still compiles and the added machine
    // gets speeds of 0, which updateTransport treats as standing still.
    constexpr std::array<TapeSpeeds, params::numMachines> tapeSpeeds { {
        { 1.0f, 2.0f, false }, // Home Deck
        { 1.0f, 2.0f, true },  // Cassette
        { 2.0f, 2.0f, true },  // Multitrack: one speed, a pitch wheel
        { 2.0f, 3.0f, false }, // Broadcast
        { 2.0f, 4.0f, false }, // Studio 2"
        { 1.5f, 3.0f, false }, // Heritage
    } };

    /** The machine itself, or Home Deck for an index outside the machine range. */
    int machineOrHomeDeck (int machine) noexcept
    {
        // Keeps the result usable as an index into tapeSpeeds, for negative numbers too.
        return machine >= 0 && machine < params::numMachines ? machine : params::homeDeck;
    }

    /** A choice value compared by its integer part; not finite matches nothing. */
    bool isChoice (float value, int choice) noexcept
    {
        // 1.7 matches choice 1, but -0.5 does not match choice 0 although a cast to int would give
        // 0. Comparing as floats also avoids converting NaN or a huge value to int, which is
        // undefined.
        return value >= (float) choice && value < (float) (choice + 1);
    }

    // Expects a step that is not negative, as updateTransport supplies: there is no wrap below
    // zero.
    float advanceAngle (float angle, float step) noexcept
    {
        angle += step;
        // Wrapping keeps the angle small, so a long session does not lose float precision and the
        // small steps keep adding up. fmod also copes with a step of more than one full turn.
        return angle > twoPi ? std::fmod (angle, twoPi) : angle;
    }

    //==============================================================================
    // Reel decks

    // Each deck: reel scale, hub, spokes or cut-outs, spoke thickness; pack left, right, outline;
    // hub top, bottom, outline; tape colour and thickness; head block width, height, shape, fill,
    // outline; accent; head labels and their count; channel strip.
    // clang-format off
    constexpr DeckStyle homeDeckStyle {
        0.72f, DeckStyle::Hub::spokes, 3, 1.5f,
        0xff6b5540, 0xff4a3828, 0xff7a6550,
        0xffc8bfa8, 0xff8a8070, 0xff9a9080,
        0xcc8b6e4a, 2.5f,
        40.0f, 18.0f, DeckStyle::HeadBlock::rounded, 0xff3a3a3a, 0xff5a5a5a,
        false, 0x000000,
        { "E", "P" }, 2, false
    };

    // The one style with a channel strip. Its four heads stand (72 - 22) / 3, about 16.7, apart.
    constexpr DeckStyle multitrackStyle {
        1.0f, DeckStyle::Hub::spokes, 3, 2.0f,
        0xff2e2218, 0xff1a1008, 0xff3a2a1a,
        0xffaaaaaa, 0xff555555, 0xff888888,
        0xcc3a2a16, 2.5f,
        72.0f, 18.0f, DeckStyle::HeadBlock::rounded, 0xff3a3a3a, 0xff5a5a5a,
        false, 0x000000,
        { "E", "R1", "R2", "P" }, 4, true
    };

    // The spoke thickness is 0 because drawReel does not read it for cut-outs. The accent colour
    // has no alpha bits of its own; drawHeadBlock passes the alpha separately.
    constexpr DeckStyle broadcastStyle {
        1.18f, DeckStyle::Hub::cutOuts, 3, 0.0f,
        0xff4a3828, 0xff2a1a0e, 0xff5a4030,
        0xffc0c0c0, 0xff6a6a6a, 0xffa0a0a0,
        0xcc5a3a20, 2.5f,
        60.0f, 18.0f, DeckStyle::HeadBlock::rounded, 0xff2a3a3a, 0xff4a6a6a,
        true, 0x00796b,
        { "E", "R", "P" }, 3, false
    };

    // The largest reels. In an area 200 high the radius is (100 - 8) * 1.3 = 119.6, and the left
    // pack at its fullest reaches about 108 from its centre, past the plate's half height of 100.
    constexpr DeckStyle studio2Style {
        1.3f, DeckStyle::Hub::spokes, 4, 3.0f,
        0xff221810, 0xff100a04, 0xff2a1a10,
        0xffb0b0b0, 0xff505050, 0xff888888,
        0xcc2a1808, 5.0f,
        90.0f, 22.0f, DeckStyle::HeadBlock::shield, 0xff3a3a3a, 0xff5a5a5a,
        true, 0xff6d00,
        { "E", "R", "S", "R", "P" }, 5, false
    };

    // Has the reel size and hub shape of the broadcast style, but a wider head block with four
    // heads.
    constexpr DeckStyle heritageStyle {
        1.18f, DeckStyle::Hub::cutOuts, 3, 0.0f,
        0xff5a4028, 0xff3a2414, 0xff6a5038,
        0xff989080, 0xff585048, 0xff787068,
        0xcc6a4a28, 2.5f,
        68.0f, 18.0f, DeckStyle::HeadBlock::rounded, 0xff3a3228, 0xff5a4a38,
        true, 0xf57f17,
        { "E", "R", "S", "P" }, 4, false
    };
    // clang-format on

    /** Faint horizontal lines on every second row, their alpha rippling down the surface. */
    struct Grain
    {
        // Holds no alpha; drawGrain sets one for each line.
        juce::uint32 rgb;
        // base must stay above depth, or the sine's troughs would give a negative alpha. For
        // plateGrain the alpha swings between 0.005 and 0.025.
        float ripple, depth, base; // alpha = sin (ripple y) depth + base
    };

    constexpr juce::uint32 plateColour = 0xff10141c;
    constexpr float plateCorner = 4.0f;
    constexpr Grain plateGrain { 0x2a3040, 0.3f, 0.01f, 0.015f };

    constexpr float reelMargin = 8.0f;   // between the largest reel and the area's top and bottom
    // This leaves half a radius between the two reel circles, where the head block is drawn on
    // top.
    constexpr float reelSpacing = 1.25f; // reel centres this many radii either side of the middle
    constexpr float tapeLift = 4.0f;     // tape path above the reel centres
    constexpr float guideOffset = 30.0f; // guide rollers outside the head block
    constexpr float guideRadius = 6.0f;
    constexpr juce::uint32 guideFill = 0xff888888, guideOutline = 0xffaaaaaa;

    constexpr float headBlockCorner = 3.0f;
    constexpr float accentGap = 1.5f, accentRingCorner = 4.0f, accentThickness = 1.5f;
    // Alphas as bytes from 0 to 255, so 128 is about half and 153 is 60 percent.
    constexpr int roundedAccentAlpha = 128, shieldAccentAlpha = 153;
    constexpr float shieldBevel = 3.0f, shieldInset = 4.0f, shieldAccentInset = 6.0f;

    // headSpread is the inset on both sides plus one head width, 8 + 6 + 8 = 22. The last head
    // therefore ends 8 before the block's right edge; change the three values together.
    constexpr float headInset = 8.0f, headSpread = 22.0f; // first head's inset; width lost to the row
    constexpr float headWidth = 6.0f, headHeight = 8.0f;
    constexpr juce::uint32 headTop = 0xffbbbbbb, headBottom = 0xff777777;
    constexpr juce::uint32 headLabelColour = 0xff666666;
    constexpr float headLabelFontHeight = 7.0f;
    constexpr int headLabelWidth = 12, headLabelHeight = 8;
    constexpr float headLabelLeftShift = 2.0f, headLabelDrop = 2.0f; // below the head block

    constexpr int channelCount = 8;
    // The strip starts 13 below the head block, which clears the head labels: they start 2 below
    // it and are 8 high, so they end at 10.
    constexpr float stripOverhang = 20.0f, stripGap = 13.0f, stripHeight = 8.0f, stripCorner = 2.0f;
    constexpr float stripNumberInset = 3.0f, stripNumberSpread = 14.0f;
    constexpr juce::uint32 stripColour = 0xff2a2a28, stripNumberColour = 0xff5a5a58;
    constexpr float stripFontHeight = 5.5f;
    constexpr int stripNumberSize = 8;

    constexpr float hubShare = 0.22f; // hub radius over reel radius
    constexpr int shadowAlpha = 76, packOutlineAlpha = 204, cutOutOutlineAlpha = 76;
    constexpr float shadowGrowth = 3.0f, shadowDrop = 5.0f;
    constexpr float packOutlineThickness = 1.5f, hubOutlineThickness = 1.0f, cutOutOutlineThickness = 0.5f;
    constexpr juce::uint32 hubMarkColour = 0xb2444444; // cut-outs and spokes
    // At the outer edge a cut-out reaches 0.18 * 1.8 = 0.324 of a sector to each side of its
    // middle. The product must stay below 0.5, or neighbouring cut-outs would overlap.
    constexpr float cutOutInner = 0.28f, cutOutOuter = 0.88f, cutOutShare = 0.18f, cutOutFlare = 1.8f;
    constexpr float spokeInner = 0.3f, spokeOuter = 0.85f;
    constexpr float reelCentreRadius = 3.0f;
    constexpr juce::uint32 reelCentreColour = 0xff333333;

    //==============================================================================
    // Cassette

    constexpr juce::uint32 normalTape = 0xff5a3a20, chromeTape = 0xff4a5565, metalTape = 0xff8a8a88;

    constexpr float shellHeightShare = 0.92f, shellAspect = 1.56f, shellWidthLimit = 0.75f;
    constexpr juce::uint32 shellColour = 0xff141210, shellOutline = 0xff3a3a3a, shellInnerOutline = 0x802a2a28;
    constexpr float shellCorner = 8.0f, shellOutlineThickness = 1.5f;
    constexpr float shellInnerInset = 4.0f, shellInnerCorner = 6.0f, shellInnerThickness = 0.8f;
    constexpr Grain shellGrain { 0x333333, 0.4f, 0.008f, 0.012f };

    // The window spans 0.52 to 0.90 of the shell height, while the label spans 0.06 to 0.28, so
    // the two stay apart at any size.
    constexpr float windowWidthShare = 0.65f, windowHeightShare = 0.38f, windowTopShare = 0.52f;
    constexpr juce::uint32 windowFill = 0xff0d0c0a, windowOutline = 0xff2a2a28;
    constexpr float windowCorner = 5.0f, windowOutlineThickness = 1.0f;

    constexpr float spoolOffset = 0.3f;     // spool centres either side, in window widths
    constexpr float spoolPackShare = 0.42f; // largest pack radius, in window heights
    constexpr float spoolHubShare = 0.28f;  // hub radius, in largest pack radii
    // The cassette has its own fill range but shares packTravel: 0.92 - 0.7 = 0.22, so its spools
    // also swap sizes over the song.
    constexpr float supplySpoolFull = 0.92f, takeUpSpoolEmpty = 0.22f;

    constexpr float cassetteTapeShare = 0.78f; // tape path height within the window
    constexpr int cassetteTapeAlpha = 178;
    constexpr float cassetteTapeThickness = 2.0f;
    constexpr float cassetteGuideInset = 0.12f, cassetteGuideRadius = 3.5f, cassetteGuideThickness = 0.8f;
    constexpr juce::uint32 cassetteGuideFill = 0xff808080, cassetteGuideOutline = 0xff999999;
    constexpr float cassetteHeadShare = 0.08f, cassetteHeadHalfHeight = 7.0f, cassetteHeadCorner = 2.0f;
    constexpr float cassetteHeadOutlineThickness = 0.8f;
    constexpr juce::uint32 cassetteHeadFill = 0xff303030, cassetteHeadOutline = 0xff4a4a4a, headGapColour = 0xffbbbbbb;
    constexpr int headGapCount = 3;
    // In head widths, the three gaps start at 0.15, 0.45 and 0.75, and the last ends at 0.87,
    // inside the head.
    constexpr float headGapFirst = 0.15f, headGapPitch = 0.3f, headGapWidth = 0.12f, headGapHalfHeight = 3.5f;

    constexpr float screwInset = 12.0f, screwRadius = 3.5f, screwOutlineThickness = 0.6f;
    constexpr float screwCrossLength = 3.5f, screwCrossThickness = 0.8f;
    constexpr juce::uint32 screwFill = 0xff1a1a18, screwOutline = 0xff2a2a28, screwCross = 0xff3a3a38;

    constexpr float labelWidthShare = 0.7f, labelHeightShare = 0.22f, labelTopShare = 0.06f;
    constexpr juce::uint32 labelFill = 0xff1c1b19, labelOutline = 0xff2e2e2c, labelRule = 0x662a2a28;
    constexpr float labelCorner = 4.0f, labelOutlineThickness = 0.8f;
    constexpr float ruleInset = 8.0f, firstRuleShare = 0.35f, rulePitchShare = 0.22f, ruleBottomClearance = 4.0f;

    constexpr int spoolTeeth = 5;
    constexpr float spoolDarkening = 0.4f, spoolBrightening = 0.2f;
    constexpr int spoolOutlineAlpha = 153;
    constexpr float spoolOutlineThickness = 1.0f, spoolHubOutlineThickness = 0.8f;
    constexpr juce::uint32 spoolHubTop = 0xffa0a0a0, spoolHubBottom = 0xff505050, spoolHubOutline = 0xff707070;
    constexpr juce::uint32 toothColour = 0xcc3a3a3a;
    constexpr float toothInner = 0.25f, toothOuter = 0.82f, toothThickness = 1.5f;
    constexpr float spoolCentreRadius = 3.0f;
    constexpr juce::uint32 spoolCentreColour = 0xff1a1a1a;

    //==============================================================================
    // Drawing helpers

    /** The area's centre from integer halves of its size, as the editor lays it out. */
    Point integerCentre (juce::Rectangle<float> area) noexcept
    {
        // An odd size rounds down: a width of 101 puts the centre 50 from the left edge, not 50.5.
        return { area.getX() + (float) ((int) area.getWidth() / 2), area.getY() + (float) ((int) area.getHeight() / 2) };
    }

    juce::Rectangle<float> circleBounds (Point centre, float radius) noexcept
    {
        return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
    }

    // The stroke straddles the circle's edge, half its thickness on each side. The colour stays
    // set on g afterwards, so callers choose their own before drawing on.
    void strokeCircle (juce::Graphics& g, Point centre, float radius, juce::Colour colour, float thickness)
    {
        g.setColour (colour);
        g.drawEllipse (circleBounds (centre, radius), thickness);
    }

    void drawDisc (juce::Graphics& g, Point centre, float radius, juce::Colour fill, juce::Colour outline, float thickness)
    {
        g.setColour (fill);
        g.fillEllipse (circleBounds (centre, radius));
        strokeCircle (g, centre, radius, outline, thickness);
    }

    void fillCircle (juce::Graphics& g, Point centre, float radius, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillEllipse (circleBounds (centre, radius));
    }

    /** A circle filled with a two-colour gradient between two points. */
    void fillShadedCircle (juce::Graphics& g, Point centre, float radius, juce::Colour from, Point start, juce::Colour to, Point end)
    {
        // The gradient is linear, and its two points are in the coordinates of g, not relative to
        // the circle.
        g.setGradientFill (juce::ColourGradient (from, start, to, end, false));
        g.fillEllipse (circleBounds (centre, radius));
    }

    /** A spoke or tooth: a line along the direction `angle` (clockwise from straight up). */
    void drawRadialLine (juce::Graphics& g, Point centre, float inner, float outer, float angle, float thickness)
    {
        // Draws in whatever colour is current, so callers set it once before their loop.
        g.drawLine ({ centre.getPointOnCircumference (inner, angle), centre.getPointOnCircumference (outer, angle) }, thickness);
    }

    void drawGrain (juce::Graphics& g, float left, float width, float top, float bottom, const Grain& grain)
    {
        const auto colour = juce::Colour (grain.rgb);

        // Starting on a whole pixel and stepping by 2 leaves every other row bare. An area without
        // height draws nothing.
        for (int y = (int) top; y < (int) bottom; y += 2)
        {
            // The sine takes y itself, not the distance from the top, so the ripple is fixed to
            // the drawing coordinates and the surface slides over it when its area moves.
            g.setColour (colour.withAlpha (std::sin (grain.ripple * (float) y) * grain.depth + grain.base));
            g.fillRect (left, (float) y, width, 1.0f);
        }
    }

    /** Where the tape runs: off one pack, over a guide, up to the head, and the same on the far side.
        The head itself is drawn over the gap. */
    struct TapeRun
    {
        // The point of the pack nearest the middle of the deck, at the height of the reel centre.
        // It moves as the pack grows or shrinks.
        Point leftPackEdge;
        // The guides and the head share one y, so the tape is level between them and slopes only
        // from guide to pack.
        float leftGuide, headLeft, headRight, rightGuide, y;
        Point rightPackEdge;
    };

    // Draws four separate segments and nothing between headLeft and headRight. Call it after the
    // packs, so the ends lie on top of them, and before the guides and the head, which cover the
    // joints.
    void drawTape (juce::Graphics& g, const TapeRun& run, juce::Colour colour, float thickness)
    {
        g.setColour (colour);
        g.drawLine ({ run.leftPackEdge, { run.leftGuide, run.y } }, thickness);
        g.drawLine (run.leftGuide, run.y, run.headLeft, run.y, thickness);
        g.drawLine (run.headRight, run.y, run.rightGuide, run.y, thickness);
        g.drawLine ({ { run.rightGuide, run.y }, run.rightPackEdge }, thickness);
    }

    void drawHeadBlock (juce::Graphics& g, const DeckStyle& style, float centreX, float x1, float tapeY)
    {
        const auto w = style.headBlockWidth, h = style.headBlockHeight;
        // The block is centred on the tape's height, so the tape meets it halfway up.
        const auto x2 = x1 + w, top = tapeY - h / 2.0f;
        const juce::Rectangle<float> block { x1, top, w, h };

        switch (style.headBlock)
        {
            case DeckStyle::HeadBlock::rounded:
                g.setColour (juce::Colour (style.headBlockFill));
                g.fillRoundedRectangle (block, headBlockCorner);
                g.setColour (juce::Colour (style.headBlockOutline));
                g.drawRoundedRectangle (block, headBlockCorner, 1.0f);

                // The ring lies 1.5 outside the block, so it does not cover the block's own
                // outline.
                if (style.hasAccent)
                {
                    g.setColour (colours::withAlphaByte (style.accentRgb, roundedAccentAlpha));
                    g.drawRoundedRectangle (block.expanded (accentGap), accentRingCorner, accentThickness);
                }
                break;

            case DeckStyle::HeadBlock::shield:
            {
                // A notch in the middle of the top edge, bevelled corners.
                juce::Path shield;
                // Runs clockwise from the top left. With a block 90 wide, the top edge goes from 4
                // to 42, dips by 3 at the middle 45, and goes on from 48 to 86; each corner is cut
                // 4 across and 3 down.
                shield.startNewSubPath (x1 + shieldInset, top);
                shield.lineTo (centreX - shieldBevel, top);
                shield.lineTo (centreX, top + shieldBevel);
                shield.lineTo (centreX + shieldBevel, top);
                shield.lineTo (x2 - shieldInset, top);
                shield.lineTo (x2, top + shieldBevel);
                shield.lineTo (x2, top + h - shieldBevel);
                shield.lineTo (x2 - shieldInset, top + h);
                shield.lineTo (x1 + shieldInset, top + h);
                shield.lineTo (x1, top + h - shieldBevel);
                shield.lineTo (x1, top + shieldBevel);
                shield.closeSubPath();

                g.setColour (juce::Colour (style.headBlockFill));
                g.fillPath (shield);
                g.setColour (juce::Colour (style.headBlockOutline));
                g.strokePath (shield, juce::PathStrokeType (1.0f));

                if (style.hasAccent)
                {
                    g.setColour (colours::withAlphaByte (style.accentRgb, shieldAccentAlpha));
                    // The shield gets a line above and one below instead of a ring. They stop 6
                    // short of each side, so they stay over the straight part of the edges and
                    // clear of the bevels.
                    const auto from = x1 + shieldAccentInset, to = x2 - shieldAccentInset;
                    g.drawLine (from, top - accentGap, to, top - accentGap, accentThickness);
                    g.drawLine (from, top + h + accentGap, to, top + h + accentGap, accentThickness);
                }
                break;
            }
        }
    }

    void drawHeads (juce::Graphics& g, const DeckStyle& style, float x1, float tapeY)
    {
        const auto n = style.numHeadLabels;
        // Needs at least two labels, since one would divide by zero. The home deck has two heads
        // (40 - 22) / 1 = 18 apart; the studio deck has five, 68 / 4 = 17 apart.
        const auto spacing = (style.headBlockWidth - headSpread) / (float) (n - 1);
        const auto labelTop = (int) (tapeY + style.headBlockHeight / 2.0f + headLabelDrop);
        g.setFont (juce::Font (headLabelFontHeight));

        for (int i = 0; i < n; ++i)
        {
            // hx is the head's left edge, not its middle: on the home deck the heads start 8 and
            // 26 from the block's left edge.
            const auto hx = x1 + headInset + (float) i * spacing;
            const auto top = tapeY - headHeight / 2.0f;
            g.setGradientFill (juce::ColourGradient (juce::Colour (headTop), hx, top, juce::Colour (headBottom), hx, top + headHeight, false));
            g.fillRect (hx, top, headWidth, headHeight);

            g.setColour (juce::Colour (headLabelColour));
            g.drawText (toJuceString (style.headLabels[(size_t) i]),
                        juce::Rectangle<int> ((int) (hx - headLabelLeftShift), labelTop, headLabelWidth, headLabelHeight),
                        juce::Justification::centred,
                        false);
        }
    }

    // Must use the same tapeY as the head block, because the strip's position is measured from the
    // block's lower edge.
    void drawChannelStrip (juce::Graphics& g, const DeckStyle& style, float centreX, float tapeY)
    {
        const auto stripWidth = style.headBlockWidth + stripOverhang;
        const auto left = centreX - stripWidth / 2.0f;
        const auto top = tapeY + style.headBlockHeight / 2.0f + stripGap;
        g.setColour (juce::Colour (stripColour));
        g.fillRoundedRectangle (left, top, stripWidth, stripHeight, stripCorner);

        g.setColour (juce::Colour (stripNumberColour));
        g.setFont (juce::Font (stripFontHeight));
        // With a block 72 wide the pitch is (72 + 14) / 8 = 10.75. The eighth number then starts 3
        // + 7 * 10.75 = 78.25 from the left and ends at 86.25, inside the strip's width of 92.
        const auto pitch = (style.headBlockWidth + stripNumberSpread) / (float) channelCount;

        for (int channel = 1; channel <= channelCount; ++channel)
            g.drawText (juce::String (channel),
                        juce::Rectangle<int> ((int) (left + stripNumberInset + (float) (channel - 1) * pitch), (int) top, stripNumberSize, stripNumberSize),
                        juce::Justification::centred,
                        false);
    }

    void drawScrew (juce::Graphics& g, Point centre)
    {
        drawDisc (g, centre, screwRadius, juce::Colour (screwFill), juce::Colour (screwOutline), screwOutlineThickness);
        g.setColour (juce::Colour (screwCross));
        const auto half = screwCrossLength / 2.0f;
        g.drawLine (centre.x - half, centre.y, centre.x + half, centre.y, screwCrossThickness);
        g.drawLine (centre.x, centre.y - half, centre.x, centre.y + half, screwCrossThickness);
    }

    void drawCassetteLabel (juce::Graphics& g, float shellCentreX, float shellTop, float shellWidth, float shellHeight)
    {
        const juce::Rectangle<float> label { shellCentreX - labelWidthShare * shellWidth / 2.0f,
                                             shellTop + labelTopShare * shellHeight,
                                             labelWidthShare * shellWidth,
                                             labelHeightShare * shellHeight };
        g.setColour (juce::Colour (labelFill));
        g.fillRoundedRectangle (label, labelCorner);
        g.setColour (juce::Colour (labelOutline));
        g.drawRoundedRectangle (label, labelCorner, labelOutlineThickness);

        g.setColour (juce::Colour (labelRule));
        const auto ruleWidth = label.getWidth() - 2.0f * ruleInset;

        // For a label 40 high the rules fall 14, 22.8 and 31.6 below its top, and 40.4 is past the
        // limit of 36. The shares allow at most three rules, and a very low label gets none. Each
        // y is cut to a whole pixel so the thin rule stays sharp.
        for (auto y = label.getY() + firstRuleShare * label.getHeight(); y < label.getBottom() - ruleBottomClearance;
             y += rulePitchShare * label.getHeight())
            g.fillRect (label.getX() + ruleInset, (float) (int) y, ruleWidth, 1.0f);
    }

} // namespace

//==============================================================================
const DeckStyle& deckStyleFor (int machine) noexcept
{
    // Each case returns a constant with static storage, so the reference stays valid for the whole
    // run. An index outside the range also ends in the default.
    switch (machineOrHomeDeck (machine))
    {
        case params::multitrack: return multitrackStyle;
        case params::broadcast: return broadcastStyle;
        case params::studio2: return studio2Style;
        case params::heritage: return heritageStyle;
        default: return homeDeckStyle; // Cassette has no reels
    }
}

// Combines the chosen tape speed with the pitch, if the machine has one. An unusable pitch may
// give a result that is not finite; updateTransport checks for that before it turns the reels.
float TransportView::speedFactor (int machine, float speedChoice, float pitchSemitones) noexcept
{
    const auto& speeds = tapeSpeeds[(size_t) machineOrHomeDeck (machine)];
    // Any choice other than 1, including NaN, selects the slow speed.
    const auto base = isChoice (speedChoice, 1) ? speeds.fast : speeds.slow;
    // Twelve semitones double the speed: Multitrack at +12 gives 2 * 2 = 4 and at -12 gives 1.
    return speeds.followsPitch ? base * std::exp2 (pitchSemitones / 12.0f) : base;
}

juce::Colour TransportView::cassetteTapeColour (float tapeType) noexcept
{
    // From 2 upwards everything counts as metal, with no upper limit. Negative values and NaN fall
    // through to the normal tape below.
    if (tapeType >= 2.0f)
        return juce::Colour (metalTape);

    return juce::Colour (isChoice (tapeType, 1) ? chromeTape : normalTape);
}

// Call once per tick, also while stopped: the smoothing and the turning advance by a fixed share
// per call and not by elapsed time, so a different call rate changes how fast everything moves.
void TransportView::updateTransport (const TransportInput& input) noexcept
{
    // A NaN or infinite time counts as the start. An infinite one let through would stay in
    // longestPosition for good.
    const auto time = std::isfinite (input.timeSeconds) ? input.timeSeconds : 0.0;
    // The furthest position seen so far stands in for the song's length, and it never shrinks
    // here.
    longestPosition = std::max (longestPosition, time);
    // After reaching 200 seconds, going back to 50 gives 0.25. The minimum length also prevents a
    // division by zero, and negative times are limited to 0.
    const auto progress = longestPosition > shortestSongScale ? (float) juce::jlimit (0.0, 1.0, time / longestPosition) : 0.0f;

    // The gap shrinks to 85 percent on each tick: after a jump from 0 to 1 the progress reads
    // 0.15, then 0.2775. This comes before the early return below, so the packs also follow a seek
    // while stopped or bypassed.
    songProgress += (progress - songProgress) * progressSmoothing;
    packLeft = supplyFullFill - packTravel * songProgress;
    packRight = emptyReelFill + packTravel * songProgress;

    // A broken speed would leave the angles undefined for good; such a tick turns nothing.
    const auto speed = input.speedFactor;

    // Leaves the angles where they are, so the reels stop in place and carry on from there.
    if (! input.playing || input.bypassed || ! std::isfinite (speed) || speed <= 0.0f)
        return;

    // The same length of tape passes both reels, so the emptier one turns faster.
    const auto step = turnPerTick * speed;
    // The lower limit keeps the divisor away from zero and caps the turning speed: at speed 4 a
    // step is at most 0.24 / 0.18, about 1.33 radians.
    reelAngleLeft = advanceAngle (reelAngleLeft, step / std::max (packLeft, emptyReelFill));
    reelAngleRight = advanceAngle (reelAngleRight, step / std::max (packRight, emptyReelFill));
}

// The tape type matters for the cassette alone. An unknown machine index takes the other branch
// and is drawn as the home deck.
void TransportView::draw (juce::Graphics& g, juce::Rectangle<float> area, int machine, float cassetteTapeType) const
{
    if (machine == params::cassette)
        drawCassette (g, area, cassetteTapeColour (cassetteTapeType));
    else
        drawReelDeck (g, area, deckStyleFor (machine));
}

void TransportView::drawReelDeck (juce::Graphics& g, juce::Rectangle<float> area, const DeckStyle& style) const
{
    g.setColour (juce::Colour (plateColour));
    g.fillRoundedRectangle (area, plateCorner);
    drawGrain (g, area.getX(), area.getWidth(), area.getY(), area.getBottom(), plateGrain);

    // The big reels may overhang the plate, as on the real decks.
    const auto centre = integerCentre (area);
    // The margin is taken off before scaling, so it is the reels at scale 1 that keep 8 from the
    // top and bottom; a larger scale eats into it.
    const auto radius = (area.getHeight() / 2.0f - reelMargin) * style.reelScale;
    const auto leftX = centre.x - reelSpacing * radius, rightX = centre.x + reelSpacing * radius;
    // Each reel returns the pack radius it drew, which the tape run below needs to find where the
    // tape leaves the pack.
    const auto leftPack = drawReel (g, leftX, centre.y, radius, packLeft, reelAngleLeft, style);
    const auto rightPack = drawReel (g, rightX, centre.y, radius, packRight, reelAngleRight, style);

    const auto tapeY = centre.y - tapeLift;
    const auto x1 = centre.x - style.headBlockWidth / 2.0f, x2 = x1 + style.headBlockWidth;
    // The left pack's right edge and the right pack's left edge face the middle, hence the plus on
    // one side and the minus on the other.
    const TapeRun run { { leftX + leftPack, centre.y }, x1 - guideOffset, x1, x2, x2 + guideOffset, tapeY, { rightX - rightPack, centre.y } };
    drawTape (g, run, juce::Colour (style.tape), style.tapeThickness);

    for (const auto guideX : { run.leftGuide, run.rightGuide })
        drawDisc (g, { guideX, tapeY }, guideRadius, juce::Colour (guideFill), juce::Colour (guideOutline), 1.0f);

    // The heads come after the block because they sit on its face.
    drawHeadBlock (g, style, centre.x, x1, tapeY);
    drawHeads (g, style, x1, tapeY);

    if (style.channelStrip)
        drawChannelStrip (g, style, centre.x, tapeY);
}

// Paints one reel from its shadow up to its centre and returns the pack's radius. It works from
// its arguments alone, so both reels share it.
float TransportView::drawReel (juce::Graphics& g, float cx, float cy, float radius, float fill, float angle, const DeckStyle& style)
{
    const Point centre { cx, cy };
    const auto hub = hubShare * radius;
    // A fill of 0 is the bare hub and 1 the full radius. At 0.88 the pack is 0.22 + 0.78 * 0.88 =
    // 0.906 of the radius, at 0.18 it is 0.36, so the pack always shows around the hub.
    const auto pack = hub + (radius - hub) * fill;

    // The cast picks the withAlpha overload that takes a byte; 76 of 255 is about 30 percent. The
    // shadow goes first, so only its rim shows beyond the pack.
    fillCircle (g, centre.translated (0.0f, shadowDrop), pack + shadowGrowth, juce::Colours::black.withAlpha ((juce::uint8) shadowAlpha));

    // The pack's gradient runs from left to right and does not turn with the angle. The rotation
    // is visible only in the cut-outs or spokes.
    fillShadedCircle (g, centre, pack, juce::Colour (style.packLeft), centre.translated (-pack, 0.0f), juce::Colour (style.packRight), centre.translated (pack, 0.0f));
    strokeCircle (g, centre, pack, colours::withAlphaByte (style.packOutline, packOutlineAlpha), packOutlineThickness);

    fillShadedCircle (g, centre, hub, juce::Colour (style.hubTop), centre.translated (0.0f, -hub), juce::Colour (style.hubBottom), centre.translated (0.0f, hub));
    strokeCircle (g, centre, hub, juce::Colour (style.hubOutline), hubOutlineThickness);

    // The hub count must not be zero. Three marks are about 2.094 radians apart.
    const auto sector = twoPi / (float) style.hubCount;

    switch (style.hub)
    {
        case DeckStyle::Hub::cutOuts:
        {
            // Half the width at the inner edge, as an angle: 0.18 * 2.094, about 0.377 radians for
            // three cut-outs. The outer edge is 1.8 times as wide, so the shape flares outwards.
            const auto halfWidth = cutOutShare * sector;
            const auto outline = colours::withAlphaByte (style.hubOutline, cutOutOutlineAlpha);
            juce::Path window; // reused for every cut-out

            for (int i = 0; i < style.hubCount; ++i)
            {
                // At angle 0 the first cut-out points straight up and the others follow clockwise.
                const auto middle = angle + (float) i * sector;
                window.clear();
                window.startNewSubPath (centre.getPointOnCircumference (cutOutInner * hub, middle - halfWidth));
                window.lineTo (centre.getPointOnCircumference (cutOutOuter * hub, middle - cutOutFlare * halfWidth));
                window.lineTo (centre.getPointOnCircumference (cutOutOuter * hub, middle + cutOutFlare * halfWidth));
                window.lineTo (centre.getPointOnCircumference (cutOutInner * hub, middle + halfWidth));
                window.closeSubPath();

                g.setColour (juce::Colour (hubMarkColour));
                g.fillPath (window);
                g.setColour (outline);
                g.strokePath (window, juce::PathStrokeType (cutOutOutlineThickness));
            }
            break;
        }

        case DeckStyle::Hub::spokes:
            g.setColour (juce::Colour (hubMarkColour));

            for (int i = 0; i < style.hubCount; ++i)
                drawRadialLine (g, centre, spokeInner * hub, spokeOuter * hub, angle + (float) i * sector, style.spokeThickness);
            break;
    }

    fillCircle (g, centre, reelCentreRadius, juce::Colour (reelCentreColour));
    return pack;
}

// Draws the shell, window, spools, tape, guides, head, screws and label from shares of the shell's
// size, while line widths, corners and screws keep fixed sizes.
void TransportView::drawCassette (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tapeColour) const
{
    auto shellHeight = shellHeightShare * area.getHeight();
    auto shellWidth = shellAspect * shellHeight;

    // The height decides first and the width limits it. An area of 300 by 200 would give a shell
    // 287 wide; the limit is 225, so the height becomes 225 / 1.56, about 144, and the proportions
    // hold.
    if (shellWidth > shellWidthLimit * area.getWidth())
    {
        shellWidth = shellWidthLimit * area.getWidth();
        shellHeight = shellWidth / shellAspect;
    }

    const auto centre = integerCentre (area);
    const juce::Rectangle<float> shell { centre.x - shellWidth / 2.0f, centre.y - shellHeight / 2.0f, shellWidth, shellHeight };
    const auto x0 = shell.getX(), y0 = shell.getY(), xc = centre.x;

    g.setColour (juce::Colour (shellColour));
    g.fillRoundedRectangle (shell, shellCorner);
    drawGrain (g, x0, shellWidth, y0, shell.getBottom(), shellGrain);
    g.setColour (juce::Colour (shellOutline));
    g.drawRoundedRectangle (shell, shellCorner, shellOutlineThickness);
    g.setColour (juce::Colour (shellInnerOutline));
    // The inner outline loses 4 on each side, so the sizes are limited to 0 for a shell smaller
    // than 8.
    g.drawRoundedRectangle ({ x0 + shellInnerInset,
                              y0 + shellInnerInset,
                              std::max (shellWidth - 2.0f * shellInnerInset, 0.0f),
                              std::max (shellHeight - 2.0f * shellInnerInset, 0.0f) },
                            shellInnerCorner,
                            shellInnerThickness);

    const auto windowWidth = windowWidthShare * shellWidth, windowHeight = windowHeightShare * shellHeight;
    const juce::Rectangle<float> window { xc - windowWidth / 2.0f, y0 + windowTopShare * shellHeight, windowWidth, windowHeight };
    g.setColour (juce::Colour (windowFill));
    g.fillRoundedRectangle (window, windowCorner);
    g.setColour (juce::Colour (windowOutline));
    g.drawRoundedRectangle (window, windowCorner, windowOutlineThickness);

    const auto spoolY = window.getCentreY();
    const auto leftSpoolX = xc - spoolOffset * windowWidth, rightSpoolX = xc + spoolOffset * windowWidth;
    const auto largestPack = spoolPackShare * windowHeight;
    const auto hub = spoolHubShare * largestPack;
    const auto span = largestPack - hub;
    // Worked out from songProgress with the cassette's own limits, not from packLeft, which here
    // affects only how fast the spool turns. With a largest pack of 30 the hub is 8.4 and the left
    // pack shrinks from about 28.3 to 13.2.
    const auto leftPack = hub + span * (supplySpoolFull - packTravel * songProgress);
    const auto rightPack = hub + span * (takeUpSpoolEmpty + packTravel * songProgress);
    drawSpool (g, leftSpoolX, spoolY, leftPack, hub, reelAngleLeft, tapeColour);
    drawSpool (g, rightSpoolX, spoolY, rightPack, hub, reelAngleRight, tapeColour);

    const auto tapeY = window.getY() + cassetteTapeShare * windowHeight;
    const auto cassetteHeadWidth = cassetteHeadShare * shellWidth;
    const auto headLeft = xc - cassetteHeadWidth / 2.0f;
    // The tape runs at 0.78 of the window's height, below the spool centres, so it slopes down
    // from each pack to its guide.
    const TapeRun run { { leftSpoolX + leftPack, spoolY },
                        window.getX() + cassetteGuideInset * windowWidth,
                        headLeft,
                        headLeft + cassetteHeadWidth,
                        window.getRight() - cassetteGuideInset * windowWidth,
                        tapeY,
                        { rightSpoolX - rightPack, spoolY } };
    // The tape is slightly see-through, 178 of 255 or about 70 percent, so the packs and the
    // window show through it.
    drawTape (g, run, tapeColour.withAlpha ((juce::uint8) cassetteTapeAlpha), cassetteTapeThickness);

    for (const auto guideX : { run.leftGuide, run.rightGuide })
        drawDisc (g, { guideX, tapeY }, cassetteGuideRadius, juce::Colour (cassetteGuideFill), juce::Colour (cassetteGuideOutline), cassetteGuideThickness);

    const juce::Rectangle<float> head { headLeft, tapeY - cassetteHeadHalfHeight, cassetteHeadWidth, 2.0f * cassetteHeadHalfHeight };
    g.setColour (juce::Colour (cassetteHeadFill));
    g.fillRoundedRectangle (head, cassetteHeadCorner);
    g.setColour (juce::Colour (cassetteHeadOutline));
    g.drawRoundedRectangle (head, cassetteHeadCorner, cassetteHeadOutlineThickness);
    g.setColour (juce::Colour (headGapColour));

    // Sizes and positions scale with the head's width, but the gaps' height is fixed at 7, half
    // the head's 14.
    for (int i = 0; i < headGapCount; ++i)
        g.fillRect (headLeft + (headGapFirst + headGapPitch * (float) i) * cassetteHeadWidth,
                    tapeY - headGapHalfHeight,
                    headGapWidth * cassetteHeadWidth,
                    2.0f * headGapHalfHeight);

    const auto screwBottom = shell.getBottom() - screwInset, screwRight = shell.getRight() - screwInset;

    // One screw in each corner and a fifth in the middle of the bottom edge.
    for (const auto screw : { Point { x0 + screwInset, y0 + screwInset },
                              Point { screwRight, y0 + screwInset },
                              Point { x0 + screwInset, screwBottom },
                              Point { screwRight, screwBottom },
                              Point { xc, screwBottom } })
        drawScrew (g, screw);

    drawCassetteLabel (g, xc, y0, shellWidth, shellHeight);
}

// The cassette's counterpart to drawReel. It takes finished radii instead of a fill, since
// drawCassette already needs them for the tape run.
void TransportView::drawSpool (juce::Graphics& g, float cx, float cy, float packRadius, float hubRadius, float angle, juce::Colour tape)
{
    const Point centre { cx, cy };

    // The shading is derived from the tape colour, so one colour per tape type is enough for the
    // pack and its outline.
    fillShadedCircle (g, centre, packRadius, tape, centre.translated (-packRadius, 0.0f), tape.darker (spoolDarkening), centre.translated (packRadius, 0.0f));
    strokeCircle (g, centre, packRadius, tape.brighter (spoolBrightening).withAlpha ((juce::uint8) spoolOutlineAlpha), spoolOutlineThickness);

    fillShadedCircle (g, centre, hubRadius, juce::Colour (spoolHubTop), centre.translated (0.0f, -hubRadius), juce::Colour (spoolHubBottom), centre.translated (0.0f, hubRadius));
    strokeCircle (g, centre, hubRadius, juce::Colour (spoolHubOutline), spoolHubOutlineThickness);

    g.setColour (juce::Colour (toothColour));

    // Five teeth, a fifth of a turn or about 1.257 radians apart. The pack looks the same at any
    // angle, so the teeth are what shows the spool turning.
    for (int i = 0; i < spoolTeeth; ++i)
        drawRadialLine (g, centre, toothInner * hubRadius, toothOuter * hubRadius, angle + twoPi * (float) i / (float) spoolTeeth, toothThickness);

    fillCircle (g, centre, spoolCentreRadius, juce::Colour (spoolCentreColour));
}

} // namespace orvel::editor

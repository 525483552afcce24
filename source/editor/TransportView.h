#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string_view>

namespace orvel::editor
{

/** The constant look of one reel machine's deck. */
struct DeckStyle
{
    enum class Hub
    {
        spokes,
        cutOuts
    };

    enum class HeadBlock
    {
        rounded,
        shield
    };

    float reelScale; // times the base reel radius
    Hub hub;
    int hubCount;         // spokes or cut-outs
    float spokeThickness; // spokes only
    juce::uint32 packLeft, packRight, packOutline;
    juce::uint32 hubTop, hubBottom, hubOutline;
    juce::uint32 tape;
    float tapeThickness;
    float headBlockWidth, headBlockHeight;
    HeadBlock headBlock;
    juce::uint32 headBlockFill, headBlockOutline;
    bool hasAccent;
    juce::uint32 accentRgb; // its alpha is given where it is used
    std::array<std::string_view, 5> headLabels;
    int numHeadLabels;
    bool channelStrip;
};

/** The deck of a reel machine (0, 2, 3, 4, 5); Cassette, which has none, and indexes out of
    range get Home Deck's. */
const DeckStyle& deckStyleFor (int machine) noexcept;

/** What the transport follows in one editor tick. */
struct TransportInput
{
    bool playing = false;
    double timeSeconds = 0.0; // the host's song position; not finite counts as 0
    bool bypassed = false;    // the current machine's Bypass
    float speedFactor = 1.0f; // how fast the current machine's tape runs, see speedFactor()
};

/** The tape transport in the middle of the editor: two reels with a tape path and head block for
    the reel machines, a cassette shell with two spools for Cassette. The reels turn while the host
    plays (faster at the faster speeds, slower when the pitch is lowered) and the tape pack moves
    from the left reel to the right as the song position advances. Drawing is in the editor's
    base units. */
class TransportView
{
public:
    /** The unscaled reel radius in the editor's transport area: half its 280-unit height less 8.
        Drawing derives it from the area it is given. */
    static constexpr float baseReelRadius = 132.0f;

    /** The tape-speed factor of a machine from its Speed choice and Pitch in semitones (choices
        compared by their integer part; machines without one ignore the argument). */
    static float speedFactor (int machine, float speedChoice, float pitchSemitones) noexcept;

    /** The cassette's tape colour for the integer part of a Tape Type value. */
    static juce::Colour cassetteTapeColour (float tapeType) noexcept;

    /** One step of the state, once per editor tick. */
    void updateTransport (const TransportInput& input) noexcept;

    /** The cassette for machine 1, else the machine's reel deck. */
    void draw (juce::Graphics& g, juce::Rectangle<float> area, int machine, float cassetteTapeType) const;

    void drawReelDeck (juce::Graphics& g, juce::Rectangle<float> area, const DeckStyle& style) const;
    void drawCassette (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour tapeColour) const;

    /** Draws one reel and returns the radius of its tape pack. */
    static float drawReel (juce::Graphics& g, float cx, float cy, float radius, float fill, float angle, const DeckStyle& style);
    static void drawSpool (juce::Graphics& g, float cx, float cy, float packRadius, float hubRadius, float angle, juce::Colour tape);

    float getReelAngleLeft() const noexcept { return reelAngleLeft; }
    float getReelAngleRight() const noexcept { return reelAngleRight; }
    float getPackLeft() const noexcept { return packLeft; }
    float getPackRight() const noexcept { return packRight; }
    float getSongProgress() const noexcept { return songProgress; }
    double getLongestPosition() const noexcept { return longestPosition; }

private:
    float reelAngleLeft = 0.0f, reelAngleRight = 0.0f; // radians, kept in 0..2 pi
    float packLeft = 0.85f, packRight = 0.15f;         // fill of the supply and take-up reels
    float songProgress = 0.0f;                         // smoothed fraction of the song played
    double longestPosition = 60.0;                     // longest song position seen, seconds
};

} // namespace orvel::editor

#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named palette, shared by the look and feel, the meters, the panels and the
// dialogs. Colours that only one drawing routine uses stay beside that routine.
namespace orvel::editor::colours
{

inline constexpr juce::uint32 panelGrey = 0xff2a2a2a;
inline constexpr juce::uint32 popupGrey = 0xff363636;
inline constexpr juce::uint32 midGrey = 0xff555555;
inline constexpr juce::uint32 dark = 0xff1a1a1a;
inline constexpr juce::uint32 paleText = 0xffc8c0a8;
inline constexpr juce::uint32 cream = 0xffe8e0c8;
inline constexpr juce::uint32 gold = 0xffd4a862;
inline constexpr juce::uint32 brass = 0xff9a7842;
inline constexpr juce::uint32 dimGreyText = 0xff8a8878;
inline constexpr juce::uint32 ledGreen = 0xff7fae86;
inline constexpr juce::uint32 buttonGreen = 0xff3d5c42;

/** A palette colour with its alpha byte replaced (the drawing code's "colour alpha N"). */
inline juce::Colour withAlphaByte (juce::uint32 argb, int alpha)
{
    return juce::Colour (argb).withAlpha ((juce::uint8) alpha);
}

} // namespace orvel::editor::colours

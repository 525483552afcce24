#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace orvel::editor
{

/** A text of the parameter table (IDs, labels, captions) as a JUCE string. */
inline juce::String toJuceString (std::string_view text)
{
    return juce::String (text.data(), text.size());
}

} // namespace orvel::editor

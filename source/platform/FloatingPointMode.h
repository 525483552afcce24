#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel::platform
{

/** Sets flush-to-zero and denormals-are-zero for its lifetime and restores the previous mode.
    On x86 this is the MXCSR control word that the Windows build would set directly; JUCE's
    guard does the same on every platform it supports. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() = default;

private:
    juce::ScopedNoDenormals guard;

    JUCE_DECLARE_NON_COPYABLE (ScopedFlushDenormals)
};

} // namespace orvel::platform

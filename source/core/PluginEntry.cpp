#include "core/OrvelProcessor.h"

// The one function JUCE's plug-in client asks for: every instance a host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new orvel::OrvelProcessor();
}

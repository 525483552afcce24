#include "core/PluginEntry.h"

namespace orvel::entry
{
thread_local OrvelProcessor* lastMadeProcessor = nullptr;
} // namespace orvel::entry

// The one function the framework's plug-in clients ask for: every instance a host creates.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new orvel::OrvelProcessor();
    orvel::entry::lastMadeProcessor = processor;
    return processor;
}

// Restores arbitrary bytes as a host's stored block of an instance, as a host restoring a damaged
// or hostile session would, then checks that whatever the instance holds afterwards saves and
// restores to itself.

#include "FuzzSupport.h"
#include "core/OrvelProcessor.h"

#include <climits>

namespace
{
struct Fixture
{
    Fixture()
    {
        // Each input starts from the same instance state, so a finding reproduces from its input alone.
        processor.getStateInformation (initialState);
    }

    orvel::fuzz::FuzzProcess process;
    orvel::OrvelProcessor processor;
    juce::MemoryBlock initialState;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Fixture fixture;
    auto& processor = fixture.processor;

    processor.setStateInformation (fixture.initialState.getData(), (int) fixture.initialState.getSize());
    processor.setStateInformation (data, (int) std::min (size, (size_t) INT_MAX));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock savedAgain;
    processor.getStateInformation (savedAgain);
    orvel::fuzz::require (saved == savedAgain);
    return 0;
}

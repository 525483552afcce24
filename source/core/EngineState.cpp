/*
 * Raises the busy flag and waits out a running block, then lowers the flag again only if this hold
 * was the one that raised it.
 */
#include "core/EngineState.h"

#include <thread>

namespace orvel
{

ScopedEngineHold::ScopedEngineHold (EngineState& stateToHold) noexcept
    : state (stateToHold)
    , turn (stateToHold.holders)
    , wasBusy (stateToHold.engineBusy.exchange (true))
{
    while (state.blockInProgress.load())
        std::this_thread::yield();
}

ScopedEngineHold::~ScopedEngineHold() noexcept
{
    if (! wasBusy)
        state.engineBusy.store (false);
}

} // namespace orvel

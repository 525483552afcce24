#pragma once

#include "core/ParameterTable.h"
#include "machines/TapeMachine.h"

#include <array>
#include <memory>

namespace orvel
{

/** The six machines in index order (0 Home Deck ... 5 Heritage). */
using MachineSet = std::array<std::unique_ptr<TapeMachine>, params::numMachines>;

/** The six tape models; the engine's machines unless a test hands in its own. */
MachineSet makeDefaultMachines();

} // namespace orvel

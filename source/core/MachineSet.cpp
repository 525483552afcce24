/*
 * Builds one new machine of each model and files it under its own index, so the order of the
 * assignments does not matter. The returned array owns the machines, and callers see them only
 * through the TapeMachine base.
 */
#include "core/MachineSet.h"

#include "machines/broadcast/Broadcast.h"
#include "machines/cassette/Cassette.h"
#include "machines/heritage/Heritage.h"
#include "machines/homedeck/HomeDeck.h"
#include "machines/multitrack/Multitrack.h"
#include "machines/studio2/Studio2.h"

namespace orvel
{

MachineSet makeDefaultMachines()
{
    MachineSet machines;

    machines[params::homeDeck] = std::make_unique<HomeDeck>();
    machines[params::cassette] = std::make_unique<Cassette>();
    machines[params::multitrack] = std::make_unique<Multitrack>();
    machines[params::broadcast] = std::make_unique<Broadcast>();
    machines[params::studio2] = std::make_unique<Studio2>();
    machines[params::heritage] = std::make_unique<Heritage>();

    return machines;
}

} // namespace orvel

#include "machines/broadcast/Broadcast.h"
#include "machines/heritage/Heritage.h"
#include "machines/studio2/Studio2.h"
#include "support/MachineRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace orvel;
using namespace orvel::test;

TEST (ReelMachines, AResetAfterNonFiniteInputLeavesNothingOfItBehind)
{
    // A burst of NaN reaches every state of the chain, the dropout filter's included; the reset
    // the fault guard makes must clear all of them, or the machine stays silent for good.
    const std::pair<const char*, std::function<std::unique_ptr<TapeMachine>()>> machines[] = {
        { "Broadcast", [] { return std::make_unique<Broadcast>(); } },
        { "Studio 2", [] { return std::make_unique<Studio2>(); } },
        { "Heritage", [] { return std::make_unique<Heritage>(); } },
    };

    for (const auto& [name, make] : machines)
    {
        MachineRig::Settings aged;
        aged.age = 0.5f; // dropouts running
        MachineRig rig (make(), aged);

        // Longer than the transport delay, so it reaches the stages behind the transport too.
        const std::vector<float> poison (4096, std::numeric_limits<float>::quiet_NaN());
        rig.run (poison, poison);

        rig.machine->reset();
        rig.machine->configure (rig.fs);

        const auto tone = rig.sine (9600, 440.0, 0.5f);
        const auto [left, right] = rig.run (tone, tone);

        for (float y : left)
            ASSERT_TRUE (std::isfinite (y)) << name;

        EXPECT_GT (rmsOf (left, 4800, 9600), 0.05) << name;
        EXPECT_GT (rmsOf (right, 4800, 9600), 0.05) << name;
    }
}

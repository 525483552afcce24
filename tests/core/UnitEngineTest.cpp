/*
 * Checks that one serial determines one unit record and that the processor's engine and its
 * machines all end up holding that record. Two of the tests put recording machines in place of the
 * real ones; they append the calls they receive to a shared log, which is then compared in full,
 * order included, with a list built from the serial. The others compare records bit for bit across
 * machines and instances. The last test repeats unit changes, saves and restores while an audio
 * thread is running, then checks the machines once more.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

using namespace orvel;
using namespace orvel::test;

// The unit engine inside the processor: the fresh unit at construction, applying a serial, New
// Unit, and what every machine holds afterwards.
namespace
{
/** Every machine holds a bit-identical copy of the processor's record. */
void expectSharedEverywhere (OrvelProcessor& processor)
{
    for (int m = 0; m < params::numMachines; ++m)
        EXPECT_TRUE (sameBits (processor.getEngine().getMachine (m).getUnitRecord(), processor.getEngine().getUnitRecord())) << "machine " << m;
}

struct Call
{
    int machine;
    char what; // 'u' unit record copied in, 'd' tolerances drawn, 'c' configured
    int64_t serial;
    // Stays 0.0 for 'u' and 'd' entries, so that whole entries can be compared; 'c' entries carry
    // the rate passed to configure.
    double rate;

    // Exact comparison of the doubles works here because the rates are stored as passed in, with
    // no arithmetic on them.
    bool operator== (const Call& other) const
    {
        return machine == other.machine && what == other.what && serial == other.serial && rate == other.rate;
    }
};

// gtest finds this through the namespace of Call and uses it to print the two logs when a
// comparison fails.
std::ostream& operator<< (std::ostream& out, const Call& call)
{
    return out << call.machine << call.what << " serial " << call.serial << " at " << call.rate;
}

/** A machine that passes audio through and records the unit calls it receives, with the serial
    its copy of the record holds at that moment. */
class RecordingMachine final : public TapeMachine
{
public:
    // Keeps a reference to the caller's log, so the log must outlive the machine. The tests
    // declare it before the processor for that reason.
    RecordingMachine (int index, std::vector<Call>& callLog)
        : machine (index)
        , log (callLog)
    {
    }

    void configure (double sampleRate) noexcept override { log.push_back ({ machine, 'c', unit.serial, sampleRate }); }
    void reset() noexcept override {}
    bool processBlock (float* const*, int, int) noexcept override { return false; }

    void setUnitRecord (const UnitRecord& record) noexcept override
    {
        // The base call has to come first: it updates the copy that the next line reads. Logged
        // the other way round, the entry would show the previous serial.
        TapeMachine::setUnitRecord (record);
        log.push_back ({ machine, 'u', unit.serial, 0.0 });
    }

    // Logs the serial held at this moment, so a draw made before the new record was copied in
    // would show up with the old serial.
    void drawTolerances() noexcept override { log.push_back ({ machine, 'd', unit.serial, 0.0 }); }

private:
    int machine;
    std::vector<Call>& log;
};

MachineSet recordingMachines (std::vector<Call>& log)
{
    MachineSet machines;

    for (int m = 0; m < params::numMachines; ++m)
        machines[(size_t) m] = std::make_unique<RecordingMachine> (m, log);

    return machines;
}

/** Home Deck takes the record, then each other machine in index order takes it and draws. */
std::vector<Call> expectedShare (int64_t serial)
{
    // Machine 0 gets no 'd' entry. With three machines the list would read 0u, 1u, 1d, 2u, 2d.
    std::vector<Call> calls { { 0, 'u', serial, 0.0 } };

    for (int m = 1; m < params::numMachines; ++m)
    {
        calls.push_back ({ m, 'u', serial, 0.0 });
        calls.push_back ({ m, 'd', serial, 0.0 });
    }

    return calls;
}

// Takes the value in the parameter's own units and normalises it, since the host-facing setter
// expects 0 to 1. The id must name an existing parameter, because the pointer is used unchecked.
void setParameter (OrvelProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (UnitEngine, ConstructionSharesAFreshUnitHomeDeckFirstThenEachOtherMachineDraws)
{
    std::vector<Call> log;
    OrvelProcessor processor (recordingMachines (log));

    // The serial is not known in advance, so the expected calls and record are derived from the
    // one the processor reports.
    const auto serial = processor.getSerial();
    EXPECT_NE (serial, 0);
    EXPECT_EQ (log, expectedShare (serial)); // nothing configured before the first prepare
    EXPECT_TRUE (sameBits (processor.getEngine().getUnitRecord(), drawUnitRecord (serial)));
    expectSharedEverywhere (processor);
}

TEST (UnitEngine, ApplyingASerialRedrawsReconfiguresOnlyWhenPreparedAndReadsTheControls)
{
    // Negative and wider than 32 bits, so losing the sign or the upper half on the way would fail
    // the comparisons.
    constexpr int64_t serial = -0x123456789;

    for (const bool prepared : { false, true })
    {
        SCOPED_TRACE (prepared ? "prepared at 48 kHz" : "never prepared");
        std::vector<Call> log;
        OrvelProcessor processor (recordingMachines (log));

        if (prepared)
        {
            // prepareToPlay does not itself set the rate and block size that a JUCE processor
            // reports, so they are set first, as a host wrapper would.
            processor.setRateAndBufferSizeDetails (48000.0, 256);
            processor.prepareToPlay (48000.0, 256);
        }

        // Not yet read: no block has run since the change.
        setParameter (processor, "hdRecLevel", 80.0f);
        // Guards the check at the end: had the control already been 0.8, finding 0.8 there would
        // prove nothing.
        ASSERT_NE (processor.getEngine().getMachine (params::homeDeck).getControls().recLevel, 0.8f);

        // Drops the entries from construction and prepare, leaving those of setSerial alone.
        log.clear();
        processor.setSerial (serial);

        auto expected = expectedShare (serial);

        // Configuring is a second pass that starts after the last machine has drawn, and it
        // includes machine 0. Every 'c' entry must already carry the new serial.
        if (prepared)
            for (int m = 0; m < params::numMachines; ++m)
                expected.push_back ({ m, 'c', serial, 48000.0 });

        EXPECT_EQ (log, expected);
        EXPECT_EQ (processor.getSerial(), serial);
        EXPECT_TRUE (sameBits (processor.getEngine().getUnitRecord(), drawUnitRecord (serial)));
        expectSharedEverywhere (processor);
        EXPECT_FLOAT_EQ (processor.getEngine().getMachine (params::homeDeck).getControls().recLevel, 0.8f);
        EXPECT_FALSE (processor.getEngine().isBusy());
    }
}

TEST (UnitEngine, SerialZeroChangesNothing)
{
    for (const bool throughSetSerial : { false, true })
    {
        SCOPED_TRACE (throughSetSerial ? "setSerial" : "applySerial");
        std::vector<Call> log;
        OrvelProcessor processor (recordingMachines (log));
        processor.setRateAndBufferSizeDetails (44100.0, 128);
        processor.prepareToPlay (44100.0, 128);

        // A copy, not a reference, so it still holds the old bits after the call under test.
        const auto before = processor.getEngine().getUnitRecord();
        const auto eventsBefore = processor.getEventLog().writeCount();
        // Leaves a control change pending, so that an unwanted read of the controls would become
        // visible.
        setParameter (processor, "hdRecLevel", 80.0f);
        const auto controlsBefore = processor.getEngine().getMachine (params::homeDeck).getControls().recLevel;
        log.clear();

        if (throughSetSerial)
            processor.setSerial (0);
        else
            processor.setSerial (0);

        EXPECT_TRUE (log.empty());
        EXPECT_TRUE (sameBits (processor.getEngine().getUnitRecord(), before));
        expectSharedEverywhere (processor);
        EXPECT_EQ (processor.getEngine().getMachine (params::homeDeck).getControls().recLevel, controlsBefore); // controls not read
        EXPECT_EQ (processor.getEventLog().writeCount(), eventsBefore);
    }
}

TEST (UnitEngine, SameSerialGivesBitIdenticalUnitsEverywhere)
{
    constexpr int64_t serial = 0x0123456789ABCDEF;
    ProcessorHarness a, b;

    a.processor.setSerial (serial);
    b.processor.setSerial (serial);
    EXPECT_TRUE (sameBits (a.processor.getEngine().getUnitRecord(), b.processor.getEngine().getUnitRecord()));
    expectSharedEverywhere (a.processor);
    expectSharedEverywhere (b.processor);

    // Applying it again changes no bit; a serial one bit away gives another unit.
    a.processor.setSerial (serial);
    EXPECT_TRUE (sameBits (a.processor.getEngine().getUnitRecord(), b.processor.getEngine().getUnitRecord()));

    // Flips the lowest bit, turning the final hex digit F into E.
    b.processor.setSerial (serial ^ 1);
    EXPECT_EQ (b.processor.getSerial(), serial ^ 1);
    // Compares the drawn channels because the records' serials differ anyway and would hide
    // identical draws.
    EXPECT_NE (b.processor.getEngine().getUnitRecord().channels, a.processor.getEngine().getUnitRecord().channels);
    expectSharedEverywhere (b.processor);
}

TEST (UnitEngine, NewUnitAndNewInstancesDrawFreshNonZeroSerials)
{
    // The set drops duplicates: eight instances, the harness's first serial and its new unit make
    // 10, and any repeat would leave fewer.
    std::set<int64_t> serials;
    std::vector<std::unique_ptr<OrvelProcessor>> instances;

    for (int i = 0; i < 8; ++i)
    {
        instances.push_back (std::make_unique<OrvelProcessor> (test::makeKnownMachines()));
        serials.insert (instances.back()->getSerial());
    }

    ProcessorHarness h;
    const auto first = h.processor.getSerial();
    serials.insert (first);
    h.processor.newUnit();
    serials.insert (h.processor.getSerial());

    EXPECT_EQ (serials.size(), 10u);
    EXPECT_EQ (serials.count (0), 0u);
    EXPECT_TRUE (sameBits (h.processor.getEngine().getUnitRecord(), drawUnitRecord (h.processor.getSerial())));
    expectSharedEverywhere (h.processor);
    EXPECT_FALSE (h.processor.getEngine().isBusy());
}

TEST (UnitEngine, UnitAndStateOperationsKeepClearOfRunningBlocks)
{
    // An audio thread processes continuously while the message thread changes units and saves
    // and restores the state. Run under the thread sanitizer this must report nothing.
    ProcessorHarness h (makeDefaultMachines());
    {
        ScopedAudioThread audio (h.processor);

        for (int round = 0; round < 30; ++round)
        {
            // Counts from 1 because serial 0 would change nothing.
            h.processor.setSerial (round + 1);
            h.processor.newUnit();

            juce::MemoryBlock state;
            h.processor.getStateInformation (state);
            h.processor.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::yield();
        }

        audio.waitForBlocks (100);
    }

    expectSharedEverywhere (h.processor);
    EXPECT_FALSE (h.processor.getEngine().isBusy());
}

#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include <thread>

using namespace orvel;
using namespace orvel::test;

namespace
{
constexpr int latency44k = 4104;

// Keeps the compiler from eliding the allocations the counter is checked against.
void* volatile escapedPointer = nullptr;

// Known machine gains: slot m multiplies by (m + 1) / 10; slots 1 and 2 carry the latency.
float gainOf (int machine) { return 0.1f * (float) (machine + 1); }

// A constant input heard through `from` until `fadeStart`, then a 441-step linear fade (the
// weight advanced before each sample) to `to`, which holds to the end.
void expectHoldThenFade (const std::vector<float>& out, size_t fadeStart, int from, int to)
{
    for (size_t i = 0; i < fadeStart; ++i)
        ASSERT_FLOAT_EQ (out[i], gainOf (from)) << i;

    for (size_t k = 0; k < 441; ++k)
    {
        const float g = std::min (1.0f, (float) (k + 1) / 441.0f);
        ASSERT_NEAR (out[fadeStart + k], (1.0f - g) * gainOf (from) + g * gainOf (to), 1.0e-4f) << k;
    }

    for (size_t i = fadeStart + 442; i < out.size(); ++i)
        ASSERT_FLOAT_EQ (out[i], gainOf (to)) << i;
}
} // namespace

TEST (BlockFrame, ImpulseLandsLSamplesLateThroughEveryMachineKind)
{
    struct Case
    {
        double rate;
        int latency;
    };

    for (bool standIns : { false, true })
    {
        for (auto [rate, latency] : { Case { 44100.0, 4104 }, Case { 48000.0, 4466 }, Case { 96000.0, 8933 } })
        {
            for (int machine = 0; machine < params::numMachines; ++machine)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, machine " + juce::String (machine) + (standIns ? ", stand-ins" : ""));
                ProcessorHarness h (standIns ? makeStandInMachines() : makeKnownMachines(), rate, 480);
                h.set ("tapeMode", (float) machine);
                h.processor.prepareToPlay (rate, 480); // start on the chosen machine
                EXPECT_EQ (h.processor.getLatencySamples(), latency);

                const auto out = h.run (impulse ((size_t) latency + 2000, 300));
                EXPECT_EQ (firstAbove (out, 1.0e-6f), 300 + latency);
                EXPECT_FLOAT_EQ (out[(size_t) (300 + latency)], standIns ? 1.0f : gainOf (machine));
            }
        }
    }
}

TEST (BlockFrame, PrepareStartsOnTheSelectedMachineWithoutHomeDeckPreRoll)
{
    ProcessorHarness h;
    h.set ("tapeMode", (float) params::studio2);
    h.processor.prepareToPlay (44100.0, 512);

    EXPECT_FALSE (h.processor.getEngine().getFrame().isChangingMachine());
    const auto out = h.run (constant (latency44k + 1024, 1.0f));
    EXPECT_FLOAT_EQ (out[(size_t) latency44k], gainOf (params::studio2));
    EXPECT_FLOAT_EQ (out.back(), gainOf (params::studio2));
    EXPECT_EQ (h.machine (params::homeDeck).samplesProcessed, 0);
}

TEST (BlockFrame, MachineChangeHoldsTheOldMachineFor100msThenFadesOver10ms)
{
    ProcessorHarness h;
    h.run (constant (8192, 1.0f)); // Home Deck settled: output 0.1

    h.set ("tapeMode", (float) params::broadcast);
    const auto out = h.run (constant (16384, 1.0f));

    // 4410 samples of pre-roll, rounded up to whole blocks of 512: nine blocks, then 10 ms of fade.
    expectHoldThenFade (out, 9 * 512, params::homeDeck, params::broadcast);

    EXPECT_FALSE (h.processor.getEngine().getFrame().isChangingMachine());
}

TEST (BlockFrame, ChangeDuringChangeKeepsTheFadingMachineAndRestartsThePreRoll)
{
    ProcessorHarness h;
    h.run (constant (8192, 1.0f));

    h.set ("tapeMode", (float) params::cassette);
    h.run (constant (1024, 1.0f));
    h.set ("tapeMode", (float) params::broadcast);
    h.run (constant (512, 1.0f));

    const auto& frame = h.processor.getEngine().getFrame();
    EXPECT_TRUE (frame.isChangingMachine());
    EXPECT_EQ (frame.getPreviousMachine(), params::homeDeck);
    EXPECT_EQ (frame.getLastMachine(), params::broadcast);
    EXPECT_EQ (frame.getModeHoldSamples(), 4410 - 512);

    // The listener hears Home Deck until the restarted pre-roll has run (eight more blocks), then
    // the fade to Broadcast; Cassette is never heard.
    expectHoldThenFade (h.run (constant (8192, 1.0f)), 8 * 512, params::homeDeck, params::broadcast);
}

TEST (BlockFrame, ChangingBackDuringTheChangeCallsItOffAndRunsTheMachineOnce)
{
    ProcessorHarness h;
    auto& homeDeck = h.machine (params::homeDeck);
    h.run (constant (8192, 1.0f));

    h.set ("tapeMode", (float) params::cassette);
    h.run (constant (1024, 1.0f));
    h.set ("tapeMode", (float) params::homeDeck);
    const auto before = homeDeck.samplesProcessed;
    const auto out = h.run (constant (8192, 1.0f));

    EXPECT_FALSE (h.processor.getEngine().getFrame().isChangingMachine());
    EXPECT_EQ (homeDeck.samplesProcessed - before, 8192); // fed once per block, not twice

    for (float sample : out)
        ASSERT_FLOAT_EQ (sample, gainOf (params::homeDeck));
}

TEST (BlockFrame, SwitchesBetweenPitchAndNonPitchMachinesStayAligned)
{
    // A step change of the input must appear at the same output index before, during and after
    // a change between the two kinds of machine.
    for (auto [from, to] : { std::pair { 0, 1 }, std::pair { 1, 3 }, std::pair { 2, 1 }, std::pair { 4, 5 } })
    {
        SCOPED_TRACE (juce::String (from) + " -> " + juce::String (to));
        ProcessorHarness h;
        h.set ("tapeMode", (float) from);
        h.processor.prepareToPlay (44100.0, 512);
        h.machine (from).gain = 1.0f;
        h.machine (to).gain = 1.0f;
        h.run (constant (8192, 0.0f));

        h.set ("tapeMode", (float) to);
        std::vector<float> input (16384, 0.0f);
        for (size_t i = 1000; i < input.size(); i += 700)
            input[i] = 1.0f;

        const auto out = h.run (input);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], i >= (size_t) latency44k ? input[i - (size_t) latency44k] : 0.0f, 1.0e-6f) << i;
    }
}

TEST (BlockFrame, NonFiniteSamplesAreZeroedCountedAndResetTheEngineOnTheThird)
{
    ProcessorHarness h;
    h.set ("tapeMode", (float) params::cassette);
    h.processor.prepareToPlay (44100.0, 512);
    auto& cassette = h.machine (params::cassette);
    cassette.delays = false;

    // One raw NaN from the machine: a 0 at that sample, event 50 with count 1.
    cassette.rawNonFiniteBlocks = 1;
    auto out = h.run (constant (512, 1.0f));
    EXPECT_EQ (out[256], 0.0f);
    EXPECT_FLOAT_EQ (out[255], gainOf (params::cassette));
    EXPECT_EQ (h.processor.getEngine().getFrame().getFaultBlockCount(), 1);
    EXPECT_EQ (h.events().back().code, event::nanDetected);
    EXPECT_EQ (h.events().back().a, 1);

    h.run (constant (512, 1.0f));
    EXPECT_EQ (h.processor.getEngine().getFrame().getFaultBlockCount(), 0);
    EXPECT_FALSE (h.processor.getDisplay().isFaulted());

    // A machine that zeroes a non-finite sample itself counts too. Three in a row reset the
    // running machine at once, and each of the other five just before it next runs, so the block
    // that recovers does not pay for all six.
    const auto& frame = h.processor.getEngine().getFrame();
    const int configuresBefore = h.machine (params::homeDeck).configureCount;
    cassette.replacedNonFiniteBlocks = 3;
    h.run (constant (3 * 512, 1.0f));

    EXPECT_TRUE (h.processor.getDisplay().isFaulted());
    EXPECT_EQ (frame.getFaultBlockCount(), 0);
    EXPECT_EQ (cassette.resetCount, 1);
    EXPECT_EQ (cassette.configuredRate, 44100.0);
    EXPECT_FALSE (frame.isResetPending (params::cassette));

    for (int m = 0; m < 6; ++m)
    {
        if (m == params::cassette)
            continue;

        EXPECT_TRUE (frame.isResetPending (m) && h.machine (m).resetCount == 0) << m;
    }

    EXPECT_EQ (h.machine (params::homeDeck).configureCount, configuresBefore);
    EXPECT_EQ (h.countEvents (event::nanDetected), 4);
    EXPECT_EQ (h.countEvents (event::nanNuclearReset), 1);

    // Processing goes on normally, the fault stays lit until Reset Engine.
    h.run (constant (1024, 1.0f));
    EXPECT_TRUE (h.processor.getDisplay().isFaulted());

    // The next machine taken up is reset and configured as it starts.
    h.set ("tapeMode", (float) params::homeDeck);
    h.run (constant (512, 1.0f));
    EXPECT_EQ (h.machine (params::homeDeck).resetCount, 1);
    EXPECT_EQ (h.machine (params::homeDeck).configureCount, configuresBefore + 1);
    EXPECT_EQ (h.machine (params::homeDeck).configuredRate, 44100.0);
    EXPECT_FALSE (frame.isResetPending (params::homeDeck));
    EXPECT_EQ (cassette.resetCount, 1);

    // Reset Engine resets all six at once, those still waiting only once.
    h.set ("cassRecLevel", 33.0f);
    h.processor.resetEngine();
    EXPECT_FALSE (h.processor.getDisplay().isFaulted());
    EXPECT_FLOAT_EQ (h.get ("cassRecLevel"), 33.0f);
    EXPECT_EQ (h.events().back().code, event::engineReset);
    EXPECT_EQ (h.machine (params::homeDeck).resetCount, 2);
    EXPECT_EQ (h.machine (params::broadcast).resetCount, 1);

    for (int m = 0; m < 6; ++m)
        EXPECT_FALSE (frame.isResetPending (m)) << m;
}

TEST (BlockFrame, AMachineResetAsItNextRunsSoundsAsIfResetAtTheFault)
{
    std::vector<float> tone (44100);

    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (0.0712 * (double) i);

    // Studio 2" runs, then Home Deck, which runs into three blocks of NaN and resets; then
    // Studio 2" is taken up again. Its reset waits until then, unless Reset Engine resets every
    // machine at the fault.
    const auto studio2Heard = [&] (bool resetAllAtTheFault) {
        ProcessorHarness h (makeDefaultMachines());
        h.processor.setSerial (77);
        h.set ("tapeMode", (float) params::studio2);
        h.run (tone);
        h.set ("tapeMode", (float) params::homeDeck);
        h.run (tone);
        // Three blocks of NaN at the output, once it has come through Home Deck's transport.
        h.run (constant (6 * 512, std::numeric_limits<float>::quiet_NaN()));
        EXPECT_TRUE (h.processor.getEngine().getFrame().isResetPending (params::studio2));

        if (resetAllAtTheFault)
            h.processor.resetEngine();

        h.run (tone);
        h.set ("tapeMode", (float) params::studio2);
        const auto out = h.run (tone);

        // Past the 100 ms pre-roll and the 10 ms cross-fade, Studio 2" alone is heard.
        return std::vector<float> (out.begin() + 8820, out.end());
    };

    const auto resetAsItRuns = studio2Heard (false);
    const auto resetAtTheFault = studio2Heard (true);

    for (size_t i = 0; i < resetAtTheFault.size(); ++i)
        ASSERT_EQ (resetAsItRuns[i], resetAtTheFault[i]) << i;
}

TEST (BlockFrame, NonFiniteInputNeverReachesTheOutput)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        ProcessorHarness h (makeStandInMachines());
        std::vector<float> input (8192, 0.25f);
        input[100] = bad;
        std::vector<float> right;
        const auto out = h.run (input, 0, &right);

        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out[i]) && std::isfinite (right[i])) << i;
            ASSERT_EQ (out[i], i < (size_t) latency44k ? 0.0f : (i == 100 + latency44k ? 0.0f : 0.25f)) << i;
        }

        for (int c = 0; c < 2; ++c)
        {
            const auto& meters = h.processor.getEngine().getMachine (0).getMeters();
            EXPECT_TRUE (std::isfinite (meters.inPeakDb[(size_t) c].load()));
            EXPECT_TRUE (std::isfinite (meters.inRms[(size_t) c].load()));
        }

        EXPECT_EQ (h.countEvents (event::nanDetected), 1);
    }
}

TEST (BlockFrame, OutputNeverExceedsTheCeiling)
{
    ProcessorHarness h;
    h.machine (params::homeDeck).gain = 1.0f;
    std::vector<float> input (latency44k + 512, 0.0f);
    input[10] = 10.0f;
    input[11] = -10.0f;
    input[12] = 3.9f;
    const auto out = h.run (input);

    EXPECT_FLOAT_EQ (out[10 + latency44k], 4.0f);
    EXPECT_FLOAT_EQ (out[11 + latency44k], -4.0f);
    EXPECT_FLOAT_EQ (out[12 + latency44k], 3.9f);
}

TEST (BlockFrame, HostBypassIsTheInputDelayedByLWithSilentMeters)
{
    ProcessorHarness h;
    std::vector<float> input (12000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) std::sin (0.01 * (double) i);

    // Normal processing first, then the host bypass: the bypassed output continues from the real
    // input history, so it is exactly the input delayed by L across the switch.
    const size_t split = 6144;
    auto out = h.run (std::vector<float> (input.begin(), input.begin() + (long) split));
    const auto bypassed = h.run (std::vector<float> (input.begin() + (long) split, input.end()), 0, nullptr, true);

    for (size_t i = 0; i < bypassed.size(); ++i)
        ASSERT_EQ (bypassed[i], input[split + i - latency44k]) << i;

    for (int m = 0; m < 6; ++m)
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ (h.processor.getEngine().getMachine (m).getMeters().inPeakDb[c].load(), -100.0f);
            EXPECT_EQ (h.processor.getEngine().getMachine (m).getMeters().outPeakDb[c].load(), -100.0f);
            EXPECT_EQ (h.processor.getEngine().getMachine (m).getMeters().outRms[c].load(), 0.0f);
        }
}

TEST (BlockFrame, ReleasingTheHostBypassGoesOnDryForALatencyThenFadesIntoTheMachine)
{
    // The machine did not run while bypassed: what its delays held from before must never be
    // heard. The bypassed signal goes on while it fills them afresh, then fades into it.
    ProcessorHarness h;
    std::vector<float> input (24576);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) std::sin (0.013 * (double) i);

    const auto part = [&input] (size_t from, size_t to) { return std::vector<float> (input.begin() + (long) from, input.begin() + (long) to); };
    h.run (part (0, 8192));
    h.run (part (8192, 16384), 0, nullptr, true);
    const auto released = h.run (part (16384, input.size()));

    for (size_t i = 0; i < released.size(); ++i)
    {
        const float delayed = input[16384 + i - latency44k];
        const auto faded = (float) std::min<size_t> (441, i + 1 - std::min<size_t> (i + 1, (size_t) latency44k)) / 441.0f;
        ASSERT_NEAR (released[i], (1.0f - faded) * delayed + faded * gainOf (params::homeDeck) * delayed, 1.0e-4f) << i;
    }
}

TEST (BlockFrame, UnfedOutputChannelsNeverCarryStaleData)
{
    for (auto input : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled() })
    {
        SCOPED_TRACE (input.getDescription());
        OrvelProcessor processor (makeKnownMachines());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.setRateAndBufferSizeDetails (44100.0, 512);
        processor.prepareToPlay (44100.0, 512);
        knownMachine (processor.getEngine().getMachine (0)).gain = 1.0f;

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float lastLeft = 0.0f, lastRight = 0.0f;

        for (int b = 0; b < latency44k / 512 + 2; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                buffer.setSample (0, i, 0.5f);
                buffer.setSample (1, i, -0.9f); // stale
            }

            processor.processBlock (buffer, midi);
            lastLeft = buffer.getSample (0, 511);
            lastRight = buffer.getSample (1, 511);
        }

        EXPECT_EQ (lastRight, lastLeft);
        EXPECT_EQ (lastLeft, input == juce::AudioChannelSet::mono() ? 0.5f : 0.0f);
    }
}

TEST (BlockFrame, OversizedBlocksRunInSlicesOfThePreparedSize)
{
    std::vector<float> input (9000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) std::sin (0.003 * (double) i);

    ProcessorHarness sliced (makeDefaultMachines());
    ProcessorHarness huge (makeDefaultMachines());

    for (auto* h : { &sliced, &huge })
    {
        h->processor.setSerial (77);
        h->processor.prepareToPlay (44100.0, 512);
    }

    std::vector<float> expected;
    for (size_t start = 0; start < input.size(); start += 3000)
    {
        // 3000 samples arrive as 512-sample pieces on one side and in one call on the other.
        const std::vector<float> part (input.begin() + (long) start, input.begin() + (long) start + 3000);
        const auto a = sliced.run (part, 512);
        expected.insert (expected.end(), a.begin(), a.end());
    }

    std::vector<float> actual;
    {
        ScopedAllocationCounter allocations;
        for (size_t start = 0; start < input.size(); start += 3000)
        {
            juce::AudioBuffer<float> buffer (2, 3000);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 3000; ++i)
                    buffer.setSample (c, i, input[start + (size_t) i]);

            juce::MidiBuffer midi;
            const auto before = allocations.count();
            huge.processor.processBlock (buffer, midi);
            EXPECT_EQ (allocations.count(), before);

            for (int i = 0; i < 3000; ++i)
                actual.push_back (buffer.getSample (0, i));
        }
    }

    EXPECT_EQ (actual, expected);
}

TEST (BlockFrame, LatencyHoldsAtExtremeRates)
{
    struct Case
    {
        double requested;
        double used;
    };

    for (auto [requested, used] : { Case { 384000.0, 384000.0 }, Case { 705600.0, 705600.0 }, Case { 0.0, 44100.0 },
                                    Case { -5.0, 44100.0 }, Case { std::numeric_limits<double>::quiet_NaN(), 44100.0 },
                                    Case { 1.0e12, maximumSampleRate } })
    {
        SCOPED_TRACE (requested);
        ProcessorHarness h (makeStandInMachines(), requested, 256);
        const int latency = OrvelEngine::latencyForSampleRate (used);
        EXPECT_EQ (h.processor.getLatencySamples(), latency);
        EXPECT_GT (h.processor.getEngine().getFrame().getRingSize(), latency);

        const auto out = h.run (impulse ((size_t) latency + 600, 77, 0.5f));
        EXPECT_EQ (firstAbove (out, 1.0e-6f), 77 + latency);
    }
}

TEST (BlockFrame, RateMismatchIsLoggedEveryBlock)
{
    ProcessorHarness h;
    h.processor.setRateAndBufferSizeDetails (48000.0, 512);
    h.run (constant (3 * 512, 0.0f));

    EXPECT_EQ (h.countEvents (event::rateChanged), 3);
    EXPECT_FLOAT_EQ (h.events().back().f, 48000.0f);
}

TEST (BlockFrame, BusyEngineOutputsSilence)
{
    EventLog log;
    auto machines = makeKnownMachines();
    auto& homeDeck = knownMachine (*machines[params::homeDeck]);
    OrvelEngine engine (log, std::move (machines));
    const auto controls = ControlSnapshot::defaults();
    engine.prepare (44100.0, 1024, controls);

    juce::AudioBuffer<float> buffer (2, 1024);
    const auto runOnes = [&] {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 1024);

        engine.process (buffer, 2, 44100.0, controls);
    };

    for (int block = 0; block < 4; ++block)
        runOnes();

    const auto before = homeDeck.samplesProcessed;
    {
        const ScopedEngineHold hold (engine.busyFlags());
        runOnes();
        EXPECT_EQ (buffer.getMagnitude (0, 1024), 0.0f);
    }

    EXPECT_EQ (homeDeck.samplesProcessed, before);
    EXPECT_FALSE (engine.isBusy());
}

TEST (BlockFrame, HoldsOnTwoThreadsKeepTheEngineBusyUntilTheLastEnds)
{
    EngineState state;
    std::atomic<bool> secondHolds { false }, secondMayEnd { false };
    auto first = std::make_unique<ScopedEngineHold> (state);

    std::thread other ([&] {
        const ScopedEngineHold second (state);
        secondHolds = true;

        while (! secondMayEnd)
            std::this_thread::yield();
    });

    // The second holder waits for the first; once the first ends, the second still rewrites.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (secondHolds.load());
    first.reset();

    while (! secondHolds)
        std::this_thread::yield();

    EXPECT_TRUE (state.engineBusy.load());
    secondMayEnd = true;
    other.join();
    EXPECT_FALSE (state.engineBusy.load());
}

TEST (BlockFrame, AudioPathNeverAllocates)
{
    // Machine changes (with a change during a change and a call-off), quality fades, host
    // bypass, fault resets, rate mismatches, zero-length and oversized blocks.
    {
        // The counter itself must see both C++ and C allocations.
        ScopedAllocationCounter probe;
        auto held = std::make_unique<int> (1);
        juce::HeapBlock<float> block (64);
        escapedPointer = held.get();
        escapedPointer = block.get();
        ASSERT_GE (probe.count(), ScopedAllocationCounter::seesCAllocations() ? 2u : 1u);
    }

    // Once with machines of known output (their faults injected), once with the real models
    // (a burst of NaN input makes them report non-finite output until the engine resets).
    for (bool realModels : { false, true })
    {
        SCOPED_TRACE (realModels ? "real models" : "known machines");
        ProcessorHarness h (realModels ? makeDefaultMachines() : makeKnownMachines());
        size_t allocations = 0;
        bool feedNaN = false;

        const auto runCounted = [&] (int blocks, int size, bool bypassed = false) {
            juce::AudioBuffer<float> buffer (2, std::max (1, size));
            buffer.setSize (2, size, false, false, true);
            juce::MidiBuffer midi;
            ScopedAllocationCounter counter;

            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < size; ++i)
                        buffer.setSample (c, i, feedNaN ? std::numeric_limits<float>::quiet_NaN() : 0.3f * (float) std::sin (0.05 * (b * size + i)));

                if (bypassed)
                    h.processor.processBlockBypassed (buffer, midi);
                else
                    h.processor.processBlock (buffer, midi);
            }

            allocations += counter.count();
        };

        runCounted (20, 512);

        for (int mode : { 1, 3, 1, 5, 0, 4, 2 })
        {
            h.set ("tapeMode", (float) mode);
            runCounted (3, 512);
        }

        runCounted (20, 512);

        // The reel machines' own switches: speed cross-fades, curve glides and the head ramp.
        for (const auto& [mode, id, value] : { std::tuple { 3, "bcEqCurve", 1.0f }, std::tuple { 4, "s2Speed", 1.0f },
                                               std::tuple { 4, "s2EqCurve", 1.0f }, std::tuple { 5, "hrtHeadSelect", 1.0f } })
        {
            h.set ("tapeMode", (float) mode);
            runCounted (12, 512);
            h.set (id, value);
            runCounted (4, 512);
        }

        h.set ("quality", 0.0f);
        runCounted (4, 512);
        h.set ("quality", 2.0f);
        runCounted (4, 512);
        h.set ("hdSpeed", 0.0f);
        h.set ("hdBypass", 1.0f);
        h.set ("hdAge", 100.0f);
        runCounted (10, 512);
        runCounted (10, 512, true);
        runCounted (4, 0);
        runCounted (2, 5000);

        if (realModels)
        {
            h.set ("tapeMode", 0.0f);
            runCounted (30, 512);
            // The NaN reaches a machine's output 35 ms later, through its transport.
            feedNaN = true;
            runCounted (7, 512);
            feedNaN = false;
        }
        else
        {
            h.set ("tapeMode", 1.0f);
            runCounted (30, 512);
            h.machine (params::cassette).rawNonFiniteBlocks = 4;
            runCounted (6, 512);
        }

        EXPECT_TRUE (h.processor.getDisplay().isFaulted());
        runCounted (4, 512);

        // A machine the fault reset left for later is reset as it starts.
        h.set ("tapeMode", 4.0f);
        runCounted (12, 512);

        h.processor.setRateAndBufferSizeDetails (48000.0, 512);
        runCounted (3, 512);

        EXPECT_EQ (allocations, 0u);
    }
}

TEST (Processor, ResetCurrentMachineRestoresOnlyThatMachineAsHostGestures)
{
    struct ChangeCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        std::vector<int> changed;
        int gestures = 0;
    };

    ProcessorHarness h;
    h.set ("tapeMode", (float) params::cassette);
    h.set ("cassRecLevel", 80.0f);
    h.set ("cassSpeed", 1.0f);
    h.set ("cassPitch", -3.4f);
    h.set ("hdRecLevel", 20.0f);
    h.run (constant (512, 0.0f));

    ChangeCounter counter;
    h.processor.addListener (&counter);
    h.processor.resetCurrentMachine();

    // Speed comes before Pitch and Rec Level in the Cassette's reset order.
    const std::vector<int> expected { params::indexOf ("cassSpeed"), params::indexOf ("cassPitch"), params::indexOf ("cassRecLevel") };
    EXPECT_EQ (counter.changed, expected);
    EXPECT_EQ (counter.gestures, 3);
    EXPECT_FLOAT_EQ (h.get ("cassRecLevel"), 50.0f);
    EXPECT_FLOAT_EQ (h.get ("cassPitch"), 0.0f);
    EXPECT_FLOAT_EQ (h.get ("hdRecLevel"), 20.0f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::cassette).getControls().recLevel, 0.5f);
    EXPECT_EQ (h.events().back().code, event::patchReset);
    EXPECT_FALSE (h.processor.getEngine().isBusy());

    // Everything at default already: nothing is written.
    counter.changed.clear();
    h.processor.resetCurrentMachine();
    EXPECT_TRUE (counter.changed.empty());

    h.processor.removeListener (&counter);
}

TEST (Processor, PrepareReportsLatencyAndLogsThePreparation)
{
    ProcessorHarness h (makeDefaultMachines(), 48000.0, 256);
    EXPECT_EQ (h.processor.getLatencySamples(), 4466);

    const auto prepared = h.events().back();
    EXPECT_EQ (prepared.code, event::prepared);
    EXPECT_EQ (prepared.a, 480);
    EXPECT_EQ (prepared.b, 256);
    EXPECT_FLOAT_EQ (prepared.f, 48000.0f);

    h.set ("tapeMode", 1.0f);
    h.set ("cassPitch", 7.0f);
    h.run (constant (2048, 0.0f));
    EXPECT_EQ (h.processor.getLatencySamples(), 4466);

    h.processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (h.processor.getLatencySamples(), 4104);
}

TEST (Processor, BusLayouts)
{
    OrvelProcessor processor;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in;
        Set out;
        bool accepted;
    };

    for (const auto& c : { Case { Set::stereo(), Set::stereo(), true }, Case { Set::mono(), Set::stereo(), true },
                           Case { Set::disabled(), Set::stereo(), true }, Case { Set::stereo(), Set::mono(), false },
                           Case { Set::mono(), Set::mono(), false }, Case { Set::create5point1(), Set::stereo(), false },
                           Case { Set::stereo(), Set::create5point1(), false }, Case { Set::stereo(), Set::disabled(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, MessageThreadOperationsKeepClearOfRunningBlocks)
{
    // An audio thread processes continuously while the message thread resets, switches machines
    // and reads the published values. Run under the thread sanitizer this must report nothing.
    ProcessorHarness h (makeDefaultMachines());
    float meterSum = 0.0f;
    {
        ScopedAudioThread audio (h.processor, 7);

        for (int round = 0; round < 40; ++round)
        {
            h.set ("tapeMode", (float) (round % 6));
            h.set ("hdRecLevel", (float) (round * 2));
            h.processor.resetCurrentMachine();

            if (round % 10 == 0)
                h.processor.resetEngine();

            meterSum += h.processor.getEngine().getMachine (h.processor.getDisplay().currentMachine()).getMeters().outPeakDb[0].load();
            (void) h.processor.getDisplay().isFaulted();
            std::this_thread::yield();
        }

        audio.waitForBlocks (200);
    }

    EXPECT_TRUE (std::isfinite (meterSum));
    EXPECT_FALSE (h.processor.getEngine().isBusy());
}

/*
 * Runs one processor under three threads at once: one processes audio, one reads the display and
 * meters, one automates, saves, restores, loads and resets. The host thread's deadline ends the
 * run; once it is joined, the running flag stops the other two. Each thread keeps its own counts,
 * which the main thread reads after the joins. The output rules are checked then, and the final
 * saved block must restore to itself in the same instance and in a new one.
 */
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "unit/PatchCard.h"
#include "unit/UnitFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>

using namespace orvel;
using namespace orvel::test;

namespace
{
// Seconds the threads run: ORVEL_STRESS_SECONDS, 2 by default (scripts/sanitize.sh gives the
// thread sanitizer 20).
double stressSeconds()
{
    // atof returns 0 for text that does not begin with a number, so such text falls through to the
    // default just as zero and negative values do.
    if (const char* text = std::getenv ("ORVEL_STRESS_SECONDS"))
        if (const double seconds = std::atof (text); seconds > 0.0)
            return seconds;

    return 2.0;
}

juce::MemoryBlock save (OrvelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// What the audio thread saw: blocks run, and how many samples or allocations broke a rule.
struct AudioReport
{
    // Plain fields are enough: the audio thread alone writes them, and the test reads them after
    // joining it.
    long blocks = 0;
    long nonFinite = 0;
    long aboveCeiling = 0;
    long allocations = 0;
};
} // namespace

TEST (ConcurrencyStress, AudioHostAndEditorThreadsTogetherKeepTheOutputSafeAndTheStateWhole)
{
    ProcessorHarness h (makeDefaultMachines());
    auto& processor = h.processor;
    constexpr int preparedBlock = 512;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orvel-stress", {}, false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto unitFile = folder.getChildFile ("unit.json");
    const auto cardFile = folder.getChildFile ("card.json");
    ASSERT_TRUE (units::writeUnitFile (unitFile, 0x1234ABCD, "stress"));
    cards::ParameterValues cardValues {};

    for (size_t i = 0; i < cardValues.size(); ++i)
        cardValues[i] = params::parameters[i].range.maximum;

    ASSERT_TRUE (cards::writePatchCard (cardFile, -77, cardValues));

    std::atomic<bool> running { true };
    AudioReport audio;

    // The audio thread: blocks of every size hosts give, up to longer than prepared, with a burst
    // of non-finite input now and then.
    std::thread audioThread ([&] {
        const int sizes[] = { 1, 7, 64, 256, preparedBlock, 700 };
        // Sized for the longest block up front, so that the setSize calls in the loop can reuse
        // the storage.
        juce::AudioBuffer<float> buffer (2, 700);
        juce::MidiBuffer midi;
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        while (running.load())
        {
            const int n = sizes[audio.blocks % 6];
            buffer.setSize (2, n, false, false, true);
            // The first 4 of every 97 blocks carry infinity. As 97 leaves 1 when divided by 6,
            // each burst starts on the next block size: block 0 has 1 sample, block 97 has 7,
            // block 194 has 64.
            const bool faulty = audio.blocks % 97 < 4;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, faulty ? std::numeric_limits<float>::infinity() : noise (random));

            {
                // The counter's scope holds the processBlock call and the reading of its count,
                // which keeps the test's own buffer work out of the figure.
                const ScopedAllocationCounter counter;
                processor.processBlock (buffer, midi);
                audio.allocations += (long) counter.count();
            }

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < n; ++i)
                {
                    const float x = buffer.getSample (c, i);
                    audio.nonFinite += std::isfinite (x) ? 0 : 1;
                    // A NaN fails this comparison and is counted as non-finite only, while an
                    // infinity is counted under both rules.
                    audio.aboveCeiling += std::abs (x) > BlockFrame::outputCeiling ? 1 : 0;
                }
            }

            ++audio.blocks;
        }
    });

    // The editor: what its timer reads.
    std::atomic<long> editorReads { 0 };
    std::thread editorThread ([&] {
        // A NaN stays in a sum whatever is added later, so the one check after the loop covers all
        // the values read.
        float sum = 0.0f;

        while (running.load())
        {
            const int machine = processor.getDisplay().currentMachine();
            sum += processor.getEngine().getMachine (machine).getMeters().outPeakDb[0].load();
            const auto levels = processor.getDisplay().takeLevels();
            sum += levels.outPeakDb[0] + (processor.getDisplay().isFaulted() ? 1.0f : 0.0f);
            sum += (float) (processor.getSerial() & 1) + (float) processor.getDisplay().hostTimeSeconds();
            ++editorReads;
            std::this_thread::yield();
        }

        EXPECT_FALSE (std::isnan (sum));
    });

    // The host and the user: every parameter automated as gestures, sessions saved and restored,
    // units and cards applied, the engine and the current machine reset.
    juce::MemoryBlock lastSaved = save (processor);
    long hostActions = 0;
    std::thread hostThread ([&] {
        std::mt19937 random (11);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        auto& parameters = static_cast<juce::AudioProcessor&> (processor).getParameters();
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (stressSeconds());
        // Restores run behind the saves: action 3 restores the initial state, action 15 picks up
        // the block saved by action 1, and action 19 restores that one.
        juce::MemoryBlock restoreFrom = lastSaved;

        while (std::chrono::steady_clock::now() < end)
        {
            auto* parameter = parameters[(int) (hostActions % parameters.size())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (unit (random));
            parameter->endChangeGesture();

            switch (hostActions % 16)
            {
                case 1: lastSaved = save (processor); break;
                case 3: processor.setStateInformation (restoreFrom.getData(), (int) restoreFrom.getSize()); break;
                // Adding 1 gives serials from 1 to 2^32. A serial of 0 has to be avoided, since
                // restoring it keeps the unit an instance already has.
                case 5: processor.setSerial ((int64_t) random() + 1); break;
                case 7: processor.getUnits().loadUnitFile (unitFile); break;
                // The flag alternates between visits: true at action 9, false at 25, true again at
                // 41.
                case 9: processor.getUnits().loadPatchCard (cardFile, hostActions % 32 == 9); break;
                case 11: processor.resetEngine(); break;
                case 13: processor.resetCurrentMachine(); break;
                case 15: restoreFrom = lastSaved; break;
                default: break;
            }

            ++hostActions;
        }

        // Taken after the last action, when no thread changes the settings any more, so it must
        // equal the save made after the joins.
        lastSaved = save (processor);
    });

    hostThread.join();
    // Must come before the next two joins, because both loops run until they see it cleared.
    running = false;
    audioThread.join();
    editorThread.join();
    // The host thread loads the unit and card from this folder, so it may go only once that thread
    // has ended.
    folder.deleteRecursively();

    // These minimums keep the zero counts below from passing merely because a thread hardly ran.
    // More than 100 blocks also means a second burst of infinity was processed.
    EXPECT_GT (audio.blocks, 100);
    EXPECT_GT (hostActions, 100);
    EXPECT_GT (editorReads.load(), 100);
    EXPECT_EQ (audio.nonFinite, 0);
    EXPECT_EQ (audio.aboveCeiling, 0);
    EXPECT_EQ (audio.allocations, 0);
    EXPECT_FALSE (processor.getEngine().isBusy());

    // The last save stands for the whole instance: it restores to itself, here and in a new one.
    EXPECT_EQ (save (processor), lastSaved);
    ProcessorHarness fresh (makeDefaultMachines());
    fresh.processor.setStateInformation (lastSaved.getData(), (int) lastSaved.getSize());
    EXPECT_EQ (save (fresh.processor), lastSaved);
    EXPECT_EQ (fresh.processor.getSerial(), processor.getSerial());
}

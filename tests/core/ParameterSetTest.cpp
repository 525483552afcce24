/*
 * Checks that the parameter table, the tree the host sees and the controls each machine works from
 * agree. The first tests compare the tree with the table and send switches odd values. The
 * ControlReader tests that change a value, through the harness or directly in the tree's storage,
 * run a block before looking at a machine's controls, ramps or events, because the engine takes
 * the values in while processing. The last test shows that the current machine follows its
 * parameter with no block at all.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace orvel;
using orvel::test::ProcessorHarness;

namespace
{
juce::String str (std::string_view text)
{
    // A string_view need not end in a zero byte, so the length is passed along with the pointer.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
} // namespace

TEST (ParameterSet, TreeMatchesTheTableInOrderWithRangesAndDefaults)
{
    OrvelProcessor processor;
    const auto& hosted = processor.getParameters().processor.getParameters();
    ASSERT_EQ (hosted.size(), 75);

    std::set<std::string_view> ids, names;

    for (size_t i = 0; i < params::parameters.size(); ++i)
    {
        const auto& spec = params::parameters[i];
        SCOPED_TRACE (std::string (spec.id));
        // insert reports false for an element already present, so a repeated id or name fails
        // here.
        EXPECT_TRUE (ids.insert (spec.id).second);
        EXPECT_TRUE (names.insert (spec.name).second);

        // The same index is used for both lists, which makes the order part of the check: moving a
        // row in only one of them fails.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hosted[(int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), str (spec.id));
        // The 100 is the longest text the caller accepts, ample for a name to come back without
        // being shortened.
        EXPECT_EQ (parameter->getName (100), str (spec.name));
        EXPECT_EQ (parameter->isAutomatable(), spec.id != "quality");
        EXPECT_EQ (parameter->getLabel(), juce::String());
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().start, spec.range.minimum);
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().end, spec.range.maximum);
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().skew, 1.0f);
        // getDefaultValue gives a position from 0 to 1, which has to be converted before it can be
        // compared with the table's value in the parameter's own units.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), spec.defaultValue);
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), spec.defaultValue);

        if (spec.kind == params::Kind::floating)
        {
            EXPECT_FLOAT_EQ (parameter->getNormalisableRange().interval, spec.range.step);
        }

        if (spec.kind == params::Kind::choice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
            ASSERT_NE (choice, nullptr);
            // Stops the test on a mismatch, since the loop below indexes the choices by the
            // table's count.
            ASSERT_EQ (choice->choices.size(), spec.numLabels);

            for (int l = 0; l < spec.numLabels; ++l)
                EXPECT_EQ (choice->choices[l], str (spec.labels[(size_t) l]));
        }
    }

    // The machine blocks: 11 Home Deck, 14 Cassette, 12 for each of the others.
    const std::array<int, 6> expectedPerMachine { 11, 14, 12, 12, 12, 12 };

    // The expected counts add up to 73 against 75 parameters in the tree. The difference leaves
    // room for settings that belong to no single machine, such as quality, which all six read.
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ (std::count_if (params::parameters.begin(), params::parameters.end(), [m] (const auto& p) { return p.machine == m; }),
                   expectedPerMachine[(size_t) m]);

    auto& tree = processor.getParameters();
    auto* mode = tree.getParameter ("tapeMode");
    auto* inputTrim = tree.getParameter ("hdInputTrim");
    EXPECT_EQ (mode->getText (mode->getDefaultValue(), 100), "Home Deck");
    // getText expects a position from 0 to 1, so the choice index 4 is converted first.
    EXPECT_EQ (mode->getText (mode->convertTo0to1 (4.0f), 100), "Studio 2\"");
    EXPECT_EQ (tree.getParameter ("hdSpeed")->getCurrentValueAsText(), "7.5");
    EXPECT_EQ (inputTrim->getText (inputTrim->convertTo0to1 (-3.5f), 100), "-3.5");
}

// A host reads back what a switch holds: the position the audio hears and the session saves, not
// the value between off and on it sent. A value that is not a number leaves the switch alone.
TEST (ParameterSet, SwitchesHoldOffOrOnWhateverAHostSends)
{
    ProcessorHarness h;

    for (const auto& spec : params::parameters)
    {
        if (spec.kind != params::Kind::boolean)
            continue;

        SCOPED_TRACE (std::string (spec.id));
        auto& parameter = *h.processor.getParameters().getParameter (str (spec.id));

        // The order matters for the NaN: 0.0001 has just left the switch off, so the 0 expected
        // after it is the value held from before. The 1.0 that follows shows the switch still
        // answers. Exactly 0.5 counts as on.
        for (const auto& [sent, held] : { std::pair { 0.501533f, 1.0f }, { 0.49f, 0.0f }, { 0.5f, 1.0f }, { 0.0001f, 0.0f },
                                          { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { 1.0f, 1.0f } })
        {
            parameter.setValueNotifyingHost (sent);
            EXPECT_EQ (parameter.getValue(), held) << "sent " << sent;
            EXPECT_EQ (h.get (spec.id), held) << "sent " << sent;
        }
    }
}

TEST (ControlReader, FreshInstanceReadsHomeDeckStudioAndEveryDefault)
{
    ProcessorHarness h (makeDefaultMachines());
    EXPECT_EQ (h.processor.getDisplay().currentMachine(), 0);

    // No block is run by this test, so the controls must already hold the defaults when the
    // harness hands over the instance.
    const auto& hd = h.processor.getEngine().getMachine (params::homeDeck).getControls();
    EXPECT_FLOAT_EQ (hd.recLevel, 0.65f);
    EXPECT_FLOAT_EQ (hd.bias, 0.5f);
    EXPECT_FLOAT_EQ (hd.noise, 0.22f);
    EXPECT_FLOAT_EQ (hd.wowFlutter, 0.18f);
    EXPECT_FLOAT_EQ (hd.age, 0.08f);
    EXPECT_FLOAT_EQ (hd.mix, 1.0f);
    EXPECT_EQ (hd.speedIndex, 1);
    EXPECT_EQ (hd.quality, 1);

    const auto& bc = h.processor.getEngine().getMachine (params::broadcast).getControls();
    EXPECT_FLOAT_EQ (bc.recLevel, 0.58f);
    EXPECT_EQ (bc.speedIndex, 1);
    EXPECT_EQ (h.processor.getEngine().getMachine (params::studio2).getControls().speedIndex, 0);
}

TEST (ControlReader, ConvertsClampsAndRampsEachKindOfControl)
{
    ProcessorHarness h (makeDefaultMachines());
    h.set ("hdRecLevel", 100.0f);
    h.set ("cassPitch", -12.0f);
    h.set ("mtPitch", 12.0f);
    h.set ("bcInputTrim", -24.0f);
    h.set ("s2HfTrim", 6.0f);
    h.set ("mtDbxNR", 1.0f);
    h.set ("hrtHeadSelect", 1.0f);
    h.set ("cassDolby", 2.0f);
    h.set ("quality", 2.0f);
    // The settings above reach the machines' controls and ramp targets through this block. Ramps
    // are then compared by target, not by current value, as they may still be on their way.
    h.run (std::vector<float> (512, 0.0f));

    // Levels are set in percent and held as fractions, so 100 becomes 1.0, and 90 further down
    // becomes 0.9.
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::homeDeck).getControls().recLevel, 1.0f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::homeDeck).getRamps().recLevel.getTargetValue(), 1.0f);
    // Pitch is set in semitones and ramped as a ratio, 2 to the power of semitones / 12: -12 gives
    // 0.5 and +12 gives 2.
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::cassette).getRamps().pitchRatio.getTargetValue(), 0.5f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::multitrack).getRamps().pitchRatio.getTargetValue(), 2.0f);
    // A trim in decibels becomes a linear gain for both channels: 10^(-24 / 20) is about 0.0631.
    // The output gain stays at 1 because only the input trim was moved.
    EXPECT_NEAR (h.processor.getEngine().getMachine (params::broadcast).getRamps().inputGain[0].getTargetValue(), 0.0631f, 1.0e-4f);
    EXPECT_NEAR (h.processor.getEngine().getMachine (params::broadcast).getRamps().inputGain[1].getTargetValue(), 0.0631f, 1.0e-4f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::broadcast).getRamps().outputGain[0].getTargetValue(), 1.0f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::studio2).getControls().hfTrimDb, 6.0f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::multitrack).getRamps().nrAmount.getTargetValue(), 1.0f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::heritage).getRamps().headSelect.getTargetValue(), 1.0f);
    EXPECT_EQ (h.processor.getEngine().getMachine (params::cassette).getControls().nrMode, 2);

    // A single quality parameter feeds all six machines, whichever one is selected.
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ (h.processor.getEngine().getMachine (m).getControls().quality, 2);

    // A Cassette change leaves every other machine's copy of that control alone.
    h.set ("cassRecLevel", 90.0f);
    h.run (std::vector<float> (512, 0.0f));
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::cassette).getControls().recLevel, 0.9f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::multitrack).getControls().recLevel, 0.62f);
    EXPECT_FLOAT_EQ (h.processor.getEngine().getMachine (params::homeDeck).getControls().recLevel, 1.0f);
}

TEST (ControlReader, DamagedValuesAreClampedAndNonFiniteReadsAsDefault)
{
    ProcessorHarness h (makeDefaultMachines());
    auto& tree = h.processor.getParameters();

    // The tree's own storage can only be reached out of range by damaged data.
    tree.getRawParameterValue ("hdRecLevel")->store (250.0f);
    tree.getRawParameterValue ("hdOutputTrim")->store (-80.0f);
    tree.getRawParameterValue ("cassTapeType")->store (7.0f);
    // A NaN cannot be clamped to either end of a range, so the control takes the parameter's
    // default, 0.5.
    tree.getRawParameterValue ("hdBias")->store (std::numeric_limits<float>::quiet_NaN());
    // Infinity is treated like NaN and not as a very large number: the index reads as the default
    // 1, where clamping would have given 2.
    tree.getRawParameterValue ("quality")->store (std::numeric_limits<float>::infinity());
    tree.getRawParameterValue ("bcSpeed")->store (0.5f); // ties to even: 0
    tree.getRawParameterValue ("s2Speed")->store (1.5f); // ties to even: 2, clamped to 1
    h.run (std::vector<float> (64, 0.0f));

    const auto& hd = h.processor.getEngine().getMachine (params::homeDeck).getControls();
    EXPECT_FLOAT_EQ (hd.recLevel, 1.0f);
    EXPECT_FLOAT_EQ (hd.outputTrimDb, -24.0f);
    EXPECT_FLOAT_EQ (hd.bias, 0.5f);
    EXPECT_EQ (h.processor.getEngine().getMachine (params::cassette).getControls().tapeType, 2);
    EXPECT_EQ (hd.quality, 1);
    EXPECT_EQ (h.processor.getEngine().getMachine (params::broadcast).getControls().speedIndex, 0);
    EXPECT_EQ (h.processor.getEngine().getMachine (params::studio2).getControls().speedIndex, 1);
}

TEST (ControlReader, RestartsARampOnlyWhenTheTargetReallyMoves)
{
    SettingRamps::Ramp ramp (0.5f);
    // 100 steps per second over 1 second: a full move takes 100 steps.
    ramp.reset (100, 1.0);
    ramp.setCurrentAndTargetValue (0.5f);

    // The next float above 0.5 stands for rounding noise in a recomputed target; it must not set
    // off a ramp.
    TapeMachine::setRampTarget (ramp, std::nextafter (0.5f, 1.0f));
    EXPECT_FALSE (ramp.isSmoothing());

    TapeMachine::setRampTarget (ramp, 0.6f);
    EXPECT_TRUE (ramp.isSmoothing());
    // From 0.5 to 0.6 in 100 steps is 0.001 a step, so after 10 steps the ramp stands near 0.51.
    ramp.skip (10);
    const float midway = ramp.getCurrentValue();

    // Giving the same target again must leave the ramp running. A restart from 0.51 would spread
    // the remaining 0.09 over 100 new steps, 0.0009 each, and the next value would miss the
    // expected 0.001.
    TapeMachine::setRampTarget (ramp, 0.6f);
    EXPECT_FLOAT_EQ (ramp.getCurrentValue(), midway);
    EXPECT_FLOAT_EQ (ramp.getNextValue(), midway + 0.001f);
}

TEST (ControlReader, PostsModeAndQualityChangesWithThePreviousValue)
{
    ProcessorHarness h (makeDefaultMachines());
    // The first block posts the starting mode and quality with -1 as the previous value, since
    // there is none yet.
    h.run (std::vector<float> (64, 0.0f));

    h.set ("tapeMode", 3.0f);
    h.set ("quality", 0.0f);
    h.run (std::vector<float> (64, 0.0f));
    // A second block with unchanged settings must post nothing more, which the exact count of four
    // events checks.
    h.run (std::vector<float> (64, 0.0f));

    std::vector<EventRecord> changes;

    for (const auto& e : h.events())
        if (e.code == event::tapeModeChanged || e.code == event::qualityChanged)
            changes.push_back (e);

    ASSERT_EQ (changes.size(), 4u);
    EXPECT_EQ (changes[0].code, event::tapeModeChanged);
    const auto args = [] (const EventRecord& e) { return std::pair<int, int> { e.a, e.b }; };
    // The first argument is the new value and the second the previous one, so the later mode
    // change reads 3, 0 and the quality change 0, 1.
    EXPECT_EQ (args (changes[0]), (std::pair<int, int> { 0, -1 }));
    EXPECT_EQ (changes[1].code, event::qualityChanged);
    EXPECT_EQ (args (changes[1]), (std::pair<int, int> { 1, -1 }));
    EXPECT_EQ (args (changes[2]), (std::pair<int, int> { 3, 0 }));
    EXPECT_EQ (args (changes[3]), (std::pair<int, int> { 0, 1 }));
}

TEST (Processor, ModeFollowsTheParameterEvenWithoutAudio)
{
    OrvelProcessor processor;
    // This call takes a position from 0 to 1, so 1.0 selects the last of the six machines, index
    // 5, and not index 1.
    processor.getParameters().getParameter ("tapeMode")->setValueNotifyingHost (1.0f);
    EXPECT_EQ (processor.getDisplay().currentMachine(), 5);
}

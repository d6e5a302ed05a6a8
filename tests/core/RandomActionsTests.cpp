/*
 * Checks that MIDI-learned actions and the matching editor entry points change the parameters as
 * the content functions would, post their status text from the timer tick, and land as exactly one
 * named undo step. Each test presses a learned controller within one processBlock, then runs
 * timerCallback, which is where the action is carried out. The expected values come from replaying
 * the same content function with a Random seeded like the processor's. Undo history is cleared
 * before each case, so a single undo must restore the values read beforehand.
 */
#include "TestSupport.h"

#include "content/FactoryPresets.h"
#include "content/RandomDips.h"
#include "content/StepPatterns.h"
#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;

namespace
{
    struct ActionFixture : ::testing::Test
    {
        // Declared before processor, so the music folder is cleared before the processor is
        // constructed; the comma expression runs the clear and stores true.
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        QorvKytProcessor processor;

        /** A controller learned onto the action, moved up through 64 in one block. */
        void pressLearnedController (MidiAction action)
        {
            constexpr int channel = 2, controller = 30;
            // The slot stores midiActionBase plus the action plus one, the same encoding the other
            // learned-action tests in this document use.
            processor.midiMap->slots[(size_t) MidiMap::slotFor (channel, controller)].store (midiActionBase + (int) action + 1);

            juce::MidiBuffer midi;
            // Value 0 at sample 0 and then 127 at sample 10, so the controller crosses 64 upward
            // inside this one block.
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 0), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 127), 10);
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        void expectValues (const ParamVector& expected, const char* what) const
        {
            const auto actual = processor.currentValues();
            const auto& specs = paramSpecs();
            for (int i = 0; i < numParams; ++i)
            {
                const auto& s = specs[(size_t) i];
                // The tolerance scales with each parameter's range: a parameter spanning 0 to 30
                // may differ by 3e-4.
                EXPECT_NEAR (actual[(size_t) i], expected[(size_t) i], 1.0e-5f * (s.maxValue - s.minValue)) << what << ": " << s.id;
            }
        }
    };
} // namespace

TEST_F (ActionFixture, DipsAndStepsRandomFromALearnedControllerAreOneNamedUndoStepEach)
{
    // One fixed seed serves both the processor's Random and the replay, so both draw the same
    // numbers.
    constexpr juce::int64 seed = 20240601;

    const struct Case
    {
        MidiAction action;
        const char* undoLabel;
        const char* statusPrefix;
        // Builds, from the values before the action, the vector the action should leave, and fills
        // in the text the status line should end with.
        std::function<ParamVector (ParamVector, juce::Random&, juce::String&)> expected;
    } cases[] {
        { MidiAction::dipsRandom, "DIPS RANDOM", "DIPS RANDOM (MIDI)  |  ",
          [] (ParamVector v, juce::Random& r, juce::String& description) { return randomizeDips (v, r, description); } },
        { MidiAction::stepsRandom, "STEPS RANDOM", "STEPS (MIDI)  |  ",
          [] (ParamVector v, juce::Random& r, juce::String& description)
          {
              const auto pattern = randomPattern (r);
              writePattern (v, pattern);
              description = "RANDOM PATTERN, " + juce::String (pattern.length) + " STEPS";
              return v;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.undoLabel);
        processor.random.setSeed (seed);
        processor.undoManager.clearUndoHistory();
        const auto before = processor.currentValues();

        juce::Random replay (seed);
        juce::String description;
        const auto expected = c.expected (before, replay, description);
        // Guards the case itself: if the content left the values unchanged, every later check
        // would pass without the action having run.
        ASSERT_NE (expected, before);

        pressLearnedController (c.action);
        const int count = processor.statusCount;
        processor.timerCallback();

        expectValues (expected, "after the action");
        EXPECT_EQ (processor.statusCount, count + 1);
        EXPECT_EQ (processor.statusMessage, c.statusPrefix + description);
        EXPECT_EQ (undoLabel (processor.undoManager.getUndoDescription()), c.undoLabel);
        // Equal seeds afterwards mean the processor drew exactly as many numbers as the replay
        // did.
        EXPECT_EQ (processor.random.getSeed(), replay.getSeed()); // drew exactly what the content drew

        // Carried out once: the next tick changes nothing.
        processor.timerCallback();
        EXPECT_EQ (processor.statusCount, count + 1);
        expectValues (expected, "after a second tick");

        // One step takes all of it back.
        ASSERT_TRUE (processor.undoManager.undo());
        expectValues (before, "after undo");
        EXPECT_FALSE (processor.undoManager.canUndo());
    }
}

TEST_F (ActionFixture, EditorEntryPointsHandBackTheirDescriptions)
{
    for (juce::int64 seed = 1; seed <= 20; ++seed)
    {
        processor.random.setSeed (seed);
        juce::String description ("stale");
        processor.stepsRandom (description);

        // The stored sequence length is one less than the step count, so a stored 7 must read "8
        // STEPS".
        const int length = (int) processor.currentValues()[param::seqLength] + 1;
        EXPECT_EQ (description, "RANDOM PATTERN, " + juce::String (length) + " STEPS");

        processor.dipsRandom (description);
        EXPECT_TRUE (description.contains (":  ")) << description;
        int on = 0;
        for (int j = 0; j < param::numDips; ++j)
            on += processor.currentValues()[(size_t) param::dipOn (j)] >= 0.5f ? 1 : 0;
        // Every random draw must leave between two and five dips switched on.
        EXPECT_TRUE (on >= 2 && on <= 5);
    }
}

TEST_F (ActionFixture, RandomAndPresetStepsFromALearnedController)
{
    // The cases step from program 100 to 99, so they need more than 100 factory programs; n - 1
    // and 0 test the wrap in both directions.
    const int n = processor.getNumPrograms();
    const struct
    {
        MidiAction action;
        int programBefore;
        int programAfter; // -1: the program stays as it was
        const char* statusPrefix;
    } cases[] {
        { MidiAction::nextPreset, n - 1, 0, "MIDI  |  " },
        { MidiAction::nextPreset, 41, 42, "MIDI  |  " },
        { MidiAction::previousPreset, 0, n - 1, "MIDI  |  " },
        { MidiAction::previousPreset, 100, 99, "MIDI  |  " },
        { MidiAction::random, 7, -1, "RANDOM (MIDI)  |  QORV + COLOR + DIPS (" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.action);
        processor.loadFactoryPreset (c.programBefore);
        processor.undoManager.clearUndoHistory();
        const auto before = processor.currentValues();

        pressLearnedController (c.action);
        processor.timerCallback();

        // For the random action the program number stays where loadFactoryPreset put it.
        const int expectedProgram = c.programAfter < 0 ? c.programBefore : c.programAfter;
        EXPECT_EQ (processor.getCurrentProgram(), expectedProgram);
        EXPECT_TRUE (processor.statusMessage.startsWith (c.statusPrefix)) << processor.statusMessage;
        if (c.programAfter >= 0)
        {
            EXPECT_EQ (processor.presetName, factoryPresets()[(size_t) expectedProgram].name);
            EXPECT_EQ (processor.statusMessage, "MIDI  |  " + processor.presetName);
        }
        else
        {
            EXPECT_NE (processor.currentValues(), before);
            EXPECT_TRUE (processor.hasPreRoll);
        }

        // Each is one undo step.
        ASSERT_TRUE (processor.undoManager.undo());
        expectValues (before, "after undo");
        EXPECT_FALSE (processor.undoManager.canUndo());
    }
}

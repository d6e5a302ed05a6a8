/*
 * Checks how parameter edits reach the processor's undo history. Each test gets a fresh processor
 * with its music folder cleared first. Control edits go through `edit`, which wraps one or more
 * writes in a change gesture. The tests check that an open transaction collects these edits as a
 * single step, and that host automation, MIDI-learned controllers and state-tree flushes add
 * nothing to it. They also check that named edits keep their label and that restoring a saved
 * state clears the history.
 */
#include "TestSupport.h"

#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qorv::kyt;

namespace
{
    struct UndoFixture : ::testing::Test
    {
        // Declared before `processor`, so the comma expression clears the folder before the
        // processor is constructed.
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        QorvKytProcessor processor;

        // Reads a parameter in plain units from the processor's current value vector.
        float plain (int index) const { return processor.currentValues()[(size_t) index]; }

        /** What a control does: a change gesture around one or more writes. */
        void edit (int index, std::initializer_list<float> plainValues)
        {
            auto* p = processor.params[(size_t) index];
            p->beginChangeGesture();
            for (float v : plainValues)
                p->setValueNotifyingHost (p->convertTo0to1 (v));
            p->endChangeGesture();
        }

        // Counts undoable transactions, not the actions inside them.
        int steps() const { return processor.undoManager.getUndoDescriptions().size(); }
    };
} // namespace

// The recorder files each change by `getParameterIndex()`, so every parameter must sit at its own
// table position.
TEST_F (UndoFixture, ParametersReachTheRecorderUnderTheirTableIndex)
{
    for (int i = 0; i < numParams; ++i)
        ASSERT_EQ (processor.params[(size_t) i]->getParameterIndex(), i);
}

TEST_F (UndoFixture, AnEditIsOneStepThatUndoesAndRedoes)
{
    processor.undoManager.beginNewTransaction();
    edit (param::filterCutoff, { 500.0f, 800.0f, 1200.0f }); // a drag
    EXPECT_EQ (steps(), 1);
    // Three writes to one parameter still make one action, which keeps the value from before the
    // gesture.
    EXPECT_EQ (processor.undoManager.getNumActionsInCurrentTransaction(), 1); // one per parameter

    ASSERT_TRUE (processor.undoManager.undo());
    // 2000 is the fresh processor's cutoff; undo skips the intermediate 500 and 800.
    EXPECT_NEAR (plain (param::filterCutoff), 2000.0f, 0.1f); // back to before the drag, not to 800
    ASSERT_TRUE (processor.undoManager.redo());
    EXPECT_NEAR (plain (param::filterCutoff), 1200.0f, 0.1f);
}

TEST_F (UndoFixture, HostAutomationAndLearnedControllersAreNoSteps)
{
    processor.prepareToPlay (48000.0, 256);
    const int slot = MidiMap::slotFor (1, 20);
    // Maps channel 1 controller 20 to echoFeedback; the slot stores the parameter index plus one.
    processor.midiMap->slots[(size_t) slot].store (param::echoFeedback + 1);

    // The user's step is open while the host and a controller move other parameters.
    processor.undoManager.beginNewTransaction();
    edit (param::filterCutoff, { 900.0f });

    qorv::test::setPlain (processor, param::wetMix, 0.3f); // automation on the message thread
    // The controller message is processed on a separate thread, as the audio callback would be;
    // value 127 drives echoFeedback to its maximum.
    std::thread audio ([this]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           buffer.clear();
                           juce::MidiBuffer midi;
                           midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
                           processor.processBlock (buffer, midi);
                       });
    audio.join();
    ASSERT_NEAR (plain (param::echoFeedback), paramSpecs()[(size_t) param::echoFeedback].maxValue, 1.0e-3f);

    // Whatever the state tree takes up on its next flush must not reach the history either.
    processor.valueTreeState.copyState();
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (processor.undoManager.getNumActionsInCurrentTransaction(), 1);

    // Undo takes back the user's edit only.
    processor.undoManager.undo();
    EXPECT_NEAR (plain (param::filterCutoff), 2000.0f, 0.1f);
    EXPECT_NEAR (plain (param::wetMix), 0.3f, 1.0e-4f);
    EXPECT_NEAR (plain (param::echoFeedback), paramSpecs()[(size_t) param::echoFeedback].maxValue, 1.0e-3f);
    // Only the one user edit existed, so nothing else is left to undo.
    EXPECT_FALSE (processor.undoManager.canUndo());

    // And with no step open, automation still leaves the history alone.
    qorv::test::setPlain (processor, param::wetMix, 0.6f);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (UndoFixture, NamedEditsKeepTheirNameAndUndoAsAWhole)
{
    auto values = processor.currentValues();
    values[param::filterCutoff] = 300.0f;
    values[param::qorvMode] = 2.0f;
    // Two parameters change under one name, so one transaction holds two actions.
    processor.applyValues (values.data(), makeUndoName ("PRESET  TEST"));

    EXPECT_EQ (undoLabel (processor.undoManager.getUndoDescription()), "PRESET  TEST");
    EXPECT_EQ (processor.undoManager.getNumActionsInCurrentTransaction(), 2);
    processor.undoManager.undo();
    EXPECT_NEAR (plain (param::filterCutoff), 2000.0f, 0.1f);
    EXPECT_EQ (plain (param::qorvMode), 0.0f);
}

TEST_F (UndoFixture, ARestoredStateStartsWithoutHistory)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    processor.undoManager.beginNewTransaction();
    edit (param::filterCutoff, { 700.0f });
    ASSERT_TRUE (processor.undoManager.canUndo());

    // Restores the state captured before the edit, including the 2000 cutoff, and drops the
    // history.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (processor.undoManager.canUndo());
    EXPECT_NEAR (plain (param::filterCutoff), 2000.0f, 0.1f);
}

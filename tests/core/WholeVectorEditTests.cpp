/*
 * Checks edits that replace the whole parameter vector at once: factory presets, `applyValues`,
 * random rolls and the ORIGINAL / BACK TO RANDOM toggle. These edits arrive directly, through MIDI
 * program change, or through a pending MIDI action applied by `timerCallback`. The fixture
 * compares vectors in normalised space, builds expected preset vectors from the defaults, and
 * rolls with seeded generators so results can be replayed. `HostListener` counts value, gesture
 * and program notifications, which lets the tests check that edits which change nothing tell the
 * host nothing. Undo labels and the pre-roll snapshots are checked after each step.
 */
#include "TestSupport.h"

#include "content/FactoryPresets.h"
#include "content/RandomRoll.h"
#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"
#include "model/ParamMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qorv::kyt;

namespace
{
    /** Counts what the host is told about parameter changes. */
    struct HostListener : juce::AudioProcessorListener
    {
        // Counters are public, so a test can reset them between phases.
        int changes = 0, gestures = 0, programChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Counts only notifications that mark a program change, ignoring other processor
            // changes.
            programChanges += details.programChanged ? 1 : 0;
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    };

    struct EditFixture : ::testing::Test
    {
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        QorvKytProcessor processor;

        /** Whether the parameters hold these values, each within what the host can store. */
        ::testing::AssertionResult holds (const ParamVector& expected) const { return same (processor.currentValues(), expected); }

        // Compares normalised values within 1e-5, so skewed ranges that read back slightly off
        // their plain value still match; reports the first parameter that differs.
        static ::testing::AssertionResult same (const ParamVector& actual, const ParamVector& expected)
        {
            for (int i = 0; i < numParams; ++i)
            {
                const float a = normaliseParam (i, actual[(size_t) i]), e = normaliseParam (i, expected[(size_t) i]);
                if (std::abs (a - e) > 1.0e-5f)
                    return ::testing::AssertionFailure() << paramSpecs()[(size_t) i].id << " is " << actual[(size_t) i]
                                                         << ", not " << expected[(size_t) i];
            }
            return ::testing::AssertionSuccess();
        }

        // Presets list only the parameters they set, as (index, value) pairs, so these are laid
        // over the defaults.
        ParamVector presetValues (int program) const
        {
            auto v = paramDefaults();
            for (const auto& [index, value] : factoryPresets()[(size_t) program].values)
                v[(size_t) index] = value;
            return v;
        }

        juce::String lastStepLabel() const { return undoLabel (processor.undoManager.getUndoDescription()); }

        /** The editor's ORIGINAL / BACK TO RANDOM key. */
        void toggleOriginal()
        {
            // An ASSERT in a void helper returns from the helper only; the caller continues.
            ASSERT_TRUE (processor.hasPreRoll);
            // When the original is shown, re-apply the values saved when it was first shown.
            if (processor.showingOriginal)
            {
                processor.applyValues (processor.lastRollValues.data(), makeUndoName ("BACK TO RANDOM"));
            }
            else
            {
                // Snapshot the current values, including tweaks made after the roll, so BACK TO
                // RANDOM can restore them.
                processor.lastRollValues = processor.currentValues();
                processor.applyValues (processor.preRollValues.data(), makeUndoName ("ORIGINAL"));
            }
            // The flag flips only after the values are applied.
            processor.showingOriginal = ! processor.showingOriginal;
        }

        ParamVector roll (juce::int64 seed, float amount = 1.0f)
        {
            // A seeded generator makes the roll repeatable; the rolled vector is returned so the
            // test can compare it.
            juce::Random r (seed);
            juce::String description;
            const auto rolled = rollRandom (processor.currentValues(), { "QORV", "COLOR", "ECHO", "DIPS" }, amount, r, description);
            processor.applyRandomRoll (rolled.data(), description);
            return rolled;
        }
    };
} // namespace

TEST_F (EditFixture, LoadingThePresetThatIsLoadedTellsTheHostNothing)
{
    HostListener host;
    processor.addListener (&host);

    // Skewed ranges (cutoff, envelope times, decay, focus, grain size) read back a little off
    // their plain value; none of that may count as a change.
    for (int program = 1; program < processor.getNumPrograms(); ++program)
    {
        // A new program is announced to the host once; the same program again is not.
        host.programChanges = 0;
        // Loading a different program must announce exactly one program change.
        processor.loadFactoryPreset (program);
        EXPECT_EQ (host.programChanges, 1);

        // Sets both flags so the test can see that reselecting the program clears them even when
        // no value moves.
        processor.hasPreRoll = processor.showingOriginal = true;
        host.changes = host.gestures = host.programChanges = 0;

        // Reselecting the loaded program must cause no value change, gesture or program
        // notification.
        processor.setCurrentProgram (program);

        EXPECT_EQ (host.changes, 0) << factoryPresets()[(size_t) program].name;
        EXPECT_EQ (host.gestures, 0) << factoryPresets()[(size_t) program].name;
        EXPECT_EQ (host.programChanges, 0);
        EXPECT_EQ (processor.getCurrentProgram(), program);
        EXPECT_FALSE (processor.hasPreRoll || processor.showingOriginal);
    }
    processor.removeListener (&host);
}

TEST_F (EditFixture, EveryPresetLoadsItsValuesAndInitThenRestoresEveryDefault)
{
    const auto defaults = paramDefaults();
    for (int program = 1; program < processor.getNumPrograms(); ++program)
    {
        SCOPED_TRACE (factoryPresets()[(size_t) program].name);
        processor.loadFactoryPreset (program);
        EXPECT_TRUE (holds (presetValues (program)));
        EXPECT_EQ (processor.presetName, factoryPresets()[(size_t) program].name);

        // Program 0 is INIT and must return every parameter to its default.
        processor.loadFactoryPreset (0);
        EXPECT_TRUE (holds (defaults));
        EXPECT_EQ (processor.presetName, "INIT");
    }
}

TEST_F (EditFixture, TwoEditsBackToBackAreTwoUndoStepsWithTheirOwnNames)
{
    const auto before = processor.currentValues();
    // Two preset loads in a row; the later name is on top of the history.
    processor.loadFactoryPreset (5);
    processor.loadFactoryPreset (80);
    EXPECT_EQ (lastStepLabel(), "PRESET  Bloom Verb");

    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_TRUE (holds (presetValues (5)));
    EXPECT_EQ (lastStepLabel(), "PRESET  Tensor Bend");

    ASSERT_TRUE (processor.undoManager.undo());
    // Undoing both loads returns to the fresh values and empties the history.
    EXPECT_TRUE (holds (before));
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (EditFixture, ValuesThatAreNotNumbersNeverReachAParameter)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // NaN, plus and minus infinity, each placed in a different parameter.
    const float bad[] { std::nanf (""), inf, -inf };

    auto values = processor.currentValues();
    const auto before = values;
    values[param::filterCutoff] = bad[0];
    values[param::spaceDecay] = bad[1];
    values[param::outputGain] = bad[2];
    values[param::qorvMode] = 2.0f;

    // Bad entries are dropped one parameter at a time; qorvMode in the same vector still applies.
    processor.applyValues (values.data(), makeUndoName ("DAMAGED"));

    auto expected = before;
    expected[param::qorvMode] = 2.0f;
    EXPECT_TRUE (holds (expected));
}

TEST_F (EditFixture, ProgramNumbersOutsideTheListChangeNothing)
{
    processor.loadFactoryPreset (42);
    const auto before = processor.currentValues();
    // Clearing the history after the load means any step created by a bad number would show up.
    processor.undoManager.clearUndoHistory();

    // Covers negatives, one past the last program, and both integer extremes.
    for (int bad : { -1, -212, processor.getNumPrograms(), processor.getNumPrograms() + 1, std::numeric_limits<int>::max(),
                     std::numeric_limits<int>::min() })
    {
        processor.setCurrentProgram (bad);
        processor.loadFactoryPreset (bad);
        EXPECT_EQ (processor.getProgramName (bad), "") << bad;
        // Also tries the MIDI path, which `timerCallback` picks up from the map.
        processor.midiMap->pendingProgram.store (bad);
        processor.timerCallback();
    }

    EXPECT_TRUE (holds (before));
    EXPECT_EQ (processor.getCurrentProgram(), 42);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (EditFixture, MidiProgramChangePicksThePreset)
{
    juce::MidiBuffer midi;
    // Program change 127 on channel 3 at sample 7; `processBlock` records it and `timerCallback`
    // applies it.
    midi.addEvent (juce::MidiMessage::programChange (3, 127), 7);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    processor.processBlock (buffer, midi);
    processor.timerCallback();

    EXPECT_EQ (processor.getCurrentProgram(), 127);
    EXPECT_EQ (processor.presetName, factoryPresets()[127].name);
    EXPECT_EQ (processor.statusMessage, "MIDI  |  PROGRAM 127  |  " + factoryPresets()[127].name);
    EXPECT_EQ (lastStepLabel(), "PRESET  " + factoryPresets()[127].name);
}

TEST_F (EditFixture, RollsOriginalAndBackToRandomFollowTheSnapshots)
{
    processor.loadFactoryPreset (21);
    const auto original = processor.currentValues();

    // Two rolls keep the values from before the first.
    roll (1);
    const auto second = roll (2);
    EXPECT_TRUE (holds (second));
    EXPECT_TRUE (lastStepLabel().startsWith ("RANDOM  QORV + COLOR + ECHO + DIPS ("));
    ASSERT_TRUE (processor.hasPreRoll);
    EXPECT_EQ (processor.preRollValues, original);

    // A tweak after the roll is kept by ORIGINAL for BACK TO RANDOM.
    processor.setParameterWithGesture (param::outputGain, -6.0f);
    auto tweaked = second;
    tweaked[param::outputGain] = -6.0f;

    // Saves the tweaked values, then shows the original.
    toggleOriginal();
    EXPECT_TRUE (holds (original));
    EXPECT_EQ (lastStepLabel(), "ORIGINAL");
    toggleOriginal();
    EXPECT_TRUE (holds (tweaked));
    EXPECT_EQ (lastStepLabel(), "BACK TO RANDOM");

    // A roll made while the original is shown starts a new series from what is shown.
    toggleOriginal();
    processor.setParameterWithGesture (param::wetMix, 0.3f);
    const auto shown = processor.currentValues();
    roll (3);
    EXPECT_FALSE (processor.showingOriginal);
    toggleOriginal();
    // The pre-roll snapshot is now the shown values, not the preset.
    EXPECT_TRUE (holds (shown));

    // A preset load ends the series.
    processor.loadFactoryPreset (0);
    EXPECT_FALSE (processor.hasPreRoll);
    EXPECT_FALSE (processor.showingOriginal);
    roll (4);
    EXPECT_TRUE (processor.hasPreRoll);
    // Compared normalised, because the defaults' skewed values may read back slightly off.
    EXPECT_TRUE (same (processor.preRollValues, paramDefaults()));
}

TEST_F (EditFixture, RandomAtAmountZeroChangesNothingAndLeavesNoUndoStep)
{
    // Twenty seeds at amount zero must never move a value, notify the host or leave a step.
    processor.loadFactoryPreset (168); // DIPs on, so a roll of DIPS would move them
    const auto before = processor.currentValues();
    processor.undoManager.clearUndoHistory();

    HostListener host;
    processor.addListener (&host);
    for (juce::int64 seed = 1; seed <= 20; ++seed)
        roll (seed, 0.0f);
    processor.removeListener (&host);

    EXPECT_TRUE (holds (before));
    EXPECT_EQ (host.changes, 0);
    EXPECT_FALSE (processor.undoManager.canUndo());
}

TEST_F (EditFixture, MidiRandomRollsQorvColorAndDipsWithoutAnEditor)
{
    constexpr juce::int64 seed = 777;
    // Seeds the processor's own generator, so `replay` with the same seed reproduces the MIDI
    // roll.
    processor.random.setSeed (seed);
    const auto before = processor.currentValues();

    juce::Random replay (seed);
    juce::String description;
    // The MIDI roll covers QORV, COLOR and DIPS at amount 0.6, leaving ECHO out.
    const auto expected = rollRandom (before, { "QORV", "COLOR", "DIPS" }, 0.6f, replay, description);
    ASSERT_TRUE (description.startsWith ("QORV + COLOR + DIPS (")) << description;

    processor.midiMap->pendingAction.store ((int) MidiAction::random);
    const int count = processor.statusCount;
    // With no editor open, the pending action is performed here.
    processor.timerCallback();

    EXPECT_TRUE (holds (expected));
    EXPECT_EQ (processor.statusCount, count + 1);
    EXPECT_EQ (processor.statusMessage, "RANDOM (MIDI)  |  " + description);
    EXPECT_EQ (lastStepLabel(), "RANDOM  " + description);
    EXPECT_TRUE (processor.hasPreRoll);
    EXPECT_EQ (processor.preRollValues, before);
    // The flag is cleared because the roll was done without an editor.
    EXPECT_FALSE (processor.randomFromMidi);

    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_TRUE (holds (before));
}

TEST_F (EditFixture, MidiRandomIsHandedToAnOpenEditor)
{
    // With an editor open, `timerCallback` only raises `randomFromMidi` and leaves the roll to the
    // editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    const auto before = processor.currentValues();
    const int count = processor.statusCount;

    processor.midiMap->pendingAction.store ((int) MidiAction::random);
    processor.timerCallback();

    EXPECT_TRUE (processor.randomFromMidi);
    EXPECT_TRUE (holds (before));
    EXPECT_EQ (processor.statusCount, count);
    // The processor is told the editor is going before the unique_ptr destroys it.
    processor.editorBeingDeleted (editor.get());
}

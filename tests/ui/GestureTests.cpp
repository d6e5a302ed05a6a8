// Every mouse gesture in the editor is one named undo step; the keyboard; the editor's own
// controls bound both ways. The mouse goes through the window's peer, as a user's would.

#include "EditorHarness.h"
#include "MenuItems.h"

#include "ui/editor/DipStrip.h"
#include "ui/editor/LoopDisplay.h"
#include "ui/editor/QorvRing.h"
#include "ui/look/LearnableControls.h"

#include <functional>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::GestureCounter;
using qorv::test::MouseDriver;

namespace
{
    // Test fixture over the editor harness; each helper finds a control or formats a value the way
    // the tests compare them.
    struct GestureFixture : qorv::test::EditorHarness
    {
        GestureFixture() { mouse(); }

        PlayPage& page() { return editor->playPage; }

        // Linear search of the section's controls for the first Knob whose index matches; anything
        // that is not a Knob is skipped by the dynamic_cast. An unknown index throws, which fails
        // the test instead of returning a dangling reference.
        Knob& knobOf (Section& section, int index)
        {
            for (auto& c : section.controls)
                if (auto* knob = dynamic_cast<Knob*> (c.get()); knob != nullptr && knob->index == index)
                    return *knob;
            throw std::runtime_error ("no such knob");
        }

        // Like knobOf, but over the header controls, matched by both type and the integer value of
        // their "midiTarget" property.
        template <typename Control>
        Control& headerOf (Section& section, int index)
        {
            for (auto& c : section.headerControls)
                if (auto* control = dynamic_cast<Control*> (c.get());
                    control != nullptr && (int) control->getProperties()["midiTarget"] == index)
                    return *control;
            throw std::runtime_error ("no such control");
        }

        /** The value text the undo names use. */
        juce::String text (int index, float plain) const
        {
            // Converts the plain value to the parameter's 0..1 form before asking for its text,
            // which is capped at 24 characters and trimmed.
            auto* p = processor.params[(size_t) index];
            return p->getText (p->convertTo0to1 (plain), 24).trim();
        }
    };

    // Returns whether the editor consumed the key; the text character is 0, so only the key code
    // and modifiers decide.
    bool keyPress (QorvKytEditor& e, int code, int mods)
    {
        return e.keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0));
    }

    // Modifier flags as ints so the key cases below can combine them with |.
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;
} // namespace

//==============================================================================
TEST_F (GestureFixture, EveryKnobOfThePagesFollowsTheHostAndMovesItsParameter)
{
    // Gathers every control of the two sections, casting each to Knob; a control that is not a
    // Knob becomes null and fails the ASSERT_NE below.
    std::vector<Knob*> knobs;
    for (auto* section : { &page().qorvSection, &page().outputSection })
        for (auto& c : section->controls)
            knobs.push_back (dynamic_cast<Knob*> (c.get()));

    // The two sections together must hold exactly 10 controls.
    ASSERT_EQ (knobs.size(), 10u);
    for (auto* knob : knobs)
    {
        ASSERT_NE (knob, nullptr);
        const int i = knob->index;
        const auto& spec = paramSpecs()[(size_t) i];
        EXPECT_EQ ((int) knob->getProperties()["midiTarget"], i) << spec.id;

        // The host moves the knob.
        const float hostValue = spec.minValue + 0.25f * (spec.maxValue - spec.minValue);
        // The host sets each parameter to a quarter of its range, so a 0..1 parameter goes to 0.25
        // and a 20..20000 one to 5015.
        set (i, hostValue);
        // The tolerance scales with the range: one thousandth of it, so 0.001 for a 0..1 parameter
        // and 19.98 for 20..20000.
        EXPECT_NEAR (knob->slider.getValue(), plain (i), 1.0e-3 * (spec.maxValue - spec.minValue))
            << spec.id;

        // An upward drag raises the parameter.
        const float before = plain (i);
        const auto centre = MouseDriver::centreOf (knob->slider);
        // A 40-pixel upward drag from the slider's centre.
        mouse().drag (knob->slider, centre, centre.translated (0.0f, -40.0f));
        EXPECT_GT (plain (i), before) << spec.id;
    }
}

TEST_F (GestureFixture, ADragIsOneStepNamedWithTheValuesBeforeAndAfter)
{
    auto& knob = knobOf (page().qorvSection, param::qorvMix);
    const float before = plain (param::qorvMix);
    const auto centre = MouseDriver::centreOf (knob.slider);
    // Dragging down 60 pixels moves MIX from its starting value, and the whole drag must land in
    // the history as one step.
    mouse().drag (knob.slider, centre, centre.translated (0.0f, 60.0f));

    EXPECT_EQ (steps(), 1);
    // Name format: upper-case name, two spaces, old text, " > ", new text, both texts taken from
    // the parameter's own getText.
    EXPECT_EQ (lastStep(), "QORV MIX  " + text (param::qorvMix, before) + " > " + text (param::qorvMix, plain (param::qorvMix)));

    // The next drag is a step of its own, never merged with this one.
    mouse().drag (knob.slider, centre, centre.translated (0.0f, -20.0f));
    // Two undos take back both drags and restore the value from before the first one.
    EXPECT_EQ (steps(), 2);
    processor.undoManager.undo();
    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (plain (param::qorvMix), before);
}

TEST_F (GestureFixture, ControlsThatActAtMouseDownNameTheirStepFromTheValuesBefore)
{
    // Each case pairs a one-click gesture with the parameter it is expected to change.
    struct Case
    {
        const char* what;
        std::function<void()> gesture;
        int index;
    };

    auto& reach = headerOf<Segmented> (page().qorvSection, param::qorvReach);
    auto& capture = page().captureSwitch;
    auto& section = page().qorvSection;
    auto& knob = knobOf (page().qorvSection, param::qorvBlur);
    // BLUR starts away from its default, so that both resets move it.
    set (param::qorvBlur, 0.7f);

    const Case cases[] {
        { "segmented click", [&] { mouse().click (reach, { 200.0f, 11.0f }); }, param::qorvReach },
        { "footswitch", [&] { mouse().click (capture, MouseDriver::centreOf (capture)); }, param::qorvCapture },
        { "section light", [&] { mouse().click (section, { 20.0f, 20.0f }); }, param::qorvOn },
        { "alt-click reset", [&] { mouse().click (knob.slider, MouseDriver::centreOf (knob.slider), { alt }); },
          param::qorvBlur },
        { "double-click reset", [&] { mouse().doubleClick (knob.slider, MouseDriver::centreOf (knob.slider)); },
          param::qorvBlur },
    };

    for (const auto& c : cases)
    {
        // The alt-click reset leaves BLUR at its default, so it is set back to 0.7 before the
        // double-click; otherwise before and after would be equal.
        if (c.index == param::qorvBlur)
            set (param::qorvBlur, 0.7f);
        const float before = plain (c.index);
        const int stepsBefore = steps();

        c.gesture();

        const float after = plain (c.index);
        EXPECT_NE (before, after) << c.what;
        EXPECT_EQ (steps(), stepsBefore + 1) << c.what;
        // The expected name is the spec's name in upper case, which is why the cases need no name
        // of their own.
        const auto name = juce::String (paramSpecs()[(size_t) c.index].name).toUpperCase();
        EXPECT_EQ (lastStep(), name + "  " + text (c.index, before) + " > " + text (c.index, after)) << c.what;
    }

    // The last case was a reset, so BLUR ends at its default value.
    EXPECT_FLOAT_EQ (plain (param::qorvBlur), paramSpecs()[(size_t) param::qorvBlur].defaultValue);
}

TEST_F (GestureFixture, MenuChoicesAreStepsOfTheirOwn)
{
    auto& length = headerOf<Chip> (page().qorvSection, param::qorvLength);
    auto& section = page().memorySection;

    // The click that opens a menu changes nothing; the choice is the step.
    mouse().click (length, MouseDriver::centreOf (length));
    // Opening the menu records no step.
    EXPECT_EQ (steps(), 0);

    const auto menu = length.buildMenu();
    EXPECT_EQ (qorv::test::menuItems (menu).size(), paramSpecs()[(size_t) param::qorvLength].choices.size());
    // Menu item IDs are the choice index plus one, leaving 0 for a dismissed menu, as in JUCE's
    // PopupMenu.
    EXPECT_EQ (qorv::test::tickedId (menu), roundedChoice (plain (param::qorvLength)) + 1);

    const float before = plain (param::qorvLength);
    length.menuChosen (0); // dismissed
    EXPECT_EQ (steps(), 0);
    // ID 3 is choice index 2, so the plain LENGTH value becomes 2.0.
    length.menuChosen (3);
    EXPECT_EQ (plain (param::qorvLength), 2.0f);
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (lastStep(), "LENGTH  " + text (param::qorvLength, before) + " > " + text (param::qorvLength, 2.0f));

    // The module menu: switching off, and an extra item, each one step.
    section.moduleMenuChosen (1);
    // Module menu item 1 turns the section off.
    EXPECT_EQ (lastStep(), "QORV ON  On > Off");
    set (param::qorvCapture, 1.0f);
    section.moduleMenuChosen (100); // LET GO OF CAPTURE
    EXPECT_EQ (plain (param::qorvCapture), 0.0f);
    EXPECT_EQ (lastStep(), "CAPTURE  On > Off");
    // Three steps in all: LENGTH, QORV ON and CAPTURE. The dismissal added none.
    EXPECT_EQ (steps(), 3);
}

TEST_F (GestureFixture, MultiParameterEditsAreNamedByTheFirstAndTheCount)
{
    // A gesture that moves three parameters.
    mouse().press (editor->content, { 500.0f, 630.0f });
    for (int i : { param::qorvPitch, param::qorvSpeed, param::qorvRegen })
        processor.setParameterWithGesture (i, 0.5f);
    mouse().release (editor->content, { 500.0f, 630.0f });
    // One step covers all three parameters: one name plus the count of the other two.
    EXPECT_EQ (lastStep(), "SPEED + 2 MORE");

    // A RESET from the module menu is named by the section, without a time.
    page().qorvSection.moduleMenuChosen (2);
    // Checked through the undo manager's description directly.
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "RESET QORV");
    for (int i : { param::qorvPitch, param::qorvSpeed, param::qorvRegen })
        EXPECT_EQ (plain (i), paramSpecs()[(size_t) i].defaultValue) << i;

    // Moved and moved back within one gesture: recorded, but nothing to name.
    mouse().press (editor->content, { 500.0f, 630.0f });
    // PITCH goes out to 3 and back within one press, so the step is still recorded and falls back
    // to the generic name "CHANGE".
    processor.setParameterWithGesture (param::qorvPitch, 3.0f);
    processor.setParameterWithGesture (param::qorvPitch, 0.0f);
    mouse().release (editor->content, { 500.0f, 630.0f });
    EXPECT_EQ (lastStep(), "CHANGE");
}

TEST_F (GestureFixture, ClicksThatChangeNothingLeaveTheHistoryAlone)
{
    // Clicks on empty content and on an empty part of a section.
    mouse().click (editor->content, { 500.0f, 630.0f });
    mouse().click (page().qorvSection, { 300.0f, 200.0f });
    EXPECT_EQ (steps(), 0);

    // The UNDO key: its own click takes one step back and adds none.
    auto& knob = knobOf (page().qorvSection, param::qorvMix);
    mouse().drag (knob.slider, MouseDriver::centreOf (knob.slider), MouseDriver::centreOf (knob.slider).translated (0, 30));
    ASSERT_EQ (steps(), 1);
    // Icon key 1 is UNDO; its click removes the drag's step without adding one for itself.
    mouse().click (editor->iconKeys[1], MouseDriver::centreOf (editor->iconKeys[1]));
    EXPECT_EQ (steps(), 0);
    // MIX is back at 1.0, the value it had before the drag.
    EXPECT_FLOAT_EQ (plain (param::qorvMix), 1.0f);
    // Icon key 2 is REDO, which brings the step back.
    mouse().click (editor->iconKeys[2], MouseDriver::centreOf (editor->iconKeys[2]));
    EXPECT_EQ (steps(), 1);
}

TEST_F (GestureFixture, PresetKeysStepTheFactoryListAndKeepThePresetsName)
{
    const int n = processor.getNumPrograms();
    for (auto* key : { &editor->nextKey, &editor->prevKey })
    {
        // Adding n keeps the sum non-negative before the modulo. For example, with 10 programs and
        // program 0 current, PREV gives (10 + 0 - 1) % 10 = 9. NEXT runs first, so PREV starts
        // from the program NEXT chose.
        const int expected = (n + processor.getCurrentProgram() + (key == &editor->nextKey ? 1 : -1)) % n;
        // Moving the cutoff first makes the preset load change a parameter, so it has something to
        // record.
        set (param::filterCutoff, 300.0f); // something the preset sets back
        mouse().click (*key, MouseDriver::centreOf (*key));
        EXPECT_EQ (processor.getCurrentProgram(), expected);
        // The click's own naming leaves the preset's name alone.
        EXPECT_EQ (lastStep(), "PRESET  " + processor.getProgramName (expected));
    }
}

TEST_F (GestureFixture, WheelTurnsOnOneKnobAreOneStep)
{
    auto& knob = knobOf (page().qorvSection, param::qorvBlur);
    const float before = plain (param::qorvBlur);
    // Four wheel steps of 0.1 on the same knob with nothing in between.
    for (int i = 0; i < 4; ++i)
        mouse().wheel (knob.slider, MouseDriver::centreOf (knob.slider), 0.1f);

    EXPECT_GT (plain (param::qorvBlur), before);
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (lastStep(), "BLUR  " + text (param::qorvBlur, before) + " > " + text (param::qorvBlur, plain (param::qorvBlur)));

    // A click in between starts a new step.
    mouse().click (editor->content, { 500.0f, 630.0f });
    mouse().wheel (knob.slider, MouseDriver::centreOf (knob.slider), 0.1f);
    // After the click, the next wheel turn opens a second step instead of extending the first.
    EXPECT_EQ (steps(), 2);
}

TEST_F (GestureFixture, RightClicksOnControlsWithATargetChangeNothingAndStartNoStep)
{
    auto& knob = knobOf (page().qorvSection, param::qorvMix);
    // The editor's click count, to show that right-clicks on targeted controls are not counted.
    const int clicks = editor->clickCount;
    const float before = plain (param::qorvMix);

    // The final true makes these right-button presses and clicks.
    mouse().press (knob.slider, MouseDriver::centreOf (knob.slider), {}, true);
    mouse().dragTo (knob.slider, MouseDriver::centreOf (knob.slider).translated (0, -50));
    mouse().release (knob.slider, MouseDriver::centreOf (knob.slider).translated (0, -50));
    mouse().click (page().captureSwitch, MouseDriver::centreOf (page().captureSwitch), {}, true);
    mouse().click (editor->nextKey, MouseDriver::centreOf (editor->nextKey), {}, true);
    mouse().click (*editor->powerKey, MouseDriver::centreOf (*editor->powerKey), {}, true);

    EXPECT_EQ (plain (param::qorvMix), before);
    EXPECT_EQ (plain (param::qorvCapture), 0.0f);
    EXPECT_EQ (plain (param::bypass), 0.0f);
    // None of the right-clicks on targeted controls reached the editor's click count.
    EXPECT_EQ (editor->clickCount, clicks);

    // Without a target, a right-click is an ordinary gesture.
    mouse().click (editor->content, { 500.0f, 630.0f }, {}, true);
    // On the content, which has no target, the right-click is counted.
    EXPECT_EQ (editor->clickCount, clicks + 1);
}

TEST_F (GestureFixture, MidiTargetsAreFoundFromTheClickedComponentUp)
{
    auto& knob = knobOf (page().qorvSection, param::qorvMix);
    auto& ring = page().ring;
    const auto c = ring.centre();

    // The slider has no target of its own, so the search takes its parent knob's.
    EXPECT_EQ (midiTargetOf (&knob.slider, { 5.0f, 5.0f }), param::qorvMix); // one level up
    EXPECT_EQ (midiTargetOf (&editor->nextKey, {}), 100003);
    EXPECT_EQ (midiTargetOf (&editor->prevKey, {}), 100004);
    EXPECT_EQ (midiTargetOf (&editor->iconKeys[0], {}), 100000);
    EXPECT_EQ (midiTargetOf (editor->powerKey.get(), {}), param::bypass);
    // On the ring, the target depends on where the click lands and on REACH. The centre gives
    // CAPTURE. A point 0.9 of the radius above the centre gives FOCUS, or SONG BAR once REACH is
    // 2.
    EXPECT_EQ (midiTargetOf (&ring, c), param::qorvCapture);
    EXPECT_EQ (midiTargetOf (&ring, c.translated (0.0f, -0.9f * ring.radius())), param::qorvFocus);
    set (param::qorvReach, 2.0f);
    EXPECT_EQ (midiTargetOf (&ring, c.translated (0.0f, -0.9f * ring.radius())), param::qorvSongBar);
    // Where no component up the chain has a target, the result is -1.
    EXPECT_EQ (midiTargetOf (&page().qorvSection, { 300.0f, 300.0f }), -1);
    EXPECT_EQ (midiTargetOf (&page().fromChip, {}), -1);

    // A negative target stops the search: the parent's is not asked.
    juce::Component blocker;
    // A child of the knob whose own target is -1 hides the knob's target.
    knob.addChildComponent (blocker);
    blocker.getProperties().set ("midiTarget", -1);
    EXPECT_EQ (midiTargetOf (&blocker, {}), -1);
}

TEST_F (GestureFixture, HeaderKeysAndControlsLeaveTheKeyboardToTheEditor)
{
    EXPECT_TRUE (editor->getWantsKeyboardFocus());

    // Iterative depth-first walk of the content's component tree, using an explicit stack.
    std::vector<juce::Component*> pending { &editor->content };
    int checked = 0;
    while (! pending.empty())
    {
        auto* c = pending.back();
        pending.pop_back();
        for (auto* child : c->getChildren())
            pending.push_back (child);
        // Only the listed control types are checked; other components are only walked through.
        if (dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::Slider*> (c) != nullptr
            || dynamic_cast<Chip*> (c) != nullptr || dynamic_cast<Segmented*> (c) != nullptr
            || dynamic_cast<Footswitch*> (c) != nullptr || dynamic_cast<LoopSwitch*> (c) != nullptr
            || dynamic_cast<LoopDisplay*> (c) != nullptr || dynamic_cast<Dip*> (c) != nullptr
            || dynamic_cast<StepEditor*> (c) != nullptr)
        {
            ++checked;
            EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getName() << " " << typeid (*c).name();
            EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus()) << c->getName() << " " << typeid (*c).name();
        }
    }
    // More than 100 checked controls shows that the walk reached the pages' controls.
    EXPECT_GT (checked, 100);
}

TEST_F (GestureFixture, ShortcutTextsNameCtrl)
{
    EXPECT_EQ (editor->iconKeys[1].getTooltip(), "UNDO (ctrl-Z)");
    EXPECT_EQ (editor->iconKeys[2].getTooltip(), "REDO (ctrl-shift-Z)");
}

//==============================================================================
TEST_F (GestureFixture, UndoAndRedoKeys)
{
    // Opening a transaction first makes PITCH 5.0 its own step, so an undo returns it to 0.
    processor.undoManager.beginNewTransaction();
    processor.setParameterWithGesture (param::qorvPitch, 5.0f);

    struct Case
    {
        int code, mods;
        bool used;
        float pitchAfter;
    };
    // Upper and lower case Z act alike. Ctrl-Y and ctrl-shift-Z both redo. Ctrl-shift-Y,
    // ctrl-alt-Z and a bare Z are not consumed. The last ctrl-Z has nothing to undo but is still
    // consumed.
    const Case cases[] {
        { 'Z', ctrl, true, 0.0f },          // undo
        { 'z', ctrl | shift, true, 5.0f },  // redo
        { 'z', ctrl, true, 0.0f },
        { 'Y', ctrl, true, 5.0f },          // redo
        { 'Z', ctrl, true, 0.0f },
        { 'Y', ctrl | shift, false, 0.0f }, // nothing
        { 'Z', ctrl | alt, false, 0.0f },   // nothing
        { 'Z', 0, false, 0.0f },
        { 'Z', ctrl, true, 0.0f },          // nothing left to undo: still used
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (keyPress (*editor, c.code, c.mods), c.used) << (char) c.code << " " << c.mods;
        EXPECT_EQ (plain (param::qorvPitch), c.pitchAfter) << (char) c.code << " " << c.mods;
    }
    // Undo and redo by key leave no status text.
    EXPECT_TRUE (editor->statusText.isEmpty());
}

TEST_F (GestureFixture, EscapeClosesOneThingPerPressInOrder)
{
    editor->showPage (2);
    editor->credits.showOver (editor->content);
    // A pending MIDI learn, credits over page 2: three things for ESC to close in turn.
    processor.midiMap->learnTarget.store (param::qorvMix);

    EXPECT_TRUE (keyPress (*editor, juce::KeyPress::escapeKey, 0));
    // The first press cancels the learn only and reports it; the credits stay.
    EXPECT_EQ (processor.midiMap->learnTarget.load(), -1);
    EXPECT_EQ (editor->statusText, "MIDI LEARN CANCELLED");
    EXPECT_TRUE (editor->credits.isVisible());

    EXPECT_TRUE (keyPress (*editor, juce::KeyPress::escapeKey, 0));
    EXPECT_FALSE (editor->credits.isVisible());
    EXPECT_EQ (editor->page, 2);

    EXPECT_TRUE (keyPress (*editor, juce::KeyPress::escapeKey, 0));
    EXPECT_EQ (editor->page, 0);

    // Nothing left: still used, nothing changes.
    EXPECT_TRUE (keyPress (*editor, juce::KeyPress::escapeKey, 0));
    EXPECT_EQ (editor->page, 0);

    // With a modifier it is not ESC.
    editor->showPage (1);
    // Shift-ESC is not consumed and leaves the page alone.
    EXPECT_FALSE (keyPress (*editor, juce::KeyPress::escapeKey, shift));
    EXPECT_EQ (editor->page, 1);
}

TEST_F (GestureFixture, EscapeDuringAKnobDragEndsTheDragFirst)
{
    // Half a drag on an FX knob, ESC with the button still down, then the rest of the drag.
    editor->showPage (2);
    Knob* knob = nullptr;
    // Takes the first Knob among the echo section's controls.
    for (auto& c : editor->fxPage.echo.controls)
        if (knob == nullptr)
            knob = dynamic_cast<Knob*> (c.get());
    ASSERT_NE (knob, nullptr);
    const int index = knob->index;
    const float before = plain (index);
    // Counts the parameter gestures the processor has open.
    GestureCounter gestures (processor);

    const auto centre = MouseDriver::centreOf (knob->slider);
    // Each drag point lies 8 pixels further up, so along (4) is 32 pixels above the centre.
    const auto along = [&] (int i) { return centre.translated (0.0f, -8.0f * (float) i); };
    mouse().press (knob->slider, centre);
    for (int i = 1; i <= 4; ++i)
        mouse().dragTo (knob->slider, along (i));
    const float atEscape = plain (index);
    ASSERT_NE (atEscape, before) << "the drag should have moved the knob";
    // Mid-drag, one parameter gesture is open.
    ASSERT_EQ (gestures.openParameters(), 1);

    EXPECT_TRUE (keyPress (*editor, juce::KeyPress::escapeKey, 0));
    EXPECT_EQ (editor->page, 2); // this press only ended the drag
    // ESC closed the gesture and recorded it as one step without leaving the page.
    EXPECT_EQ (gestures.openParameters(), 0);
    EXPECT_EQ (steps(), 1);

    // The knob stays where ESC left it while the mouse goes on, and the release adds nothing.
    for (int i = 5; i <= 10; ++i)
        mouse().dragTo (knob->slider, along (i));
    mouse().release (knob->slider, along (10));
    // The drag after ESC and the release leave the value at atEscape and add no step.
    EXPECT_FLOAT_EQ (plain (index), atEscape);
    EXPECT_EQ (gestures.openParameters(), 0);
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (lastStep(), juce::String (paramSpecs()[(size_t) index].name).toUpperCase() + "  " + text (index, before)
                               + " > " + text (index, atEscape));
    // Undoing that step returns the knob to its value from before the press.
    processor.undoManager.undo();
    EXPECT_FLOAT_EQ (plain (index), before);

    // With no drag open, ESC goes on down its chain.
    EXPECT_TRUE (keyPress (*editor, juce::KeyPress::escapeKey, 0));
    // With no drag open, this press closes page 2.
    EXPECT_EQ (editor->page, 0);
}

TEST_F (GestureFixture, EscapeStopsALoopWaitingForTheBar)
{
    // A synced recording waits for the bar while the host stands.
    processor.prepareToPlay (48000.0, 256);
    set (param::loopSync, 1.0f);
    standHostMidBar();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Each call runs one cleared 256-sample block through the processor.
    auto block = [&]
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    };
    const auto& looper = processor.telemetry().looper;
    block();
    processor.postLoopCommand (LoopCommand::loop);
    // After the command and one block, the looper must be Armed, waiting for the bar.
    block();
    ASSERT_EQ (looper.state.load(), (int) LoopState::Armed) << "the looper should wait for the bar";

    editor->showPage (1);
    EXPECT_TRUE (keyPress (*editor, juce::KeyPress::escapeKey, 0));
    // ESC on page 1 cancels the waiting loop, reports it in the status text and leaves the page as
    // it was.
    EXPECT_EQ (editor->statusText, "LOOP  |  NOT WAITING ANY MORE");
    EXPECT_EQ (editor->page, 1); // this press only stopped the loop
    block();
    // The next block shows the looper no longer Armed.
    EXPECT_NE (looper.state.load(), (int) LoopState::Armed);
    // Leaves the processor with no play head at the end of the test.
    processor.setPlayHead (nullptr);
}

//==============================================================================
/** A part of the editor on its own in a window, for the mouse. */
using PartGestureFixture = qorv::test::PartHarness;

TEST_F (PartGestureFixture, ClosingTheWindowMidDragLeavesNoGestureOpen)
{
    // A loop to drag a SECTION on, as the looper would publish it.
    auto& looper = processor.engine.telemetry.looper;
    // Telemetry for a playing loop of 40 bins over 8 seconds, enough for the loop display to have
    // a tape to drag.
    looper.state.store ((int) LoopState::Playing);
    looper.bins.store (40);
    looper.seconds.store (8.0);

    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
        juce::Rectangle<int> bounds;
        juce::Point<float> from, to;
        int openDuringTheDrag; // the ring aims FOCUS; the tape moves both SECTION ends; a slider its one
    };
    const Case cases[] {
        { "memory ring", [&] { return std::make_unique<QorvRing> (processor); }, { 0, 0, 300, 300 },
          { 150.0f, 30.0f }, { 250.0f, 100.0f }, 1 },
        { "loop display",
          [&]
          {
              auto display = std::make_unique<LoopDisplay> (processor);
              display->setSize (928, 202);
              qorv::test::snapshot (*display); // the tape's place, from its paint
              return display;
          },
          { 0, 0, 928, 202 }, { 300.0f, 101.0f }, { 600.0f, 101.0f }, 2 },
        { "knob", [&] { return std::make_unique<Knob> (processor, param::qorvMix, "QORV MIX"); }, { 0, 0, 120, 200 },
          { 60.0f, 91.0f }, { 60.0f, 40.0f }, 1 },
        { "DIP depth",
          [&]
          {
              set (param::dipOn (0), 1.0f); // the depth slider of a DIP that is off does not move
              return std::make_unique<Dip> (processor, 0);
          },
          { 0, 0, 116, 144 }, { 58.0f, 127.0f }, { 100.0f, 127.0f }, 1 },
    };
    for (const auto& c : cases)
    {
        GestureCounter gestures (processor);
        auto part = c.make();
        // Each part gets its own counter, component and shown window. The press and drag run
        // through the returned mouse driver.
        auto& m = show (*part, c.bounds);
        m.press (*part, c.from);
        m.dragTo (*part, c.to);
        EXPECT_EQ (gestures.openParameters(), c.openDuringTheDrag) << c.name;

        // Destroying the part mid-drag must close every gesture it opened. The release then goes
        // to the window, because the part is gone, and must open nothing.
        part.reset(); // the host closes the window before the release
        EXPECT_EQ (gestures.openParameters(), 0) << c.name;
        m.release (window, c.to);
        EXPECT_EQ (gestures.openParameters(), 0) << c.name;
        // Hiding the window between cases gives the next part a fresh one.
        hide();
    }
}

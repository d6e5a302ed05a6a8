// The RANDOM and RESET docks: the dock itself (chips, quick picks, AMOUNT, keys, its state text and
// layout), and the editor's side (opening, closing and remembering them, the roll, ORIGINAL and
// BACK TO RANDOM, RESET of modules and of the loop, a RANDOM from a learned controller), each
// change as one named undo step; and their pictures for review.

#include "EditorHarness.h"

#include "content/RandomRoll.h"
#include "model/ParamMaths.h"
#include "ui/editor/DockChoices.h"
#include "ui/editor/RandomDock.h"

#include <set>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::MouseDriver;

namespace
{
    // Modifier flags for press: each one on its own must stop RETURN and ESC from being the dock's
    // keys.
    constexpr int shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier,
                  alt = juce::ModifierKeys::altModifier;

    // Looks a chip up by its exact key. An unknown key throws with that key as the message, so a
    // misspelt key fails the test by name instead of handing back a bad reference.
    juce::TextButton& chip (RandomDock& dock, const juce::String& key)
    {
        for (auto& c : dock.chipToggles)
            if (c.key == key)
                return *c.button;
        throw std::runtime_error (key.toStdString());
    }

    // Keys of the lit chips, in the dock's own chip order and not the order they were ticked in.
    // That is why ticks of DIPS then QORV read back as QORV, DIPS.
    juce::StringArray ticked (const RandomDock& dock)
    {
        juce::StringArray keys;
        for (const auto& c : dock.chipToggles)
            if (c.button->getToggleState())
                keys.add (c.key);
        return keys;
    }

    // Sends the key straight to keyPressed and returns whether the component took it; false means
    // the key goes on to the parent.
    bool press (juce::Component& c, int code, int mods = 0)
    {
        return c.keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0));
    }

    /** A dock of its own, drawn with the editor's look. */
    struct DockFixture : qorv::test::PartHarness
    {
        // Builds a RANDOM dock from the same chips, quick picks and words the editor uses. The
        // default ticks match the built-in choice, and the callbacks only record what reaches
        // them, so a test sees what the dock hands out without any editor.
        std::unique_ptr<RandomDock> makeRandom (const juce::StringArray& ticks = { "QORV", "COLOR", "DIPS" })
        {
            auto dock = std::make_unique<RandomDock> (randomDockChips(), randomDockQuicks(), ticks, randomDockWords());
            dock->onRoll = [this] (const juce::StringArray& keys, float amount)
            {
                rolledKeys = keys;
                rolledAmount = amount;
                ++rolls;
            };
            dock->onClose = [this] { ++closes; };
            dock->setSize (560, 176);
            return dock;
        }

        juce::StringArray rolledKeys;
        // Starts at -1 so an amount of 0 can be told apart from no roll at all.
        float rolledAmount = -1.0f;
        int rolls = 0, closes = 0;
    };

    /** The editor, its docks and a processor that plays, for the looper. */
    struct DockEditor : qorv::test::EditorHarness
    {
        // Toggles only when the dock is closed, because a toggle on an open dock closes it, as
        // toggleResetPanel does in the later tests.
        RandomDock& openRandom()
        {
            if (editor->randomDock == nullptr)
                editor->toggleRandomDock();
            return *editor->randomDock;
        }

        // Opening RESET also closes an open RANDOM dock; only one dock is open at a time.
        RandomDock& openReset()
        {
            if (editor->resetDock == nullptr)
                editor->toggleResetPanel();
            return *editor->resetDock;
        }

        /** Runs the processor over noise in host blocks, so the looper takes its commands. */
        void play (double seconds) { qorv::test::playNoise (processor, seconds, 0.5f, 3); }

        // Reads the looper's state from the processor's telemetry as an int, so it compares
        // directly with (int) LoopState values.
        int loopState() const { return processor.telemetry().looper.state.load(); }

        /** Indices of the parameters whose values differ. */
        static std::set<int> changed (const ParamVector& a, const ParamVector& b)
        {
            std::set<int> indices;
            for (int i = 0; i < numParams; ++i)
                if (std::abs (a[(size_t) i] - b[(size_t) i]) > 1.0e-5f)
                    indices.insert (i);
            return indices;
        }
    };
} // namespace

//==============================================================================
TEST_F (DockFixture, TicksThatNameNoChipLeaveTheActionKeyOffAndReturnDoesNothing)
{
    auto dock = makeRandom ({ "qorv", "NOPE" }); // keys compare exactly, case included
    EXPECT_TRUE (ticked (*dock).isEmpty());
    EXPECT_FALSE (dock->actionKey.isEnabled());
    // RETURN is still taken with nothing ticked, but no roll follows.
    EXPECT_TRUE (press (*dock, juce::KeyPress::returnKey));
    EXPECT_EQ (rolls, 0);

    // Ticking one on enables the key; ticking the last one off disables it again.
    auto& echo = chip (*dock, "ECHO");
    // The state is set without notification and the click handler is called directly: that handler
    // is what re-checks whether the action key may be enabled.
    echo.setToggleState (true, juce::dontSendNotification);
    echo.onClick();
    EXPECT_TRUE (dock->actionKey.isEnabled());
    echo.setToggleState (false, juce::dontSendNotification);
    echo.onClick();
    EXPECT_FALSE (dock->actionKey.isEnabled());
}

TEST_F (DockFixture, RollHandsTheTickedKeysInChipOrderAndTheAmount)
{
    auto dock = makeRandom ({ "DIPS", "QORV" });
    // The slider works in percent and the roll is handed a fraction: 35 becomes 0.35.
    dock->amountSlider.setValue (35.0);
    EXPECT_TRUE (press (*dock, juce::KeyPress::returnKey));
    EXPECT_EQ (rolls, 1);
    // Chip order puts QORV before DIPS, whatever order the ticks were given in.
    EXPECT_EQ (rolledKeys, juce::StringArray ({ "QORV", "DIPS" }));
    EXPECT_FLOAT_EQ (rolledAmount, 0.35f);

    // The action key rolls the same way RETURN does.
    dock->actionKey.onClick();
    EXPECT_EQ (rolls, 2);

    // With shift, ctrl or alt, RETURN and ESC are not the dock's.
    for (int mods : { shift, ctrl, alt })
    {
        // A modified RETURN or ESC is not taken, so it reaches the editor's own shortcuts.
        EXPECT_FALSE (press (*dock, juce::KeyPress::returnKey, mods)) << mods;
        EXPECT_FALSE (press (*dock, juce::KeyPress::escapeKey, mods)) << mods;
    }
    EXPECT_EQ (rolls, 2);
    EXPECT_EQ (closes, 0);
    // A plain ESC calls onClose. Other keys, like 'x', are not taken.
    EXPECT_TRUE (press (*dock, juce::KeyPress::escapeKey));
    EXPECT_EQ (closes, 1);
    EXPECT_FALSE (press (*dock, 'x'));
}

TEST_F (DockFixture, StateTextReadsBackAndForgivesDamage)
{
    auto dock = makeRandom();
    // The state text is the amount, a bar, then the ticked keys in chip order, separated by
    // spaces.
    EXPECT_EQ (dock->getState(), "60|QORV COLOR DIPS");

    struct Case
    {
        const char* text;
        int amount;
        juce::StringArray keys;
    };
    // The cases run in order on one dock. Amounts are trimmed and clamped (250 → 100, -5 → 0,
    // "abc" → 0), unknown words and extra spaces are dropped, and text without a bar changes
    // nothing, so the last two cases keep 42 with STEPS, LOOPER.
    const Case cases[] {
        { "60|", 60, {} },                           // nothing ticked
        { "25|ECHO SPACE", 25, { "ECHO", "SPACE" } },
        { "250|QORV", 100, { "QORV" } },
        { "-5|AGE", 0, { "AGE" } },
        { "abc|AGE", 0, { "AGE" } },
        { "  +42 |LOOPER nothing  STEPS", 42, { "STEPS", "LOOPER" } },
        { "no bar at all", 42, { "STEPS", "LOOPER" } }, // ignored: the last choice stays
        { "", 42, { "STEPS", "LOOPER" } },
    };
    for (const auto& c : cases)
    {
        dock->setState (c.text);
        EXPECT_EQ ((int) dock->amountSlider.getValue(), c.amount) << c.text;
        EXPECT_EQ (ticked (*dock), c.keys) << c.text;
    }

    // With nothing ticked the text keeps its trailing bar, and the action key turns off.
    dock->setState ("60|");
    EXPECT_EQ (dock->getState(), "60|");
    EXPECT_FALSE (dock->actionKey.isEnabled());
}

TEST_F (DockFixture, AmountWordsAndQuickPickTooltips)
{
    // The band edges are 25, 50 and 80: each word covers its lower edge up to one below the next.
    const std::pair<int, const char*> words[] { { 0, "SUBTLE" }, { 24, "SUBTLE" }, { 25, "MILD" }, { 49, "MILD" },
                                                { 50, "BOLD" },  { 79, "BOLD" },    { 80, "WILD" }, { 100, "WILD" } };
    for (const auto& [amount, word] : words)
        EXPECT_EQ (RandomDock::amountWord (amount), word) << amount;

    auto dock = makeRandom();
    ASSERT_EQ (dock->quickKeys.size(), 3u);
    // A quick pick's tooltip names its keys in chip order; the last pick covers every chip.
    EXPECT_EQ (dock->quickKeys[0].button->getTooltip(), "Tick QORV, COLOR, MOTION, AGE, ECHO, SPACE");
    EXPECT_EQ (dock->quickKeys[1].button->getTooltip(), "Tick DIPS, STEPS");
    EXPECT_EQ (dock->quickKeys[2].button->getTooltip(), "Tick everything");

    // A quick pick replaces the ticks rather than adding to them: QORV and COLOR, ticked before,
    // go out.
    dock->quickKeys[1].button->onClick();
    EXPECT_EQ (ticked (*dock), juce::StringArray ({ "DIPS", "STEPS" }));

    // Double-click (and alt-click) bring the AMOUNT back to 60.
    dock->amountSlider.setValue (10.0);
    // The double-click value equals the built-in amount of 60.
    EXPECT_TRUE (dock->amountSlider.isDoubleClickReturnEnabled());
    EXPECT_EQ (dock->amountSlider.getDoubleClickReturnValue(), 60.0);
}

TEST_F (DockFixture, WideFromFiveHundredFortyWithCaptionAndWiderQuickKeys)
{
    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        // 452 is the width the editor gives the dock. The expected layout is worked out from
        // wideWidth itself, so each width is checked against the real threshold.
        for (int width : { 452, 539, 540, 560 })
        {
            auto dock = makeRandom();
            dock->setSize (width, 176);
            const bool wide = width >= RandomDock::wideWidth;
            EXPECT_EQ (dock->wide, wide) << width;
            for (const auto& quick : dock->quickKeys)
                EXPECT_GE (quick.button->getWidth(), wide ? 66 : 56) << width;

            // The caption sits left of the slider, only when wide: what it adds to the picture.
            const auto s = dock->amountSlider.getBounds();
            // The caption is found by drawing the dock twice, with and without hasAmount, and
            // counting pixels that differ in the strip from 64 to 6 px left of the slider.
            // hasAmount is put back so later checks see the normal dock.
            const auto withCaption = qorv::test::snapshot (*dock);
            dock->words.hasAmount = false;
            const auto without = qorv::test::snapshot (*dock);
            dock->words.hasAmount = true;
            int captionInk = 0;
            for (int y = s.getY(); y < s.getBottom(); ++y)
                for (int x = std::max (0, s.getX() - 64); x < s.getX() - 6; ++x)
                    captionInk += withCaption.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
            // More than 10 differing pixels counts as a caption. The narrow layout must add none
            // at all.
            EXPECT_EQ (captionInk > 10, wide) << width << " " << skin << " " << captionInk;
            if (! wide)
            {
                EXPECT_EQ (captionInk, 0) << width << " " << skin;
            }

            // The slider never runs into the amount word: 160 long where there is room for it.
            EXPECT_LE (s.getRight() + 8 + 60, width) << width;
            if (width == 560)
            {
                EXPECT_EQ (s.getWidth(), 160);
            }
        }
    }
}

TEST_F (DockFixture, OriginalKeyShowsWhatARollLeftAndTheBottomLineMakesRoomForIt)
{
    auto dock = makeRandom();
    // ORIGINAL stays hidden until there has been a roll.
    EXPECT_FALSE (dock->originalKey.isVisible());
    // A status far wider than the dock, to prove it is cut off before the keys rather than drawn
    // under them.
    dock->status = "A STATUS LONG ENOUGH TO RUN ALL THE WAY ACROSS THE BOTTOM LINE OF THE DOCK AND BEYOND IT";

    auto inkBeforeKey = [&]
    {
        // The bottom line ends 12 px before the first key of the row; nothing is written in that gap.
        const auto image = qorv::test::snapshot (*dock);
        // The first key of the row is ORIGINAL when it shows and CLOSE otherwise. The 12 × 24
        // strip left of it, inside the bottom-line band from height − 36, must hold no
        // text-coloured pixels within a tolerance of 90.
        const int keyX = dock->originalKey.isVisible() ? dock->originalKey.getX() : dock->closeKey.getX();
        return qorv::test::countNear (image, { keyX - 12, dock->getHeight() - 36, 12, 24 }, currentPalette().text, 90);
    };
    EXPECT_EQ (inkBeforeKey(), 0);

    struct Case
    {
        bool hasRoll, showingOriginal, visible, lit;
        const char* text;
        int width;
    };
    // ORIGINAL is 92 px and BACK TO RANDOM 128 px. Either sits 6 px left of CLOSE, and with no
    // roll the key hides again.
    for (const auto& c : { Case { true, false, true, false, "ORIGINAL", 92 },
                           Case { true, true, true, true, "BACK TO RANDOM", 128 },
                           Case { false, false, false, false, "ORIGINAL", 92 } })
    {
        dock->setRollState (c.hasRoll, c.showingOriginal);
        EXPECT_EQ (dock->originalKey.isVisible(), c.visible) << c.text;
        EXPECT_EQ (dock->originalKey.getToggleState(), c.lit) << c.text;
        EXPECT_EQ (dock->originalKey.getButtonText(), c.text);
        EXPECT_EQ (dock->originalKey.getWidth(), c.width) << c.text;
        EXPECT_EQ (dock->originalKey.getRight(), dock->closeKey.getX() - 6) << c.text;
        EXPECT_EQ (inkBeforeKey(), 0) << c.text;
    }
    // The action key keeps a 16 px right margin on the bottom row: 560 − 16 − 88 = 456, and 140 =
    // 176 − 36.
    EXPECT_EQ (dock->actionKey.getBounds(), juce::Rectangle<int> (560 - 16 - 88, 140, 88, 24));
}

//==============================================================================
TEST_F (DockEditor, FirstOpeningsTickTheBuiltInChoicesAndSitOverTheLowerLeft)
{
    auto& random = openRandom();
    // With no stored settings the editor's dock opens with the built-in choice.
    EXPECT_EQ (ticked (random), juce::StringArray ({ "QORV", "COLOR", "DIPS" }));
    EXPECT_EQ ((int) random.amountSlider.getValue(), 60);
    // The dock ends at 440 + 176 = 616; the RESET dock below is 30 px taller and ends there too
    // (410 + 206).
    EXPECT_EQ (random.getBounds(), juce::Rectangle<int> (24, 440, 452, 176));
    EXPECT_FALSE (random.wide); // as wide as the memory panel under it: the narrow layout
    EXPECT_EQ (random.chipToggles.size(), 9u);
    // The chips take their tooltips from the random categories; LOOPER is the last chip and the
    // last category.
    EXPECT_EQ (chip (random, "LOOPER").getTooltip(), randomCategories().back().help);
    EXPECT_TRUE (editor->iconKeys[0].getToggleState());
    EXPECT_EQ (random.getParentComponent(), &editor->content);

    auto& reset = openReset();
    EXPECT_EQ (editor->randomDock, nullptr); // one dock at a time
    EXPECT_FALSE (editor->iconKeys[0].getToggleState());
    EXPECT_TRUE (editor->iconKeys[4].getToggleState());
    // RESET ticks every module but OUTPUT, RAMP, STEPS, DIPS and LOOPER by default.
    EXPECT_EQ (ticked (reset), juce::StringArray ({ "QORV", "FILTER", "ENV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE" }));
    EXPECT_EQ (reset.getBounds(), juce::Rectangle<int> (24, 410, 452, 206));
    EXPECT_FALSE (reset.amountSlider.isVisible());
    EXPECT_EQ (reset.actionKey.getButtonText(), "RESET");
    EXPECT_EQ (reset.closeKey.getButtonText(), "CANCEL");
    // RESET's second quick pick lists all thirteen modules; its third, like RANDOM's, ticks
    // everything.
    EXPECT_EQ (reset.quickKeys[1].button->getTooltip(),
               "Tick QORV, FILTER, ENV, COLOR, MOTION, AGE, ECHO, SPACE, OUTPUT, RAMP, STEPS, DIPS, LOOPER");
    EXPECT_EQ (reset.quickKeys[2].button->getTooltip(), "Tick everything");
}

TEST_F (DockEditor, TheOpenRandomDockLeavesTheFootswitchesBesideItInReach)
{
    auto& random = openRandom();
    auto& page = editor->playPage;
    // The dock's right edge is the memory panel's, in the editor's content coordinates, so the
    // footswitches to its right stay uncovered.
    EXPECT_EQ (random.getRight(), page.getX() + page.memorySection.getRight());

    // A click on CAPTURE or REVERSE reaches the switch, not the dock.
    for (auto* footswitch : { &page.captureSwitch, &page.reverseSwitch })
    {
        // Each footswitch carries the index of its parameter in the midiTarget property. A real
        // click on its cap must change that parameter.
        const int index = footswitch->getProperties()["midiTarget"];
        const float before = plain (index);
        mouse().click (*footswitch, footswitch->capBounds().getCentre());
        EXPECT_NE (plain (index), before) << footswitch->label;
    }
    // A click on a footswitch leaves the dock open.
    EXPECT_NE (editor->randomDock, nullptr);
}

TEST_F (DockEditor, ChoicesAreKeptWhenADockClosesAndComeBackWithTheNextEditor)
{
    auto& random = openRandom();
    random.setState ("25|ECHO SPACE");

    // Opening RESET closes RANDOM first and stores its choice.
    auto& reset = openReset();
    // Closing a dock, here by opening the other one, stores its state text under its own settings
    // key.
    EXPECT_EQ (qorv::test::storedEditorSettings()->getValue ("random"), "25|ECHO SPACE");
    reset.setState ("60|LOOP");
    editor->toggleResetPanel();
    EXPECT_EQ (qorv::test::storedEditorSettings()->getValue ("reset"), "60|LOOP");

    // open() builds a new editor, which reads the stored choices back when a dock is first opened.
    open();
    EXPECT_EQ (openRandom().getState(), "25|ECHO SPACE");
    EXPECT_EQ (ticked (openReset()), juce::StringArray ({ "LOOP" }));

    // A damaged value leaves the built-in choice.
    editor->toggleResetPanel();
    // The stored text has no bar, so setState ignores it and the dock keeps the built-in choice.
    qorv::test::writeEditorSettings ({ { "random", "QORV COLOR" } });
    open();
    EXPECT_EQ (openRandom().getState(), "60|QORV COLOR DIPS");
}

TEST_F (DockEditor, CloseKeyAndEscCloseTheDockFromTheMessageLoop)
{
    for (int way = 0; way < 2; ++way)
    {
        auto& dock = openRandom();
        // Way 0 closes with a real click on CLOSE, way 1 with ESC.
        if (way == 0)
            mouse().click (dock.closeKey, MouseDriver::centreOf (dock.closeKey));
        else
            EXPECT_TRUE (press (dock, juce::KeyPress::escapeKey));
        // The close is posted to the message loop, so the dock still exists when its handler
        // returns; only dispatching the pending messages removes it and unlights the icon key.
        EXPECT_NE (editor->randomDock, nullptr) << way; // never deleted inside its own handler
        qorv::test::dispatchPendingMessages();
        EXPECT_EQ (editor->randomDock, nullptr) << way;
        EXPECT_FALSE (editor->iconKeys[0].getToggleState()) << way;
    }

    // A deferred close whose dock was closed meanwhile does nothing, nor one whose editor went.
    openReset().onClose();
    editor->toggleResetPanel();
    openRandom();
    qorv::test::dispatchPendingMessages();
    EXPECT_NE (editor->randomDock, nullptr);
    // A close is posted and then the editor is closed before it runs; the dispatch afterwards must
    // do nothing.
    editor->randomDock->onClose();
    close();
    qorv::test::dispatchPendingMessages();
}

TEST_F (DockEditor, HeaderKeysOpenAndCloseTheDocks)
{
    mouse().click (editor->iconKeys[0], MouseDriver::centreOf (editor->iconKeys[0]));
    ASSERT_NE (editor->randomDock, nullptr);
    // The dock takes keyboard focus as it opens.
    EXPECT_TRUE (editor->randomDock->hasKeyboardFocus (true)); // RETURN rolls at once
    mouse().click (editor->iconKeys[4], MouseDriver::centreOf (editor->iconKeys[4]));
    EXPECT_EQ (editor->randomDock, nullptr);
    ASSERT_NE (editor->resetDock, nullptr);
    mouse().click (editor->iconKeys[4], MouseDriver::centreOf (editor->iconKeys[4]));
    EXPECT_EQ (editor->resetDock, nullptr);
    // Opening and closing docks records no undo step.
    EXPECT_EQ (steps(), 0);
}

//==============================================================================
TEST_F (DockEditor, RollOverTickedCategoriesIsOneNamedStepThatMovesOnlyThem)
{
    auto& dock = openRandom();
    // An amount of 100 makes sure something moves, so the empty check below means something.
    dock.setState ("100|ECHO SPACE");
    const auto before = processor.currentValues();

    mouse().click (dock.actionKey, MouseDriver::centreOf (dock.actionKey));

    // The allowed indices are the union of the ECHO and SPACE categories' parameters; any other
    // move fails, naming the parameter.
    std::set<int> allowed;
    for (const auto& category : randomCategories())
        if (category.name == "ECHO" || category.name == "SPACE")
            allowed.insert (category.parameterIndices.begin(), category.parameterIndices.end());
    const auto moved = changed (before, processor.currentValues());
    EXPECT_FALSE (moved.empty());
    for (int i : moved)
        EXPECT_EQ (allowed.count (i), 1u) << paramSpecs()[(size_t) i].id;

    ASSERT_EQ (steps(), 1);
    EXPECT_TRUE (lastStep().startsWith ("RANDOM  ECHO + SPACE")) << lastStep();
    // The step's name is RANDOM, two spaces, and the dock's status, whose start joins the ticked
    // names with " + ".
    EXPECT_EQ ("RANDOM  " + dock.status, lastStep());
    EXPECT_TRUE (dock.originalKey.isVisible());
    EXPECT_EQ (dock.originalKey.getButtonText(), "ORIGINAL");
    EXPECT_TRUE (editor->statusText.isEmpty()); // a roll from the dock reports in the dock

    // One undo takes the whole roll back.
    processor.undoManager.undo();
    EXPECT_TRUE (changed (before, processor.currentValues()).empty());
}

TEST_F (DockEditor, RollAtAmountZeroChangesNothingAndRecordsNoStep)
{
    // qorvMix is moved off its value and the history cleared, so a later step could only come from
    // the roll.
    set (param::qorvMix, 0.3f);
    processor.undoManager.clearUndoHistory();
    const auto before = processor.currentValues();
    // Every chip is ticked at an amount of 0; the roll must neither move a parameter nor record a
    // step.
    editor->rollTicked ({ "QORV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE", "DIPS", "STEPS", "LOOPER" }, 0.0f);
    EXPECT_TRUE (changed (before, processor.currentValues()).empty());
    EXPECT_EQ (steps(), 0);
}

TEST_F (DockEditor, OriginalBringsBackWhatWasThereAndBackToRandomTheRollWithLaterEdits)
{
    set (param::qorvMix, 0.25f);
    const auto original = processor.currentValues();
    auto& dock = openRandom();
    dock.setState ("80|QORV COLOR");

    // Two rolls in a row: ORIGINAL must go back to before the first one, not the second.
    editor->rollTicked ({ "QORV", "COLOR" }, 0.8f);
    editor->rollTicked ({ "QORV", "COLOR" }, 0.8f);
    // The later edit must survive BACK TO RANDOM, which returns to the values as they were just
    // before ORIGINAL.
    processor.setParameterWithGesture (param::outputGain, -3.0f); // an edit after the rolls
    const auto secondRollEdited = processor.currentValues();
    // The history is cleared so the step count covers only ORIGINAL and BACK TO RANDOM.
    processor.undoManager.clearUndoHistory();

    dock.originalKey.onClick();
    EXPECT_TRUE (changed (original, processor.currentValues()).empty()); // before the first roll
    EXPECT_EQ (lastStep(), "ORIGINAL");
    EXPECT_EQ (dock.originalKey.getButtonText(), "BACK TO RANDOM");
    EXPECT_TRUE (dock.originalKey.getToggleState());
    EXPECT_EQ (dock.status, "ORIGINAL: WHAT YOU HAD BEFORE YOU ROLLED");

    dock.originalKey.onClick();
    EXPECT_TRUE (changed (secondRollEdited, processor.currentValues()).empty());
    EXPECT_EQ (lastStep(), "BACK TO RANDOM");
    EXPECT_EQ (dock.status, "BACK TO THE ROLL");
    EXPECT_EQ (steps(), 2);

    // ORIGINAL, then a roll: it starts from what is there and keeps that as the new original.
    dock.originalKey.onClick();
    set (param::qorvMix, 0.9f);
    const auto newOriginal = processor.currentValues();
    editor->rollTicked ({ "QORV" }, 1.0f);
    EXPECT_EQ (dock.originalKey.getButtonText(), "ORIGINAL");
    EXPECT_TRUE (changed (newOriginal, processor.preRollValues).empty());

    // A factory preset forgets the rolls: the next tick hides the key.
    editor->nextPreset();
    editor->timerCallback();
    EXPECT_FALSE (dock.originalKey.isVisible());
}

TEST_F (DockEditor, EachResetChoiceIsOneStepThatPutsOnlyItsModuleBack)
{
    const auto defaults = paramDefaults();
    for (const auto& module : resetModules())
    {
        // Modules without parameters, such as the loop, are left to the looper test.
        if (module.parameterIndices.empty())
            continue;

        // Every parameter away from its default, so a RESET has something to do everywhere.
        auto away = defaults;
        // Each parameter goes to its maximum, or to its minimum when its default is already the
        // maximum, so it always differs from its default.
        for (int i = 0; i < numParams; ++i)
        {
            const auto& spec = paramSpecs()[(size_t) i];
            away[(size_t) i] = defaults[(size_t) i] == spec.maxValue ? spec.minValue : spec.maxValue;
        }
        processor.applyValues (away.data(), "AWAY");
        processor.undoManager.clearUndoHistory();

        // The amount does not soften a RESET: the module's parameters land on their defaults, and
        // every other parameter keeps its away value.
        editor->resetTicked ({ module.key }, 0.7f);
        const auto now = processor.currentValues();
        const std::set<int> own (module.parameterIndices.begin(), module.parameterIndices.end());
        for (int i = 0; i < numParams; ++i)
        {
            const auto& spec = paramSpecs()[(size_t) i];
            const float expected = own.count (i) > 0 ? defaults[(size_t) i] : away[(size_t) i];
            // The tolerance scales with the range: a 0 to 100 parameter allows 0.01.
            EXPECT_NEAR (now[(size_t) i], expected, 1.0e-4f * (spec.maxValue - spec.minValue))
                << module.key << " " << spec.id;
        }

        EXPECT_EQ (steps(), 1) << module.key;
        EXPECT_EQ (lastStep(), "RESET  " + module.key);
        // The editor's status repeats the step name and points to UNDO.
        EXPECT_EQ (editor->statusText, "RESET  " + module.key + "  (UNDO takes it back)");
    }
}

TEST_F (DockEditor, ResetOfEverythingNamesTheThirteenModulesAndAResetAtDefaultsStillSaysSo)
{
    auto& dock = openReset();
    // EVERYTHING ticks LOOP as well, but the loop is empty, so the message has no loop part.
    dock.quickKeys[2].button->onClick(); // EVERYTHING
    set (param::qorvMix, 0.1f);
    processor.undoManager.clearUndoHistory();

    // RETURN in the RESET dock runs the reset with its ticks, and the dock stays open.
    EXPECT_TRUE (press (dock, juce::KeyPress::returnKey));
    const juce::String names = "QORV FILTER ENV COLOR MOTION AGE ECHO SPACE OUTPUT RAMP STEPS DIPS LOOPER";
    EXPECT_EQ (lastStep(), "RESET  " + names);
    EXPECT_EQ (dock.status, "RESET  " + names + "  (UNDO takes it back)"); // the loop is empty: no LOOP part
    EXPECT_NE (editor->resetDock, nullptr); // the dock stays open

    // Everything at its default already: no step, the same message.
    editor->resetTicked ({ "FILTER" }, 0.0f);
    EXPECT_EQ (steps(), 1);
    EXPECT_EQ (editor->statusText, "RESET  FILTER  (UNDO takes it back)");
}

TEST_F (DockEditor, ResetOfTheLoopPromisesTheLoopersUndoOnlyWhenItCanBringTheLoopBack)
{
    // With sync off, the first LOOP command starts recording at once and the second closes the
    // loop.
    set (param::loopSync, 0.0f); // free loops: LOOP records and closes at once

    struct Case
    {
        const char* what;
        std::vector<int> commands; // looper commands, each followed by a second of audio
        int state;
        const char* message;
        bool undoBringsItBack;
    };
    // Each case builds a looper state with one second of audio after each command. Only a loop
    // that was closed (playing, dubbing or stopped) gets the LOOP > UNDO promise; one still
    // recording does not.
    const Case cases[] {
        { "empty", {}, (int) LoopState::Empty, "NOTHING TO RESET: THE LOOP IS ALREADY EMPTY", false },
        { "recording", { LoopCommand::loop }, (int) LoopState::Recording, "LOOP CLEARED", false },
        { "playing", { LoopCommand::loop, LoopCommand::loop }, (int) LoopState::Playing,
          "LOOP CLEARED (LOOP > UNDO brings it back)", true },
        { "dubbing", { LoopCommand::loop, LoopCommand::loop, LoopCommand::loop }, (int) LoopState::Dubbing,
          "LOOP CLEARED (LOOP > UNDO brings it back)", true },
        { "stopped", { LoopCommand::loop, LoopCommand::loop, LoopCommand::stop }, (int) LoopState::Stopped,
          "LOOP CLEARED (LOOP > UNDO brings it back)", true },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty loop; the short play lets the looper take the clear.
        processor.postLoopCommand (LoopCommand::clear);
        play (0.05);
        for (int command : c.commands)
        {
            processor.postLoopCommand (command);
            play (1.0);
        }
        ASSERT_EQ (loopState(), c.state) << c.what;
        processor.undoManager.clearUndoHistory();

        editor->resetTicked ({ "LOOP" }, 0.6f);
        EXPECT_EQ (editor->statusText, c.message) << c.what;
        // Clearing the loop records no editor step, because the loop's undo belongs to the looper.
        EXPECT_EQ (steps(), 0) << c.what; // the loop is the looper's own step

        // The clear takes effect on the next audio blocks, not inside resetTicked.
        play (0.05);
        EXPECT_EQ (loopState(), (int) LoopState::Empty) << c.what;

        // What the message says about LOOP > UNDO holds.
        processor.postLoopCommand (LoopCommand::undo);
        play (0.05);
        EXPECT_EQ (loopState() != (int) LoopState::Empty, c.undoBringsItBack) << c.what;
    }

    // Armed (waiting for the bar, with the host stopped) has recorded nothing to bring back.
    processor.postLoopCommand (LoopCommand::clear);
    set (param::loopSync, 1.0f);
    // With sync on and the host stopped mid-bar, LOOP waits armed and records nothing.
    standHostMidBar();
    play (0.05);
    processor.postLoopCommand (LoopCommand::loop);
    play (0.05);
    ASSERT_EQ (loopState(), (int) LoopState::Armed);
    editor->resetTicked ({ "LOOP" }, 0.6f);
    EXPECT_EQ (editor->statusText, "LOOP CLEARED");
    // The play head is taken away again so later blocks run free, with sync off.
    processor.setPlayHead (nullptr);

    // RESET of QORV and LOOP while a loop plays: both, in one line.
    set (param::loopSync, 0.0f);
    for (int command : { LoopCommand::clear, LoopCommand::loop, LoopCommand::loop })
    {
        processor.postLoopCommand (command);
        play (1.0);
    }
    ASSERT_EQ (loopState(), (int) LoopState::Playing);
    set (param::qorvMix, 0.2f);
    processor.undoManager.clearUndoHistory();
    editor->resetTicked ({ "QORV", "LOOP" }, 0.6f);
    // Only QORV is an editor step. The status joins both messages with " | ".
    EXPECT_EQ (lastStep(), "RESET  QORV");
    EXPECT_EQ (editor->statusText, "RESET  QORV  (UNDO takes it back)  |  LOOP CLEARED (LOOP > UNDO brings it back)");
}

//==============================================================================
TEST_F (DockEditor, MidiRandomRollsThroughTheOpenDockOrWithItsStoredChoice)
{
    auto rollFromMidi = [&]
    {
        // The processor only raises a flag; the editor's timer tick carries out the roll and
        // lowers the flag.
        processor.randomFromMidi = true;
        editor->timerCallback();
        EXPECT_FALSE (processor.randomFromMidi);
    };

    // No settings: QORV, COLOR and DIPS at 60 %.
    rollFromMidi();
    // A roll from MIDI reports in the editor's status behind a "RANDOM (MIDI) | " prefix.
    EXPECT_TRUE (editor->statusText.startsWith ("RANDOM (MIDI)  |  QORV + COLOR + DIPS")) << editor->statusText;
    EXPECT_TRUE (lastStep().startsWith ("RANDOM  QORV + COLOR + DIPS"));

    // The stored choice, with the dock closed.
    qorv::test::writeEditorSettings ({ { "random", "25|ECHO SPACE" } });
    // A new editor picks up the stored choice even though no dock has been opened.
    open();
    processor.undoManager.clearUndoHistory();
    const auto before = processor.currentValues();
    rollFromMidi();
    EXPECT_EQ (editor->statusText, "RANDOM (MIDI)  |  ECHO + SPACE");
    EXPECT_EQ (lastStep(), "RANDOM  ECHO + SPACE");

    // Only the stored categories move.
    std::set<int> allowed;
    for (const auto& category : randomCategories())
        if (category.name == "ECHO" || category.name == "SPACE")
            allowed.insert (category.parameterIndices.begin(), category.parameterIndices.end());
    for (int i : changed (before, processor.currentValues()))
        EXPECT_EQ (allowed.count (i), 1u) << paramSpecs()[(size_t) i].id;

    // With the dock open, through the dock: its ticks and amount, and it reports in the dock.
    auto& dock = openRandom();
    dock.setState ("50|AGE");
    // The status is cleared first, so its staying empty shows that the roll reported in the dock.
    editor->statusText.clear();
    rollFromMidi();
    EXPECT_EQ (lastStep(), "RANDOM  AGE");
    EXPECT_EQ (dock.status, "AGE");
    EXPECT_TRUE (editor->statusText.isEmpty());

    // Nothing ticked: nothing happens.
    dock.setState ("50|");
    const int stepsBefore = steps();
    rollFromMidi();
    EXPECT_EQ (steps(), stepsBefore);
    EXPECT_TRUE (editor->statusText.isEmpty());
}

TEST_F (DockEditor, WhatTheRandomDockSaysShowsWholeBesideItsKeys)
{
    // ROLL, ORIGINAL and BACK TO RANDOM, clicked: each message is drawn whole in the bottom line,
    // left of the first key of the row, however wide that key is.
    auto& dock = openRandom();
    const auto click = [&] (juce::Button& key) { mouse().click (key, MouseDriver::centreOf (key)); };
    // ORIGINAL and BACK TO RANDOM are both presses of the same key, which switches between the
    // two.
    const std::pair<const char*, juce::Button*> presses[] { { "ROLL", &dock.actionKey },
                                                            { "ORIGINAL", &dock.originalKey },
                                                            { "BACK TO RANDOM", &dock.originalKey } };
    for (const auto& [what, key] : presses)
    {
        click (*key);
        ASSERT_TRUE (dock.status.isNotEmpty()) << what;

        const int h = dock.getHeight();
        // The first key of the row moves once ORIGINAL shows, so it is looked up again after each
        // press.
        const int keyX = dock.originalKey.isVisible() ? dock.originalKey.getX() : dock.closeKey.getX();
        std::vector<int> bottomLine;
        for (const auto& drawn : qorv::test::glyphsPaintedBy (dock))
        {
            // Only glyphs whose baseline falls in the bottom-line band, from height − 36
            // (exclusive) to height − 12, count.
            if (drawn.at.y <= (float) (h - 36) || drawn.at.y > (float) (h - 12))
                continue;
            bottomLine.push_back (drawn.glyph);
            EXPECT_GE (drawn.at.x, 16.0f) << what;
            EXPECT_LT (drawn.at.x, (float) (keyX - 12)) << what << ": " << dock.status;
        }
        // The glyphs drawn must be exactly the status set in 13 pt plain font, so nothing was cut
        // off or shortened.
        EXPECT_EQ (bottomLine, qorv::test::glyphsOf (dock.status, plainFont (13.0f)))
            << what << ": \"" << dock.status << "\" is not drawn whole beside a key at " << keyX;
    }
    EXPECT_EQ (dock.status, "BACK TO THE ROLL");
}

TEST_F (DockEditor, EscClosesTheDockBeforeTheHistoryAndLearnBeforeEither)
{
    openRandom();
    editor->toggleHistory();
    // A learn in progress is the first thing ESC cancels.
    processor.midiMap->learnTarget.store (param::qorvMix);

    const auto esc = [&] { return press (*editor, juce::KeyPress::escapeKey); };
    // The first ESC only cancels learn; the dock and history stay.
    EXPECT_TRUE (esc());
    EXPECT_EQ (processor.midiMap->learnTarget.load(), -1);
    EXPECT_NE (editor->randomDock, nullptr);

    // The editor's ESC closes the dock at once, with no message dispatch, and the close still
    // stores its choice.
    EXPECT_TRUE (esc());
    EXPECT_EQ (editor->randomDock, nullptr);
    EXPECT_NE (editor->historyPanel, nullptr);
    EXPECT_EQ (qorv::test::storedEditorSettings()->getValue ("random"), "60|QORV COLOR DIPS");

    openReset();
    EXPECT_TRUE (esc());
    EXPECT_EQ (editor->resetDock, nullptr);
    // With no dock left, ESC closes the history.
    EXPECT_TRUE (esc());
    EXPECT_EQ (editor->historyPanel, nullptr);
}

//==============================================================================
TEST_F (DockEditor, PicturesOfTheOpenDocksInBothSkins)
{
    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        const auto skinName = qorv::test::skinName (skin);

        auto& random = openRandom();
        random.setState ("72|QORV COLOR ECHO DIPS");
        // The roll gives ORIGINAL and the status something to show in the picture.
        editor->rollTicked ({ "QORV", "COLOR", "ECHO", "DIPS" }, 0.72f);
        editor->timerCallback(); // the preset box and the roll state
        const auto randomImage = window();
        qorv::test::savePng (randomImage, "dock-random-" + skinName);

        // The dock writes its roll on its bottom line, and its ticked chips are lit.
        const auto& p = currentPalette();
        // 580 is where both docks' bottom lines begin in their parent: 440 + 176 − 36 and 410 +
        // 206 − 36.
        EXPECT_GT (qorv::test::countNear (randomImage, { 40, 580, 200, 24 }, p.text, 90), 20) << skinName;
        // The chip's bounds are moved into the parent's coordinates by adding the dock's position.
        const auto qorvChip = chip (random, "QORV").getBounds() + random.getPosition();
        EXPECT_GT (qorv::test::countNear (randomImage, qorvChip, p.accent, 60), 20) << skinName;

        auto& reset = openReset();
        // The status is set directly, so the picture shows a RESET message without changing any
        // parameter.
        reset.status = "RESET  QORV FILTER  (UNDO takes it back)";
        const auto resetImage = window();
        qorv::test::savePng (resetImage, "dock-reset-" + skinName);
        EXPECT_GT (qorv::test::countNear (resetImage, { 40, 580, 200, 24 }, p.text, 90), 20) << skinName;
        // RESET is closed so the next skin starts with no dock open.
        editor->toggleResetPanel();
    }
}

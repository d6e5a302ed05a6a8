// The keys of a freshly opened window, as a musician meets them on a screen without a window
// manager: the editor inside a window as the standalone program makes it (and inside the
// program's own window, with its Options key and its muted-input bar), the mouse through that
// window with the presses the X server gives, and the keys sent where the display's input focus
// is. Each test runs alone (the input focus is the whole display's).

#include "ChooserParts.h"
#include "EditorHarness.h"
#include "KeyDriver.h"
#include "StandaloneProgram.h"

#include "ui/editor/PlayPage.h"
#include "ui/look/LearnableControls.h"

#include <functional>
#include <memory>

using namespace qorv::kyt;
using qorv::test::dispatchMessagesFor;
using qorv::test::MouseDriver;
using qorv::test::pressKey;

namespace
{
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;

    /** Keys as a musician presses them: a moment after the last click, once the editor holds
        them. */
    struct KeysAtTheFocus
    {
        /** The message loop for a while: the X server's focus events arrive, the editor's timer
            runs. */
        static void settle() { dispatchMessagesFor (200); }

        /** The message loop until the editor (or one of its parts) holds the keys, for at most
            two seconds: on a loaded machine the X server's focus events, and the editor's poll
            that answers them, take their time. */
        void awaitEditorKeys()
        {
            for (int waited = 0; waited < 2000 && ! keysEditor->hasKeyboardFocus (true); waited += 20)
                dispatchMessagesFor (20);
        }

        /** A key pressed once the editor holds the keys, or after two seconds (a slow machine's
            focus events take their time; a window that never gives the editor the keys fails the
            key). */
        bool key (int code, int mods = 0)
        {
            awaitEditorKeys();
            const bool used = pressKey (code, juce::ModifierKeys (mods));
            settle();
            return used;
        }

        /** The item of the menu that is up whose text starts so; null when none. */
        static juce::Component* menuItem (const juce::String& text)
        {
            auto* menu = juce::Component::getCurrentlyModalComponent();
            if (menu == nullptr)
                return nullptr;
            for (auto* c : menu->getChildren())
                if (auto* handler = c->getAccessibilityHandler(); handler != nullptr && handler->getTitle().startsWith (text))
                    return c;
            return nullptr;
        }

        QorvKytEditor* keysEditor = nullptr;
    };

    /** A new standalone window over a fresh editor, nobody's click in it yet. */
    struct FreshWindowKeys : qorv::test::EditorHarness, KeysAtTheFocus
    {
        FreshWindowKeys()
        {
            keysEditor = editor.get();
            window = std::make_unique<qorv::test::StandaloneWindow> (*editor);
            hand = std::make_unique<MouseDriver> (*window);
            hand->focusOnPress = true;
            settle();
        }

        ~FreshWindowKeys() override
        {
            hand.reset();
            window.reset();
        }

        std::unique_ptr<qorv::test::StandaloneWindow> window;
        std::unique_ptr<MouseDriver> hand;
    };

    /** The standalone program's own window, opened as the program opens it. */
    struct ProgramWindowKeys : ::testing::Test, KeysAtTheFocus
    {
        ProgramWindowKeys()
        {
            qorv::test::clearMusicFolder();
            editorSettingsFile().deleteFile();
            program = std::make_unique<qorv::test::StandaloneProgram>();
            editor = &program->editor();
            keysEditor = editor;
            hand = std::make_unique<MouseDriver> (*program->window);
            hand->focusOnPress = true;
            settle();
        }

        ~ProgramWindowKeys() override
        {
            hand.reset();
            program.reset();
            currentSkin = spaceSkin;
            editorSettingsFile().deleteFile();
        }

        float plain (int index) const { return qorv::test::plainValue (program->processor(), index); }

        /** A drag up on FOCUS; its value before. */
        float dragFocus()
        {
            auto& knob = *editor->playPage.focusKnob;
            const float before = plain (param::qorvFocus);
            const auto centre = MouseDriver::centreOf (knob.slider);
            hand->drag (knob.slider, centre, centre.translated (0.0f, -40.0f));
            settle();
            return before;
        }

        std::unique_ptr<qorv::test::StandaloneProgram> program;
        QorvKytEditor* editor = nullptr;
        std::unique_ptr<MouseDriver> hand;
    };
} // namespace

TEST_F (FreshWindowKeys, CtrlZUndoesADragOfFocusAndTheRedoKeysRedoIt)
{
    awaitEditorKeys();
    EXPECT_TRUE (editor->hasKeyboardFocus (false)) << "the new window's editor should have the keys";

    auto& knob = *editor->playPage.focusKnob;
    const float before = plain (param::qorvFocus);
    const auto centre = MouseDriver::centreOf (knob.slider);
    hand->drag (knob.slider, centre, centre.translated (0.0f, -40.0f));
    settle();
    const float dragged = plain (param::qorvFocus);
    ASSERT_GT (dragged, before) << "the drag should have moved FOCUS";
    ASSERT_EQ (steps(), 1);

    struct Step
    {
        const char* what;
        int code, mods;
        float expected;
    };
    for (const auto& s : { Step { "ctrl+Z", 'z', ctrl, before }, Step { "ctrl+shift+Z", 'z', ctrl | shift, dragged },
                           Step { "ctrl+Z again", 'z', ctrl, before }, Step { "ctrl+Y", 'y', ctrl, dragged } })
    {
        EXPECT_TRUE (key (s.code, s.mods)) << s.what;
        EXPECT_FLOAT_EQ (plain (param::qorvFocus), s.expected) << s.what;
    }
}

TEST_F (FreshWindowKeys, EscOnTheLoopPageReturnsToPlay)
{
    auto& tab = editor->tabs[1];
    hand->click (tab, MouseDriver::centreOf (tab));
    settle();
    ASSERT_EQ (editor->page, 1);

    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_EQ (editor->page, 0);
}

TEST_F (FreshWindowKeys, EscAfterARightClickMenuCancelsLearn)
{
    // MIDI LEARN chosen in the menu of a right-click on FOCUS: the click in the menu gives the
    // menu's window the input focus, and the menu takes it along when it closes.
    auto& knob = *editor->playPage.focusKnob;
    hand->click (knob.slider, MouseDriver::centreOf (knob.slider), {}, true);
    auto* item = menuItem ("MIDI LEARN");
    ASSERT_NE (item, nullptr) << "the right-click should have opened the MIDI menu";
    {
        MouseDriver inMenu (*item->getTopLevelComponent());
        inMenu.focusOnPress = true;
        const auto centre = MouseDriver::centreOf (*item);
        inMenu.move (*item, centre);
        settle(); // a menu takes no click in its first quarter second
        inMenu.press (*item, centre);
        settle(); // a finger's click: the focus events of the press arrive before the release
        inMenu.release (*item, centre);
    }
    settle();
    ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the menu should have closed";
    ASSERT_EQ (processor.midiMap->learnTarget.load(), param::qorvFocus) << "MIDI LEARN should be armed";

    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_EQ (processor.midiMap->learnTarget.load(), -1);
    EXPECT_EQ (editor->statusText, "MIDI LEARN CANCELLED");
}

//==============================================================================
TEST_F (ProgramWindowKeys, KeysComeBackAfterTheOptionsMenuAndTheMutedInputBar)
{
    auto& window = *program->window;
    struct Visit
    {
        const char* what;
        std::function<void()> go;
    };
    const Visit visits[] {
        { "the Options menu, closed with ESC",
          [&]
          {
              auto* options = qorv::test::StandaloneProgram::partShowing<juce::TextButton> (window, "Options");
              ASSERT_NE (options, nullptr);
              hand->click (*options, MouseDriver::centreOf (*options));
              settle();
              ASSERT_NE (juce::Component::getCurrentlyModalComponent(), nullptr) << "the Options menu should be up";
              pressKey (juce::KeyPress::escapeKey);
              settle();
              ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "ESC should have closed the menu";
          } },
        { "a click on the muted-input bar",
          [&]
          {
              auto* bar = qorv::test::StandaloneProgram::partShowing<juce::Label> (window, "Audio input is muted");
              ASSERT_NE (bar, nullptr) << "the program should say its input is muted";
              ASSERT_TRUE (bar->isShowing());
              hand->click (*bar, MouseDriver::centreOf (*bar));
              settle();
          } },
    };

    for (const auto& visit : visits)
    {
        visit.go();
        awaitEditorKeys();
        EXPECT_TRUE (editor->hasKeyboardFocus (true)) << visit.what << ": the keys should be back with the editor";

        auto& loopTab = editor->tabs[1];
        hand->click (loopTab, MouseDriver::centreOf (loopTab));
        settle();
        ASSERT_EQ (editor->page, 1);
        EXPECT_TRUE (key (juce::KeyPress::escapeKey)) << visit.what;
        EXPECT_EQ (editor->page, 0) << visit.what << ": ESC on LOOP";

        const float before = dragFocus();
        ASSERT_NE (plain (param::qorvFocus), before) << visit.what << ": the drag should have moved FOCUS";
        EXPECT_TRUE (key ('z', ctrl)) << visit.what;
        EXPECT_FLOAT_EQ (plain (param::qorvFocus), before) << visit.what << ": ctrl+Z after a drag";
    }
}

TEST_F (ProgramWindowKeys, TheSaveChooserTakesWhatIsTypedAndNothingBehindItMoves)
{
    const float before = dragFocus();
    const float dragged = plain (param::qorvFocus);
    ASSERT_NE (dragged, before);

    hand->click (editor->saveKey, MouseDriver::centreOf (editor->saveKey));
    auto* chooser = juce::Component::getCurrentlyModalComponent();
    auto* browser = qorv::test::browserIn (chooser);
    ASSERT_NE (browser, nullptr) << "SAVE should have opened the chooser";
    auto* box = qorv::test::fileNameBoxIn (chooser);
    ASSERT_NE (box, nullptr);
    for (int waited = 0; waited < 2000 && ! box->hasKeyboardFocus (false); waited += 20)
        dispatchMessagesFor (20);
    EXPECT_TRUE (box->hasKeyboardFocus (false)) << "the name box should have the keys";

    pressKey ('a', juce::ModifierKeys (ctrl));
    qorv::test::typeText ("my pad");
    settle();
    EXPECT_EQ (box->getText(), "my pad");

    // Ctrl+Z in the name box, and after a click on the chooser's list: never the drag behind it.
    auto* list = dynamic_cast<juce::Component*> (browser->getDisplayComponent());
    ASSERT_NE (list, nullptr);
    const std::pair<const char*, std::function<void()>> places[] {
        { "in the name box", [] {} },
        { "after a click on the chooser's list", [&] { hand->click (*list, MouseDriver::centreOf (*list)); settle(); } },
    };
    for (const auto& [where, go] : places)
    {
        go();
        pressKey ('z', juce::ModifierKeys (ctrl));
        settle();
        EXPECT_FLOAT_EQ (plain (param::qorvFocus), dragged) << "ctrl+Z " << where;
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), chooser) << "ctrl+Z " << where;
    }

    // Closed, the chooser leaves the keys to the editor again.
    auto* cancel = qorv::test::StandaloneProgram::partShowing<juce::TextButton> (*chooser, "Cancel");
    ASSERT_NE (cancel, nullptr);
    hand->click (*cancel, MouseDriver::centreOf (*cancel));
    settle();
    ASSERT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_TRUE (key ('z', ctrl));
    EXPECT_FLOAT_EQ (plain (param::qorvFocus), before);
}

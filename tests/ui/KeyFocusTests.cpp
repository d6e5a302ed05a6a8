// The keys of a freshly opened window, as a musician meets them on a screen without a window
// manager: the editor inside a window as the standalone program makes it, the mouse through that
// window with the presses the X server gives, and the keys sent where the display's input focus
// is. Each test runs alone (the input focus is the whole display's).

#include "EditorHarness.h"
#include "KeyDriver.h"

#include "ui/editor/PlayPage.h"
#include "ui/look/LearnableControls.h"

#include <memory>

using namespace qorv::kyt;
using qorv::test::dispatchMessagesFor;
using qorv::test::MouseDriver;
using qorv::test::pressKey;

namespace
{
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    constexpr int shift = juce::ModifierKeys::shiftModifier;

    /** A new standalone window over a fresh editor, nobody's click in it yet. */
    struct FreshWindowKeys : qorv::test::EditorHarness
    {
        FreshWindowKeys()
        {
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

        /** The message loop for a while: the X server's focus events arrive, the editor's timer
            runs. */
        static void settle() { dispatchMessagesFor (200); }

        /** The message loop until the editor (or one of its parts) holds the keys, for at most
            two seconds: on a loaded machine the X server's focus events, and the editor's poll
            that answers them, take their time. */
        void awaitEditorKeys()
        {
            for (int waited = 0; waited < 2000 && ! editor->hasKeyboardFocus (true); waited += 20)
                dispatchMessagesFor (20);
        }

        /** A key pressed a moment after the last click, as a musician does: once the editor
            holds the keys, or after two seconds (a slow machine's focus events take their time;
            a window that never gives the editor the keys fails the key). */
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

        std::unique_ptr<qorv::test::StandaloneWindow> window;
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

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
#include "ui/editor/PresetFiles.h"
#include "ui/look/LearnableControls.h"

#include <functional>
#include <iterator>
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

        /** The SAVE chooser, as SAVE opened it: its browser and its name box, once it has listed
            its folder and the box holds the keys (for at most two seconds). */
        struct Chooser
        {
            juce::Component* window = nullptr;
            juce::FileBrowserComponent* browser = nullptr;
            juce::TextEditor* box = nullptr;

            /** Whether the chooser is still what is up (or a part of it: the path box while a path
                is typed). */
            bool isUp() const
            {
                auto* modal = juce::Component::getCurrentlyModalComponent();
                return modal != nullptr && (modal == window || window->isParentOf (modal));
            }
        };

        Chooser openSaveChooser()
        {
            hand->click (editor->saveKey, MouseDriver::centreOf (editor->saveKey));
            Chooser chooser;
            chooser.window = juce::Component::getCurrentlyModalComponent();
            chooser.browser = qorv::test::browserIn (chooser.window);
            chooser.box = qorv::test::fileNameBoxIn (chooser.window);
            for (int waited = 0; chooser.box != nullptr && waited < 2000 && ! chooser.box->hasKeyboardFocus (false);
                 waited += 20)
                dispatchMessagesFor (20);
            return chooser;
        }

        /** Cancel clicked, when a chooser is still up (a case that failed leaves none behind). */
        void cancelOpenChooser()
        {
            auto* chooser = juce::Component::getCurrentlyModalComponent();
            if (chooser == nullptr)
                return;
            if (auto* cancel = qorv::test::StandaloneProgram::partShowing<juce::TextButton> (*chooser, "Cancel"))
                hand->click (*cancel, MouseDriver::centreOf (*cancel));
            settle();
        }

        /** The preset files anywhere in the user data folder. */
        static int presetFilesAnywhere()
        {
            return ui::presetFolder().getParentDirectory().findChildFiles (juce::File::findFiles, true, "*.zembrova").size();
        }

        std::unique_ptr<qorv::test::StandaloneProgram> program;
        QorvKytEditor* editor = nullptr;
        std::unique_ptr<MouseDriver> hand;
    };

    /** The parts of the SAVE chooser a musician moves to, by click or by TAB. */
    struct ChooserVisit
    {
        const char* what;
        std::function<void (ProgramWindowKeys&, ProgramWindowKeys::Chooser&)> go;
    };

    void clickPart (ProgramWindowKeys& t, juce::Component* part)
    {
        ASSERT_NE (part, nullptr);
        t.hand->click (*part, MouseDriver::centreOf (*part));
        t.settle();
    }

    juce::Component* folderList (ProgramWindowKeys::Chooser& c)
    {
        return dynamic_cast<juce::Component*> (c.browser->getDisplayComponent());
    }

    const ChooserVisit upKey { "after a click on the up key",
                               [] (ProgramWindowKeys& t, ProgramWindowKeys::Chooser& c)
                               { clickPart (t, qorv::test::browserPart<juce::DrawableButton> (*c.browser)); } };
    const ChooserVisit tab { "after TAB", [] (ProgramWindowKeys& t, ProgramWindowKeys::Chooser&)
                             {
                                 pressKey (juce::KeyPress::tabKey);
                                 t.settle();
                             } };
    const ChooserVisit listClick { "after a click on the folder list", [] (ProgramWindowKeys& t, ProgramWindowKeys::Chooser& c)
                                   { clickPart (t, folderList (c)); } };
    // A click on the path box's text, where a path is typed (its arrow opens the list of places).
    const ChooserVisit pathClick { "after a click on the path box", [] (ProgramWindowKeys& t, ProgramWindowKeys::Chooser& c)
                                   {
                                       auto* path = qorv::test::browserPart<juce::ComboBox> (*c.browser);
                                       ASSERT_NE (path, nullptr);
                                       juce::Component* text = nullptr;
                                       for (auto* part : path->getChildren())
                                           if (auto* label = dynamic_cast<juce::Label*> (part))
                                               text = label;
                                       clickPart (t, text);
                                   } };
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

TEST_F (ProgramWindowKeys, EscClosesTheSaveChooserWhereverItsKeysAreSavesNothingAndGivesTheKeysBack)
{
    const ChooserVisit visits[] { { "in the name box", [] (ProgramWindowKeys&, Chooser&) {} }, listClick, pathClick, upKey, tab };
    for (const auto& visit : visits)
    {
        // Something to undo behind the chooser, and the LOOP page: ESC closes one thing at a time.
        const float before = dragFocus();
        ASSERT_NE (plain (param::qorvFocus), before) << visit.what;
        hand->click (editor->tabs[1], MouseDriver::centreOf (editor->tabs[1]));
        settle();
        ASSERT_EQ (editor->page, 1);

        auto chooser = openSaveChooser();
        ASSERT_NE (chooser.box, nullptr) << "SAVE should have opened the chooser";
        visit.go (*this, chooser);
        ASSERT_TRUE (chooser.isUp()) << visit.what;

        pressKey (juce::KeyPress::escapeKey);
        settle();
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << visit.what << ": one ESC should close the chooser";
        cancelOpenChooser();
        EXPECT_EQ (presetFilesAnywhere(), 0) << visit.what;
        EXPECT_EQ (editor->page, 1) << visit.what << ": the ESC was the chooser's";

        awaitEditorKeys();
        EXPECT_TRUE (editor->hasKeyboardFocus (true)) << visit.what << ": the keys should be back with the editor";
        EXPECT_TRUE (key ('z', ctrl)) << visit.what;
        EXPECT_FLOAT_EQ (plain (param::qorvFocus), before) << visit.what << ": ctrl+Z after the chooser";
        EXPECT_TRUE (key (juce::KeyPress::escapeKey)) << visit.what;
        ASSERT_EQ (editor->page, 0) << visit.what << ": the next ESC is the editor's";
    }
}

TEST_F (ProgramWindowKeys, TextTypedAfterAnotherPartOfTheSaveChooserWasUsedNamesThePreset)
{
    const auto folder = ui::presetFolder();
    ASSERT_TRUE (folder.createDirectory());
    for (const auto* name : { "A", "B" })
        ASSERT_TRUE (folder.getChildFile (juce::String (name) + ui::presetExtension).replaceWithText ("<QORV_KYT/>"));
    const auto outside = folder.getParentDirectory();

    struct Case
    {
        ChooserVisit visit;
        const char* name;
        /** What the part itself still does with its keys while it is used. */
        std::function<void (ProgramWindowKeys&, Chooser&)> use;
    };
    const Case cases[] {
        { upKey, "pad up", {} },
        { tab, "pad tab", {} },
        { listClick, "pad list",
          [] (ProgramWindowKeys&, Chooser& c)
          {
              auto* list = c.browser->getDisplayComponent();
              const auto selected = list->getSelectedFile (0);
              pressKey (juce::KeyPress::downKey);
              ProgramWindowKeys::settle();
              EXPECT_NE (list->getSelectedFile (0), selected) << "the list's down key should move its selection";
              EXPECT_TRUE (folderList (c)->hasKeyboardFocus (true)) << "the list should keep its keys while it is used";
          } },
        { pathClick, "pad path",
          [outside] (ProgramWindowKeys&, Chooser& c)
          {
              const auto boxText = c.box->getText();
              qorv::test::typeText (outside.getFullPathName());
              pressKey (juce::KeyPress::returnKey);
              qorv::test::awaitListing (*c.browser);
              EXPECT_EQ (c.browser->getRoot(), outside) << "a folder typed in the path box should be opened";
              EXPECT_EQ (c.box->getText(), boxText) << "what was typed for the path is not the name";
          } },
    };

    for (const auto& c : cases)
    {
        auto chooser = openSaveChooser();
        ASSERT_NE (chooser.box, nullptr) << "SAVE should have opened the chooser";
        c.visit.go (*this, chooser);
        if (c.use)
            c.use (*this, chooser);

        qorv::test::typeText (c.name);
        settle();
        EXPECT_EQ (chooser.box->getText(), c.name) << c.visit.what;
        pressKey (juce::KeyPress::returnKey);
        const auto saved = folder.getChildFile (juce::String (c.name) + ui::presetExtension);
        for (int i = 0; i < 200 && ! saved.existsAsFile(); ++i)
            dispatchMessagesFor (10);

        EXPECT_TRUE (saved.existsAsFile()) << c.visit.what << ": the preset should be saved as typed";
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << c.visit.what;
        {
            const juce::ScopedLock sl (program->processor().messageSideLock);
            EXPECT_EQ (program->processor().presetName, c.name) << c.visit.what;
        }
        cancelOpenChooser();
    }
    EXPECT_EQ (presetFilesAnywhere(), 2 + (int) std::size (cases)) << "nothing else was written";
}

#pragma once

// The editor in tests: its settings file, the whole editor over a processor opened as the host
// opens it, pictures of a page in both skins, and parts of the editor on their own. The mouse
// goes through a window's peer. Needs a display (run under Xvfb).

#include "MouseDriver.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"
#include "ui/editor/QorvKytEditor.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace qorv::test
{

/** Writes these entries into the editor's settings file (the skin, the scale ...), as an earlier
    editor would have left them. */
inline void writeEditorSettings (std::initializer_list<std::pair<const char*, juce::var>> values)
{
    juce::PropertiesFile file (qorv::kyt::editorSettingsFile(), {});
    for (const auto& [key, value] : values)
        file.setValue (key, value);
    ASSERT_TRUE (file.save());
}

/** The editor's settings file as it is on disk now. */
inline std::unique_ptr<juce::PropertiesFile> storedEditorSettings()
{
    return std::make_unique<juce::PropertiesFile> (qorv::kyt::editorSettingsFile(), juce::PropertiesFile::Options());
}

/** The processor's editor, as the host asks for it. */
inline std::unique_ptr<QorvKytEditor> openEditor (QorvKytProcessor& processor)
{
    return std::unique_ptr<QorvKytEditor> (dynamic_cast<QorvKytEditor*> (processor.createEditorIfNeeded()));
}

/** Pictures of the editor in both skins at 70, 100 and 175 %, each from an editor opened anew
    with that skin and scale in its settings: `show` brings it to the page and state to show,
    and the window is saved as NAME-SKIN-PERCENT.png. The editor's look is its own throughout. */
inline void savePicturesInBothSkins (QorvKytProcessor& processor, const juce::String& name,
                                     const std::function<void (QorvKytEditor&)>& show)
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    for (int skin : { qorv::kyt::qorvSkin, qorv::kyt::spaceSkin })
        for (int percent : { 70, 100, 175 })
        {
            qorv::kyt::editorSettingsFile().deleteFile();
            writeEditorSettings ({ { "skin", skin }, { "scale", percent / 100.0 } });
            auto editor = openEditor (processor);
            show (*editor);

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto picture = name + "-" + skinName (skin) + "-" + juce::String (percent);
            savePng (image, picture);
            EXPECT_EQ (image.getWidth(), 10 * percent) << picture;
        }
    qorv::kyt::editorSettingsFile().deleteFile();
}

/** A processor over an empty music folder, with its values in plain units and its undo steps
    by name: what the editor's harnesses share. */
struct ProcessorHarness : ::testing::Test
{
    float plain (int index) const { return plainValue (processor, index); }
    void set (int index, float value) { setPlain (processor, index, value); }
    int steps() const { return processor.undoManager.getUndoDescriptions().size(); }
    juce::String lastStep() const { return qorv::kyt::undoLabel (processor.undoManager.getUndoDescription()); }

    /** The host stands half a beat into a bar at 120 bpm: a synced loop waits there for the bar. */
    void standHostMidBar()
    {
        standingHost.info.setBpm (120.0);
        standingHost.info.setPpqPosition (0.5);
        standingHost.info.setIsPlaying (false);
        processor.setPlayHead (&standingHost);
    }

    bool musicCleared = (clearMusicFolder(), true);
    QorvKytProcessor processor;
    FakePlayHead standingHost;
};

/** The whole editor over a processor, opened as the host opens it (at once, or by the test
    once it has written the settings), with the mouse through the window's peer when a test
    needs it. The settings file and the skin are as before afterwards. */
struct EditorHarness : ProcessorHarness
{
    static constexpr bool openLater = false;

    explicit EditorHarness (bool openNow = true)
    {
        qorv::kyt::editorSettingsFile().deleteFile();
        if (openNow)
            open();
        processor.undoManager.clearUndoHistory();
    }

    ~EditorHarness() override
    {
        close();
        qorv::kyt::currentSkin = qorv::kyt::spaceSkin;
        qorv::kyt::editorSettingsFile().deleteFile();
    }

    /** A new editor, as when the host opens the window again. */
    QorvKytEditor& open()
    {
        close();
        editor = openEditor (processor);
        return *editor;
    }

    void close()
    {
        // A menu a test left open stays up (the editor's window is the active one), modal over
        // whatever the same program does next.
        juce::PopupMenu::dismissAllActiveMenus();
        driver.reset();
        editor.reset();
    }

    /** The mouse, through the editor's window (put on the screen for it). */
    MouseDriver& mouse()
    {
        if (driver == nullptr)
            driver = std::make_unique<MouseDriver> (*editor);
        return *driver;
    }

    /** The whole window at 1:1. */
    juce::Image window() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    void useSkin (int skin) { editor->setSkin (skin); }

    std::unique_ptr<QorvKytEditor> editor;
    std::unique_ptr<MouseDriver> driver;
};

/** Quiets the X server's errors for what is made after it (a window put on the desktop at once). */
struct XErrorsIgnored
{
    XErrorsIgnored() { ignoreXErrors(); }
};

/** A window around an editor as the standalone program makes one: a top-level document window
    with its own title bar, the editor inside its content. The window (not the editor) is what
    the desktop and a window manager see, and it wants the keys for itself. Made visible by the
    test (a MouseDriver does it); the editor must outlive it. */
struct StandaloneWindow : private XErrorsIgnored,
                          juce::DocumentWindow
{
    explicit StandaloneWindow (juce::Component& editor)
        : juce::DocumentWindow ("QORV ZEMBROVA", juce::Colours::black,
                                juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
    {
        setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
        holder.addAndMakeVisible (editor);
        holder.setSize (editor.getWidth(), editor.getHeight());
        setContentNonOwned (&holder, true);
        centreWithSize (getWidth(), getHeight());
    }

    ~StandaloneWindow() override { clearContentComponent(); }

    juce::Component holder;
};

/** Parts of the editor on their own (a page, a control, a display) over a processor, drawn with
    the editor's look, which is the default one while the test runs; the default look and the
    skin are as before afterwards. A plain window shows a part for the mouse. */
struct PartHarness : ProcessorHarness
{
    PartHarness()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        window.setSize (1000, 600);
    }

    ~PartHarness() override
    {
        hide();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        qorv::kyt::currentSkin = qorv::kyt::spaceSkin;
    }

    /** Shows c in the window at bounds, for the mouse. */
    MouseDriver& show (juce::Component& c, juce::Rectangle<int> bounds)
    {
        window.addAndMakeVisible (c);
        c.setBounds (bounds);
        if (mouse == nullptr)
            mouse = std::make_unique<MouseDriver> (window);
        return *mouse;
    }

    /** Takes the mouse away and empties the window. */
    void hide()
    {
        mouse.reset();
        window.removeAllChildren();
    }

    void useSkin (int skin)
    {
        qorv::kyt::currentSkin = skin;
        look->applySkin();
    }

    std::unique_ptr<qorv::kyt::LookAndFeel> look = std::make_unique<qorv::kyt::LookAndFeel>();
    juce::Component window;
    std::unique_ptr<MouseDriver> mouse;
};

} // namespace qorv::test

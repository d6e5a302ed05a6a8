#pragma once

// The whole editor over a processor, opened as the host opens it, with the mouse through the
// window's peer when a test needs it. Needs a display (run under Xvfb).

#include "MouseDriver.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"
#include "ui/editor/QorvKytEditor.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

namespace qorv::test
{

struct EditorHarness : ::testing::Test
{
    EditorHarness()
    {
        qorv::kyt::editorSettingsFile().deleteFile();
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
        editor.reset (dynamic_cast<QorvKytEditor*> (processor.createEditorIfNeeded()));
        return *editor;
    }

    void close()
    {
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

    /** A component and its children drawn over the skin's background, at 1:1. */
    static juce::Image snapshot (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
        juce::Graphics g (image);
        g.fillAll (qorv::kyt::currentPalette().background);
        c.paintEntireComponent (g, false);
        return image;
    }

    /** The whole window at 1:1. */
    juce::Image window() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    void useSkin (int skin) { editor->setSkin (skin); }

    float plain (int index) const { return plainValue (processor, index); }
    void set (int index, float value) { setPlain (processor, index, value); }
    int steps() const { return processor.undoManager.getUndoDescriptions().size(); }
    juce::String lastStep() const { return qorv::kyt::undoLabel (processor.undoManager.getUndoDescription()); }

    bool musicCleared = (clearMusicFolder(), true);
    QorvKytProcessor processor;
    std::unique_ptr<QorvKytEditor> editor;
    std::unique_ptr<MouseDriver> driver;
};

} // namespace qorv::test

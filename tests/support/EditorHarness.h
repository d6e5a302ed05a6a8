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
#include <map>
#include <memory>
#include <utility>
#include <vector>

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

/** A picture reduced to a coarse grid of mean colours (cells x cells * 16 / 25, the canvas's
    shape): what a picture shows at any scale, without the detail that scaling moves. */
inline std::vector<juce::Colour> coarseGrid (const juce::Image& image, int cells = 50)
{
    const int across = cells, down = cells * QorvKytEditor::canvasHeight / QorvKytEditor::canvasWidth;
    std::vector<juce::Colour> grid;
    grid.reserve ((size_t) (across * down));
    for (int row = 0; row < down; ++row)
        for (int column = 0; column < across; ++column)
        {
            const int x0 = column * image.getWidth() / across, x1 = (column + 1) * image.getWidth() / across;
            const int y0 = row * image.getHeight() / down, y1 = (row + 1) * image.getHeight() / down;
            double r = 0.0, g = 0.0, b = 0.0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                {
                    const auto c = image.getPixelAt (x, y);
                    r += c.getRed();
                    g += c.getGreen();
                    b += c.getBlue();
                }
            const double n = std::max (1, (x1 - x0) * (y1 - y0));
            grid.push_back (juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n)));
        }
    return grid;
}

/** The mean colour distance of two coarse grids of the same size. */
inline double gridDistance (const std::vector<juce::Colour>& a, const std::vector<juce::Colour>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += colourDistance (a[i], b[i]);
    return sum / (double) std::max<size_t> (1, a.size());
}

/** What every picture of the editor must show, whatever its page: the window at its scale, the
    skin's own background, the tab of the page shown lit and no other, and something drawn in
    every visible part of that page. */
inline void expectPictureShows (const juce::Image& image, QorvKytEditor& editor, int skin, int percent,
                                const juce::String& picture)
{
    using qorv::kyt::paletteFor;
    const auto& palette = paletteFor (skin);
    const double scale = percent / 100.0;
    const auto onPicture = [&] (juce::Rectangle<int> r)
    { return r.toDouble().transformedBy (juce::AffineTransform::scale (scale)).toNearestIntEdges(); };

    EXPECT_EQ (image.getWidth(), juce::roundToInt (QorvKytEditor::canvasWidth * scale)) << picture;
    EXPECT_EQ (image.getHeight(), juce::roundToInt (QorvKytEditor::canvasHeight * scale)) << picture;

    // The status strip stands on the window's background when no status is shown.
    const auto strip = onPicture (QorvKytEditor::statusStrip.withTrimmedLeft (QorvKytEditor::canvasWidth - 40));
    EXPECT_GT (countNear (image, strip, palette.background, 6), strip.getWidth() * strip.getHeight() / 2)
        << picture << ": the skin's background";

    // The lit tab holds the accent (its face or its mark); the others at most a trace of it.
    std::vector<int> accentInTab;
    for (auto& tab : editor.tabs)
        accentInTab.push_back (countNear (image, onPicture (tab.getBounds()), palette.accent, 48));
    for (int i = 0; i < (int) accentInTab.size(); ++i)
    {
        if (i != editor.page)
        {
            EXPECT_GT (accentInTab[(size_t) editor.page], 3 * accentInTab[(size_t) i] + 4)
                << picture << ": tab " << editor.page << " lit, tab " << i << " not";
        }
    }

    juce::Component* shown = nullptr;
    for (auto* c : { (juce::Component*) &editor.playPage, (juce::Component*) &editor.loopPage,
                     (juce::Component*) &editor.fxPage, (juce::Component*) &editor.dipsPage })
        if (c->isVisible())
            shown = c;
    ASSERT_NE (shown, nullptr) << picture;
    for (auto* part : shown->getChildren())
    {
        if (! part->isVisible() || part->getWidth() < 8 || part->getHeight() < 8)
            continue;
        const auto area = onPicture (part->getBounds() + shown->getPosition());
        const auto first = image.getPixelAt (area.getX() + area.getWidth() / 2, area.getY() + area.getHeight() / 2);
        EXPECT_LT (countNear (image, area, first, 2), area.getWidth() * area.getHeight())
            << picture << ": nothing drawn in " << part->getName() << " " << part->getBounds().toString();
    }
}

/** Pictures of the editor in both skins at 70, 100 and 175 %, each from an editor opened anew
    with that skin and scale in its settings: `show` brings it to the page and state to show,
    and the window is saved as NAME-SKIN-PERCENT.png. Each picture must show what
    expectPictureShows asks, the three scales the same picture (on a coarse grid), and the two
    skins two different pictures. The editor's look is its own throughout. */
inline void savePicturesInBothSkins (QorvKytProcessor& processor, const juce::String& name,
                                     const std::function<void (QorvKytEditor&)>& show)
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    std::map<int, std::vector<juce::Colour>> atFullSize;
    for (int skin : { qorv::kyt::qorvSkin, qorv::kyt::spaceSkin })
    {
        std::map<int, std::vector<juce::Colour>> grids;
        for (int percent : { 70, 100, 175 })
        {
            qorv::kyt::editorSettingsFile().deleteFile();
            writeEditorSettings ({ { "skin", skin }, { "scale", percent / 100.0 } });
            auto editor = openEditor (processor);
            show (*editor);

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto picture = name + "-" + skinName (skin) + "-" + juce::String (percent);
            savePng (image, picture);
            expectPictureShows (image, *editor, skin, percent, picture);
            grids[percent] = coarseGrid (image);
        }
        // Text and lines land on other pixels at other scales; a part that moves, grows or goes
        // missing changes whole cells.
        for (int percent : { 70, 175 })
            EXPECT_LT (gridDistance (grids[percent], grids[100]), 4.0)
                << name << "-" << skinName (skin) << ": " << percent << " % shows what 100 % shows";
        atFullSize[skin] = grids[100];
    }
    EXPECT_GT (gridDistance (atFullSize[qorv::kyt::qorvSkin], atFullSize[qorv::kyt::spaceSkin]), 8.0)
        << name << ": the two skins look apart";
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

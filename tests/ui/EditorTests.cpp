#include "EditorHarness.h"
#include "StandaloneProgram.h"

#include "ui/editor/RandomDock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <vector>

using namespace qorv::kyt;
using qorv::test::colourDistance;
using qorv::test::savePng;
using qorv::test::writeEditorSettings;

namespace
{
    /** The editor, opened by each test once it has written the settings it needs. */
    struct EditorFixture : qorv::test::EditorHarness
    {
        EditorFixture() : EditorHarness (openLater) {}

        float scale() const { return (float) editor->getWidth() / 1000.0f; }

        /** The image pixel under a canvas point. */
        juce::Colour at (const juce::Image& image, float x, float y) const
        {
            return image.getPixelAt ((int) std::floor (x * scale()), (int) std::floor (y * scale()));
        }

        /** The image pixel in the middle of a canvas rectangle. */
        juce::Colour centreOf (const juce::Image& image, juce::Rectangle<int> r) const
        {
            const auto c = r.toFloat().getCentre();
            return at (image, c.x, c.y);
        }

        /** The image pixels under a canvas rectangle. */
        juce::Rectangle<int> pixels (juce::Rectangle<int> canvasArea) const
        {
            return (canvasArea.toFloat() * scale()).getSmallestIntegerContainer();
        }

        int countNear (const juce::Image& image, juce::Rectangle<int> canvasArea, juce::Colour colour, int tolerance)
        {
            return qorv::test::countNear (image, pixels (canvasArea), colour, tolerance);
        }

        int countDifferent (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> canvasArea)
        {
            const auto area = pixels (canvasArea);
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                        ++n;
            return n;
        }
    };

    const juce::Rectangle<int> statusLine { 24, 619, 476, 18 };
} // namespace

//==============================================================================
TEST_F (EditorFixture, OpensWithoutSettingsInSpaceOnPlay)
{
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 1000);
    EXPECT_EQ (e.getHeight(), 640);
    EXPECT_EQ (currentSkin, spaceSkin);
    EXPECT_EQ (e.page, 0);
    EXPECT_TRUE (e.playPage.isVisible());
    EXPECT_FALSE (e.loopPage.isVisible() || e.fxPage.isVisible() || e.dipsPage.isVisible());
    EXPECT_TRUE (e.tabs[0].getToggleState());
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &e.look);
    EXPECT_EQ (e.content.getBounds(), juce::Rectangle<int> (0, 0, 1000, 640));
}

TEST_F (EditorFixture, StoredScaleOpensWithinSeventyToOneSeventyFive)
{
    struct Case
    {
        double stored;
        int width, height;
    };
    for (const auto& c : { Case { 0.5, 700, 448 }, Case { 2.0, 1750, 1120 }, Case { 1.25, 1250, 800 },
                           Case { 0.85, 850, 544 } })
    {
        writeEditorSettings ({ { "scale", c.stored } });
        auto& e = open();
        EXPECT_EQ (e.getWidth(), c.width) << c.stored;
        EXPECT_EQ (e.getHeight(), c.height) << c.stored;
        EXPECT_FLOAT_EQ (e.content.getTransform().mat00, (float) c.width / 1000.0f) << c.stored;
        EXPECT_EQ (e.content.getBounds(), juce::Rectangle<int> (0, 0, 1000, 640)) << c.stored;
    }
    // The clamped value is not written back.
    close();
    EXPECT_DOUBLE_EQ (qorv::test::storedEditorSettings()->getDoubleValue ("scale"), 0.85);
}

TEST_F (EditorFixture, StoredSkinZeroIsQorvAnythingElseSpace)
{
    const std::pair<int, int> cases[] { { 0, qorvSkin }, { 1, spaceSkin }, { 2, spaceSkin }, { -1, spaceSkin } };
    for (const auto& [stored, skin] : cases)
    {
        writeEditorSettings ({ { "skin", stored } });
        open();
        EXPECT_EQ (currentSkin, skin) << stored;
        EXPECT_EQ (editor->look.findColour (juce::PopupMenu::highlightedBackgroundColourId), paletteFor (skin).accent)
            << stored;
    }
}

TEST_F (EditorFixture, SettingsLiveInTheUserConfigurationFolder)
{
    auto& e = open();
    e.setSkin (qorvSkin);

    const auto config = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", "~/.config"));
    const auto file = config.getChildFile ("Tolvaran").getChildFile ("QORV ZEMBROVA.settings");
    EXPECT_EQ (editorSettingsFile(), file);
    ASSERT_TRUE (file.existsAsFile()); // written at once by the skin choice
    EXPECT_EQ (qorv::test::storedEditorSettings()->getIntValue ("skin", 1), 0);
    EXPECT_FALSE (juce::File ("~/.Tolvaran").exists());
}

TEST_F (EditorFixture, AHostileSettingsFileOpensWithDefaultsAndTheNextSaveWritesAGoodOne)
{
    // A stray quote ends its tag and the framework's parser reads on, one level of its
    // recursion for every element after: 300000 levels, far beyond any host's stack. And a file
    // the guard takes, with one value whose text (written with entities) is as deep: the
    // framework parses every value again when it saves.
    juce::MemoryOutputStream strayQuote;
    strayQuote << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"skin\" val=\"0\"/><a \" ";
    for (int i = 0; i < 300000; ++i)
        strayQuote << "<b>";
    juce::MemoryOutputStream deepValue;
    deepValue << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"skin\" val=\"0\"/><VALUE name=\"x\" val=\"";
    for (int i = 0; i < 100000; ++i)
        deepValue << "&lt;b&gt;";
    deepValue << "\"/></PROPERTIES>";

    const struct Case { const char* what; juce::String text; bool skinKept; } cases[] {
        { "nesting behind a stray quote", strayQuote.toString(), false },
        { "a deep value", deepValue.toString(), true },
    };
    for (const auto& c : cases)
    {
        const auto file = editorSettingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));

        auto& e = open();
        EXPECT_EQ (currentSkin, c.skinKept ? qorvSkin : spaceSkin) << c.what;
        e.setSkin (c.skinKept ? spaceSkin : qorvSkin);
        close();

        const auto stored = qorv::test::storedEditorSettings();
        EXPECT_EQ (stored->getIntValue ("skin", -1), c.skinKept ? 1 : 0) << c.what;
        EXPECT_FALSE (stored->containsKey ("x")) << c.what;
        EXPECT_LT (file.getSize(), 4096) << c.what;
    }
}

TEST_F (EditorFixture, ViewSizeIsStoredAndTheNextEditorOpensAtIt)
{
    open().viewMenuChosen (16);
    EXPECT_EQ (editor->getWidth(), 1750);
    EXPECT_EQ (editor->getHeight(), 1120);
    EXPECT_DOUBLE_EQ (qorv::test::storedEditorSettings()->getDoubleValue ("scale"), 1.75);

    open();
    EXPECT_EQ (editor->getWidth(), 1750);

    editor->viewMenuChosen (10);
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_NEAR (qorv::test::storedEditorSettings()->getDoubleValue ("scale"), 0.7, 1.0e-6);
}

TEST_F (EditorFixture, TwoEditorsOpenAtOnceKeepEachOthersChoicesWhateverTheOrder)
{
    // Two instances' windows are open; each stores its own choices in turn. The one whose window
    // the mouse drives resizes it by its corner.
    QorvKytProcessor otherProcessor;
    const auto storeDockChoice = [] (QorvKytEditor& e, bool randomDock, const char* state)
    {
        const auto toggle = [&] { randomDock ? e.toggleRandomDock() : e.toggleResetPanel(); };
        toggle();
        (randomDock ? e.randomDock : e.resetDock)->setState (state);
        toggle();
    };

    for (bool reversed : { false, true })
    {
        editorSettingsFile().deleteFile();
        auto& a = open();
        auto b = qorv::test::openEditor (otherProcessor);

        std::vector<std::function<void()>> stores {
            [&] { a.setSkin (qorvSkin); },
            [&] { storeDockChoice (*b, true, "25|ECHO SPACE"); },
            [&]
            {
                auto& corner = *a.resizableCorner;
                const auto grip = qorv::test::MouseDriver::centreOf (corner);
                mouse().drag (corner, grip, grip.translated (150.0f, 96.0f));
            },
            [&] { storeDockChoice (*b, false, "60|LOOP"); },
        };
        if (reversed)
            std::reverse (stores.begin(), stores.end());
        for (auto& store : stores)
            store();

        const int width = a.getWidth();
        EXPECT_GT (width, 1000) << reversed;

        // An editor that was open all along opens its dock with what the other stored.
        a.toggleRandomDock();
        EXPECT_EQ (a.randomDock->getState(), "25|ECHO SPACE") << reversed;
        a.toggleRandomDock();

        b.reset();
        close();
        currentSkin = spaceSkin;

        auto& c = open();
        EXPECT_EQ (currentSkin, qorvSkin) << reversed;
        EXPECT_EQ (c.getWidth(), width) << reversed;
        c.toggleRandomDock();
        EXPECT_EQ (c.randomDock->getState(), "25|ECHO SPACE") << reversed;
        c.toggleResetPanel();
        EXPECT_EQ (c.resetDock->getState(), "60|LOOP") << reversed;
        c.toggleResetPanel();
    }
}

TEST_F (EditorFixture, AChoiceStoredByAnotherProgramSurvivesThisEditorsStore)
{
    // Two standalone programs with their windows open: the other one stores its skin while this
    // editor is open, then this one stores its RANDOM choice.
    auto& e = open();
    juce::ChildProcess other;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    ASSERT_TRUE (other.start (juce::StringArray { "/usr/bin/env", "QORV_SHARED_HOME=" + home, self,
                                                  "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=FreshProcess.DISABLED_StoresTheQorvSkin" }));
    const auto output = other.readAllProcessOutput();
    other.waitForProcessToFinish (20000);
    EXPECT_EQ (other.getExitCode(), 0u) << output;
    ASSERT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;

    e.toggleRandomDock();
    e.randomDock->setState ("25|ECHO SPACE");
    e.toggleRandomDock();
    close();
    currentSkin = spaceSkin;

    auto& next = open();
    EXPECT_EQ (currentSkin, qorvSkin);
    next.toggleRandomDock();
    EXPECT_EQ (next.randomDock->getState(), "25|ECHO SPACE");
}

TEST (FreshProcess, DISABLED_StoresTheQorvSkin)
{
    QorvKytProcessor processor;
    // The settings of the program that started this one, in its home.
    const auto home = juce::SystemStats::getEnvironmentVariable ("QORV_SHARED_HOME", {});
    ASSERT_TRUE (home.isNotEmpty());
    setenv ("HOME", home.toRawUTF8(), 1);

    auto editor = qorv::test::openEditor (processor);
    editor->setSkin (qorvSkin);
    editor.reset();
    ASSERT_EQ (qorv::test::storedEditorSettings()->getIntValue ("skin", -1), 0);
}

TEST_F (EditorFixture, ResizeWithoutAMouseButtonScalesButStoresNothing)
{
    auto& e = open();
    e.setSize (1400, 896);
    EXPECT_FLOAT_EQ (e.content.getTransform().mat00, 1.4f);
    EXPECT_EQ (e.content.getBounds(), juce::Rectangle<int> (0, 0, 1000, 640));
    EXPECT_FALSE (e.settings->containsKey ("scale"));
    EXPECT_EQ (e.prevKey.getBounds(), juce::Rectangle<int> (306, 16, 26, 26)); // children never move
}

TEST_F (EditorFixture, TabsShowOnePageAtATime)
{
    auto& e = open();
    e.tabs[2].onClick();
    EXPECT_EQ (e.page, 2);
    EXPECT_TRUE (e.fxPage.isVisible());
    EXPECT_FALSE (e.playPage.isVisible() || e.loopPage.isVisible() || e.dipsPage.isVisible());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.tabs[(size_t) i].getToggleState(), i == 2) << i;

    e.showPlayPage();
    EXPECT_EQ (e.page, 0);
    EXPECT_TRUE (e.playPage.isVisible());
    EXPECT_FALSE (e.fxPage.isVisible());
    EXPECT_EQ (e.tabs[0].getButtonText(), "PLAY");
    EXPECT_EQ (e.tabs[3].getButtonText(), "DIPS");
}

TEST_F (EditorFixture, EveryParameterCanBeReachedOnOnePage)
{
    // A page reaches a parameter through a control carrying it as its MIDI target (as a
    // property, or by position at some point of it), a module section's ON light, or the loop
    // display (its SECTION, START to END). FREEZE is meant to be on two pages: a PLAY footswitch
    // and the FX page's SPACE panel. The longest step pattern shows all 64 steps.
    auto& e = open();
    qorv::test::setPlain (processor, qorv::kyt::param::seqLength, 63.0f);
    std::vector<int> pages ((size_t) qorv::kyt::numParams, 0);
    for (auto* pageComponent : { (juce::Component*) &e.playPage, (juce::Component*) &e.loopPage,
                                 (juce::Component*) &e.fxPage, (juce::Component*) &e.dipsPage })
    {
        std::set<int> reached;
        std::vector<juce::Component*> pending { pageComponent };
        while (! pending.empty())
        {
            auto* c = pending.back();
            pending.pop_back();
            if (auto* section = dynamic_cast<qorv::kyt::ui::Section*> (c); section != nullptr && section->onParam >= 0)
                reached.insert (section->onParam);
            if (dynamic_cast<qorv::kyt::ui::LoopDisplay*> (c) != nullptr)
                reached.insert ({ qorv::kyt::param::loopStart, qorv::kyt::param::loopEnd });
            if (const auto* target = c->getProperties().getVarPointer ("midiTarget"))
                if ((int) *target >= 0 && (int) *target < qorv::kyt::numParams)
                    reached.insert ((int) *target);
            if (auto* targets = dynamic_cast<qorv::kyt::ui::MidiTargetAt*> (c))
                for (int y = 0; y < c->getHeight(); y += 2)
                    for (int x = 0; x < c->getWidth(); x += 2)
                        if (const int target = targets->targetAt ({ x, y }); target >= 0 && target < qorv::kyt::numParams)
                            reached.insert (target);
            for (auto* child : c->getChildren())
                pending.push_back (child);
        }
        for (int i : reached)
            ++pages[(size_t) i];
    }
    for (int i = 0; i < qorv::kyt::numParams; ++i)
        EXPECT_EQ (pages[(size_t) i], i == qorv::kyt::param::spaceFreeze ? 2 : 1) << qorv::kyt::paramSpecs()[(size_t) i].id;
}

TEST_F (EditorFixture, HeaderSitsWhereTheCanvasPutsIt)
{
    auto& e = open();
    EXPECT_EQ (e.presetBox.getBounds(), juce::Rectangle<int> (338, 14, 120, 30));
    EXPECT_EQ (e.prevKey.getBounds(), juce::Rectangle<int> (306, 16, 26, 26));
    EXPECT_EQ (e.nextKey.getBounds(), juce::Rectangle<int> (464, 16, 26, 26));
    EXPECT_EQ (e.saveKey.getBounds(), juce::Rectangle<int> (504, 17, 54, 24));
    const int iconX[] { 566, 594, 622, 650, 678, 706 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (e.iconKeys[(size_t) i].getBounds(), juce::Rectangle<int> (iconX[i], 16, 26, 26)) << i;
    EXPECT_EQ (e.skinKey.getBounds(), juce::Rectangle<int> (738, 16, 26, 26));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.tabs[(size_t) i].getBounds(), juce::Rectangle<int> (768 + 52 * i, 12, 52, 36)) << i;
    EXPECT_EQ (e.fxPage.getBounds(), juce::Rectangle<int> (24, 64, 952, 552));

    // The RESET dock grows by a row of toggles per five.
    EXPECT_EQ (QorvKytEditor::resetDockBounds (5), juce::Rectangle<int> (24, 470, 452, 146));
    EXPECT_EQ (QorvKytEditor::resetDockBounds (6), juce::Rectangle<int> (24, 440, 452, 176));
    EXPECT_EQ (QorvKytEditor::resetDockBounds (14), juce::Rectangle<int> (24, 410, 452, 206));

    EXPECT_EQ (e.iconKeys[4].kind, 5); // RESET sits fifth
    EXPECT_EQ (e.iconKeys[5].kind, 4);
    EXPECT_EQ ((int) e.nextKey.getProperties()["midiTarget"], 100003);
    EXPECT_EQ ((int) e.powerKey->getProperties()["midiTarget"], 39);
}

TEST_F (EditorFixture, TitleMetersAndPowerKeyFollowTheTitleWidthInBothSkins)
{
    auto& e = open();
    for (int skin : { qorvSkin, spaceSkin })
    {
        e.setSkin (skin);
        e.layoutContent();
        const int w0 = titleWidth();
        EXPECT_NEAR (w0, (int) panelFont (22.0f).getStringWidthFloat ("ZEMBROVA"), 4) << skin;

        // Left to right without overlap: title, meters, power key, preset well (from x 304).
        const auto meters = QorvKytEditor::meterArea();
        EXPECT_LE (e.title.getRight(), meters.getX()) << skin;
        EXPECT_LE (meters.getRight(), e.powerKey->getX()) << skin;
        EXPECT_LE (e.powerKey->getRight(), 304) << skin;

        // What the timer repaints covers every segment the canvas draws.
        for (int row = 0; row < 2; ++row)
            for (int k = 0; k < 8; ++k)
                EXPECT_TRUE (meters.contains (QorvKytEditor::meterSegment (row, k))) << skin << " " << row << " " << k;
    }
}

TEST_F (EditorFixture, ALiveSkinSwitchLaysTheHeaderOutForTheNewTitle)
{
    struct Case
    {
        int from, to, viewMenuId;
    };
    for (const auto& c : { Case { qorvSkin, spaceSkin, 1 }, Case { spaceSkin, qorvSkin, 2 } })
    {
        const auto name = "header-after-switch-" + qorv::test::skinName (c.from) + "-to-" + qorv::test::skinName (c.to);

        // Where a window opened in the new skin has the header's keys, and how its header looks.
        writeEditorSettings ({ { "skin", c.to } });
        std::vector<juce::Rectangle<int>> fresh;
        for (auto* key : { (juce::Component*) &open().title, (juce::Component*) editor->powerKey.get(), (juce::Component*) &editor->skinKey })
            fresh.push_back (key->getBounds());
        const auto freshImage = window();

        writeEditorSettings ({ { "skin", c.from } });
        auto& e = open();
        e.viewMenuChosen (c.viewMenuId); // as the view menu's choice: nothing else lays it out
        ASSERT_EQ (currentSkin, c.to) << name;

        EXPECT_EQ (e.title.getBounds(), fresh[0]) << name;
        EXPECT_EQ (e.powerKey->getBounds(), fresh[1]) << name;
        EXPECT_EQ (e.skinKey.getBounds(), fresh[2]) << name;

        // The ON key clear of "ZEMBROVA" as drawn and of the meters.
        const int w0 = titleWidth();
        const juce::Rectangle<int> titleText { 24, 22, w0 + 8, 26 };
        const auto meters = QorvKytEditor::meterArea();
        EXPECT_FALSE (e.powerKey->getBounds().intersects (titleText)) << name;
        EXPECT_FALSE (e.powerKey->getBounds().intersects (meters)) << name;
        EXPECT_LE (e.title.getRight(), meters.getX()) << name;

        // IN and OUT show, their segments in the unlit track colour, and the whole header is the
        // new window's.
        const auto image = window();
        for (int row = 0; row < 2; ++row)
            for (int k = 0; k < 8; ++k)
                EXPECT_EQ (centreOf (image, QorvKytEditor::meterSegment (row, k)), currentPalette().track)
                    << name << " " << row << " " << k;
        EXPECT_EQ (countDifferent (image, freshImage, meters), 0) << name;
        EXPECT_EQ (countDifferent (image, freshImage, { 0, 0, 1000, 60 }), 0) << name;
        savePng (image.getClippedImage (pixels ({ 0, 0, 1000, 60 })), name);
    }
}

//==============================================================================
TEST (EditorMeters, LightSegmentsByLevel)
{
    struct Case
    {
        float level;
        int lit;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : { Case { 0.0f, 0 }, Case { -1.0f, 0 }, Case { 0.001f, 0 }, Case { 0.1f, 6 }, Case { 1.0f, 8 },
                           Case { 4.0f, 8 }, Case { nan, 0 }, Case { std::numeric_limits<float>::infinity(), 8 } })
        EXPECT_EQ (QorvKytEditor::litSegments (c.level), c.lit) << c.level;
}

TEST_F (EditorFixture, RendersBothSkinsAtEverySize)
{
    for (int skin : { qorvSkin, spaceSkin })
        for (int percent : { 70, 100, 175 })
        {
            writeEditorSettings ({ { "skin", skin }, { "scale", percent / 100.0 } });
            auto& e = open();
            processor.engine.telemetry.inPeak.store (0.1f);  // -20 dB: six segments
            processor.engine.telemetry.outPeak.store (1.0f); // 0 dB: all eight, the last in accent2
            e.timerCallback();
            e.setStatus ("MIDI  |  FILTER CUTOFF  <  CC 74, CHANNEL 1");

            const auto image = window();
            const auto name = qorv::test::skinName (skin) + "-" + juce::String (percent);
            savePng (image, name);
            const auto& p = currentPalette();

            ASSERT_EQ (image.getWidth(), juce::roundToInt (10.0f * (float) percent)) << name;

            // Backdrop: plain in QORV; in SPACE the violet glow from the top.
            if (skin == qorvSkin)
            {
                EXPECT_EQ (at (image, 12, 300), p.background) << name; // the margin beside the page
                EXPECT_EQ (at (image, 300, 5), p.background) << name;
            }
            else
            {
                const juce::Colour glow (15, 10, 28);
                EXPECT_LE (colourDistance (at (image, 500, 5), glow), 8) << name;
                EXPECT_LE (colourDistance (at (image, 300, 5), glow), 8) << name;
            }

            // Meters: IN lights segments 0..5, OUT all eight with the last in accent2.
            for (int k = 0; k < 8; ++k)
            {
                const auto in = centreOf (image, QorvKytEditor::meterSegment (0, k));
                const auto out = centreOf (image, QorvKytEditor::meterSegment (1, k));
                EXPECT_EQ (in, k < 6 ? p.accent : p.track) << name << " IN " << k;
                EXPECT_EQ (out, k < 7 ? p.accent : p.accent2) << name << " OUT " << k;
            }

            // The title in accent, and the status line in dimText.
            EXPECT_GT (countNear (image, { 24, 22, titleWidth() + 8, 26 }, p.accent, 20), 40) << name;
            EXPECT_GT (countNear (image, statusLine, p.dimText, 30), 10) << name;
        }
}

TEST_F (EditorFixture, SkinSwitchRepaintsInTheOtherPalette)
{
    auto& e = open();
    const auto spaceImage = window();
    EXPECT_NE (at (spaceImage, 12, 300), paletteFor (qorvSkin).background);

    e.setSkin (qorvSkin);
    EXPECT_TRUE (e.content.isVisible());
    const auto qorvImage = window();
    EXPECT_EQ (at (qorvImage, 12, 300), paletteFor (qorvSkin).background);
    EXPECT_EQ (centreOf (qorvImage, QorvKytEditor::meterSegment (0, 0)), paletteFor (qorvSkin).track);
    EXPECT_EQ (e.look.findColour (juce::TooltipWindow::backgroundColourId), paletteFor (qorvSkin).well);

    e.viewMenuChosen (1);
    EXPECT_EQ (currentSkin, spaceSkin);
    EXPECT_EQ (qorv::test::storedEditorSettings()->getIntValue ("skin", -5), 1);
}

TEST_F (EditorFixture, StatusMessageShowsAndFadesAfterFiveSeconds)
{
    for (int skin : { qorvSkin, spaceSkin })
    {
        writeEditorSettings ({ { "skin", skin } });
        auto& e = open();
        e.timerCallback();
        const auto empty = window();

        e.setStatus ("MIDI  |  FILTER CUTOFF  <  CC 74, CHANNEL 1");
        const auto shown = window();
        EXPECT_GT (countDifferent (empty, shown, statusLine), 50) << skin;

        e.timerCallback(); // well within five seconds
        EXPECT_TRUE (e.statusText.isNotEmpty()) << skin;

        e.statusStamp -= 5001;
        e.timerCallback();
        EXPECT_TRUE (e.statusText.isEmpty()) << skin;
        const auto faded = window();
        EXPECT_EQ (countDifferent (empty, faded, { 0, 616, 1000, 24 }), 0) << skin;
        savePng (shown, "status-" + juce::String (skin));
    }
}

TEST_F (EditorFixture, StatusStaysWhileMidiLearnWaitsAndShowsInAccent)
{
    writeEditorSettings ({ { "skin", 0 } });
    auto& e = open();
    e.setStatus ("MIDI LEARN  |  MOVE A CONTROL");
    processor.midiMap->learnTarget.store (3);
    e.statusStamp -= 60000;
    e.timerCallback();
    EXPECT_TRUE (e.statusText.isNotEmpty());
    EXPECT_TRUE (e.iconKeys[5].getToggleState()); // the MIDI key is lit
    EXPECT_GT (countNear (window(), statusLine, currentPalette().accent, 30), 10);

    processor.midiMap->learnTarget.store (-1);
    e.timerCallback();
    EXPECT_TRUE (e.statusText.isEmpty());
    EXPECT_FALSE (e.iconKeys[5].getToggleState());
}

TEST_F (EditorFixture, ProcessorMessagesShowEachTimeTheyArePosted)
{
    auto& e = open();
    processor.postStatus ("MIDI  |  INIT");
    e.timerCallback();
    EXPECT_EQ (e.statusText, "MIDI  |  INIT");

    e.statusStamp -= 5001;
    e.timerCallback();
    EXPECT_TRUE (e.statusText.isEmpty());

    processor.postStatus ("MIDI  |  INIT"); // the same text again still counts
    e.timerCallback();
    EXPECT_EQ (e.statusText, "MIDI  |  INIT");
    EXPECT_EQ (e.presetBox.getButtonText(), "INIT");
}

TEST_F (EditorFixture, HoldingLineNamesTheHeldFootswitches)
{
    auto& e = open();
    processor.setParameterWithGesture (param::qorvCapture, 1.0f);
    processor.setParameterWithGesture (param::bypass, 1.0f);
    e.timerCallback();
    EXPECT_EQ (e.holdingText, juce::String::fromUTF8 ("HOLDING  CAPTURE \xc2\xb7 BYPASS   (press it again, or "
                                                      "right-click FOOTSWITCHES: let go)"));
    EXPECT_TRUE (e.powerKey->bypassed);

    processor.setParameterWithGesture (param::qorvCapture, 0.0f);
    processor.setParameterWithGesture (param::bypass, 0.0f);
    e.timerCallback();
    EXPECT_TRUE (e.holdingText.isEmpty());
}

TEST_F (EditorFixture, OpensAndPollsBeforeTheHostPrepares)
{
    // Never prepared: no memory, no rate from the host. Whatever the engine holds must draw.
    ASSERT_FALSE (processor.prepared);
    auto& e = open();
    processor.engine.telemetry.inPeak.store (std::numeric_limits<float>::quiet_NaN());
    processor.engine.telemetry.outPeak.store (std::numeric_limits<float>::infinity());
    for (int i = 0; i < 3; ++i)
        e.timerCallback();
    EXPECT_EQ (e.shownInLevel, 0.0f);
    EXPECT_EQ (e.shownOutLevel, 1.0f);

    for (int skin : { qorvSkin, spaceSkin })
    {
        e.setSkin (skin);
        const auto image = window();
        EXPECT_EQ (centreOf (image, QorvKytEditor::meterSegment (0, 0)), currentPalette().track);
    }
}

TEST_F (EditorFixture, ClosingLeavesNoLookBehindWhileAnotherEditorStaysOpen)
{
    QorvKytProcessor otherProcessor;
    auto other = qorv::test::openEditor (otherProcessor);
    open();
    close();

    auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_EQ (dynamic_cast<qorv::kyt::LookAndFeel*> (&defaultLook), nullptr);

    // The editor still open keeps drawing its text.
    const auto image = other->createComponentSnapshot (other->getLocalBounds(), true, 1.0f);
    int accent = 0;
    for (int y = 22; y < 48; ++y)
        for (int x = 24; x < 24 + titleWidth(); ++x)
            if (colourDistance (image.getPixelAt (x, y), currentPalette().accent) < 20)
                ++accent;
    EXPECT_GT (accent, 40);
    other.reset();
}

namespace
{
    /** A bar above the editor that follows its size, as a standalone program shows one over it
        (its input muted, for example). */
    struct BarOverEditor : juce::Component, private juce::ComponentListener
    {
        static constexpr int barHeight = 30;

        explicit BarOverEditor (juce::Component& e) : editor (e)
        {
            editor.addComponentListener (this);
            addAndMakeVisible (editor);
            follow();
        }

        ~BarOverEditor() override
        {
            editor.removeComponentListener (this);
            removeChildComponent (&editor);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::lightgoldenrodyellow); }

        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (wasResized)
                follow();
        }

        void follow()
        {
            editor.setTopLeftPosition (0, barHeight);
            setSize (editor.getWidth(), editor.getHeight() + barHeight);
        }

        juce::Component& editor;
    };
} // namespace

TEST_F (EditorFixture, AScaleStoredForALargerScreenOpensAWindowThatFitsThisOne)
{
    qorv::test::ignoreXErrors();
    writeEditorSettings ({ { "scale", 1.75 } });
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    {
        // The window as a standalone program makes it: a title bar, a border, a bar over the
        // editor, sized by the editor and then placed in the middle of the main display.
        auto& e = open();
        BarOverEditor content (e);
        juce::DocumentWindow window ("QORV ZEMBROVA", juce::Colours::darkgrey,
                                     juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton);
        window.setResizable (true, false);
        window.setContentNonOwned (&content, true);
        window.setTopLeftPosition (area.getCentreX() - window.getWidth() / 2, area.getCentreY() - window.getHeight() / 2);
        window.setVisible (true);
        const auto bounds = window.getScreenBounds();

        // The whole window on the screen: title bar, close key, view key and resize corner.
        EXPECT_TRUE (area.contains (bounds)) << bounds.toString() << " on " << area.toString();
        EXPECT_TRUE (area.contains (e.getScreenBounds())) << e.getScreenBounds().toString();

        // As large as fits (the stored scale when it fits), in the canvas's proportions.
        const bool storedFits = e.getWidth() == 1750;
        EXPECT_TRUE (storedFits || bounds.getHeight() > area.getHeight() - 100) << bounds.toString();
        EXPECT_GE (e.getWidth(), 700);
        EXPECT_NEAR (e.getHeight(), e.getWidth() * 0.64, 1.0);
        EXPECT_FLOAT_EQ (e.content.getTransform().mat00, (float) e.getWidth() / 1000.0f);

        // A picture of the screen with the window on it.
        juce::Image screen (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        {
            juce::Graphics g (screen);
            g.fillAll (juce::Colour (0xff203040));
            g.drawImageAt (window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f),
                           bounds.getX() - area.getX(), bounds.getY() - area.getY());
        }
        savePng (screen, "window-on-a-" + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                             + "-screen");
    }

    // The choice stays stored, for the next window on a larger screen.
    close();
    EXPECT_DOUBLE_EQ (qorv::test::storedEditorSettings()->getDoubleValue ("scale"), 1.75);
    EXPECT_EQ (open().getWidth(), 1750); // not on a screen yet: as stored
}

// The program's own window, put where an earlier run left it: the program keeps it on the screen
// as it places it, and then grows its border; the editor moves it back whole onto the screen.
TEST (ProgramWindow, OpensWhereAnEarlierRunLeftItWhollyOnTheScreen)
{
    qorv::test::clearMusicFolder();
    editorSettingsFile().deleteFile();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    struct Case
    {
        const char* what;
        juce::Point<int> stored;
        std::function<void (juce::Rectangle<int>)> expectCorner;
    };
    const Case cases[] {
        { "past the bottom right corner", { 100000, 100000 },
          [&] (juce::Rectangle<int> window) { EXPECT_EQ (window.getBottomRight(), area.getBottomRight()); } },
        { "past the top left corner", { -100000, -100000 },
          [&] (juce::Rectangle<int> window) { EXPECT_EQ (window.getPosition(), area.getPosition()); } },
        { "on the screen, near its top left corner", area.getPosition() + juce::Point<int> (10, 10),
          [&] (juce::Rectangle<int> window) { EXPECT_EQ (window.getPosition(), area.getPosition() + juce::Point<int> (10, 10)); } },
    };
    for (const auto& c : cases)
    {
        qorv::test::StandaloneProgram program ({ { "windowX", c.stored.x }, { "windowY", c.stored.y } });
        qorv::test::dispatchPendingMessages();
        const auto window = program.window->getScreenBounds();
        EXPECT_TRUE (area.contains (window)) << c.what << ": " << window.toString() << " on " << area.toString();
        c.expectCorner (window);
    }
    editorSettingsFile().deleteFile();
    currentSkin = spaceSkin;
}

//==============================================================================
// On a machine without any installed font the text still shows: the editor brings its own.
// The child process sees no font folder at all.
TEST (EditorFonts, TextShowsOnAMachineWithoutFonts)
{
    const auto empty = juce::File::createTempFile ("no-fonts");
    ASSERT_TRUE (empty.createDirectory());

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", "JUCE_FONT_PATH=" + empty.getFullPathName(), self,
                                                  "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=FreshProcess.DISABLED_EditorTextShowsWithoutInstalledFonts" }));
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (20000);
    empty.deleteRecursively();

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

TEST (FreshProcess, DISABLED_EditorTextShowsWithoutInstalledFonts)
{
    ASSERT_TRUE (juce::Font::findAllTypefaceNames().isEmpty()) << "this process should see no installed font";
    editorSettingsFile().deleteFile();

    QorvKytProcessor processor;
    for (int skin : { qorvSkin, spaceSkin })
    {
        auto editor = qorv::test::openEditor (processor);
        editor->setSkin (skin);
        editor->timerCallback();
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto& p = currentPalette();

        auto count = [&] (juce::Rectangle<int> area, juce::Colour c)
        {
            int n = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (colourDistance (image.getPixelAt (x, y), c) < 40)
                        ++n;
            return n;
        };
        EXPECT_GT (count ({ 24, 22, titleWidth() + 8, 26 }, p.accent), 40) << skin;  // "ZEMBROVA"
        EXPECT_GT (count ({ 768, 12, 52, 30 }, p.text), 10) << skin;                 // "PLAY"
        EXPECT_GT (count ({ 338, 14, 120, 30 }, p.text), 10) << skin;                // "INIT"
        editor.reset();
    }
    editorSettingsFile().deleteFile();
}

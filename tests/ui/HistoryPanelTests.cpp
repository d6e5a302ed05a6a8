// The HISTORY panel: the undo history listed with names and times, the current step marked, a
// click on a row going back or forward to it; opening and closing it; its pictures for review.

#include "EditorHarness.h"

#include "ui/editor/HistoryPanel.h"

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::MouseDriver;

namespace
{
    struct HistoryFixture : qorv::test::EditorHarness
    {
        /** A named edit of one parameter, as the editor's named edits are made. */
        void edit (const juce::String& name, int index, float value)
        {
            auto values = processor.currentValues();
            values[(size_t) index] = value;
            processor.applyValues (values.data(), name);
        }

        /** Three steps ONE, TWO, THREE: MIX to 0.1, 0.2, 0.3. */
        void threeSteps()
        {
            edit (makeUndoName ("ONE"), param::wetMix, 0.1f);
            edit (makeUndoName ("TWO"), param::wetMix, 0.2f);
            edit (makeUndoName ("THREE"), param::wetMix, 0.3f);
        }

        HistoryPanel& openPanel()
        {
            if (editor->historyPanel == nullptr)
                editor->toggleHistory();
            return *editor->historyPanel;
        }

        static juce::StringArray labels (HistoryPanel& panel)
        {
            juce::StringArray rows;
            for (int row = 0; row < panel.getNumRows(); ++row)
                rows.add (panel.rowLabel (row));
            return rows;
        }
    };

    bool isClockTime (const juce::String& text)
    {
        return text.length() == 8 && text.containsOnly ("0123456789:") && text[2] == ':' && text[5] == ':';
    }
} // namespace

//==============================================================================
TEST_F (HistoryFixture, ListsTheStepsNewestFirstWithTheirTimesAndOpenedAtTheBottom)
{
    auto& panel = openPanel();
    EXPECT_EQ (labels (panel), juce::StringArray ({ "OPENED" })); // an empty history
    EXPECT_EQ (panel.nowRow(), 0);

    threeSteps();
    panel.timerCallback();
    EXPECT_EQ (labels (panel), juce::StringArray ({ "THREE", "TWO", "ONE", "OPENED" }));
    EXPECT_EQ (panel.nowRow(), 0);
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE (isClockTime (panel.rowTime (row))) << panel.rowTime (row);
    EXPECT_TRUE (panel.rowTime (3).isEmpty());
}

TEST_F (HistoryFixture, NamesFromElsewhereShowTheirWholeTextAndNoTime)
{
    struct Case
    {
        juce::String name, label, time;
    };
    const juce::String separator = juce::String::charToString (0x1F);
    const Case cases[] {
        { "moved by someone", "MOVED BY SOMEONE", "" },
        { separator + "1700000000000", "CHANGE", juce::Time (1700000000000).formatted ("%H:%M:%S") },
        { "LATE" + separator + "0", "LATE", "" },
        { "LATE" + separator + "-5", "LATE", "" },
        { "LATE" + separator + "soon", "LATE", "" },
        { "A" + separator + "1700000000000" + separator + "x", "A", "" },
    };
    for (const auto& c : cases)
    {
        processor.undoManager.clearUndoHistory();
        edit (c.name, param::wetMix, plain (param::wetMix) > 0.5f ? 0.1f : 0.9f);
        auto& panel = openPanel();
        panel.timerCallback();
        ASSERT_EQ (panel.getNumRows(), 2) << c.name;
        EXPECT_EQ (panel.rowLabel (0), c.label) << c.name;
        if (c.name.startsWith ("A"))
            continue; // a second separator is part of the time, which then does not read
        EXPECT_EQ (panel.rowTime (0), c.time) << c.name;
    }
    EXPECT_EQ (HistoryPanel::timeText ("X"), "");
}

TEST_F (HistoryFixture, ARowClickGoesBackOrForwardToItsStep)
{
    threeSteps();
    auto& panel = openPanel();

    // "OPENED": back three steps; the three show on top as steps to redo, NOW at the bottom.
    EXPECT_EQ (panel.goTo (3), "UNDO  |  BACK 3 STEPS");
    EXPECT_FLOAT_EQ (plain (param::wetMix), paramSpecs()[param::wetMix].defaultValue);
    EXPECT_EQ (labels (panel), juce::StringArray ({ "THREE", "TWO", "ONE", "OPENED" }));
    EXPECT_EQ (panel.nowRow(), 3);

    // The farthest step on top: forward all three.
    EXPECT_EQ (panel.goTo (0), "REDO  |  FORWARD 3 STEPS");
    EXPECT_FLOAT_EQ (plain (param::wetMix), 0.3f);
    EXPECT_EQ (panel.nowRow(), 0);

    // One step back and forward again; the NOW row changes nothing.
    EXPECT_EQ (panel.goTo (1), "UNDO  |  BACK 1 STEP");
    EXPECT_FLOAT_EQ (plain (param::wetMix), 0.2f);
    EXPECT_EQ (panel.goTo (0), "REDO  |  FORWARD 1 STEP");
    EXPECT_EQ (panel.goTo (0), "");
    EXPECT_FLOAT_EQ (plain (param::wetMix), 0.3f);
    EXPECT_EQ (steps(), 3);
}

TEST_F (HistoryFixture, ClicksOnTheListGoThereAndSayHowFar)
{
    threeSteps();
    auto& panel = openPanel();
    editor->timerCallback();

    const auto rowCentre = [&] (int row) { return panel.list.getRowPosition (row, true).toFloat().getCentre(); };
    mouse().click (panel.list, rowCentre (2));
    EXPECT_FLOAT_EQ (plain (param::wetMix), 0.1f);
    EXPECT_EQ (editor->statusText, "UNDO  |  BACK 2 STEPS");
    EXPECT_EQ (panel.nowRow(), 2);

    // A click is a gesture of the editor too; it adds no step of its own and renames none.
    EXPECT_EQ (processor.undoManager.getRedoDescriptions().size(), 2);
    mouse().click (panel.list, rowCentre (0));
    EXPECT_FLOAT_EQ (plain (param::wetMix), 0.3f);
    EXPECT_EQ (editor->statusText, "REDO  |  FORWARD 2 STEPS");
    EXPECT_EQ (labels (panel), juce::StringArray ({ "THREE", "TWO", "ONE", "OPENED" }));

    // New steps show within a refresh.
    edit (makeUndoName ("FOUR"), param::wetMix, 0.4f);
    panel.timerCallback();
    EXPECT_EQ (panel.rowLabel (0), "FOUR");
}

TEST_F (HistoryFixture, KeyAndEscOpenAndCloseItInItsPlace)
{
    mouse().click (editor->iconKeys[3], MouseDriver::centreOf (editor->iconKeys[3]));
    ASSERT_NE (editor->historyPanel, nullptr);
    auto& panel = *editor->historyPanel;
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (656, 64, 320, 400));
    EXPECT_TRUE (editor->iconKeys[3].getToggleState());
    EXPECT_EQ (panel.closeKey.getBounds(), juce::Rectangle<int> (320 - 92, 400 - 36, 76, 24));
    EXPECT_EQ (panel.list.getBounds(), juce::Rectangle<int> (12, 40, 296, 316));

    // ESC in the panel (and its CLOSE key) close it from the message loop.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_NE (editor->historyPanel, nullptr);
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (editor->historyPanel, nullptr);
    EXPECT_FALSE (editor->iconKeys[3].getToggleState());

    mouse().click (editor->iconKeys[3], MouseDriver::centreOf (editor->iconKeys[3]));
    ASSERT_NE (editor->historyPanel, nullptr);
    EXPECT_EQ (editor->historyPanel->getBounds(), juce::Rectangle<int> (656, 64, 320, 400));
    mouse().click (editor->historyPanel->closeKey, MouseDriver::centreOf (editor->historyPanel->closeKey));
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (editor->historyPanel, nullptr);
    EXPECT_EQ (steps(), 0); // opening and closing is no edit

    // The history outlives the panel and the editor.
    threeSteps();
    open();
    EXPECT_EQ (labels (openPanel()).size(), 4);
}

TEST_F (HistoryFixture, ALongHistoryOpensOnItsNowRowEveryTime)
{
    // Thirty steps, more than the panel shows at once; then some undone, so redo steps stand
    // above NOW, as far as the whole view and beyond.
    for (int i = 1; i <= 30; ++i)
        edit (makeUndoName ("STEP " + juce::String (i)), param::wetMix, (float) i / 100.0f);

    auto& key = editor->iconKeys[3];
    for (const int undone : { 0, 5, 20 })
    {
        while (processor.undoManager.getRedoDescriptions().size() < undone)
            processor.undoManager.undo();

        for (const char* opening : { "opened", "reopened" })
        {
            mouse().click (key, MouseDriver::centreOf (key));
            ASSERT_NE (editor->historyPanel, nullptr);
            auto& panel = *editor->historyPanel;
            ASSERT_EQ (panel.nowRow(), undone);

            const auto now = panel.list.getRowPosition (panel.nowRow(), true);
            EXPECT_GE (now.getY(), 0) << opening << " with " << undone << " undone";
            EXPECT_LE (now.getBottom(), panel.list.getHeight()) << opening << " with " << undone << " undone";
            EXPECT_EQ (panel.list.getRowContainingPosition (8, now.getCentreY()), panel.nowRow())
                << opening << " with " << undone << " undone";

            mouse().click (key, MouseDriver::centreOf (key));
            ASSERT_EQ (editor->historyPanel, nullptr);
        }
    }
}

TEST_F (HistoryFixture, PicturesInBothSkins)
{
    threeSteps();
    edit (makeUndoName ("FILTER CUTOFF  1.2 kHz > 3.4 kHz"), param::filterCutoff, 3400.0f);
    edit (makeUndoName ("RANDOM  QORV + COLOR + DIPS (RISE 1/4)"), param::qorvMix, 0.8f);
    processor.undoManager.undo();

    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        auto& panel = openPanel();
        panel.timerCallback();
        editor->timerCallback();
        const auto image = window();
        qorv::test::savePng (image, "history-" + qorv::test::skinName (skin));

        // The NOW row carries its accent bar at the left edge of the list.
        const auto now = panel.list.getRowPosition (panel.nowRow(), true) + panel.list.getPosition()
                         + panel.getPosition();
        EXPECT_GT (qorv::test::countNear (image, { now.getX() + 2, now.getY() + 5, 2, now.getHeight() - 10 },
                                          currentPalette().accent, 10),
                   10)
            << skin;
        // Its text in text, a redo step above it dimmed.
        EXPECT_GT (qorv::test::countNear (image, now.withWidth (120), currentPalette().text, 60), 10) << skin;
        editor->toggleHistory();
    }
}

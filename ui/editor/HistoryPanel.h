#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qorv::kyt::ui
{

/** The undo history as a column of named steps with their times, the farthest redo step on
    top, the current step marked NOW and "OPENED" at the bottom. A click on a row undoes or redoes
    as many steps as it takes to get there. It only reads the undo manager and calls its undo and
    redo; it refreshes every 200 ms and repaints only when the history changed.
    Message thread only. */
class HistoryPanel : public juce::Component, public juce::ListBoxModel, public juce::Timer
{
public:
    explicit HistoryPanel (juce::UndoManager& undoManager);
    ~HistoryPanel() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    /** Reads the history again; updates the list only when it changed. */
    void timerCallback() override;

    /** The label and the time ("%H:%M:%S", empty when the name carries none) a row shows. */
    juce::String rowLabel (int row) const;
    juce::String rowTime (int row) const;
    /** The row of the current state. */
    int nowRow() const noexcept { return redoNames.size(); }

    /** Undoes or redoes to the step of a row; returns the text that says what happened (empty
        for the NOW row). */
    juce::String goTo (int row);

    /** The time of a step's name as the panel shows it; empty when it has none. */
    static juce::String timeText (const juce::String& undoName);

    std::function<void()> onClose;
    std::function<void (const juce::String&)> onStatus;

    juce::UndoManager& undo;
    juce::ListBox list;
    juce::TextButton closeKey{ "CLOSE" };
    juce::StringArray undoNames; // newest first
    juce::StringArray redoNames; // next first

private:
    juce::String nameOfRow (int row) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryPanel)
};

} // namespace qorv::kyt::ui

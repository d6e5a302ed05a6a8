/*
 * Lists the undo manager's redo and undo descriptions as rows, polling every 200 ms and refilling
 * the list only when either description list changed. Rows run from the farthest redo step,
 * through the current step at row redoNames.size(), down to the oldest undo step and a final
 * OPENED row. A click undoes or redoes repeatedly until the clicked row is current, then refreshes
 * at once. A step's time is read from its name, after a unit-separator character.
 */
#include "ui/editor/HistoryPanel.h"

#include "core/UndoNames.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

namespace qorv::kyt::ui
{

namespace
{
    constexpr int refreshMs = 200;
    constexpr int rowHeight = 24;
    // timeText takes everything after the first of these characters as milliseconds since the
    // epoch.
    const juce::juce_wchar unitSeparator = 0x1F;
    const char* const openedRow = "OPENED";

    juce::String steps (int n)
    {
        return juce::String (n) + (n == 1 ? " STEP" : " STEPS");
    }
} // namespace

HistoryPanel::HistoryPanel (juce::UndoManager& undoManager) : undo (undoManager)
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    closeKey.getProperties().set ("style", "pill");
    closeKey.setTooltip ("Close HISTORY (ESC)");
    closeKey.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    neverTakeFocus (closeKey);
    addAndMakeVisible (closeKey);

    setWantsKeyboardFocus (true);

    // Fills the list at once instead of leaving it empty until the first tick.
    timerCallback();
    startTimer (refreshMs);
}

HistoryPanel::~HistoryPanel()
{
    stopTimer();
    // The list outlives this body as a member, so it is detached here and cannot call back into a
    // model being torn down.
    list.setModel (nullptr);
}

//==============================================================================
void HistoryPanel::timerCallback()
{
    const auto newUndo = undo.getUndoDescriptions();
    const auto newRedo = undo.getRedoDescriptions();
    // Unchanged history skips updateContent, the scroll and the repaint, so the 200 ms poll costs
    // only two reads.
    if (newUndo == undoNames && newRedo == redoNames)
        return;

    undoNames = newUndo;
    redoNames = newRedo;
    list.updateContent();
    // After any change the current step is scrolled into view.
    list.scrollToEnsureRowIsOnscreen (nowRow());
    list.repaint();
}

int HistoryPanel::getNumRows()
{
    // The extra row is OPENED, the state before every undo step.
    return undoNames.size() + redoNames.size() + 1;
}

juce::String HistoryPanel::nameOfRow (int row) const
{
    // Example with 2 redo and 3 undo names: rows 0 and 1 give redoNames[1] and [0], rows 2 to 4
    // give undoNames[0] to [2], and row 5 gives an empty name.
    const int R = redoNames.size();
    if (row < 0)
        return {};
    if (row < R)
        return redoNames[R - 1 - row];
    if (row - R < undoNames.size())
        return undoNames[row - R];
    return {};
}

juce::String HistoryPanel::rowLabel (int row) const
{
    const int last = undoNames.size() + redoNames.size();
    // With no undo steps this last row is also the NOW row.
    if (row == last)
        return openedRow;
    return undoLabel (nameOfRow (row)).toUpperCase();
}

juce::String HistoryPanel::rowTime (int row) const
{
    return timeText (nameOfRow (row));
}

juce::String HistoryPanel::timeText (const juce::String& undoName)
{
    const int separator = undoName.indexOfChar (unitSeparator);
    if (separator < 0)
        return {};
    const auto ms = undoName.substring (separator + 1).getLargeIntValue();
    // Text that does not parse reads as 0, so it shows no time, like a zero or negative value.
    if (ms <= 0)
        return {};
    return juce::Time (ms).formatted ("%H:%M:%S");
}

void HistoryPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    const auto& p = currentPalette();
    const int R = redoNames.size();
    const bool isNow = row == R;
    const bool isRedo = row < R;
    // Clamped so a row narrower than 4 px or shorter than 2 px draws nothing negative.
    const int w = std::max (width - 4, 0), h = std::max (height - 2, 0);

    if (isNow)
    {
        g.setColour (withAlphaByte (p.accent, p.space ? 0x29 : 0x38));
        g.fillRoundedRectangle (2.0f, 1.0f, (float)w, (float)h, 3.0f);
        g.setColour (p.accent);
        g.fillRect (2, 5, 2, h - 8);
    }

    g.setFont (plainFont (13.5f));
    g.setColour (isNow ? p.text : (isRedo ? withAlphaByte (p.dimText, 0xB2) : withAlphaByte (p.text, 0xCC)));
    // The label's box stops 64 px short of the time column so long names are cut off instead of
    // running into it.
    g.drawText ((isNow ? "NOW   " : "") + rowLabel (row),
                juce::Rectangle<int> (12, 1, std::max (0, std::max (0, w - 20) - 64), h),
                juce::Justification::centredLeft, true);

    g.setFont (plainFont (12.0f));
    g.setColour (isRedo ? withAlphaByte (p.dimText, 0x99) : p.dimText);
    g.drawText (rowTime (row), juce::Rectangle<int> (10, 1, std::max (0, w - 16), h), juce::Justification::centredRight,
                true);
}

juce::String HistoryPanel::goTo (int row)
{
    const int R = redoNames.size();
    juce::String text;
    if (row < R)
    {
        // Example: with 3 redo names, row 1 redoes 2 steps; row 0 redoes all 3.
        const int n = R - row;
        for (int i = 0; i < n; ++i)
            undo.redo();
        text = "REDO  |  FORWARD " + steps (n);
    }
    else
    {
        // Row R gives n = 0: no undo call and empty text, which the click handler does not report.
        const int n = row - R;
        for (int i = 0; i < n; ++i)
            undo.undo();
        if (n > 0)
            text = "UNDO  |  BACK " + steps (n);
    }

    // Refreshes now so the NOW mark moves without waiting for the next tick.
    timerCallback();
    return text;
}

void HistoryPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    const auto text = goTo (row);
    if (text.isNotEmpty() && onStatus)
        onStatus (text);
}

//==============================================================================
void HistoryPanel::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (withAlphaByte (p.background, 0xF5));
    g.fillRoundedRectangle (bounds, 3.0f);
    drawPanelFrame (g, bounds, 3.0f, "HISTORY", -1);

    g.setColour (p.dimText);
    g.setFont (plainFont (12.0f));
    g.drawText ("CLICK A STEP TO GO THERE", juce::Rectangle<int> (16, getHeight() - 36, getWidth() - 120, 24),
                juce::Justification::centredLeft, true);
}

void HistoryPanel::resized()
{
    const int width = getWidth(), height = getHeight();
    list.setBounds (12, 40, std::max (0, width - 24), std::max (0, height - 84));
    closeKey.setBounds (width - 92, height - 36, 76, 24);

    // The list was filled before the panel had its size, when no row could be shown: the
    // current step is shown now that it can be.
    list.scrollToEnsureRowIsOnscreen (nowRow());
}

bool HistoryPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only a bare Escape closes; with Shift, Ctrl or Alt the key is passed on unhandled.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (onClose)
        onClose();
    return true;
}

} // namespace qorv::kyt::ui

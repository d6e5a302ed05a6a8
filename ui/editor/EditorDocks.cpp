// The editor's side of the RANDOM and RESET docks and of the HISTORY panel: opening and closing
// them from their header keys and ESC, keeping the docks' choices in the settings file, and the
// work behind the docks' keys. Every change of parameters made here is one named undo step.

#include "ui/editor/QorvKytEditor.h"

#include "content/RandomRoll.h"
#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"
#include "ui/editor/DockChoices.h"

using namespace qorv::kyt;
using namespace qorv::kyt::ui;

namespace
{
const char* const settingsRandomKey = "random";
const char* const settingsResetKey = "reset";

constexpr int randomKey = 0, historyKey = 3, resetKey = 4;

/** Gives a newly opened panel the keys, once it can take them. */
void takeKeys (juce::Component& c)
{
    if (c.isShowing())
        c.grabKeyboardFocus();
}

/** Closes a panel through its toggle once the event now handled is over (the panel's own key
    may be what asked), if the editor and the panel are still there then. */
template <typename Panel>
void closeLater (QorvKytEditor& editor, std::unique_ptr<Panel> QorvKytEditor::*panel, void (QorvKytEditor::*toggle)())
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<QorvKytEditor> (&editor), panel, toggle]
        {
            if (safe != nullptr && safe.getComponent()->*panel != nullptr)
                (safe.getComponent()->*toggle)();
        });
}

/** The looper clears a loop it can bring back with its UNDO: one that plays, dubs or stands.
    A recording under way (or one waiting for the bar) is gone once cleared. */
bool looperKeepsWhatItClears (int loopState) noexcept
{
    return loopState == (int)LoopState::Playing || loopState == (int)LoopState::Dubbing ||
           loopState == (int)LoopState::Stopped;
}
} // namespace

//==============================================================================
void QorvKytEditor::closeDock (std::unique_ptr<RandomDock>& dock, const char* settingsKey, int iconKey)
{
    storeSetting (settingsKey, dock->getState());
    dock.reset();
    iconKeys[iconKey].setToggleState (false, juce::dontSendNotification);
}

void QorvKytEditor::restoreDock (RandomDock& dock, const char* settingsKey)
{
    dock.setState (storedSetting (settingsKey));
}

void QorvKytEditor::showPanel (juce::Component& panel, int iconKey)
{
    content.addAndMakeVisible (panel);
    iconKeys[iconKey].setToggleState (true, juce::dontSendNotification);
    layoutContent();
}

void QorvKytEditor::toggleRandomDock()
{
    if (randomDock != nullptr)
    {
        closeDock (randomDock, settingsRandomKey, randomKey);
        return;
    }

    if (resetDock != nullptr)
        toggleResetPanel();

    randomDock =
        std::make_unique<RandomDock> (randomDockChips(), randomDockQuicks(), randomDockFirstTicks(), randomDockWords());
    restoreDock (*randomDock, settingsRandomKey);

    randomDock->onRoll = [this] (const juce::StringArray& keys, float amount) { rollTicked (keys, amount); };
    randomDock->onOriginal = [this] { toggleOriginal(); };
    {
        const juce::ScopedLock sl (processorRef.messageSideLock);
        randomDock->setRollState (processorRef.hasPreRoll, processorRef.showingOriginal);
    }
    randomDock->onClose = [this] { closeRandomDockLater(); };

    showPanel (*randomDock, randomKey);
    takeKeys (*randomDock);
}

void QorvKytEditor::toggleResetPanel()
{
    if (resetDock != nullptr)
    {
        closeDock (resetDock, settingsResetKey, resetKey);
        return;
    }

    if (randomDock != nullptr)
        toggleRandomDock();

    resetDock =
        std::make_unique<RandomDock> (resetDockChips(), resetDockQuicks(), resetDockFirstTicks(), resetDockWords());
    restoreDock (*resetDock, settingsResetKey);

    resetDock->onRoll = [this] (const juce::StringArray& keys, float amount) { resetTicked (keys, amount); };
    resetDock->onClose = [this] { closeResetPanelLater(); };

    showPanel (*resetDock, resetKey);
    takeKeys (*resetDock);
}

void QorvKytEditor::closeRandomDockLater()
{
    closeLater (*this, &QorvKytEditor::randomDock, &QorvKytEditor::toggleRandomDock);
}

void QorvKytEditor::closeResetPanelLater()
{
    closeLater (*this, &QorvKytEditor::resetDock, &QorvKytEditor::toggleResetPanel);
}

//==============================================================================
void QorvKytEditor::rollTicked (const juce::StringArray& keys, float amount)
{
    juce::String description;
    {
        const juce::ScopedLock sl (processorRef.messageSideLock);
        description = processorRef.rollAndApply (keys, amount, random);
    }

    if (randomDock != nullptr)
    {
        randomDock->status = description;
        randomDock->repaint();
        randomDock->setRollState (true, false);
    }
}

void QorvKytEditor::toggleOriginal()
{
    bool hasRoll = false, showingOriginal = false;
    {
        const juce::ScopedLock sl (processorRef.messageSideLock);
        auto& p = processorRef;
        if (p.hasPreRoll)
        {
            if (p.showingOriginal)
            {
                p.applyValues (p.lastRollValues.data(), makeUndoName ("BACK TO RANDOM"));
            }
            else
            {
                // Edits made after the roll come back with it.
                p.lastRollValues = p.currentValues();
                p.applyValues (p.preRollValues.data(), makeUndoName ("ORIGINAL"));
            }
            p.showingOriginal = !p.showingOriginal;
        }
        hasRoll = p.hasPreRoll;
        showingOriginal = p.showingOriginal;
    }

    if (randomDock != nullptr)
    {
        randomDock->setRollState (hasRoll, showingOriginal);
        randomDock->status = showingOriginal ? "ORIGINAL: WHAT YOU HAD BEFORE YOU ROLLED" : "BACK TO THE ROLL";
        randomDock->repaint();
    }
}

void QorvKytEditor::resetTicked (const juce::StringArray& keys, float)
{
    juce::StringArray names;
    const auto values = resetValues (processorRef.currentValues(), keys, names);

    juce::String message;
    if (!names.isEmpty())
    {
        const auto label = "RESET  " + names.joinIntoString (" ");
        processorRef.applyValues (values.data(), makeUndoName (label));
        message = label + "  (UNDO takes it back)";
    }

    if (keys.contains (loopResetKey))
    {
        const int loopState = processorRef.telemetry().looper.state.load (std::memory_order_relaxed);
        if (loopState != (int)LoopState::Empty)
        {
            processorRef.postLoopCommand (LoopCommand::clear);
            if (message.isNotEmpty())
                message << "  |  ";
            message << (looperKeepsWhatItClears (loopState) ? "LOOP CLEARED (LOOP > UNDO brings it back)"
                                                            : "LOOP CLEARED");
        }
    }

    if (message.isEmpty())
        message = "NOTHING TO RESET: THE LOOP IS ALREADY EMPTY";

    if (resetDock != nullptr)
    {
        resetDock->status = message;
        resetDock->repaint();
    }
    setStatus (message);
}

void QorvKytEditor::rollFromMidi()
{
    if (randomDock != nullptr)
    {
        randomDock->roll(); // its ticks and amount; nothing when none is ticked
        return;
    }

    auto keys = defaultRollKeys();
    float amount = defaultRollAmount;
    readRollChoice (storedSetting (settingsRandomKey), keys, amount);

    juce::String description;
    {
        const juce::ScopedLock sl (processorRef.messageSideLock);
        description = processorRef.rollAndApply (keys, amount, random);
    }
    setStatus ("RANDOM (MIDI)  |  " + description);
}

//==============================================================================
void QorvKytEditor::toggleHistory()
{
    if (historyPanel != nullptr)
    {
        historyPanel.reset();
        iconKeys[historyKey].setToggleState (false, juce::dontSendNotification);
        return;
    }

    historyPanel = std::make_unique<HistoryPanel> (processorRef.undoManager);
    historyPanel->onClose = [this] { closeHistoryLater(); };
    // A click on a step says on the status line how far it went.
    historyPanel->onStatus = [this] (const juce::String& text) { setStatus (text); };
    showPanel (*historyPanel, historyKey);
}

void QorvKytEditor::closeHistoryLater()
{
    closeLater (*this, &QorvKytEditor::historyPanel, &QorvKytEditor::toggleHistory);
}

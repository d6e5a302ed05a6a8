#pragma once

#include "model/ParamSpec.h"
#include "ui/editor/AskDialog.h"
#include "ui/editor/Credits.h"
#include "ui/editor/DipsPage.h"
#include "ui/editor/FxPage.h"
#include "ui/editor/HistoryPanel.h"
#include "ui/editor/LoopPage.h"
#include "ui/editor/PlayPage.h"
#include "ui/editor/RandomDock.h"
#include "ui/look/HeaderKeys.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/LookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class QorvKytProcessor;

/** The plug-in window over one instance. Everything it shows sits on one canvas of 1000 by 640
    units that is scaled as a whole to the window (70 to 175 per cent). It holds no sound state:
    it edits the processor's parameters and polls what the processor publishes.
    Message thread only. */
class QorvKytEditor : public juce::AudioProcessorEditor,
                      public juce::Timer,
                      public qorv::kyt::ui::GestureNamer,
                      private juce::FocusChangeListener
{
public:
    static constexpr int canvasWidth = 1000;
    static constexpr int canvasHeight = 640;
    static constexpr float minScale = 0.7f;
    static constexpr float maxScale = 1.75f;
    static constexpr int numPages = 4;
    static constexpr int numIconKeys = 6;

    explicit QorvKytEditor (QorvKytProcessor&);
    ~QorvKytEditor() override;

    /** The canvas: fixed 1000 by 640 units, scaled by its transform. */
    class Content : public juce::Component
    {
    public:
        explicit Content (QorvKytEditor& editor) : owner (editor) {}
        ~Content() override = default;

        void paint (juce::Graphics&) override;
        void resized() override;

        QorvKytEditor& owner;
    };

    /** Every mouse gesture anywhere in the window is one undo step: mouse-down takes the values
        and starts the step (a right-click on a control with a MIDI target opens its MIDI menu
        instead), mouse-up names it from what changed. */
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    /** ESC closes or cancels one thing per press; ctrl-Z undoes, ctrl-shift-Z and ctrl-Y redo.
        Behind a dialog (the SAVE chooser, or anyone's) no key is used: they are the dialog's.
        What the SAVE chooser's parts leave unused is still the chooser's: ESC cancels it, and
        text goes into its name box. */
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    /** The window that shows the editor has opened (or the editor moved into another one): the
        first time, a stored scale too large for that screen gives way to the largest that fits it
        (and stays stored for a larger one); each time, the editor takes the keys, unless something
        of its own holds them. */
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    /** Gives the keyboard to the editor when nothing else wants it: nobody holds it, or only the
        window around the editor does. A dock, a panel, the credits or a text field that holds it
        keeps it, and so does anything outside the editor (another window, a dialog); nothing is
        taken while a menu or a dialog is up. */
    void takeKeysIfFree();

    // GestureNamer: controls that write at their own mouse-down, or from a menu, call these.
    void beginGesture() override;
    void nameGesture() override;
    void wheelGesture (juce::Component& source, const std::function<void()>& turn) override;

    /** The name of an undo step whose gesture changed the values from before to after: one
        parameter as NAME + "  " + old text + " > " + new text, several as the first one's
        NAME + " + " + (n - 1) + " MORE", none as "CHANGE". */
    static juce::String gestureLabel (const qorv::kyt::ParamVector& before, const qorv::kyt::ParamVector& after,
                                      const QorvKytProcessor& processor);

    /** The "<" and ">" keys: the factory preset before or after the last one loaded, round the
        list. */
    void nextPreset();
    void previousPreset();

    /** A right-click on a control with a MIDI target: its MIDI menu (learn, forget, cancel). */
    void showMidiMenuFor (int target, juce::Component* clicked);

    // ---- The RANDOM and RESET docks (at most one open at a time) -------------------------------

    /** Opens the dock with the choices it had when last closed, or closes it and keeps them. */
    void toggleRandomDock();
    void toggleResetPanel();
    /** ROLL: the ticked categories by the amount, as one undo step; the dock shows what rolled. */
    void rollTicked (const juce::StringArray& keys, float amount);
    /** ORIGINAL / BACK TO RANDOM: the values from before the rolls, or the last roll again. */
    void toggleOriginal();
    /** RESET: the ticked modules back to their defaults as one undo step; LOOP clears the loop.
        The amount is not used. */
    void resetTicked (const juce::StringArray& keys, float amount);
    /** A dock's own close key or ESC: closed from the message loop, never inside its handler. */
    void closeRandomDockLater();
    void closeResetPanelLater();

    // ---- HISTORY -------------------------------------------------------------------------------

    void toggleHistory();
    void closeHistoryLater();

    // ---- Presets -------------------------------------------------------------------------------

    /** The preset box's menu: the factory presets by category, then the USER files. */
    void showPresetMenu();
    juce::PopupMenu buildPresetMenu (const juce::Array<juce::File>& userFiles);
    /** A choice of the preset menu built over userFiles: id 1..n factory preset id - 1, 1000 + i
        user file i. */
    void presetMenuChosen (int id, const juce::Array<juce::File>& userFiles);
    /** A user preset file as one undo step "PRESET  " + its name; a file that cannot be read
        changes nothing. */
    void loadUserPreset (const juce::File& file);
    /** SAVE: asks where, under the current preset name. */
    void savePreset();
    void presetFileChosen (const juce::FileChooser& chooser);
    /** Saves the preset as chosen (or typed) in the chooser. The name gets the extension added
        and goes through the legal-name step; a file that turns out to exist only then is not
        replaced without asking. The preset takes the new name once the file is written; a
        failure says so on the status line. */
    void savePresetAs (const juce::File& chosen);

    // ---- MIDI ----------------------------------------------------------------------------------

    /** The MIDI key: what the controller is linked to, CANCEL MIDI LEARN, forget all. */
    void showMidiLinks();
    void midiLinksChosen (int result);
    void midiMenuStatus (const juce::String& text);

    /** Places every child of the canvas (canvas units). */
    void layoutContent();

    void showPage (int index);
    void showPlayPage();

    /** Puts a message on the status line; the timer takes it away again after five seconds. */
    void setStatus (const juce::String& text);

    void setSkin (int skin);
    void showViewMenu();
    void viewMenuChosen (int id);

    /** The 50 ms poll of what the canvas shows. */
    void timerCallback() override;

    /** Where the IN and OUT meters sit on the canvas; follows the title's width, so the skin. */
    static juce::Rectangle<int> meterArea();
    /** Segment k (0..7) of meter row 0 (IN) or 1 (OUT). */
    static juce::Rectangle<int> meterSegment (int row, int k);
    /** How many of the eight meter segments a level lights (0..8). */
    static int litSegments (float level) noexcept;
    /** The RESET dock's rectangle for a dock of numToggles toggles, in rows of up to five. */
    static juce::Rectangle<int> resetDockBounds (int numToggles);

    static inline const juce::Rectangle<int> statusStrip { 0, 616, canvasWidth, 24 };

    juce::String holdingText;
    QorvKytProcessor& processorRef;
    qorv::kyt::LookAndFeel look;
    Content content { *this };
    qorv::kyt::ui::LearnableButton prevKey { "<" };
    qorv::kyt::ui::LearnableButton nextKey { ">" };
    juce::TextButton presetBox;
    juce::TextButton saveKey { "SAVE" };
    KytSkinButton skinKey;
    std::unique_ptr<KytPowerKey> powerKey;
    std::array<qorv::kyt::ui::IconKey, numIconKeys> iconKeys;
    std::unique_ptr<qorv::kyt::ui::RandomDock> randomDock;
    std::unique_ptr<qorv::kyt::ui::RandomDock> resetDock;
    std::unique_ptr<qorv::kyt::ui::HistoryPanel> historyPanel;
    juce::TooltipWindow tooltipWindow;
    qorv::thanks::NameSpot title;
    qorv::thanks::Page credits { "QORV ZEMBROVA" };
    qorv::kyt::ParamVector gestureSnapshot {};
    int clickCount = 0;
    // The second naming of a gesture, a little after its mouse-up (a control may write after its
    // own mouse-up handler): the click it belongs to (-1 none) and when it is due.
    int lateRenameClick = -1;
    juce::uint32 lateRenameAt = 0;
    void renameGestureIfDue();
    juce::Random random;
    /** The settings file, read when the editor opens and again by storeSetting and
        storedSetting; never saved as a whole copy over what other editors stored. */
    std::unique_ptr<juce::PropertiesFile> settings;
    std::array<juce::TextButton, numPages> tabs;
    qorv::kyt::ui::PlayPage playPage;
    qorv::kyt::ui::LoopPage loopPage;
    qorv::kyt::ui::FxPage fxPage;
    qorv::kyt::ui::DipsPage dipsPage;
    int page = 0;
    float shownInLevel = 0.0f, shownOutLevel = 0.0f;
    std::unique_ptr<juce::FileChooser> fileChooser;
    /** The open SAVE chooser's name box, where what is typed goes (null while none is open, or
        when the chooser is the desktop's own). */
    juce::Component::SafePointer<juce::Component> chooserNameBox;
    /** Asks before a save replaces a preset file (see savePresetAs). */
    qorv::kyt::ui::AskDialog replaceDialog;
    juce::String statusText;
    juce::uint32 statusStamp = 0;
    int seenStatusCount = 0;
    int seenLearnTarget = -1;
    juce::int64 seenLinkCount = 0;

private:
    juce::Component* pageAt (int index) noexcept;
    /** The 50 ms tick's share of the keys: the window around the editor has them (a window
        manager gave them to the window), or nobody has them while this program is the active one
        (a menu took them along when it closed): the editor takes them back. */
    void keepKeys();
    /** Keys move in the window (or leave it): they come back here when nothing of the editor's
        own took them. */
    void globalFocusChanged (juce::Component* focused) override;
    /** The name box of the SAVE chooser when that chooser is up and neither its folder list nor
        its path box holds the keys (they keep them while they are used); null otherwise. */
    juce::Component* chooserBoxWantingKeys() const;
    /** Ends a drag that a press in this window began, as if the button had come up there: the
        control lets go and the gesture closes as one undo step. False when no drag is open. */
    bool endOpenDrag();
    void takeSnapshot();
    /** The ESC chain: the first of these that applies, one per press. */
    void closeOneThing();
    bool loopIsWaitingForTheBar() const;
    void stopWaitingLoop();
    /** A RANDOM from a learned controller: through the open dock, else with its stored choice. */
    void rollFromMidi();
    void writeUserPreset (const juce::File& file);
    /** The factory preset step places after (or before) the last one loaded, round the list. */
    void stepFactoryPreset (int step);

    // RANDOM and RESET open and close alike: the ticks are kept in the settings under
    // settingsKey, and the dock's icon key shows whether it is open.
    void closeDock (std::unique_ptr<qorv::kyt::ui::RandomDock>& dock, const char* settingsKey, int iconKey);
    void restoreDock (qorv::kyt::ui::RandomDock& dock, const char* settingsKey);

    // Several editors (of one process or of several) share the settings file, each storing its
    // own choices at its own time: every store reads the file afresh and writes only its one
    // choice over it, and every read after the opening reads the file as it is now.
    void storeSetting (const char* key, const juce::var& value);
    juce::String storedSetting (const char* key);
    /** Shows a dock or HISTORY in the content area, its icon key down. */
    void showPanel (juce::Component& panel, int iconKey);

    // Set once the editor has been fitted to the screen its window opened on; true while it is
    // being fitted, so that the size it takes is not stored as the user's choice.
    bool openedOnScreen = false;
    bool fittingToScreen = false;
    /** The first time the editor is on a screen: a stored scale too large for that screen gives
        way to the largest that fits it, and stays stored for a larger one; once the program has
        placed and shown its window, the window is moved onto the screen where it reaches past
        its edges. */
    void fitWindowToScreenOnce();
    void moveWindowOntoScreen();

    // A control began the gesture in its own mouse-down; the editor's mouse-down that follows
    // belongs to it.
    bool gestureBegunByControl = false;
    // The control whose wheel turns make up the current undo step, and the click count then.
    juce::Component::SafePointer<juce::Component> wheelSource;
    int wheelClickCount = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QorvKytEditor)
};

namespace qorv::kyt
{

/** The editor's settings file ("skin", "scale", "random", "reset") in the user's configuration
    folder: Tolvaran / QORV ZEMBROVA.settings. */
juce::File editorSettingsFile();

/** Width in canvas units of the product name as the canvas draws it: the glyph bounds of
    "ZEMBROVA" in panelFont (22), truncated. Depends on the skin. */
int titleWidth();

} // namespace qorv::kyt

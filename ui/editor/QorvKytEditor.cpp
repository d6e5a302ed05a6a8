#include "ui/editor/QorvKytEditor.h"

#include "core/QorvKytProcessor.h"
#include "content/NumberText.h"
#include "content/SafeXml.h"
#include "core/UndoNames.h"
#include "ui/editor/ScreenFit.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace qorv::kyt;

namespace
{
    const juce::Identifier styleProperty ("style");
    const juce::Identifier midiTargetProperty ("midiTarget");

    const char* const settingsSkinKey = "skin";
    const char* const settingsScaleKey = "scale";

    constexpr int pollPeriodMs = 50;
    constexpr int gestureRenameDelayMs = 300;
    constexpr float gestureTolerance = 1.0e-6f;
    constexpr int maxValueTextLength = 24;
    constexpr int tooltipDelayMs = 650;
    constexpr juce::uint32 statusHoldMs = 5000;
    constexpr float meterChangeThreshold = 0.002f;

    constexpr const char* productTitle = "ZEMBROVA";

    // Canvas rectangles of the header (canvas units).
    const juce::Rectangle<int> presetBoxBounds { 338, 14, 120, 30 };
    const juce::Rectangle<int> pageBounds { 24, 64, 952, 552 };
    // Over the PLAY page's memory panel and no wider, so the footswitches beside it stay in
    // reach; at this width the dock takes its narrow layout.
    const juce::Rectangle<int> randomDockBounds { 24, 440, 452, 176 };
    const juce::Rectangle<int> historyPanelBounds { 656, 64, 320, 400 };
    constexpr int tabX = 768, tabY = 12, tabWidth = 52, tabHeight = 36;
    constexpr int headerKeySize = 26, headerKeyY = 16, iconKeyPitch = 28;

    // Meters: a label and eight segments per row, right of the title.
    constexpr int meterLabelOffset = 40;   // from the title's width
    constexpr int meterSegmentOffset = 62;
    constexpr int meterSegmentPitch = 5, meterSegmentWidth = 3, meterSegmentHeight = 5;
    constexpr int meterRowPitch = 10;
    constexpr int numMeterSegments = 8;

    juce::Rectangle<int> segmentBounds (int w0, int row, int k) noexcept
    {
        return { w0 + meterSegmentOffset + meterSegmentPitch * k, 19 + meterRowPitch * row, meterSegmentWidth,
                 meterSegmentHeight };
    }

    struct Tab
    {
        const char* text;
        const char* tooltip;
    };

    constexpr Tab tabTexts[QorvKytEditor::numPages] {
        { "PLAY", "PLAY: the MEMORY QORV. It is always listening (3 minutes of the song); aim it into the past and "
                  "REPEAT, GRAIN or PULSE what it finds." },
        { "LOOP", "LOOP: the LOOPER. Record on purpose (LOOP), dub layers, undo them; the loop plays back through "
                  "the effects." },
        { "FX", "FX: the effects every sound goes through (COLOR, AGE, MOTION, ECHO, SPACE)." },
        { "DIPS", "DIPS: what moves by itself. RAMP and STEPS move any knob a DIP is switched on for." },
    };

    struct ViewSize
    {
        int id;
        float scale;
    };

    constexpr ViewSize viewSizes[] { { 10, 0.70f }, { 11, 0.85f }, { 12, 1.00f }, { 13, 1.15f },
                                     { 14, 1.30f }, { 15, 1.50f }, { 16, 1.75f } };

    /** A level the audio thread published, made safe to draw: NaN and negatives read as silence. */
    float sanitisedLevel (float level) noexcept
    {
        if (! (level > 0.0f))
            return 0.0f;
        return std::isfinite (level) ? level : 1.0f;
    }

    juce::PropertiesFile::Options settingsOptions()
    {
        juce::PropertiesFile::Options o;
        o.applicationName = "QORV ZEMBROVA";
        o.folderName = "Tolvaran";
        o.filenameSuffix = "settings";
        o.osxLibrarySubFolder = "Application Support";
        return o;
    }

    // The settings file holds a few short values, two levels deep (a value the framework finds
    // to be XML is stored as elements of its own, a few more).
    constexpr juce::int64 maxSettingsBytes = 1024 * 1024;
    constexpr int maxSettingsNesting = 8;

    /** Removes the settings file when the guard refuses it, before the framework reads it
        (which it parses unguarded): a damaged or hostile file reads as absent, so the editor
        opens with its defaults, and the next save writes a good file in its place. */
    void removeRefusedSettingsFile (const juce::File& file)
    {
        if (file.existsAsFile() && parseXmlSafely (file, maxSettingsBytes, maxSettingsNesting) == nullptr)
            file.deleteFile();
    }

    /** Drops the values the framework would take for XML and could not parse safely: it parses
        every value again when it saves the file (to store XML as elements), and a value's text
        can hold any nesting, written with entities, which the file's own check does not see. */
    void dropUnsafeSettings (juce::PropertiesFile& settings)
    {
        const auto keys = settings.getAllProperties().getAllKeys();
        for (const auto& key : keys)
            if (const auto value = settings.getValue (key); value.containsChar ('<') && ! isSafeToParse (value, maxSettingsNesting))
                settings.removeValue (key);
    }

    /** Reads the settings file again (another editor may have written it since), checked first
        as when it was opened. */
    void reloadSettings (juce::PropertiesFile& settings)
    {
        removeRefusedSettingsFile (settings.getFile());
        settings.reload();
        dropUnsafeSettings (settings);
    }
} // namespace

namespace qorv::kyt
{

juce::File editorSettingsFile()
{
    // The framework's Linux default is a hidden folder in the home; the user's configuration
    // folder (XDG_CONFIG_HOME, else ~/.config) is where settings belong.
    const auto o = settingsOptions();
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (o.folderName)
        .getChildFile (o.applicationName + "." + o.filenameSuffix);
}

int titleWidth()
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (panelFont (22.0f), productTitle, 0.0f, 0.0f);
    return (int) glyphs.getBoundingBox (0, -1, true).getWidth();
}

} // namespace qorv::kyt

//==============================================================================
QorvKytEditor::QorvKytEditor (QorvKytProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      iconKeys { { { "RANDOM: pick what changes (QORV, COLOR, DIPS ...) and how much, then ROLL", 0 },
                   // The command key of these shortcuts is ctrl here.
                   { "UNDO (ctrl-Z)", 1 },
                   { "REDO (ctrl-shift-Z)", 2 },
                   { "HISTORY: every change, newest at the top; click one to go back to it", 3 },
                   { "RESET: choose what to reset (the sound, a module, the loop, everything). Everything else "
                     "stays; UNDO takes it back. Your MIDI links, track name, skin and the song memory always stay",
                     5 },
                   { "MIDI: what your controller is linked to. Right-click any knob, switch or button > MIDI LEARN; "
                     "PROGRAM CHANGE picks a preset",
                     4 } } },
      tooltipWindow (nullptr, tooltipDelayMs),
      playPage (p),
      loopPage (p),
      fxPage (p),
      dipsPage (p)
{
    setLookAndFeel (&look);
    juce::LookAndFeel::setDefaultLookAndFeel (&look);

    addAndMakeVisible (content);

    // Header, bottom to top.
    content.addAndMakeVisible (title);
    title.onClick = [this] { credits.showOver (content); };

    for (auto* key : { &prevKey, &nextKey })
    {
        key->getProperties().set (styleProperty, "icon");
        content.addAndMakeVisible (key);
    }
    prevKey.onClick = [this] { previousPreset(); };
    nextKey.onClick = [this] { nextPreset(); };

    presetBox.getProperties().set (styleProperty, "preset");
    presetBox.onClick = [this] { showPresetMenu(); };
    content.addAndMakeVisible (presetBox);
    saveKey.getProperties().set (styleProperty, "pill");
    saveKey.onClick = [this] { savePreset(); };
    content.addAndMakeVisible (saveKey);

    // Clicks on the header leave the keyboard with the editor, so RETURN and ESC stay its keys.
    for (auto* key : { (juce::Component*) &presetBox, (juce::Component*) &saveKey })
        qorv::kyt::ui::neverTakeFocus (*key);

    for (auto& key : iconKeys)
        content.addAndMakeVisible (key);
    iconKeys[0].onClick = [this] { toggleRandomDock(); };
    iconKeys[1].onClick = [this] { processorRef.undoManager.undo(); };
    iconKeys[2].onClick = [this] { processorRef.undoManager.redo(); };
    iconKeys[3].onClick = [this] { toggleHistory(); };
    iconKeys[4].onClick = [this] { toggleResetPanel(); };
    iconKeys[5].onClick = [this] { showMidiLinks(); };

    iconKeys[0].getProperties().set (midiTargetProperty, midiActionBase + (int) MidiAction::random);
    nextKey.getProperties().set (midiTargetProperty, midiActionBase + (int) MidiAction::nextPreset);
    prevKey.getProperties().set (midiTargetProperty, midiActionBase + (int) MidiAction::previousPreset);

    skinKey.onClick = [this] { showViewMenu(); };

    powerKey = std::make_unique<KytPowerKey> (*processorRef.params[(size_t) param::bypass]);
    powerKey->getProperties().set (midiTargetProperty, (int) param::bypass);
    content.addAndMakeVisible (*powerKey);
    content.addAndMakeVisible (skinKey);

    removeRefusedSettingsFile (editorSettingsFile());
    settings = std::make_unique<juce::PropertiesFile> (editorSettingsFile(), settingsOptions());
    dropUnsafeSettings (*settings);

    currentSkin = saturatedWholeFromText (settings->getValue (settingsSkinKey)).value_or (spaceSkin) != qorvSkin ? spaceSkin : qorvSkin;
    look.applySkin();

    for (int i = 0; i < numPages; ++i)
    {
        auto& tab = tabs[(size_t) i];
        tab.setButtonText (tabTexts[i].text);
        tab.getProperties().set (styleProperty, "tab");
        tab.onClick = [this, i] { showPage (i); };
        qorv::kyt::ui::neverTakeFocus (tab);
        content.addAndMakeVisible (tab);
    }

    for (int i = 0; i < numPages; ++i)
        content.addChildComponent (pageAt (i));

    addAndMakeVisible (tooltipWindow);
    // Drawn as a rounded box inside the window, so what lies under its corners must show.
    tooltipWindow.setOpaque (false);

    for (int i = 0; i < numPages; ++i)
        tabs[(size_t) i].setTooltip (tabTexts[i].tooltip);

    showPlayPage();

    // A loop that cannot be dragged out says why on the status line.
    loopPage.display.onStatus = [this] (const juce::String& text) { setStatus (text); };

    setResizable (true, true);
    setResizeLimits (juce::roundToInt (canvasWidth * minScale), juce::roundToInt (canvasHeight * minScale),
                     juce::roundToInt (canvasWidth * maxScale), juce::roundToInt (canvasHeight * maxScale));
    getConstrainer()->setFixedAspectRatio ((double) canvasWidth / (double) canvasHeight);

    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    setSize (canvasWidth, canvasHeight);

    // A stored text that holds no number reads as 0.
    const auto storedScale = settings->containsKey (settingsScaleKey) ? numberFromText (settings->getValue (settingsScaleKey)).value_or (0.0) : 1.0;
    auto s = (float) juce::jlimit (-1.0e6, 1.0e6, storedScale);
    s = ! (s >= minScale) ? minScale : std::min (maxScale, s); // a stored NaN opens at the smallest size
    setSize (juce::roundToInt ((float) canvasWidth * s), juce::roundToInt ((float) canvasHeight * s));

    startTimer (pollPeriodMs);
}

QorvKytEditor::~QorvKytEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

juce::Component* QorvKytEditor::pageAt (int index) noexcept
{
    switch (index)
    {
        case 0: return &playPage;
        case 1: return &loopPage;
        case 2: return &fxPage;
        case 3: return &dipsPage;
        default: return nullptr;
    }
}

//==============================================================================
void QorvKytEditor::paint (juce::Graphics& g)
{
    g.fillAll (currentPalette().background);
}

void QorvKytEditor::resized()
{
    const float s = (float) getWidth() / (float) canvasWidth;

    content.setBounds (0, 0, canvasWidth, canvasHeight);
    if (s > 0.0f)
        content.setTransform (juce::AffineTransform::scale (s));

    // Only a resize the user drags is remembered; a host restoring its window size is not.
    if (! fittingToScreen && juce::Desktop::getInstance().getMainMouseSource().isDragging())
        storeSetting (settingsScaleKey, (double) s);
}

void QorvKytEditor::fitWindowToScreenOnce()
{
    // The host puts the editor into its window before it places the window, and sizes the
    // window by the editor: fitted now, the window is placed whole on the screen.
    if (openedOnScreen || getPeer() == nullptr)
        return;
    openedOnScreen = true;

    // The standalone program places its window after the editor is in it, from a position an
    // earlier run stored, and then gives it a resizable border, which grows it past where it was
    // placed: the window is looked at once that is done.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<QorvKytEditor> (this)]
        {
            if (safe != nullptr)
                safe->moveWindowOntoScreen();
        });

    const float s = (float) getWidth() / (float) canvasWidth;
    const float fits = qorv::kyt::ui::scaleThatFits (s, minScale, { canvasWidth, canvasHeight },
                                                     qorv::kyt::ui::frameAround (*this),
                                                     qorv::kyt::ui::userAreaFor (*this));
    if (fits >= s)
        return;

    const juce::ScopedValueSetter<bool> fitting (fittingToScreen, true);
    setSize (juce::roundToInt ((float) canvasWidth * fits), juce::roundToInt ((float) canvasHeight * fits));
}

void QorvKytEditor::moveWindowOntoScreen()
{
    // Only a window of the program's own; a host's window is the host's to place.
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    if (window == nullptr || ! window->isOnDesktop())
        return;

    juce::BorderSize<int> frame;
    if (auto* peer = window->getPeer())
        if (const auto native = peer->getFrameSizeIfPresent())
            frame = *native;

    const auto placed = qorv::kyt::ui::placedWithin (window->getBounds(), frame, qorv::kyt::ui::userAreaFor (*this));
    if (placed != window->getBounds())
        window->setTopLeftPosition (placed.getPosition());
}

void QorvKytEditor::storeSetting (const char* key, const juce::var& value)
{
    if (settings == nullptr)
        return;

    reloadSettings (*settings);
    // The file holds its numbers in the classic form, whatever locale the host gave the process.
    settings->setValue (key, value.isDouble() ? juce::var (numberText ((double) value)) : value);
    settings->saveIfNeeded();
}

juce::String QorvKytEditor::storedSetting (const char* key)
{
    if (settings == nullptr)
        return {};

    reloadSettings (*settings);
    return settings->getValue (key);
}

void QorvKytEditor::Content::resized()
{
    owner.layoutContent();
}

juce::Rectangle<int> QorvKytEditor::resetDockBounds (int numToggles)
{
    const int n = std::max (numToggles, 0);
    const int m = std::min (n, 5);
    const int rows = (n + m - 1) / (m >= 2 ? m : 1);
    return { 24, 500 - 30 * rows, 452, 116 + 30 * rows };
}

void QorvKytEditor::layoutContent()
{
    const int w0 = titleWidth();

    title.setBounds (20, 8, w0 + 8, 42);
    if (powerKey != nullptr)
        powerKey->setBounds (w0 + 110, 15, 44, 28);

    presetBox.setBounds (presetBoxBounds);
    prevKey.setBounds (presetBoxBounds.getX() - 32, headerKeyY, headerKeySize, headerKeySize);
    nextKey.setBounds (presetBoxBounds.getRight() + 6, headerKeyY, headerKeySize, headerKeySize);
    saveKey.setBounds (nextKey.getRight() + 14, 17, 54, 24);

    const int f = saveKey.getRight();
    for (int i = 0; i < numIconKeys; ++i)
        iconKeys[(size_t) i].setBounds (f + 8 + iconKeyPitch * i, headerKeyY, headerKeySize, headerKeySize);
    skinKey.setBounds (f + 180, headerKeyY, headerKeySize, headerKeySize);

    if (randomDock != nullptr)
        randomDock->setBounds (randomDockBounds);
    if (resetDock != nullptr)
        resetDock->setBounds (resetDockBounds ((int) resetDock->chipToggles.size()));
    if (historyPanel != nullptr)
        historyPanel->setBounds (historyPanelBounds);

    for (int i = 0; i < numPages; ++i)
        tabs[(size_t) i].setBounds (tabX + tabWidth * i, tabY, tabWidth, tabHeight);

    for (int i = 0; i < numPages; ++i)
        pageAt (i)->setBounds (pageBounds);
}

//==============================================================================
void QorvKytEditor::showPage (int index)
{
    page = index;
    for (int j = 0; j < numPages; ++j)
    {
        pageAt (j)->setVisible (j == index);
        tabs[(size_t) j].setToggleState (j == index, juce::dontSendNotification);
    }
}

void QorvKytEditor::showPlayPage()
{
    showPage (0);
}

void QorvKytEditor::setStatus (const juce::String& text)
{
    statusText = text;
    statusStamp = juce::Time::getMillisecondCounter();
    content.repaint (statusStrip);
}

//==============================================================================
void QorvKytEditor::setSkin (int skin)
{
    currentSkin = skin;
    look.applySkin();

    storeSetting (settingsSkinKey, skin);

    // The title's width is the skin's: the meters and the ON key beside it move with it.
    layoutContent();
    content.repaint();
    repaint();
}

void QorvKytEditor::showViewMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("SKIN");
    menu.addItem (1, "SPACE  (the dusk)", true, currentSkin == spaceSkin);
    menu.addItem (2, "QORV", true, currentSkin == qorvSkin);
    menu.addSectionHeader ("SIZE  (or drag the bottom-right corner)");

    const float current = (float) getWidth() / (float) canvasWidth;
    for (const auto& size : viewSizes)
        menu.addItem (size.id, juce::String (juce::roundToInt (size.scale * 100.0f)) + " %", true,
                      std::abs (current - size.scale) < 0.02f);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&skinKey),
                        [safe = juce::Component::SafePointer<QorvKytEditor> (this)] (int id)
                        {
                            if (safe != nullptr)
                                safe->viewMenuChosen (id);
                        });
}

void QorvKytEditor::viewMenuChosen (int id)
{
    if (id == 1 || id == 2)
    {
        setSkin (id == 1 ? spaceSkin : qorvSkin);
        return;
    }

    for (const auto& size : viewSizes)
    {
        if (size.id != id)
            continue;

        const float s = juce::jlimit (minScale, maxScale, size.scale);
        setBounds (getX(), getY(), juce::roundToInt ((float) canvasWidth * s),
                   juce::roundToInt ((float) canvasHeight * s));
        storeSetting (settingsScaleKey, (double) s);
        return;
    }
}

//==============================================================================
void QorvKytEditor::takeSnapshot()
{
    gestureSnapshot = processorRef.currentValues();
    ++clickCount;
    processorRef.undoManager.beginNewTransaction();
}

void QorvKytEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        const int target = qorv::kyt::ui::midiTargetOf (e.eventComponent, e.position);
        if (target >= 0)
        {
            gestureBegunByControl = false;
            showMidiMenuFor (target, e.eventComponent);
            return;
        }
    }

    // The control under the mouse already took the values before it wrote.
    if (std::exchange (gestureBegunByControl, false))
        return;

    takeSnapshot();
}

void QorvKytEditor::mouseUp (const juce::MouseEvent&)
{
    nameGesture();

    // A change can still be on its way (a control that writes after its own mouse-up handler):
    // name the step once more a little later, unless another gesture has begun.
    // The editor's own timer does it, so nothing outlives the editor.
    lateRenameClick = clickCount;
    lateRenameAt = juce::Time::getMillisecondCounter() + (juce::uint32) gestureRenameDelayMs;

    // The controls never take the keys, and a click through the X server may have left them with
    // the window around the editor: they come back here for ESC and the undo keys.
    takeKeysIfFree();
}

void QorvKytEditor::parentHierarchyChanged()
{
    fitWindowToScreenOnce();
    takeKeysIfFree();
}

void QorvKytEditor::visibilityChanged()
{
    takeKeysIfFree();
}

namespace
{
    /** ESC with none of shift, ctrl and alt held. */
    bool isEscape (const juce::KeyPress& key) noexcept
    {
        const auto mods = key.getModifiers();
        return key.getKeyCode() == juce::KeyPress::escapeKey && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    }

    /** The file chooser that part belongs to, while that chooser is the dialog that is up (or a
        part of it is: the path box is, while a path is typed); null otherwise. */
    juce::FileChooserDialogBox* openChooserOf (juce::Component* part)
    {
        auto* dialog = part != nullptr ? part->findParentComponentOfClass<juce::FileChooserDialogBox>() : nullptr;
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (dialog == nullptr || modal == nullptr || ! (modal == dialog || dialog->isParentOf (modal)) || ! part->isShowing())
            return nullptr;
        return dialog;
    }

    /** The SAVE chooser's name box while that chooser is up; null otherwise. */
    juce::TextEditor* openChooserBox (juce::Component* nameBox)
    {
        return openChooserOf (nameBox) != nullptr ? dynamic_cast<juce::TextEditor*> (nameBox) : nullptr;
    }

    /** Closes the file chooser that part belongs to as its Cancel key does: the dialog hides,
        which ends it without a file, and the keys go to the editor behind it. */
    void cancelChooserOf (juce::Component& part)
    {
        if (auto* dialog = openChooserOf (&part))
            dialog->setVisible (false);
    }

    /** ESC in a text field of the SAVE chooser (its name box, its path box while a path is
        typed), before the field keeps it for itself: the chooser is cancelled. */
    struct ChooserEscape : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component* field) override
        {
            if (! isEscape (key) || openChooserOf (field) == nullptr)
                return false;
            cancelChooserOf (*field);
            return true;
        }
    };

    /** Lives as long as the program: the fields it listens to may go at any time. */
    ChooserEscape chooserEscape;

    /** A key that no part of the open SAVE chooser used, wherever its keys were: ESC cancels the
        chooser, and text is the name (the folder list and the path box use none of it), typed
        into the name box, which takes the keys, as if it had held them. False for other keys. */
    bool keyForChooser (juce::TextEditor& box, const juce::KeyPress& key)
    {
        if (isEscape (key))
        {
            cancelChooserOf (box);
            return true;
        }
        const auto mods = key.getModifiers();
        if (key.getTextCharacter() < ' ' || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
            return false;
        box.grabKeyboardFocus();
        return box.keyPressed (key);
    }

    /** Whether holder is part (or inside it). */
    bool within (const juce::Component* part, juce::Component* holder)
    {
        return part != nullptr && holder != nullptr && (part == holder || part->isParentOf (holder));
    }
} // namespace

void QorvKytEditor::takeKeysIfFree()
{
    if (! isShowing())
        return;

    if (auto* box = chooserBoxWantingKeys())
    {
        box->addKeyListener (&chooserEscape);
        box->grabKeyboardFocus();
        return;
    }
    if (isCurrentlyBlockedByAnotherModalComponent())
        return;

    // Its own docks, panels, text fields and dialogs keep what they hold, and so do other
    // windows; whatever else in this window holds the keys (the window, the program's keys
    // around the editor) holds them for nothing the musician meant.
    auto* holder = getCurrentlyFocusedComponent();
    if (holder == this || isParentOf (holder))
        return;
    if (holder != nullptr && holder->getTopLevelComponent() != getTopLevelComponent())
        return;

    grabKeyboardFocus(); // also focuses the window itself, where nobody else did
}

juce::Component* QorvKytEditor::chooserBoxWantingKeys() const
{
    auto* box = openChooserBox (chooserNameBox.getComponent());
    if (box == nullptr)
        return nullptr;

    // The folder list (its arrow keys) and the path box (a path being typed) keep the keys while
    // they are used. Any other part the musician clicked or tabbed to (the up key, a button, the
    // dialog itself) uses no keys: they come back to the name box, and what is typed is the name.
    auto* holder = getCurrentlyFocusedComponent();
    auto* browser = box->findParentComponentOfClass<juce::FileBrowserComponent>();
    if (browser == nullptr)
        return box;
    if (within (dynamic_cast<juce::Component*> (browser->getDisplayComponent()), holder))
        return nullptr;
    for (auto* part : browser->getChildren())
        if (dynamic_cast<juce::ComboBox*> (part) != nullptr && within (part, holder))
            return nullptr;
    return box;
}

void QorvKytEditor::globalFocusChanged (juce::Component* focused)
{
    // A text field that the SAVE chooser opens (the path box's, while a path is typed) would keep
    // ESC for itself.
    auto* dialog = openChooserOf (chooserNameBox.getComponent());
    if (dynamic_cast<juce::TextEditor*> (focused) != nullptr && dialog != nullptr && dialog->isParentOf (focused))
        focused->addKeyListener (&chooserEscape);

    keepKeys();
}

void QorvKytEditor::keepKeys()
{
    // With nobody holding the keys, another program may have them: only while this one is the
    // active program (the last of its windows to be focused still is) are they free. A menu that
    // closes takes them along on a screen without a window manager, and leaves it active.
    if (getCurrentlyFocusedComponent() == nullptr && ! juce::Process::isForegroundProcess())
        return;
    takeKeysIfFree();
}

bool QorvKytEditor::endOpenDrag()
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* pressed = source.getComponentUnderMouse();
        auto* peer = pressed != nullptr ? pressed->getPeer() : nullptr;
        if (! source.isDragging() || peer == nullptr || ! isParentOf (pressed))
            continue;

        // The button comes up through the window, as a release would: the control ends its drag,
        // the host its gesture, and this editor names the step. The framework reads the held
        // buttons from here, so what the X server sends while the button is still down moves the
        // mouse without dragging, and the real release changes nothing.
        const auto up = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        juce::ModifierKeys::currentModifiers = up;
        const auto time = std::max (juce::Time::currentTimeMillis(), source.getLastMouseDownTime().toMilliseconds());
        peer->handleMouseEvent (source.getType(), peer->globalToLocal (source.getScreenPosition()), up,
                                source.getCurrentPressure(), source.getCurrentOrientation(), time);
        return true;
    }
    return false;
}

void QorvKytEditor::renameGestureIfDue()
{
    if (lateRenameClick < 0 || (juce::int32) (juce::Time::getMillisecondCounter() - lateRenameAt) < 0)
        return;
    if (clickCount == lateRenameClick)
        nameGesture();
    lateRenameClick = -1;
}

void QorvKytEditor::beginGesture()
{
    takeSnapshot();
    gestureBegunByControl = true;
}

void QorvKytEditor::nameGesture()
{
    gestureBegunByControl = false;

    auto& undo = processorRef.undoManager;
    // Nothing recorded (still waiting for a first action), or already named (a named edit, or
    // an earlier call): leave it.
    if (undo.getNumActionsInCurrentTransaction() == 0 || undo.getCurrentTransactionName().isNotEmpty())
        return;

    undo.setCurrentTransactionName (makeUndoName (gestureLabel (gestureSnapshot, processorRef.currentValues(),
                                                                processorRef)));
}

void QorvKytEditor::wheelGesture (juce::Component& source, const std::function<void()>& turn)
{
    if (wheelSource.getComponent() != &source || wheelClickCount != clickCount)
    {
        takeSnapshot();
        wheelSource = &source;
        wheelClickCount = clickCount;
    }

    turn();

    // A run of turns is one step whose name follows the latest value.
    auto& undo = processorRef.undoManager;
    if (undo.getNumActionsInCurrentTransaction() > 0)
        undo.setCurrentTransactionName (
            makeUndoName (gestureLabel (gestureSnapshot, processorRef.currentValues(), processorRef)));
}

juce::String QorvKytEditor::gestureLabel (const ParamVector& before, const ParamVector& after,
                                          const QorvKytProcessor& processor)
{
    std::vector<int> changed;
    for (int i = 0; i < numParams; ++i)
        if (std::abs (after[(size_t) i] - before[(size_t) i]) > gestureTolerance) // NaN never counts
            changed.push_back (i);

    if (changed.empty())
        return "CHANGE";

    const int first = changed.front();
    const auto name = juce::String (paramSpecs()[(size_t) first].name).toUpperCase();
    if (changed.size() > 1)
        return name + " + " + juce::String ((int) changed.size() - 1) + " MORE";

    auto* parameter = processor.params[(size_t) first];
    const auto text = [parameter] (float plain)
    { return parameter->getText (parameter->convertTo0to1 (plain), maxValueTextLength).trim(); };
    return name + "  " + text (before[(size_t) first]) + " > " + text (after[(size_t) first]);
}

void QorvKytEditor::nextPreset()
{
    stepFactoryPreset (1);
}

void QorvKytEditor::previousPreset()
{
    stepFactoryPreset (-1);
}

void QorvKytEditor::stepFactoryPreset (int step)
{
    // A host may set the program or restore a state on its own thread meanwhile: the step is
    // taken from the current program and loaded under the lock the preset menu takes too.
    const juce::ScopedLock sl (processorRef.messageSideLock);
    const int n = processorRef.getNumPrograms();
    processorRef.loadFactoryPreset ((n + processorRef.getCurrentProgram() + step) % n);
}

bool QorvKytEditor::loopIsWaitingForTheBar() const
{
    return processorRef.telemetry().looper.state.load (std::memory_order_relaxed) == (int) LoopState::Armed;
}

void QorvKytEditor::stopWaitingLoop()
{
    processorRef.postLoopCommand (LoopCommand::stop);
}

//==============================================================================
namespace
{
    bool isLetter (const juce::KeyPress& key, juce::juce_wchar letter) noexcept
    {
        const int code = key.getKeyCode();
        return code == (int) letter
            || (code >= 0 && code <= 255 && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code) == letter);
    }
} // namespace

bool QorvKytEditor::keyPressed (const juce::KeyPress& key)
{
    const int mods = key.getModifiers().getRawFlags();
    constexpr int shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier;

    // A key reaches here from a dialog of the editor's own (the SAVE chooser) that did not use
    // it: it stays the dialog's, and nothing behind the dialog changes. The chooser's ESC and its
    // text are its own still.
    if (isCurrentlyBlockedByAnotherModalComponent())
    {
        auto* box = openChooserBox (chooserNameBox.getComponent());
        return box != nullptr && keyForChooser (*box, key);
    }

    if (isEscape (key))
    {
        closeOneThing();
        return true; // ESC is always used, also when nothing was open
    }

    auto& undo = processorRef.undoManager;
    if (mods == ctrl && isLetter (key, 'z'))
    {
        undo.undo();
        return true;
    }
    if ((mods == (ctrl | shift) && isLetter (key, 'z')) || (mods == ctrl && isLetter (key, 'y')))
    {
        undo.redo();
        return true;
    }
    return false;
}

void QorvKytEditor::closeOneThing()
{
    // A drag under way first: the control that follows the mouse lets go before anything it sits
    // on closes or its page goes.
    if (endOpenDrag())
        return;

    auto& learnTarget = processorRef.midiMap->learnTarget;
    if (learnTarget.load() >= 0)
    {
        learnTarget.store (-1);
        setStatus ("MIDI LEARN CANCELLED");
        return;
    }

    if (randomDock != nullptr)
    {
        toggleRandomDock();
        return;
    }
    if (resetDock != nullptr)
    {
        toggleResetPanel();
        return;
    }
    if (historyPanel != nullptr)
    {
        toggleHistory();
        return;
    }

    if (credits.isVisible())
    {
        credits.close(); // its animation stops with it
        return;
    }

    if (loopPage.cancelZoom())
    {
        setStatus ("LOOP  |  THE WHOLE TAPE");
        return;
    }

    if (loopIsWaitingForTheBar())
    {
        stopWaitingLoop();
        setStatus ("LOOP  |  NOT WAITING ANY MORE");
        return;
    }

    if (page != 0)
        showPlayPage();
}

//==============================================================================
juce::Rectangle<int> QorvKytEditor::meterSegment (int row, int k)
{
    return segmentBounds (titleWidth(), row, k);
}

juce::Rectangle<int> QorvKytEditor::meterArea()
{
    // Labels from w0 + 40, segments up to w0 + 100; a unit of room either side.
    const int w0 = titleWidth();
    const int left = w0 + meterLabelOffset;
    const int right = w0 + meterSegmentOffset + meterSegmentPitch * (numMeterSegments - 1) + meterSegmentWidth;
    return { left - 1, 12, right - left + 2, 34 };
}

int QorvKytEditor::litSegments (float level) noexcept
{
    level = sanitisedLevel (level);
    const float v = level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) + 60.0f : 0.0f;
    const float f = v / 60.0f;
    const int steps = f < 0.0f ? 0 : (int) std::ceil (std::min (1.0f, f) * 10.0f);

    int lit = 0;
    for (int k = 0; k < numMeterSegments; ++k)
        if (10 * k < 8 * steps)
            ++lit;
    return lit;
}

void QorvKytEditor::timerCallback()
{
    renameGestureIfDue();
    keepKeys();

    // Meters. The audio thread publishes them from the first processed block; before that (a host
    // may open the window before preparing) they hold their initial zeros.
    const auto& shown = processorRef.telemetry();
    const float in = sanitisedLevel (shown.inPeak.load (std::memory_order_relaxed));
    const float out = sanitisedLevel (shown.outPeak.load (std::memory_order_relaxed));
    if (std::abs (in - shownInLevel) > meterChangeThreshold || std::abs (out - shownOutLevel) > meterChangeThreshold)
    {
        shownInLevel = in;
        shownOutLevel = out;
        content.repaint (meterArea());
    }

    // The preset name, the roll state and the status text can be written by a host thread
    // (state restore, preparation) under the processor's message-side lock; they are read under
    // it too, and a tick that finds it busy leaves them for the next one.
    juce::String presetName, statusMessage;
    int statusCount = seenStatusCount;
    bool readProcessor = false, randomFromMidi = false;
    {
        const juce::ScopedTryLock sl (processorRef.messageSideLock);
        if (sl.isLocked())
        {
            readProcessor = true;
            presetName = processorRef.presetName;
            statusCount = processorRef.statusCount;
            statusMessage = processorRef.statusMessage;
            if (randomDock != nullptr)
                randomDock->setRollState (processorRef.hasPreRoll, processorRef.showingOriginal);
            randomFromMidi = std::exchange (processorRef.randomFromMidi, false);
        }
    }

    if (readProcessor && presetBox.getButtonText() != presetName)
        presetBox.setButtonText (presetName);

    juce::StringArray held;
    const std::pair<int, const char*> footswitches[] { { param::qorvCapture, "CAPTURE" },
                                                       { param::spaceFreeze, "FREEZE" },
                                                       { param::bypass, "BYPASS" } };
    for (const auto& [index, name] : footswitches)
        if (processorRef.params[(size_t) index]->getValue() >= 0.5f)
            held.add (name);
    const auto holding = held.isEmpty() ? juce::String()
                                        : "HOLDING  " + held.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "))
                                              + "   (press it again, or right-click FOOTSWITCHES: let go)";
    if (holding != holdingText)
    {
        holdingText = holding;
        content.repaint (statusStrip);
    }

    if (randomFromMidi)
        rollFromMidi();

    const int learnTarget = processorRef.midiMap->learnTarget.load();
    iconKeys[5].setToggleState (learnTarget >= 0, juce::dontSendNotification);

    juce::int64 links = 0;
    for (const auto& slot : processorRef.midiMap->slots)
        if (slot.load (std::memory_order_relaxed) > 0)
            ++links;
    if (learnTarget != seenLearnTarget || links != seenLinkCount)
    {
        seenLearnTarget = learnTarget;
        seenLinkCount = links;
        content.repaint();
    }

    const auto now = juce::Time::getMillisecondCounter();
    if (statusCount != seenStatusCount)
    {
        seenStatusCount = statusCount;
        statusText = statusMessage;
        statusStamp = now;
        content.repaint (statusStrip);
    }
    else if (statusText.isNotEmpty() && learnTarget < 0 && now - statusStamp > statusHoldMs)
    {
        statusText.clear();
        statusStamp = now;
        content.repaint (statusStrip);
    }
}

//==============================================================================
void QorvKytEditor::Content::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const float w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (p.background);

    if (p.space)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xB2120C22), w / 2.0f, 0.0f,
                                                 withAlphaByte (p.background, 0x00), w / 2.0f, 0.6f * h, false));
        g.fillRect (0.0f, 0.0f, w, h);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x8C4A1F14), 0.4f * w, h + 40.0f,
                                                 juce::Colour (0x002A1022), 0.4f * w, 0.35f * h, true));
        g.fillRect (0.0f, 0.0f, w, h);

        g.setColour (withAlphaByte (p.accent, 0x1A));
        g.fillRect (0.0f, h - 2.0f, w, 2.0f);

        if (w > 0.0f && h > 0.0f)
        {
            constexpr float gridPitch = 40.0f;
            g.setColour (withAlphaByte (p.accent, 0x06));
            for (float x = 0.0f; x < w; x += gridPitch)
                g.fillRect (x, 0.0f, 1.0f, h);
            for (float y = 0.0f; y < h; y += gridPitch)
                g.fillRect (0.0f, y, w, 1.0f);
        }

        // The same seed draws the same sky on every paint.
        juce::Random sky (2026);
        constexpr int numStars = 110;
        for (int i = 0; i < numStars; ++i)
        {
            const float a = sky.nextFloat(), b = sky.nextFloat(), c = sky.nextFloat(), d = sky.nextFloat();
            const float side = c < 0.1f ? 1.6f : 1.0f;
            g.setColour (p.text.withAlpha ((1.0f - b) * (0.06f + 0.25f * d)));
            g.fillEllipse (a * w, 0.8f * h * b * b, side, side);
        }
    }

    const int w0 = titleWidth();
    g.setFont (panelFont (10.5f));
    g.setColour (withAlphaByte (p.text, 0xBF));
    g.drawText ("QORV", juce::Rectangle<int> (25, 10, 120, 14), juce::Justification::centredLeft, true);
    g.setFont (panelFont (22.0f));
    g.setColour (p.accent);
    g.drawText (productTitle, juce::Rectangle<int> (24, 22, w0 + 8, 26), juce::Justification::centredLeft, true);

    g.setFont (plainFont (10.5f));
    const float levels[] { owner.shownInLevel, owner.shownOutLevel };
    const char* const labels[] { "IN", "OUT" };
    for (int i = 0; i < 2; ++i)
    {
        const int lit = litSegments (levels[i]);
        g.setColour (p.dimText);
        g.drawText (labels[i], juce::Rectangle<int> (w0 + meterLabelOffset, 17 + meterRowPitch * i, 22, 9),
                    juce::Justification::centredLeft, true);

        for (int k = 0; k < numMeterSegments; ++k)
        {
            const bool on = k < lit;
            g.setColour (! on ? p.track : (k == numMeterSegments - 1 ? p.accent2 : p.accent));
            g.fillRect (segmentBounds (w0, i, k));
        }
    }

    g.setFont (plainFont (11.5f));
    if (owner.statusText.isNotEmpty())
    {
        const bool learning = owner.processorRef.midiMap->learnTarget.load() >= 0;
        g.setColour (learning ? p.accent : p.dimText);
        g.drawFittedText (owner.statusText, { 24, 619, 476, 18 }, juce::Justification::centredLeft, 1, 0.8f);
    }

    if (owner.holdingText.isNotEmpty())
    {
        g.setColour (p.accent2);
        g.drawFittedText (owner.holdingText, { 500, 619, 476, 18 }, juce::Justification::centredRight, 1, 0.8f);
    }

    const auto box = owner.presetBox.getBounds().toFloat();
    const juce::Rectangle<float> well (box.getX() - 34.0f, box.getY(), std::max (box.getWidth() + 68.0f, 0.0f),
                                       std::max (box.getHeight(), 0.0f));
    if (p.space)
    {
        drawWell (g, well, false);
    }
    else
    {
        const float corner = well.getHeight() / 2.0f;
        g.setColour (p.well);
        g.fillRoundedRectangle (well, corner);
        g.setColour (p.line);
        g.drawRoundedRectangle (halfPixelInset (well), corner, 1.0f);
    }
}

/*
 * Builds the LOOP page from three sections: LOOPER holds the tape with its ZOOM and WHOLE LOOP
 * keys, TRANSPORT holds the loop key and four command keys that post loop commands to the
 * processor, and PLAYBACK holds place, SYNC, bars, the knobs and a side column. The ZOOM key and
 * the display's zoomed flag are kept in step from both sides: toggleZoom copies the key into the
 * display, the display's onUnzoomed clears the key, and cancelZoom clears both. A timer polls the
 * looper telemetry to enable or dim the command keys. resized places everything by fixed pixel
 * offsets.
 */
#include "ui/editor/LoopPage.h"

#include "core/MidiMap.h"
#include "core/QorvKytProcessor.h"
#include "ui/look/HelpTexts.h"

#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    const juce::Identifier styleProperty ("style");

    constexpr int looperHeight = 262, gap = 12;
    constexpr int speedWidth = 150, tempoWidth = 150, placeWidth = 176, barsWidth = 90, sideWidth = 170;
    constexpr int loopKeyWidth = 200, keyHeight = 34, keyGapAcross = 10;
    constexpr int reverseWidth = 110, sideRowHeight = 22;
    // A disabled transport key is drawn this faint; the look draws keys alike otherwise.
    constexpr float disabledAlpha = 0.4f;

    void setEnabledLook (juce::Button& b, bool enabled)
    {
        b.setEnabled (enabled);
        const float alpha = enabled ? 1.0f : disabledAlpha;
        // The alpha is stored in 8 bits, so it is compared within half a step (about 0.002) rather
        // than exactly; a key already at 0.4 or 1.0 is then left alone on every poll.
        if (std::abs (b.getAlpha() - alpha) > 0.5f / 255.0f) // kept in 8 bits
            b.setAlpha (alpha);
    }
} // namespace

LoopPage::LoopPage (QorvKytProcessor& p)
    : processor (p), display (p), loopButton (p, true),
      speedChoice (p, param::loopSpeed, speedWidth),
      tempoChoice (p, param::loopTempo, tempoWidth),
      reverseButton (p, param::loopReverse, "REVERSE", false)
{
    // LOOPER: the tape, ZOOM and WHOLE LOOP.
    looperSection.addAndMakeVisible (display);

    auto zoom = std::make_unique<juce::TextButton> ("ZOOM");
    zoom->setClickingTogglesState (true);
    zoom->setTooltip ("ZOOM: the tape shows only the SECTION (START to END), to place it finely");
    zoom->onClick = [this] { toggleZoom(); };
    // The raw pointer is taken before the unique_ptr is moved into the header, so it stays usable
    // only while the looper section keeps the key.
    zoomButton = zoom.get();

    auto whole = std::make_unique<juce::TextButton> ("WHOLE LOOP");
    whole->setTooltip ("WHOLE LOOP: the section is the whole loop again");
    whole->onClick = [this] { wholeLoop(); };
    wholeLoopButton = whole.get();

    for (auto* b : { zoom.get(), whole.get() })
        neverTakeFocus (*b);
    looperSection.addHeaderControl (std::move (zoom));
    looperSection.addHeaderControl (std::move (whole));

    // The display unzooms itself on a double-click or WHOLE LOOP. The key is cleared without a
    // notification so that toggleZoom does not run again.
    display.onUnzoomed = [this] { zoomButton->setToggleState (false, juce::dontSendNotification); };

    // TRANSPORT: the large loop key and the looper's four other commands.
    transportSection.addAndMakeVisible (loopButton);
    // Each key's button, MIDI action, tooltip and handler sit in one row, so the loop below wires
    // all four the same way.
    const struct
    {
        LearnableButton& button;
        MidiAction action;
        const char* tooltip;
        void (LoopPage::*click)();
    } keys[] {
        { stopButton, MidiAction::loopStop, "STOP: the loop stops (LOOP plays it again from the top)", &LoopPage::stopLoop },
        { undoButton, MidiAction::loopUndo, "UNDO: take back the last DUB", &LoopPage::undoLayer },
        { redoButton, MidiAction::loopRedo, "REDO: the DUB comes back", &LoopPage::redoLayer },
        { clearButton, MidiAction::loopClear, "CLEAR: the loop is gone", &LoopPage::clearLoop },
    };
    for (const auto& k : keys)
    {
        k.button.getProperties().set (styleProperty, "pill");
        // The MIDI target is midiActionBase plus the action's number, so each key can be learned
        // separately.
        k.button.getProperties().set (midiTargetProperty, midiActionBase + (int) k.action);
        transportSection.addAndMakeVisible (k.button);
        k.button.setTooltip (k.tooltip);
        // The member pointer is captured by value because the keys table is local and goes away
        // when the constructor ends.
        k.button.onClick = [this, click = k.click] { (this->*click)(); };
    }

    // PLAYBACK: where the loop sits, SYNC and its length in the header; speed, REVERSE and tempo
    // beside the knobs.
    playbackSection.addSegmented (p, param::loopPlace, placeWidth);
    playbackSection.addHeaderControl (std::make_unique<Pill> (p, param::loopSync, captionOf (param::loopSync), false));
    playbackSection.addChip (p, param::loopBars, barsWidth);

    for (auto* c : { (juce::Component*) &speedChoice, (juce::Component*) &reverseButton, (juce::Component*) &tempoChoice })
        playbackSide.addAndMakeVisible (c);
    playbackSection.setSide (playbackSide, sideWidth);

    playbackSection.addKnob (p, param::loopPitch);
    playbackSection.addKnob (p, param::loopLevel);
    playbackSection.addKnob (p, param::loopFade);

    // The looper section is tied only to loopStart and loopEnd, the two parameters the tape
    // changes.
    looperSection.setModule (p, -1, { param::loopStart, param::loopEnd }, {});
    playbackSection.setModule (p, -1,
                               { param::loopLevel, param::loopFade, param::loopSpeed, param::loopReverse, param::loopPlace,
                                 param::loopSync, param::loopBars, param::loopPitch, param::loopTempo },
                               {});

    for (auto* s : { &looperSection, &transportSection, &playbackSection })
        addAndMakeVisible (s);

    // Running the callback once before the timer starts means the keys show the right enabled
    // state from the first paint, not one poll later.
    timerCallback();
    startTimer (pollMs);
}

LoopPage::~LoopPage()
{
    // Polling stops before the keys it touches are destroyed.
    stopTimer();
}

//==============================================================================
void LoopPage::stopLoop() { processor.postLoopCommand (LoopCommand::stop); }
void LoopPage::undoLayer() { processor.postLoopCommand (LoopCommand::undo); }
void LoopPage::redoLayer() { processor.postLoopCommand (LoopCommand::redo); }
void LoopPage::clearLoop() { processor.postLoopCommand (LoopCommand::clear); }

void LoopPage::toggleZoom()
{
    // This reads the state after the click has already toggled it, so the display follows the key.
    display.zoomed = zoomButton->getToggleState();
    display.repaint();
}

void LoopPage::wholeLoop()
{
    // The display sets the SECTION as one undo step and unzooms, which clears ZOOM here.
    display.wholeLoop();
}

bool LoopPage::cancelZoom()
{
    // Returns false when there was no zoom to cancel, so the caller can treat the event some other
    // way.
    if (! display.zoomed)
        return false;

    display.zoomed = false;
    display.repaint();
    zoomButton->setToggleState (false, juce::dontSendNotification);
    return true;
}

void LoopPage::timerCallback()
{
    const auto& looper = processor.telemetry().looper;
    // STOP and CLEAR are enabled in every state except Empty; UNDO and REDO follow the looper's
    // own flags.
    const bool hasLoop = looper.state.load (relaxed) != (int) LoopState::Empty;
    setEnabledLook (undoButton, looper.canUndo.load (relaxed));
    setEnabledLook (redoButton, looper.canRedo.load (relaxed));
    setEnabledLook (stopButton, hasLoop);
    setEnabledLook (clearButton, hasLoop);
}

//==============================================================================
void LoopPage::resized()
{
    const int w = getWidth(), h = getHeight();

    // The looper takes at most 262 px and the rest goes to the row below. When h is under 262,
    // rest is 0 and the lower sections get no height.
    const int hL = std::min (h, looperHeight);
    looperSection.setBounds (0, 0, w, hL);
    const int lw = looperSection.getWidth(), lh = looperSection.getHeight();
    // The tape sits 12 px in from each side and starts 50 px down. For example, lh = 262 gives a
    // height of max(222, 20) - 20 = 202.
    display.setBounds (12, 50, std::max (lw - 24, 0), std::max (lh - 40, 20) - 20);

    const int rest = h - hL;
    const int g = std::min (rest, gap);
    const int y = hL + g;
    const int hB = rest - g;
    // The two lower sections share the width around a 12 px gap. For example, w = 900 gives
    // transport 444 and playback 444 starting at x = 456.
    const int tw = std::min (w, (w - gap) / 2);
    transportSection.setBounds (0, y, tw, hB);
    playbackSection.setBounds (tw + gap, y, std::max (w - tw - gap, 0), hB);

    // TRANSPORT: the loop key on the left, the four keys in two columns and two rows.
    const int Tw = transportSection.getWidth(), Th = transportSection.getHeight();
    const int room = std::max (Tw - 24, 0);
    const int kh = std::max (Th - 40, 12);
    const int sw = std::min (room, loopKeyWidth);
    loopButton.setBounds (12, 46, sw, kh - 12);
    const int gap2 = std::min (room - sw, gap);
    const int x1 = sw + gap2 + 12;
    const int rw = room - sw - gap2;
    // Whatever is left after the loop key and the 10 px gap is split into two columns, the right
    // one taking any odd pixel.
    const int k1 = std::min ((rw - keyGapAcross) / 2, rw);
    const int k2 = std::max (rw - keyGapAcross - k1, 0);
    const int x2 = x1 + k1 + keyGapAcross;
    // The two rows span 94 px and are centred on the loop key. For example, kh = 160 puts the rows
    // at y = 79 and 127, and their middle (120) matches the key's middle (46 + 148 / 2).
    const int r1 = (kh - 94) / 2 + 46;
    const int r2 = (kh - 94) / 2 + 94;
    stopButton.setBounds (x1, r1, k1, keyHeight);
    clearButton.setBounds (x2, r1, k2, keyHeight);
    undoButton.setBounds (x1, r2, k1, keyHeight);
    redoButton.setBounds (x2, r2, k2, keyHeight);

    // PLAYBACK's side: speed, REVERSE and tempo, stacked about its middle.
    const int cw = playbackSide.getWidth(), ch = playbackSide.getHeight();
    // The three rows start at v, v + 36 and v + 72 and end at v + 94, so the 94 px block is
    // centred in the side column.
    const int v = (ch - 94) / 2;
    speedChoice.setBounds (0, v, cw, sideRowHeight);
    reverseButton.setBounds ((cw - reverseWidth) / 2, v + 36, reverseWidth, sideRowHeight);
    tempoChoice.setBounds (0, v + 72, cw, sideRowHeight);
}

} // namespace qorv::kyt::ui

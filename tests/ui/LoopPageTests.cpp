// The LOOP page: the loop key in every looper state, the loop display drawn from a known loop and
// its SECTION gestures, the transport keys driving the real looper, the drag-out of the loop as a
// WAV file, and pictures of the page for review.

#include "AudioThread.h"
#include "EditorHarness.h"
#include "LoopPasses.h"

#include "ui/editor/LoopExport.h"
#include "ui/editor/LoopPage.h"
#include "ui/look/Painters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::MouseDriver;
using qorv::test::snapshot;

namespace
{
    // Every loop handed to the looper here uses this rate, and the dragged-out WAV is expected to
    // report exactly this rate.
    constexpr double rate = qorv::test::playRate;
    // Used for every telemetry store and load in this file; no store here is relied on to order
    // another one.
    constexpr auto relaxed = std::memory_order_relaxed;

    /** The loop display at the page's size. */
    constexpr int displayWidth = 928, displayHeight = 202;

    // Plain ints, because the telemetry stores the state as an int and the key and display
    // functions take ints; a value past these (9, below) is tested too.
    constexpr int empty = (int) LoopState::Empty, armed = (int) LoopState::Armed,
                  recording = (int) LoopState::Recording, playing = (int) LoopState::Playing,
                  dubbing = (int) LoopState::Dubbing, stopped = (int) LoopState::Stopped;

    // Every test starts on the qorv skin with SYNC off, so a LOOP command records and closes at
    // once rather than waiting for a bar line.
    struct LoopFixture : qorv::test::PartHarness
    {
        LoopFixture()
        {
            currentSkin = qorvSkin;
            // Free loops: LOOP records at once and closes at once, without a host's bars.
            set (param::loopSync, 0.0f);
        }

        // The looper's published telemetry that the page and display read; writing it by hand lets
        // a display show a chosen state without running the looper.
        LoopTelemetry& shown() { return processor.engine.telemetry.looper; }

        /** What the looper publishes, set by hand: a display shows exactly this. */
        void publish (int state, int bins, double seconds, double beats, float position, int layers = 1,
                      bool locked = false)
        {
            // Each field is stored on its own; a display painted after publish() sees all seven.
            auto& t = shown();
            t.state.store (state, relaxed);
            t.bins.store (bins, relaxed);
            t.seconds.store (seconds, relaxed);
            t.loopBeats.store (beats, relaxed);
            t.position.store (position, relaxed);
            t.layers.store (layers, relaxed);
            t.locked.store (locked, relaxed);
        }

        /** Peaks of a known loop: bins alternate loud (0.81) and quiet (0.0025). */
        void publishStripes (int bins)
        {
            // Bins past `bins` are zeroed so peaks left by an earlier publish cannot show; even
            // bins are loud, odd bins quiet, which later checks rely on by parity.
            for (int i = 0; i < LoopTelemetry::numPeaks; ++i)
                shown().peaks[i].store (i < bins ? (i % 2 == 0 ? 0.81f : 0.0025f) : 0.0f, relaxed);
        }

        /** Runs the processor over seconds of noise (a level of 0 is silence) in host blocks. */
        void play (double seconds, float level = 0.5f, int seed = 5)
        {
            // The seed picks the noise, so bursts with different seeds differ.
            qorv::test::playNoise (processor, seconds, level, seed);
        }

        /** A command as the page posts it, taken at the next chunk. */
        void command (int bits)
        {
            // Posting alone changes nothing; the looper picks the command up while audio runs, so
            // a 0.01 s run follows every post before the state is read.
            processor.postLoopCommand (bits);
            play (0.01);
        }

        /** The looper given a finished loop of n frames at the test rate, playing it; false when
            it refuses the loop. */
        bool playLoop (const float* left, const float* right, int n)
        {
            // The processor is prepared at the test rate with 512-frame blocks before the
            // hand-over.
            processor.prepareToPlay (rate, 512);
            LoopSnapshot description;
            description.state = playing;
            // The description asks for the loop to be playing at once; a refused loop makes the
            // caller's ASSERT fail instead of testing an empty looper.
            if (! processor.engine.looper.handOverLoop (left, right, n, rate, description))
                return false;
            // A short silent run lets the looper publish the handed-over loop, so the telemetry
            // reads Playing afterwards (checked after the call).
            play (0.01, 0.0f);
            return true;
        }

        // What one drag of the badge did: whether the system drag was started, and every status
        // line the display reported meanwhile.
        struct DragOutResult
        {
            bool dragged = false;
            juce::StringArray statuses;
        };

        /** A display of the loop as it is now, its badge dragged 30 px to the left. */
        DragOutResult dragTheBadgeOut()
        {
            DragOutResult result;
            LoopDisplay display (processor);
            display.setSize (displayWidth, displayHeight);
            display.onStatus = [&] (const juce::String& text) { result.statuses.add (text); };
            // The lambda sets `dragged` and returns true, so the display sees the drag as
            // accepted.
            display.startExternalDrag = [&] (const juce::StringArray&) { return result.dragged = true; };
            // A paint first, so badgeArea holds the badge's place before the press; everywhere
            // here badgeArea is read only after a snapshot.
            snapshot (display);
            {
                // The mouse driver lives in this scope only, so it is gone before hide() takes the
                // display down.
                auto& mouse = show (display, display.getBounds());
                const auto badge = display.badgeArea.getCentre();
                // 30 px is well past the 5 px a press must move before it counts as a drag (see
                // the badge test below).
                mouse.drag (display, badge, badge.translated (-30.0f, 0.0f));
            }
            hide();
            return result;
        }
    };
} // namespace

//==============================================================================
TEST_F (LoopFixture, LoopPagePicturesInBothSkins)
{
    // A loop of noise bursts with one overdub, playing, with a SECTION chosen.
    processor.prepareToPlay (rate, 512);
    // With SYNC off the first LOOP starts recording at once.
    command (LoopCommand::loop);
    // Eight half-second bursts, loud and quiet in turn and each of its own noise, make a 4 s
    // recording with visible peaks.
    for (int burst = 0; burst < 8; ++burst)
        play (0.5, burst % 2 == 0 ? 0.8f : 0.1f, burst);
    command (LoopCommand::loop); // PLAY
    command (LoopCommand::loop); // DUB
    play (1.0, 0.3f, 11);
    command (LoopCommand::loop); // PLAY
    // A silent run moves the play position on, so the picture shows it somewhere inside the loop.
    play (1.3, 0.0f);
    // A SECTION over the loop's middle half, so the pictures show both handles.
    set (param::loopStart, 0.25f);
    set (param::loopEnd, 0.75f);

    // The callback shows the LOOP page and runs both timers, so the picture is drawn from the
    // current telemetry rather than the page's first state.
    qorv::test::savePicturesInBothSkins (processor, "loop",
                                         [] (QorvKytEditor& editor)
                                         {
                                             editor.showPage (1);
                                             editor.loopPage.timerCallback();
                                             editor.timerCallback();
                                         });
}

//==============================================================================
TEST_F (LoopFixture, LoopKeyNamesColoursAndHintsInEveryState)
{
    // One row per state: its key name, its colour in each skin, and the hint with SYNC off and on.
    struct Case
    {
        int state;
        const char* name;
        juce::uint32 qorvColour, spaceColour;
        const char *hint, *syncHint;
    };
    const auto& q = paletteFor (qorvSkin);
    const auto& s = paletteFor (spaceSkin);
    // State 9 is outside the looper's states: it gets no name and no hint, and Empty's colour.
    const Case cases[] {
        { empty, "LOOP", q.track.brighter (0.2f).getARGB(), s.track.brighter (0.2f).getARGB(), "rec", "rec on the bar" },
        { armed, "ARMED", 0xFFFF4D4D, 0xFFFF4D4D, "waits for the bar", "waits for the bar" },
        { recording, "REC", 0xFFFF4D4D, 0xFFFF4D4D, "play", "play on the bar" },
        { playing, "PLAY", q.accent.getARGB(), s.accent.getARGB(), "dub", "dub" },
        { dubbing, "DUB", 0xFFFFA53E, 0xFFFFA53E, "play", "play" },
        { stopped, "STOPPED", q.dimText.getARGB(), s.dimText.getARGB(), "play", "play" },
        { 9, "", q.track.brighter (0.2f).getARGB(), s.track.brighter (0.2f).getARGB(), "", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (loopStateName (c.state), c.name) << c.state;
        // loopStateColour follows the current skin, so the skin is switched before each colour is
        // read.
        currentSkin = qorvSkin;
        EXPECT_EQ (loopStateColour (c.state).getARGB(), c.qorvColour) << c.state;
        currentSkin = spaceSkin;
        EXPECT_EQ (loopStateColour (c.state).getARGB(), c.spaceColour) << c.state;
        // The second argument is SYNC: only Empty and Recording change wording with it, and Armed
        // says the same either way.
        EXPECT_EQ (loopKeyHint (c.state, false), c.hint) << c.state;
        EXPECT_EQ (loopKeyHint (c.state, true), c.syncHint) << c.state;
    }

    // Armed blinks at 2 Hz; Empty is never lit, every other state always.
    for (juce::uint32 ms : { 0u, 249u, 500u, 2000u })
        EXPECT_TRUE (loopKeyLit (armed, ms)) << ms;
    // Armed is lit for the first 250 ms of every 500: dark at 250 to 499 and 750, lit again at 500
    // and 2000, a blink of 2 Hz.
    for (juce::uint32 ms : { 250u, 499u, 750u })
        EXPECT_FALSE (loopKeyLit (armed, ms)) << ms;
    // The time is ignored outside Armed: Empty stays dark and the four running states stay lit at
    // both times.
    for (juce::uint32 ms : { 0u, 250u })
    {
        EXPECT_FALSE (loopKeyLit (empty, ms));
        for (int state : { recording, playing, dubbing, stopped })
            EXPECT_TRUE (loopKeyLit (state, ms)) << state;
    }
}

TEST_F (LoopFixture, LoopKeyShowsTheLoopersStateInItsLightAndHalo)
{
    // `true` builds the large key of the LOOP page; the small one below is built with `false`.
    LoopSwitch key (processor, true);
    key.setSize (200, 226);
    for (int skin : { qorvSkin, spaceSkin })
        for (int state : { empty, recording, playing, dubbing, stopped })
        {
            currentSkin = skin;
            // Only the state is stored; the key's light follows it at the next paint.
            shown().state.store (state, relaxed);
            const auto image = snapshot (key);
            const auto& p = currentPalette();
            // The LED's centre, and a point of its halo 10 px to the side (no halo while unlit).
            const auto led = state == empty ? p.track.brighter (0.2f) : loopStateColour (state);
            EXPECT_LE (qorv::test::colourDistance (image.getPixelAt (100, 16), led), 2) << skin << " " << state;
            // The halo is the state's colour at alpha 0x4C over the background; an unlit Empty key
            // leaves the bare background 10 px to the side.
            const auto halo = state == empty ? p.background
                                             : p.background.overlaidWith (withAlphaByte (loopStateColour (state), 0x4C));
            EXPECT_LE (qorv::test::colourDistance (image.getPixelAt (110, 16), halo), 3) << skin << " " << state;
        }

    // The large body: 118 across from y 42; pressed, 3 px smaller about its centre.
    EXPECT_EQ (key.bodyBounds(), juce::Rectangle<float> (41.0f, 42.0f, 118.0f, 118.0f));
    // Pressed, the body loses 3 px and keeps its centre: 118 becomes 115, and the corner moves 1.5
    // px in each direction.
    key.pressed = true;
    EXPECT_EQ (key.bodyBounds(), juce::Rectangle<float> (42.5f, 43.5f, 115.0f, 115.0f));

    // The small one on the PLAY page: at most 64 across from y 32.
    LoopSwitch small (processor, false);
    // At a width of 63 the body is 47 across, centred at x 8, below the 64 px cap.
    small.setSize (63, 148);
    EXPECT_EQ (small.bodyBounds(), juce::Rectangle<float> (8.0f, 32.0f, 47.0f, 47.0f));
    // The small key carries the same MIDI target as the page's large LOOP key.
    EXPECT_EQ ((int) small.getProperties()["midiTarget"], 100005);
    EXPECT_EQ (small.getTooltip(),
               "LOOP: REC, then PLAY, then DUB, then PLAY ...  With SYNC it starts and closes on the bar line.");
}

TEST_F (LoopFixture, LoopKeyPostsLoopOnThePressAndTheRightButtonIsLeftAlone)
{
    // takePosted returns the bits posted since the last take, 0 when none were; each check below
    // takes them afresh.
    auto& looper = processor.engine.looper;
    LoopSwitch key (processor, true);
    key.setSize (200, 226);
    {
        auto& mouse = show (key, key.getBounds());
        // The command is posted on the press itself, not on the release.
        mouse.press (key, { 100.0f, 100.0f });
        EXPECT_EQ (looper.takePosted(), LoopCommand::loop);
        EXPECT_TRUE (key.pressed);
        mouse.dragTo (key, { 300.0f, 300.0f });
        // A release outside the key posts nothing more and still clears `pressed`.
        mouse.release (key, { 300.0f, 300.0f }); // outside the key
        EXPECT_EQ (looper.takePosted(), 0);
        EXPECT_FALSE (key.pressed);

        // The final `true` makes it a right-button press: no command is posted and the key does
        // not look pressed.
        mouse.press (key, { 100.0f, 100.0f }, {}, true);
        EXPECT_EQ (looper.takePosted(), 0);
        EXPECT_FALSE (key.pressed);
        mouse.release (key, { 100.0f, 100.0f });
    }
}

//==============================================================================
TEST_F (LoopFixture, PageSitsWhereThePageSizeSays)
{
    LoopPage page (processor);
    // The page size the editor gives the LOOP page; every bound below follows from it.
    page.setSize (952, 552);

    // The looper section spans the top 262 px; transport and playback share the rest, 470 px each
    // with 12 px gaps (470 + 12 + 470 = 952, and 262 + 12 = 274).
    EXPECT_EQ (page.looperSection.getBounds(), juce::Rectangle<int> (0, 0, 952, 262));
    EXPECT_EQ (page.transportSection.getBounds(), juce::Rectangle<int> (0, 274, 470, 278));
    EXPECT_EQ (page.playbackSection.getBounds(), juce::Rectangle<int> (482, 274, 470, 278));
    EXPECT_EQ (page.display.getBounds(), juce::Rectangle<int> (12, 50, 928, 202));
    EXPECT_EQ (page.loopButton.getBounds(), juce::Rectangle<int> (12, 46, 200, 226));
    // STOP and CLEAR, then UNDO and REDO, are two rows of 112 px pills, 10 px apart across and 48
    // px apart down.
    EXPECT_EQ (page.stopButton.getBounds(), juce::Rectangle<int> (224, 118, 112, 34));
    EXPECT_EQ (page.clearButton.getBounds(), juce::Rectangle<int> (346, 118, 112, 34));
    EXPECT_EQ (page.undoButton.getBounds(), juce::Rectangle<int> (224, 166, 112, 34));
    EXPECT_EQ (page.redoButton.getBounds(), juce::Rectangle<int> (346, 166, 112, 34));
    EXPECT_TRUE (page.loopButton.large);

    // Header controls read left to right: ZOOM, WHOLE LOOP; the place choice, SYNC, the bars.
    ASSERT_EQ (page.looperSection.headerControls.size(), 2u);
    EXPECT_EQ (page.looperSection.headerControls[0].get(), page.zoomButton);
    EXPECT_EQ (page.looperSection.headerControls[1].get(), page.wholeLoopButton);
    EXPECT_LT (page.zoomButton->getRight(), page.wholeLoopButton->getX());
    // WHOLE LOOP ends 12 px in from the page's right edge, the same margin the display keeps on
    // the left.
    EXPECT_EQ (page.wholeLoopButton->getRight(), 952 - 12);
    // ZOOM is a toggle; toggleZoom is driven by that toggle state, as the zoom tests set it before
    // calling.
    EXPECT_TRUE (page.zoomButton->getClickingTogglesState());

    const auto& header = page.playbackSection.headerControls;
    ASSERT_EQ (header.size(), 3u);
    // The playback header controls, left to right, are bound to the place, SYNC and bars
    // parameters.
    const int headerParams[] { param::loopPlace, param::loopSync, param::loopBars };
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ ((int) header[i]->getProperties()["midiTarget"], headerParams[i]) << i;
    EXPECT_EQ (header[0]->getWidth(), 176);
    EXPECT_EQ (header[2]->getWidth(), 90);
    EXPECT_EQ (dynamic_cast<juce::TextButton&> (*header[1]).getButtonText(), "SYNC");
    EXPECT_LT (header[0]->getRight(), header[1]->getX());
    EXPECT_LT (header[1]->getRight(), header[2]->getX());

    // The side: speed, REVERSE, tempo, stacked about its middle.
    EXPECT_EQ (page.playbackSection.side, &page.playbackSide);
    // The side column is 158 px wide; speed, REVERSE and tempo sit 36 px apart (62, 98, 134),
    // REVERSE narrower and centred.
    EXPECT_EQ (page.playbackSide.getBounds(), juce::Rectangle<int> (14, 50, 158, 218));
    EXPECT_EQ (page.speedChoice.getBounds(), juce::Rectangle<int> (0, 62, 158, 22));
    EXPECT_EQ (page.reverseButton.getBounds(), juce::Rectangle<int> (24, 98, 110, 22));
    EXPECT_EQ (page.tempoChoice.getBounds(), juce::Rectangle<int> (0, 134, 158, 22));
    EXPECT_EQ ((int) page.speedChoice.getProperties()["midiTarget"], param::loopSpeed);
    EXPECT_EQ ((int) page.tempoChoice.getProperties()["midiTarget"], param::loopTempo);
    EXPECT_EQ ((int) page.reverseButton.getProperties()["midiTarget"], param::loopReverse);

    const std::pair<int, const char*> knobs[] { { param::loopPitch, "PITCH" }, { param::loopLevel, "LEVEL" },
                                                { param::loopFade, "FADE" } };
    ASSERT_EQ (page.playbackSection.controls.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        // A reference cast: a control that is not a Knob throws and fails the test instead of
        // dereferencing null.
        auto& knob = dynamic_cast<Knob&> (*page.playbackSection.controls[i]);
        EXPECT_EQ (knob.index, knobs[i].first);
        EXPECT_EQ (knob.getLabel(), knobs[i].second);
    }

    // The transport keys are MIDI actions; the looper's UNDO is not the editor's.
    const std::pair<juce::TextButton*, int> actions[] { { &page.stopButton, 100006 }, { &page.undoButton, 100007 },
                                                        { &page.redoButton, 100008 }, { &page.clearButton, 100009 } };
    for (const auto& [button, target] : actions)
    {
        EXPECT_EQ ((int) button->getProperties()["midiTarget"], target) << button->getButtonText();
        EXPECT_EQ (button->getProperties()["style"].toString(), "pill");
    }
    EXPECT_EQ ((int) page.loopButton.getProperties()["midiTarget"], 100005);

    // Each section resets its own list of parameters; the two lists share none, which the reset
    // test relies on.
    EXPECT_EQ (page.looperSection.resetParams, (std::vector<int> { 170, 171 }));
    EXPECT_EQ (page.playbackSection.resetParams, (std::vector<int> { 158, 159, 160, 161, 162, 163, 164, 165, 166 }));
    // No section is switched by a parameter of its own, so none shows an on/off control.
    for (auto* s : { &page.looperSection, &page.transportSection, &page.playbackSection })
        EXPECT_EQ (s->onParam, -1) << s->title;
}

TEST_F (LoopFixture, PlaybackResetReturnsTheNineSettingsAsOneStep)
{
    LoopPage page (processor);
    // Level, fade and pitch are moved off their defaults, and the SECTION start too, so the reset
    // has something to undo.
    for (int i : { param::loopLevel, param::loopFade, param::loopPitch })
        set (i, 0.5f);
    set (param::loopStart, 0.3f);
    // Menu item 2 is the reset: it returns the playback section's nine settings.
    page.playbackSection.moduleMenuChosen (2);
    EXPECT_EQ (plain (param::loopLevel), 1.0f);
    EXPECT_EQ (plain (param::loopFade), 0.0f);
    EXPECT_EQ (plain (param::loopPitch), 0.0f);
    // SYNC comes back on, although the fixture turned it off.
    EXPECT_EQ (plain (param::loopSync), 1.0f);
    EXPECT_NEAR (plain (param::loopStart), 0.3f, 1.0e-6f); // the SECTION is LOOPER's
    // All nine changes form a single undo step under this name.
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "RESET PLAYBACK");

    // The looper section's own reset returns the SECTION start to 0, as its own named step.
    page.looperSection.moduleMenuChosen (2);
    EXPECT_EQ (plain (param::loopStart), 0.0f);
    EXPECT_EQ (processor.undoManager.getUndoDescription(), "RESET LOOPER");
}

TEST_F (LoopFixture, TransportKeysDriveTheLooperAndFollowWhatItCanDo)
{
    processor.prepareToPlay (rate, 512);
    LoopPage page (processor);
    page.setSize (952, 552);
    auto& looper = processor.engine.looper;

    // The keys' enabled states follow the telemetry only on the page's timer, so it runs before
    // every reading.
    auto enabled = [&]
    {
        page.timerCallback();
        return std::array<bool, 4> { page.stopButton.isEnabled(), page.undoButton.isEnabled(),
                                     page.redoButton.isEnabled(), page.clearButton.isEnabled() };
    };
    using Keys = std::array<bool, 4>; // STOP, UNDO, REDO, CLEAR
    auto state = [&] { return shown().state.load (relaxed); };
    auto layers = [&] { return shown().layers.load (relaxed); };

    auto& mouse = show (page, page.getBounds());
    // A click, then a short silent run so the looper takes the command before the state is read.
    auto press = [&] (juce::Component& c)
    {
        mouse.click (c, MouseDriver::centreOf (c));
        play (0.01, 0.0f);
    };

    // With an empty looper every transport key is disabled, drawn at alpha 0.4.
    EXPECT_EQ (enabled(), (Keys { false, false, false, false }));
    EXPECT_NEAR (page.stopButton.getAlpha(), 0.4f, 0.01f);

    // A disabled key does nothing.
    mouse.click (page.stopButton, MouseDriver::centreOf (page.stopButton));
    // A click on a disabled key posts no command at all.
    EXPECT_EQ (looper.takePosted(), 0);

    press (page.loopButton); // REC
    EXPECT_EQ (state(), recording);
    play (1.0);
    press (page.loopButton); // PLAY
    EXPECT_EQ (state(), playing);
    EXPECT_EQ (layers(), 1);
    // A first loop can be stopped and cleared but has nothing to undo or redo yet.
    EXPECT_EQ (enabled(), (Keys { true, false, false, true }));
    EXPECT_NEAR (page.stopButton.getAlpha(), 1.0f, 0.01f);

    press (page.loopButton); // DUB
    EXPECT_EQ (state(), dubbing);
    play (0.6, 0.3f, 9);
    press (page.loopButton); // PLAY
    play (0.5, 0.0f);        // the overdub's UNDO copy is made meanwhile
    EXPECT_EQ (layers(), 2);
    // After an overdub there is a layer to undo; REDO stays off until something is undone.
    EXPECT_EQ (enabled(), (Keys { true, true, false, true }));

    press (page.undoButton);
    EXPECT_EQ (layers(), 1);
    // Undoing a layer enables REDO, and REDO brings the second layer back.
    EXPECT_EQ (enabled(), (Keys { true, false, true, true }));
    press (page.redoButton);
    EXPECT_EQ (layers(), 2);

    press (page.stopButton);
    EXPECT_EQ (state(), stopped);
    press (page.clearButton);
    EXPECT_EQ (state(), empty);
    // CLEAR empties the looper but keeps UNDO enabled, and the undo below brings back both layers.
    EXPECT_EQ (enabled(), (Keys { false, true, false, false })); // the cleared loop can come back
    press (page.undoButton);
    EXPECT_NE (state(), empty);
    EXPECT_EQ (layers(), 2);

}

TEST_F (LoopFixture, ZoomWholeLoopAndEscapeMoveTogether)
{
    LoopPage page (processor);
    page.setSize (952, 552);
    // cancelZoom returns false when there is no zoom to cancel.
    EXPECT_FALSE (page.cancelZoom());

    page.zoomButton->setToggleState (true, juce::dontSendNotification);
    // toggleZoom reads the button's toggle state, so the button is set first without notifying.
    page.toggleZoom();
    EXPECT_TRUE (page.display.zoomed);
    // When cancelZoom does unzoom it returns true and turns the ZOOM button off too; a second call
    // finds nothing left to cancel.
    EXPECT_TRUE (page.cancelZoom());
    EXPECT_FALSE (page.display.zoomed);
    EXPECT_FALSE (page.zoomButton->getToggleState());
    EXPECT_FALSE (page.cancelZoom());

    // WHOLE LOOP: the SECTION is the whole loop again in one undo step, and the tape unzooms.
    set (param::loopStart, 0.2f);
    set (param::loopEnd, 0.4f);
    page.zoomButton->setToggleState (true, juce::dontSendNotification);
    page.toggleZoom();
    // WHOLE LOOP sets both ends and unzooms; a single undo below brings back both of the old ends.
    page.wholeLoop();
    EXPECT_EQ (plain (param::loopStart), 0.0f);
    EXPECT_EQ (plain (param::loopEnd), 1.0f);
    EXPECT_FALSE (page.display.zoomed);
    EXPECT_FALSE (page.zoomButton->getToggleState());
    processor.undoManager.undo();
    EXPECT_NEAR (plain (param::loopStart), 0.2f, 1.0e-6f);
    EXPECT_NEAR (plain (param::loopEnd), 0.4f, 1.0e-6f);
}

TEST_F (LoopFixture, EscapeUnzoomsTheTapeThenLeavesTheLoopPage)
{
    auto editor = qorv::test::openEditor (processor);
    auto& page = editor->loopPage;
    editor->showPage (1);
    page.zoomButton->setToggleState (true, juce::dontSendNotification);
    page.toggleZoom();

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    // The first Escape only unzooms the tape: it is consumed, names the change in the status line,
    // and leaves the editor on page 1.
    EXPECT_TRUE (editor->keyPressed (escape));
    EXPECT_FALSE (page.display.zoomed);
    EXPECT_FALSE (page.zoomButton->getToggleState());
    EXPECT_EQ (editor->statusText, "LOOP  |  THE WHOLE TAPE");
    EXPECT_EQ (editor->page, 1);

    // With nothing zoomed the next Escape leaves the LOOP page for page 0.
    EXPECT_TRUE (editor->keyPressed (escape));
    EXPECT_EQ (editor->page, 0);
}

//==============================================================================
TEST (LoopDisplayTexts, HeaderLengthHintStripAndSection)
{
    // The separator between parts of a header or strip, padded with three blanks on each side.
    const auto dot = juce::String (juce::CharPointer_UTF8 ("   \xc2\xb7   "));
    struct HeaderCase
    {
        int state;
        bool waiting;
        double seconds;
        juce::String text;
    };
    // Seconds show with one decimal (2.04 as 2.0, 2.06 as 2.1); `waiting` changes Armed's wait
    // text and adds the stopped-DAW note to REC and DUB.
    for (const auto& c : { HeaderCase { empty, false, 0.0, "EMPTY" },
                           HeaderCase { armed, false, 0.0, "WAITING FOR THE BAR" },
                           HeaderCase { armed, true, 0.0, "WAITING FOR THE DAW TO PLAY" },
                           HeaderCase { recording, false, 2.04, "REC   2.0 S" },
                           HeaderCase { recording, true, 2.06, "REC" + dot + "THE DAW IS STOPPED   2.1 S" },
                           HeaderCase { playing, false, 8.0, "PLAY" },
                           HeaderCase { dubbing, true, 8.0, "DUB" + dot + "THE DAW IS STOPPED" },
                           HeaderCase { stopped, false, 8.0, "STOPPED" } })
        EXPECT_EQ (LoopDisplay::headerText (c.state, c.waiting, c.seconds), c.text) << c.state;

    struct LengthCase
    {
        double seconds, beats, bpm;
        int layers;
        juce::String text;
    };
    // Bars are beats / 4; a free loop (0 beats) gets its beats from the tempo, so 3 s at 120 BPM
    // is 6 beats, 1.5 BARS. 2.01 s is 1.005 bars, shown as 1 BAR. A BPM of 5 counts as 20, so 4 s
    // is 0.33 bars, shown 0.3. With 0 layers the layer count is left out.
    for (const auto& c : { LengthCase { 8.0, 16.0, 120.0, 2, "8.00 s" + dot + "4 BARS" + dot + "2 LAYERS" },
                           LengthCase { 2.0, 4.0, 90.0, 1, "2.00 s" + dot + "1 BAR" + dot + "1 LAYER" },
                           LengthCase { 3.0, 0.0, 120.0, 0, "3.00 s" + dot + "1.5 BARS" },   // free: from the tempo
                           LengthCase { 2.01, 0.0, 120.0, 1, "2.01 s" + dot + "1 BAR" + dot + "1 LAYER" },
                           LengthCase { 4.0, 0.0, 5.0, 1, "4.00 s" + dot + "0.3 BARS" + dot + "1 LAYER" } }) // 20 BPM at least
        EXPECT_EQ (LoopDisplay::lengthText (c.seconds, c.beats, c.bpm, c.layers), c.text) << c.seconds;

    EXPECT_EQ (LoopDisplay::emptyHint (empty, false), "press LOOP to record on purpose: REC, press again: PLAY");
    EXPECT_EQ (LoopDisplay::emptyHint (empty, true), "press LOOP to record on purpose: it starts on the bar, closes on the bar");
    EXPECT_EQ (LoopDisplay::emptyHint (armed, true), "it starts on the next bar line");

    // The first argument picks THROUGH FX (0) or ON TOP (1); the second adds a lock note, which
    // the third turns from the bar to the DAW's bars.
    EXPECT_EQ (LoopDisplay::stripText (0, false, false), "THROUGH FX: the loop plays back through the qorv and every effect");
    EXPECT_EQ (LoopDisplay::stripText (1, true, true),
               "ON TOP: the loop is the finished sound (effects changed now don't touch it)" + dot
                   + "LOCKED TO THE DAW'S BARS");
    EXPECT_EQ (LoopDisplay::stripText (0, true, false),
               "THROUGH FX: the loop plays back through the qorv and every effect" + dot + "LOCKED TO THE BAR");

    // 19/64 is 29.7 % and 38/64 is 59.4 %, shown as 30 and 59; 12.5 and 62.5 go to the even 12 and
    // 62.
    EXPECT_EQ (LoopDisplay::sectionText (19.0f / 64.0f, 38.0f / 64.0f), "SECTION 30-59 %   ");
    EXPECT_EQ (LoopDisplay::sectionText (0.125f, 0.625f), "SECTION 12-62 %   "); // halves to even
}

//==============================================================================
namespace
{
    // The tape of a display of the page's size: (16, 36, 896, 130), its middle at y 101.
    constexpr float tapeLeft = 16.0f, tapeWidth = 896.0f, tapeTop = 36.0f, tapeMiddle = 101.0f;

    // Loop position to tape x while unzoomed: 0.45 lands at 16 + 0.45 x 896 = 419.
    int xOf (float position) { return (int) (tapeLeft + position * tapeWidth); }
    // The middle of a bin: bin 20 of 40 is at position 0.5125, x 475.
    int binMiddle (int bin, int bins) { return xOf (((float) bin + 0.5f) / (float) bins); }
} // namespace

TEST_F (LoopFixture, DisplayDrawsAKnownLoopItsSectionAndPlayPosition)
{
    LoopDisplay display (processor);
    display.setSize (displayWidth, displayHeight);
    const auto& p = currentPalette();

    // 40 bins of 0.05 s, 16 beats; playing at 0.45 of the loop; SECTION 0.3 to 0.8.
    publish (playing, 40, 2.0, 16.0, 0.45f, 2, true);
    publishStripes (40);
    set (param::loopStart, 0.3f);
    set (param::loopEnd, 0.8f);
    auto image = snapshot (display);
    EXPECT_EQ (display.waveArea, juce::Rectangle<float> (tapeLeft, tapeTop, tapeWidth, 130.0f));

    const auto near = [&] (int x, int y, juce::Colour c, int tolerance = 6)
    { return qorv::test::colourDistance (image.getPixelAt (x, y), c) <= tolerance; };
    // y 51, 50 px above the middle: only a bar of a loud bin (0.81) reaches that high.
    const int high = (int) tapeMiddle - 50; // inside a loud bin's bar only

    struct BinCase
    {
        int bin;
        juce::Colour colour; // over the inset, at alpha 0xE6
        bool loud;
    };
    // The playing state's colour is the accent, so the played part of the SECTION and its handles
    // are drawn in it.
    const auto& sc = p.accent;
    // Bin middles: bin 4 is at 0.11, before 0.3; bins 14 to 16 (0.36 to 0.41) lie before the play
    // position at 0.45; bin 20 (0.51) after it; bin 34 (0.86) past the END.
    for (const auto& c : { BinCase { 4, p.dimText, true },   // before the SECTION
                           BinCase { 14, sc, true },        // in it, already played
                           BinCase { 16, sc, true },
                           BinCase { 20, p.text, true },    // in it, still to come
                           BinCase { 34, p.dimText, true }, // after it
                           BinCase { 15, sc, false },       // a quiet bin: only a sliver at the middle
                           BinCase { 21, p.text, false } })
    {
        const int x = binMiddle (c.bin, 40);
        const auto bar = image.getPixelAt (x, (int) tapeMiddle + 1);
        EXPECT_LE (qorv::test::colourDistance (bar, c.colour), 40) << c.bin; // blended over the inset
        // A bin is loud exactly when the pixel high above matches the bar's own colour; a quiet
        // bin's sliver leaves the high pixel as background.
        EXPECT_EQ (qorv::test::colourDistance (image.getPixelAt (x, high), bar) <= 6, c.loud) << c.bin;
    }

    // Above the loud bars: the handles' tabs in the state's colour, the play position a line of
    // text colour, bar lines of the grid every 4 beats (at 0.25, 0.5 and 0.75).
    EXPECT_TRUE (near (xOf (0.3f), (int) tapeTop + 2, sc, 3));
    EXPECT_TRUE (near (xOf (0.8f), (int) tapeTop + 2, sc, 3));
    EXPECT_TRUE (near (xOf (0.45f), (int) tapeTop + 3, p.text, 30));
    // With 16 beats, bar lines fall every 4 beats, at a quarter, a half and three quarters of the
    // tape.
    for (float at : { 0.25f, 0.5f, 0.75f })
    {
        const auto line = image.getPixelAt (xOf (at), (int) tapeTop + 3);
        const auto beside = image.getPixelAt (xOf (at) + 3, (int) tapeTop + 3);
        EXPECT_GT (qorv::test::colourDistance (line, beside), 8) << at;
    }
    // The SECTION is tinted in the state's colour; outside it the tape is the bare inset.
    const auto inside = image.getPixelAt (xOf (0.42f), (int) tapeTop + 3);
    const auto outside = image.getPixelAt (xOf (0.12f), (int) tapeTop + 3);
    EXPECT_GT (inside.getRed() - outside.getRed(), 5);

    // The badge sits at the strip's right end.
    EXPECT_FALSE (display.badgeArea.isEmpty());
    // The badge's right edge meets the tape's right edge, 912.
    EXPECT_EQ (display.badgeArea.getRight(), tapeLeft + tapeWidth);

    // Stopped: the same bars, faded to alpha 0x66.
    shown().state.store (stopped, relaxed);
    image = snapshot (display);
    const auto faded = image.getPixelAt (binMiddle (20, 40), (int) tapeMiddle + 1);
    EXPECT_LT (qorv::test::colourDistance (faded, p.background.overlaidWith (p.text)), 255);
    EXPECT_GT (qorv::test::colourDistance (faded, p.text), 60);
}

TEST_F (LoopFixture, ZoomedOnFourBeatsTheTapeShowsEveryBeatAndOnlyTheSection)
{
    LoopDisplay display (processor);
    display.setSize (displayWidth, displayHeight);
    publish (playing, 40, 2.0, 16.0, 0.0f);
    publishStripes (40);
    set (param::loopStart, 0.25f);
    set (param::loopEnd, 0.5f);
    // Zoomed is set directly; the zoomed tape spreads the SECTION 0.25 to 0.5 over the whole tape.
    display.zoomed = true;
    const auto image = snapshot (display);
    const auto& p = currentPalette();

    // The SECTION fills the tape: its ends at the tape's edges.
    EXPECT_FLOAT_EQ (display.positionToX (0.25f), tapeLeft);
    EXPECT_FLOAT_EQ (display.positionToX (0.5f), tapeLeft + tapeWidth);
    EXPECT_NEAR (display.xToPosition (tapeLeft + tapeWidth / 2.0f), 0.375f, 1.0e-6f);
    EXPECT_TRUE (qorv::test::colourDistance (image.getPixelAt (17, (int) tapeTop + 2), p.accent) <= 3);
    EXPECT_TRUE (qorv::test::colourDistance (image.getPixelAt (910, (int) tapeTop + 2), p.accent) <= 3);

    // A line on each of the beats 5, 6 and 7 (a quarter of the tape apart), none between.
    for (int k = 1; k <= 3; ++k)
    {
        const int x = (int) (tapeLeft + (float) k * tapeWidth / 4.0f);
        EXPECT_GT (qorv::test::colourDistance (image.getPixelAt (x, (int) tapeTop + 3),
                                               image.getPixelAt (x + 3, (int) tapeTop + 3)),
                   4)
            << k;
    }

    // 10 bins of the 40 span the tape, each 89.6 px wide.
    const float binWidth = tapeWidth / 10.0f;
    for (int k = 0; k < 10; ++k)
    {
        const int x = (int) (tapeLeft + ((float) k + 0.5f) * binWidth);
        // The zoomed tape shows bins 10 to 19; the even ones, 10 + k with k even, are loud.
        const bool loud = (10 + k) % 2 == 0;
        EXPECT_EQ (qorv::test::colourDistance (image.getPixelAt (x, (int) tapeMiddle - 50),
                                               image.getPixelAt (x, (int) tapeMiddle + 1))
                       <= 6,
                   loud)
            << k;
    }
}

TEST_F (LoopFixture, ARecordingGrowsFromTheLeftWithoutBadgeOrSection)
{
    LoopDisplay display (processor);
    display.setSize (displayWidth, displayHeight);
    // While recording there are 40 bins of peaks, all loud, and no beats yet.
    publish (recording, 40, 2.0, 0.0, 0.0f);
    for (int i = 0; i < LoopTelemetry::numPeaks; ++i)
        shown().peaks[i].store (i < 40 ? 0.81f : 0.0f, relaxed);
    const auto image = snapshot (display);

    // 40 columns of 896 / 160 = 5.6 px: the last ends at 16 + 40 x 5.6 = 240.
    const juce::Colour red (0xFFFF4D4D);
    EXPECT_LE (qorv::test::colourDistance (image.getPixelAt (18, (int) tapeMiddle - 50), red), 30);
    EXPECT_LE (qorv::test::colourDistance (image.getPixelAt (237, (int) tapeMiddle - 50), red), 30);
    EXPECT_GT (qorv::test::colourDistance (image.getPixelAt (244, (int) tapeMiddle - 50), red), 100);
    // A recording has no badge to drag out yet.
    EXPECT_TRUE (display.badgeArea.isEmpty());

    // No loop at all: no badge either.
    publish (empty, 0, 0.0, 0.0, 0.0f);
    snapshot (display);
    EXPECT_TRUE (display.badgeArea.isEmpty());
}

//==============================================================================
TEST_F (LoopFixture, SectionDragsSnapToSixteenthsAndAreOneUndoStepEach)
{
    LoopDisplay display (processor);
    display.setSize (displayWidth, displayHeight);
    // 16 beats over the loop make each sixteenth 1/64 of it, so SECTION ends snap to multiples of
    // 1/64.
    publish (playing, 40, 8.0, 16.0, 0.0f);
    publishStripes (40);
    snapshot (display);

    const float y = tapeMiddle;
    // A press at the tape's middle height, at the x the display gives for a position.
    auto at = [&] (float position) { return juce::Point<float> (display.positionToX (position), y); };
    {
        auto& mouse = show (display, display.getBounds());

        // A new SECTION from 0.30 to 0.60: sixteenths of a 16-beat loop are 1/64.
        mouse.drag (display, at (0.30f), at (0.60f));
        EXPECT_NEAR (plain (param::loopStart), 19.0f / 64.0f, 1.0e-5f);
        EXPECT_NEAR (plain (param::loopEnd), 38.0f / 64.0f, 1.0e-5f);
        // Both ends of the drag go back in one undo step and return in one redo.
        processor.undoManager.undo();
        EXPECT_EQ (plain (param::loopStart), 0.0f);
        EXPECT_EQ (plain (param::loopEnd), 1.0f);
        processor.undoManager.redo();
        // Repainted after the redo so the handles are found at 19/64 and 38/64 by the drags below.
        snapshot (display);

        // A drag that ends where it began (under 5 px) changes nothing.
        const auto from = at (0.1f);
        // A 4 px move stays under the 5 px a drag needs, so the SECTION keeps its ends.
        mouse.drag (display, from, from + juce::Point<float> (4.0f, 0.0f));
        EXPECT_NEAR (plain (param::loopStart), 19.0f / 64.0f, 1.0e-5f);

        // The START handle dragged past the END stops 0.01 before it.
        mouse.drag (display, at (19.0f / 64.0f), at (0.9f));
        EXPECT_NEAR (plain (param::loopStart), 38.0f / 64.0f - 0.01f, 1.0e-5f);
        EXPECT_NEAR (plain (param::loopEnd), 38.0f / 64.0f, 1.0e-5f);
        snapshot (display);

        // The END handle dragged out to the end of the loop.
        mouse.drag (display, at (38.0f / 64.0f), at (1.0f));
        EXPECT_NEAR (plain (param::loopEnd), 1.0f, 1.0e-5f);
    }
}

TEST_F (LoopFixture, ZoomedDragsFollowTheTapeAsItWasAtThePress)
{
    // A free loop (no sixteenths) zoomed on the SECTION 0.25 to 0.5: the 896 px of tape show a
    // quarter of the loop while the mouse drags, however the SECTION changes meanwhile.
    LoopDisplay display (processor);
    display.setSize (displayWidth, displayHeight);
    // 0 beats makes a free loop, so the drags below set exact positions with no snapping.
    publish (playing, 40, 8.0, 0.0, 0.0f);
    publishStripes (40);
    display.zoomed = true;
    const auto at = [] (float pixels) { return juce::Point<float> (tapeLeft + pixels, tapeMiddle); };
    // The pixel-to-position map of the tape as zoomed at the press: 400 px is 0.25 + 400 / 896 x
    // 0.25 = 0.362.
    const auto position = [] (float pixels) { return 0.25f + pixels / tapeWidth * 0.25f; };

    struct Case
    {
        const char* what;
        float from, to; // pixels into the tape
        float start, end;
    };
    auto& mouse = show (display, display.getBounds());
    // A press on a SECTION end moves that end; a press elsewhere draws a new SECTION, and a
    // leftward one is stored with its ends in order.
    for (const auto& c : { Case { "START 30 px right", 0.0f, 30.0f, position (30.0f), 0.5f },
                           Case { "START 400 px right", 0.0f, 400.0f, position (400.0f), 0.5f },
                           Case { "END 300 px left", tapeWidth, tapeWidth - 300.0f, 0.25f, position (tapeWidth - 300.0f) },
                           Case { "a new SECTION across the tape", 100.0f, 800.0f, position (100.0f), position (800.0f) },
                           Case { "a new SECTION drawn leftwards", 700.0f, 50.0f, position (50.0f), position (700.0f) } })
    {
        // Each case starts from the same SECTION, painted so the zoom spreads it before the press.
        set (param::loopStart, 0.25f);
        set (param::loopEnd, 0.5f);
        snapshot (display);
        // 16 steps of mouse movement, so the SECTION changes many times during the drag while the
        // mapping stays as it was at the press.
        mouse.drag (display, at (c.from), at (c.to), 16);
        EXPECT_NEAR (plain (param::loopStart), c.start, 1.0e-4f) << c.what;
        EXPECT_NEAR (plain (param::loopEnd), c.end, 1.0e-4f) << c.what;

        // Once the mouse is up, the tape spreads the new SECTION.
        EXPECT_FLOAT_EQ (display.positionToX (c.start), tapeLeft) << c.what;
        EXPECT_FLOAT_EQ (display.positionToX (c.end), tapeLeft + tapeWidth) << c.what;
    }
}

TEST_F (LoopFixture, DoubleClickWhileZoomedIsTheWholeLoopAgain)
{
    LoopPage page (processor);
    page.setSize (952, 552);
    auto& display = page.display;
    publish (playing, 40, 8.0, 16.0, 0.0f);
    publishStripes (40);
    set (param::loopStart, 0.25f);
    set (param::loopEnd, 0.5f);
    {
        auto& mouse = show (page, page.getBounds());
        // A click on ZOOM zooms the page's display as well as toggling the button.
        mouse.click (*page.zoomButton, MouseDriver::centreOf (*page.zoomButton));
        EXPECT_TRUE (display.zoomed);
        snapshot (display);

        // A double-click while zoomed gives the whole loop back and unzooms both the display and
        // the button.
        mouse.doubleClick (display, { 400.0f, tapeMiddle });
        EXPECT_EQ (plain (param::loopStart), 0.0f);
        EXPECT_EQ (plain (param::loopEnd), 1.0f);
        EXPECT_FALSE (display.zoomed);
        EXPECT_FALSE (page.zoomButton->getToggleState());

        // The whole-loop double-click was one undo step: both old ends return.
        processor.undoManager.undo();
        EXPECT_EQ (plain (param::loopStart), 0.25f);
        EXPECT_EQ (plain (param::loopEnd), 0.5f);
    }
}

TEST_F (LoopFixture, PressesDoNothingWithoutALoopOrWhileRecording)
{
    LoopDisplay display (processor);
    display.setSize (displayWidth, displayHeight);
    {
        auto& mouse = show (display, display.getBounds());
        for (int state : { empty, recording })
        {
            // Empty has no bins; a recording has 40 bins but no finished loop yet.
            publish (state, state == empty ? 0 : 40, state == empty ? 0.0 : 2.0, 0.0, 0.0f);
            snapshot (display);
            mouse.drag (display, { 200.0f, tapeMiddle }, { 600.0f, tapeMiddle });
            EXPECT_EQ (plain (param::loopStart), 0.0f) << state;
            EXPECT_EQ (plain (param::loopEnd), 1.0f) << state;
            // A press where the badge would be starts no gesture at all.
            mouse.press (display, { 900.0f, 190.0f }); // where the badge would be
            EXPECT_EQ (display.gesture, LoopDisplay::noGesture) << state;
            mouse.release (display, { 900.0f, 190.0f });
        }
    }
    hide();
    // None of these presses changed a parameter, so no undo step was made.
    EXPECT_FALSE (processor.undoManager.canUndo());
}

//==============================================================================
TEST_F (LoopFixture, DraggingTheBadgeWritesTheWholeLoopAndHandsItToTheSystem)
{
    // A known loop of 1.5 s: a sine on the left, a ramp on the right; and a SECTION, which the
    // file ignores.
    const int n = (int) (1.5 * rate);
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 300.0 * i / rate);
        // A ramp from -0.8 to 0.8, so every right frame is distinct.
        right[(size_t) i] = -0.8f + 1.6f * (float) i / (float) n;
    }
    ASSERT_TRUE (playLoop (left.data(), right.data(), n));
    // The SECTION start moves to 0.5, but the file must still hold the whole loop.
    set (param::loopStart, 0.5f);
    ASSERT_EQ (shown().state.load (relaxed), playing);

    LoopDisplay display (processor);
    display.setSize (displayWidth, displayHeight);
    juce::StringArray dragged;
    // Collects the URLs the display hands to the system drag, and accepts the drag.
    display.startExternalDrag = [&] (const juce::StringArray& urls)
    {
        dragged.addArray (urls);
        return true;
    };
    snapshot (display);
    ASSERT_FALSE (display.badgeArea.isEmpty());

    // The folder is checked at each stage: it must not exist until a real drag begins.
    const auto folder = loopsFolder();
    const auto badge = display.badgeArea.getCentre();
    {
        auto& mouse = show (display, display.getBounds());
        // A press on the badge becomes the drag-out gesture at once.
        mouse.press (display, badge);
        EXPECT_EQ (display.gesture, LoopDisplay::dragOutGesture);
        mouse.dragTo (display, badge.translated (-5.0f, 0.0f));
        // At 5 px nothing is written yet: not even the folder is made.
        EXPECT_FALSE (folder.exists()) << "5 px is not a drag yet";
        EXPECT_TRUE (dragged.isEmpty());

        // At 6 px the file is written and handed over, once.
        mouse.dragTo (display, badge.translated (-6.0f, 0.0f));
        ASSERT_EQ (dragged.size(), 1);
        // Moving on further and releasing adds neither a second file nor a second URL.
        mouse.dragTo (display, badge.translated (-60.0f, -40.0f));
        mouse.release (display, badge.translated (-60.0f, -40.0f));
    }
    hide();

    // One file per press, handed over as a URL, blanks escaped.
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (files.size(), 1);
    const auto& file = files[0];
    EXPECT_EQ (display.lastLoopFile, file);
    // The URL carries no parameters; the file name's blanks are escaped as %20.
    EXPECT_EQ (dragged[0], juce::URL (file).toString (false));
    EXPECT_TRUE (dragged[0].startsWith ("file:///"));
    EXPECT_TRUE (dragged[0].contains ("QORV%20ZEMBROVA%20LOOP%20"));
    EXPECT_TRUE (file.getFileName().startsWith ("QORV ZEMBROVA LOOP 20"));

    // The whole loop, as long as the display says, at the looper's rate, sample for sample.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, rate);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    // The file is as long as the loop the telemetry reports, seconds x rate rounded to frames.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) std::llround (shown().seconds.load (relaxed) * rate));
    ASSERT_EQ (reader->lengthInSamples, n);
    juce::AudioBuffer<float> read (2, n);
    ASSERT_TRUE (reader->read (&read, 0, n, 0, true, true));
    float worst = 0.0f;
    for (int i = 0; i < n; ++i)
        worst = std::max ({ worst, std::abs (read.getSample (0, i) - left[(size_t) i]),
                            std::abs (read.getSample (1, i) - right[(size_t) i]) });
    // Every sample within one 16-bit step of the loop handed over.
    EXPECT_LT (worst, 1.0f / 32768.0f);
}

TEST_F (LoopFixture, ADragOutThatCannotWriteSaysSoAndDragsNothing)
{
    const std::vector<float> loop ((size_t) rate, 0.25f);
    ASSERT_TRUE (playLoop (loop.data(), loop.data(), (int) loop.size()));

    // Where the folder should be there is a file.
    ASSERT_TRUE (loopsFolder().getParentDirectory().createDirectory());
    // A file takes the folder's name, so making the folder fails.
    ASSERT_TRUE (loopsFolder().replaceWithText ("in the way"));

    const auto result = dragTheBadgeOut();
    EXPECT_FALSE (result.dragged);
    // Exactly one status line names the problem; no drag starts and the file in the way keeps its
    // text.
    EXPECT_EQ (result.statuses, juce::StringArray ("LOOP  |  NOT DRAGGED OUT: THE LOOPS FOLDER CANNOT BE MADE"));
    EXPECT_EQ (loopsFolder().loadFileAsString(), "in the way");
}

TEST_F (LoopFixture, DraggedOutWhileItDubsOrFadesTheFileHoldsTheLoopOfOneInstant)
{
    // A loop of known frames, all multiples of the overdub's step, so that its passes add exactly
    // and each frame tells how often it was rewritten; none is 0, so FADE's passes show too.
    constexpr float each = 1.0f / 4096.0f; // what the overdub adds per pass
    constexpr float fade = 0.004f;         // FADE keeps 1 - fade / 2 per pass
    const int n = (int) rate / 2;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // Values from 256/1024 to 511/1024, all multiples of `each`, vary frame to frame through
        // the factors 7 and 13; the right channel is negative.
        left[(size_t) i] = (float) (256 + (i * 7) % 256) / 1024.0f;
        right[(size_t) i] = -(float) (256 + (i * 13) % 256) / 1024.0f;
    }

    const struct Case
    {
        const char* what;
        bool dub;     // DUB, with `each` as the input; else FADE while it plays
        int state;    // of the looper meanwhile
    } cases[] {
        { "DUB", true, dubbing },
        { "FADE while it plays", false, playing },
    };
    for (const auto& c : cases)
    {
        // FADE is set before the loop plays, so that it begins with playback's fade-in.
        set (param::loopFade, c.dub ? 0.0f : fade);
        // Each case starts with no Loops folder, so exactly its own three files are counted.
        loopsFolder().deleteRecursively();
        ASSERT_TRUE (playLoop (left.data(), right.data(), n));
        {
            // Audio runs on its own thread in 256-frame blocks while the badge is dragged; in DUB
            // the input is `each` on every frame.
            qorv::test::AudioThread audio (processor, 256, c.dub ? each : 0.0f);
            // LOOP while playing switches to DUB.
            if (c.dub)
                processor.postLoopCommand (LoopCommand::loop);
            audio.waitForBlocks (600); // more than six passes of the loop
            // Three drag-outs while the looper keeps rewriting the loop, each to be accepted
            // without a status line.
            for (int drag = 0; drag < 3; ++drag)
            {
                const auto result = dragTheBadgeOut();
                EXPECT_TRUE (result.dragged) << c.what;
                EXPECT_TRUE (result.statuses.isEmpty()) << c.what << ": " << result.statuses.joinIntoString (", ");
            }
            // The looper is still dubbing or playing at the end, so the drags did not stop it.
            EXPECT_EQ (shown().state.load (relaxed), c.state) << c.what;
        }

        const auto files = loopsFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
        ASSERT_EQ (files.size(), 3) << c.what;
        for (const auto& file : files)
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
            ASSERT_NE (reader, nullptr);
            ASSERT_EQ (reader->lengthInSamples, n);
            juce::AudioBuffer<float> read (2, n);
            ASSERT_TRUE (reader->read (&read, 0, n, 0, true, true));
            for (int channel = 0; channel < 2; ++channel)
            {
                const std::vector<float> copy (read.getReadPointer (channel), read.getReadPointer (channel) + n);
                const auto& before = channel == 0 ? left : right;
                // readPasses counts, frame by frame, how often the loop had been dubbed or faded
                // since the copy in `before`.
                const auto passes = c.dub ? qorv::test::readPasses (copy, before, qorv::test::dubbedBy (each))
                                          : qorv::test::readPasses (copy, before, qorv::test::fadedBy (1.0f - 0.5f * fade));
                // A file from one instant shows a count of passes that changes at most by one step
                // along the loop.
                EXPECT_TRUE (passes.fromOneInstant()) << c.what << ", " << file.getFileName() << ": the count of passes changes "
                                                      << passes.changes << " times, by up to " << passes.largestStep;
                // At least two passes, so the loop really was rewritten while it was dragged out.
                EXPECT_GE (passes.most, 2.0) << c.what << ": the loop was being rewritten";
            }
        }
    }
}

TEST_F (LoopFixture, InTheEditorEachSectionGestureIsOneNamedStep)
{
    auto editor = qorv::test::openEditor (processor);
    editor->showPage (1);
    auto& page = editor->loopPage;
    auto& display = page.display;
    publish (playing, 40, 8.0, 16.0, 0.0f);
    publishStripes (40);
    snapshot (display);
    // The number of steps on the undo list, and the label of the latest one.
    const auto steps = [&] { return processor.undoManager.getUndoDescriptions().size(); };
    const auto last = [&] { return undoLabel (processor.undoManager.getUndoDescription()); };
    const int before = steps();
    {
        MouseDriver mouse (*editor);
        // The whole new SECTION is a single step, labelled by its first parameter plus the count
        // of the others.
        mouse.drag (display, { display.positionToX (0.30f), tapeMiddle }, { display.positionToX (0.60f), tapeMiddle });
        EXPECT_EQ (steps(), before + 1);
        EXPECT_EQ (last(), "LOOP START + 1 MORE");

        // WHOLE LOOP is a second step, with the same kind of label.
        mouse.click (*page.wholeLoopButton, MouseDriver::centreOf (*page.wholeLoopButton));
        EXPECT_EQ (steps(), before + 2);
        EXPECT_EQ (last(), "LOOP START + 1 MORE");
        EXPECT_EQ (plain (param::loopStart), 0.0f);
        EXPECT_EQ (plain (param::loopEnd), 1.0f);

        // The loop key and the transport keys change no parameter: no step of their own.
        mouse.click (page.loopButton, MouseDriver::centreOf (page.loopButton));
        EXPECT_EQ (steps(), before + 2);
    }
    // Undoing the WHOLE LOOP step brings back the dragged SECTION of 19/64 to 38/64.
    processor.undoManager.undo();
    EXPECT_NEAR (plain (param::loopStart), 19.0f / 64.0f, 1.0e-5f);
    EXPECT_NEAR (plain (param::loopEnd), 38.0f / 64.0f, 1.0e-5f);
}

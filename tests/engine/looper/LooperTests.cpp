// The looper's state machine and playback: its keys, loop lengths, the bar clock, sections, pitch,
// FADE and the seam.

#include "LooperRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace qorv::kyt;
using namespace qorv::test::looper;

//==============================================================================
TEST (Looper, KeysMoveTheLooperAsTheStateTableSays)
{
    // Each value names a looper state that setUp builds on a fresh Rig before a row's keys are
    // pressed. The ClearedLoop variants also leave a recorded loop held after CLEAR, so the rows
    // can test what UNDO, REDO, CLEAR and a new recording do with it.
    enum class Start
    {
        empty,
        emptyHoldingClearedLoop,
        armed,
        armedHoldingClearedLoop,
        recordingFree,
        recordingSynced,
        playing,
        dubbing,
        playingAfterDub,
        playingAfterUndo,
        stopped
    };

    // Each of the table's rows builds its own Rig at this rate, and every start records or runs
    // sine input at it.
    constexpr double tableRate = 1000.0; // small buffers: many loopers are made here

    // The setUp lambda drives the looper only through the Rig's keys, settings and input, so each
    // start is reached the way a player would reach it. A row's own sync setting is applied after
    // it returns.
    const auto setUp = [] (Rig& rig, Start start)
    {
        const auto in = sine (200.0, tableRate);
        switch (start)
        {
            case Start::empty:
                break;
            // The lambda records a 640-frame free loop, then clears it: the state reads Empty, but
            // the table shows the loop can still come back with UNDO.
            case Start::emptyHoldingClearedLoop:
                rig.recordFree (640, in);
                rig.press (LoopCommand::clear);
                break;
            case Start::armed:
                // SYNC is on and the host is stopped, so LOOP cannot find a bar line and can only
                // arm.
                rig.settings[param::loopSync] = 1.0f;
                rig.playing = false;
                rig.press (LoopCommand::loop);
                break;
            case Start::armedHoldingClearedLoop:
                // This builds the same armed start as above, but over a cleared loop, so the row
                // can check that disarming with CLEAR still keeps that loop for UNDO.
                rig.recordFree (640, in);
                rig.press (LoopCommand::clear);
                rig.settings[param::loopSync] = 1.0f;
                rig.playing = false;
                rig.press (LoopCommand::loop);
                break;
            case Start::recordingFree:
                // Without SYNC, LOOP starts recording in the same chunk, and the input is fed so
                // frames are actually recorded.
                rig.settings[param::loopSync] = 0.0f;
                rig.press (LoopCommand::loop, in);
                break;
            case Start::recordingSynced:
                rig.settings[param::loopSync] = 1.0f;
                rig.press (LoopCommand::loop, in); // the clock is on a bar line: records at once
                break;
            case Start::playing:
                rig.recordFree (640, in);
                break;
            // LOOP on a playing loop starts an overdub. The 64 frames of input give the new layer
            // some content before the row's key arrives.
            case Start::dubbing:
                rig.recordFree (640, in);
                rig.press (LoopCommand::loop, in);
                rig.run (64, in);
                break;
            case Start::playingAfterDub:
                rig.recordFree (640, in);
                rig.press (LoopCommand::loop, in);
                rig.run (64, in);
                // A second LOOP ends the overdub, leaving two layers and one step to undo.
                rig.press (LoopCommand::loop);
                break;
            case Start::playingAfterUndo:
                rig.recordFree (640, in);
                rig.press (LoopCommand::loop, in);
                rig.run (64, in);
                rig.press (LoopCommand::loop);
                // UNDO after the overdub goes back to one layer and leaves a REDO available.
                rig.press (LoopCommand::undo);
                break;
            case Start::stopped:
                rig.recordFree (640, in);
                // STOP on a playing loop keeps its single layer but silences it.
                rig.press (LoopCommand::stop);
                break;
        }
    };

    using S = LoopState;
    // The commands are bit flags: a row can press several at once, such as loop | stop, and the
    // table fixes which one wins or in what order they act.
    constexpr int loop = LoopCommand::loop, stop = LoopCommand::stop, clear = LoopCommand::clear,
                  undo = LoopCommand::undo, redo = LoopCommand::redo;
    // Each row gives a start, the SYNC setting at the press, the key bits, and the telemetry
    // expected afterwards: state, layer count and whether UNDO and REDO are offered.
    const struct Case
    {
        const char* what;
        Start start;
        bool sync;
        int bits;
        S state;
        int layers;
        bool canUndo, canRedo;
    } cases[] {
        { "LOOP with SYNC arms", Start::empty, true, loop, S::Armed, 0, false, false },
        { "LOOP without SYNC records", Start::empty, false, loop, S::Recording, 0, false, false },
        { "STOP on nothing", Start::empty, false, stop, S::Empty, 0, false, false },
        { "UNDO on nothing", Start::empty, false, undo, S::Empty, 0, false, false },
        { "UNDO brings a cleared loop back", Start::emptyHoldingClearedLoop, false, undo, S::Playing, 1, false, false },
        { "REDO after CLEAR does nothing", Start::emptyHoldingClearedLoop, false, redo, S::Empty, 0, true, false },
        { "a second CLEAR keeps the cleared loop", Start::emptyHoldingClearedLoop, false, clear, S::Empty, 0, true, false },
        { "a new recording gives the cleared loop up", Start::emptyHoldingClearedLoop, false, loop, S::Recording, 0, false, false },
        { "arming and disarming keeps the cleared loop", Start::emptyHoldingClearedLoop, true, loop | stop, S::Empty, 0, true, false },
        { "LOOP disarms", Start::armed, true, loop, S::Empty, 0, false, false },
        { "STOP disarms", Start::armed, true, stop, S::Empty, 0, false, false },
        { "CLEAR disarms", Start::armed, true, clear, S::Empty, 0, false, false },
        { "CLEAR disarms and keeps the cleared loop", Start::armedHoldingClearedLoop, true, clear, S::Empty, 0, true, false },
        { "LOOP closes a free recording", Start::recordingFree, false, loop, S::Playing, 1, false, false },
        { "LOOP with SYNC waits for the bar line", Start::recordingSynced, true, loop, S::Recording, 0, false, false },
        { "STOP closes a recording silent", Start::recordingFree, false, stop, S::Stopped, 1, false, false },
        { "CLEAR drops a recording, keeps nothing", Start::recordingFree, false, clear, S::Empty, 0, false, false },
        { "UNDO while recording does nothing", Start::recordingFree, false, undo, S::Recording, 0, false, false },
        { "LOOP starts an overdub", Start::playing, false, loop, S::Dubbing, 2, true, false },
        { "STOP stops", Start::playing, false, stop, S::Stopped, 1, false, false },
        { "LOOP and STOP together: dub, then stop", Start::playing, false, loop | stop, S::Stopped, 2, true, false },
        { "CLEAR holds the loop for UNDO", Start::playing, false, clear, S::Empty, 0, true, false },
        { "UNDO without an overdub does nothing", Start::playing, false, undo, S::Playing, 1, false, false },
        { "LOOP ends the overdub", Start::dubbing, false, loop, S::Playing, 2, true, false },
        { "STOP ends the overdub", Start::dubbing, false, stop, S::Stopped, 2, true, false },
        { "UNDO while dubbing swaps to the copy", Start::dubbing, false, undo, S::Dubbing, 1, false, true },
        { "UNDO after an overdub", Start::playingAfterDub, false, undo, S::Playing, 1, false, true },
        { "REDO with nothing undone", Start::playingAfterDub, false, redo, S::Playing, 2, true, false },
        { "UNDO and REDO together: UNDO wins", Start::playingAfterDub, false, undo | redo, S::Playing, 1, false, true },
        { "CLEAR after an overdub", Start::playingAfterDub, false, clear, S::Empty, 0, true, false },
        { "REDO after UNDO", Start::playingAfterUndo, false, redo, S::Playing, 2, true, false },
        { "a second UNDO does nothing", Start::playingAfterUndo, false, undo, S::Playing, 1, false, true },
        { "UNDO and REDO after UNDO: REDO", Start::playingAfterUndo, false, undo | redo, S::Playing, 2, true, false },
        { "a new overdub after UNDO ends REDO", Start::playingAfterUndo, false, loop, S::Dubbing, 2, true, false },
        { "LOOP plays a stopped loop", Start::stopped, false, loop, S::Playing, 1, false, false },
        { "STOP on a stopped loop", Start::stopped, false, stop, S::Stopped, 1, false, false },
    };

    // Every row gets a new Rig, so no state or held loop carries from one row into the next.
    for (const auto& c : cases)
    {
        Rig rig (tableRate);
        setUp (rig, c.start);
        // SYNC is set after setUp so the row's value holds at the press. For example,
        // recordingSynced keeps SYNC on, so its LOOP waits for the bar line instead of closing.
        rig.settings[param::loopSync] = c.sync ? 1.0f : 0.0f;
        // The keys go in without input, so any recording or overdub they start takes only silence
        // in this chunk.
        rig.press (c.bits);

        const auto& l = rig.looper;
        // Telemetry is read through atomic loads, and the expected state is compared as its int
        // value.
        EXPECT_EQ (l.telemetry().state.load(), (int) c.state) << c.what;
        EXPECT_EQ (l.telemetry().layers.load(), c.layers) << c.what;
        EXPECT_EQ (l.telemetry().canUndo.load(), c.canUndo) << c.what;
        EXPECT_EQ (l.telemetry().canRedo.load(), c.canRedo) << c.what;
    }
}

//==============================================================================
TEST (Looper, LoopLengthsInFrames)
{
    // These are the five ways a recording is ended before its length is checked.
    enum class Close
    {
        barCount,   // the `loop_bars` count is reached
        loopKey,    // LOOP (at the next bar line when synced)
        stopKey,
        hostStops,
        cap         // left running until 32 s
    };

    // As a worked row: at 48 kHz and 120 bpm a beat is 24000 frames, so 2 bars of 4 beats are
    // 192000 frames over 8 beats. At lowRate and 120 bpm, a bar is 8000 frames.
    const struct Case
    {
        const char* what;
        double rate, bpm;
        bool sync;
        int barsChoice;
        int framesBeforeClose;
        Close close;
        LoopState state;
        int length;
        double loopBeats;
    } cases[] {
        { "2 bars at 120 bpm, 48 kHz", 48000.0, 120.0, true, 2, 0, Close::barCount, LoopState::Playing, 192000, 8.0 },
        { "host stops 1.5 bars in: one bar", lowRate, 120.0, true, 0, 12000, Close::hostStops, LoopState::Playing, 8000, 4.0 },
        { "host stops half a bar in: nothing", lowRate, 120.0, true, 0, 4000, Close::hostStops, LoopState::Empty, 0, 0.0 },
        { "STOP 1.5 bars in: all of it, over two bars", lowRate, 120.0, true, 0, 12000, Close::stopKey, LoopState::Stopped, 12000, 8.0 },
        { "STOP 1.94 bars in: all of it, over two bars", lowRate, 120.0, true, 0, 15500, Close::stopKey, LoopState::Stopped, 15500, 8.0 },
        { "STOP 1.94 bars into 2 BARS: the same", lowRate, 120.0, true, 2, 15500, Close::stopKey, LoopState::Stopped, 15500, 8.0 },
        { "STOP 2.3 bars in: all of it, over two bars", lowRate, 120.0, true, 0, 18400, Close::stopKey, LoopState::Stopped, 18400, 8.0 },
        { "STOP half a bar in: all of it, over a bar", lowRate, 120.0, true, 0, 4000, Close::stopKey, LoopState::Stopped, 4000, 4.0 },
        { "STOP at once: two crossfades, over a bar", lowRate, 120.0, true, 0, 32, Close::stopKey, LoopState::Stopped, 48, 4.0 },
        { "LOOP 1.5 bars in: up to the bar line", lowRate, 120.0, true, 0, 12000, Close::loopKey, LoopState::Playing, 16000, 8.0 },
        { "LOOP before the bar count: the bars so far, over the bars set", lowRate, 120.0, true, 3, 12000, Close::loopKey,
          LoopState::Playing, 16000, 16.0 },
        { "32 s synced at 100 bpm: all of it, over 13 bars", lowRate, 100.0, true, 0, 0, Close::cap, LoopState::Playing, 128000, 52.0 },
        { "32 s free", lowRate, 100.0, false, 0, 0, Close::cap, LoopState::Playing, 128000, 0.0 },
        { "free loop", lowRate, 133.0, false, 0, 9984, Close::loopKey, LoopState::Playing, 9984, 0.0 },
        { "free loop closed at once: two crossfades", lowRate, 120.0, false, 0, 0, Close::loopKey, LoopState::Playing, 48, 0.0 },
        { "free loop of 1 bar setting closes at the count", lowRate, 120.0, false, 1, 0, Close::barCount, LoopState::Playing, 8000, 0.0 },
    };

    for (const auto& c : cases)
    {
        // The press records its own 32-frame chunk, so running framesBeforeClose - 32 more frames
        // makes framesBeforeClose the frame count recorded when the closing key comes.
        Rig rig (c.rate, c.sync);
        rig.bpm = c.bpm;
        rig.settings[param::loopBars] = (float) c.barsChoice;
        rig.press (LoopCommand::loop, sine (200.0, c.rate)); // on a bar line: records at once
        rig.run (c.framesBeforeClose - 32, sine (200.0, c.rate));

        switch (c.close)
        {
            case Close::barCount:
                // Running the expected length plus 64 frames carries the recording past the bar
                // line where the bar count closes it.
                rig.run (c.length + 64);
                break;
            case Close::loopKey:
                // With SYNC the LOOP key only closes at the next bar line. Running 4 * rig.spb()
                // frames afterwards crosses that line, for example from 12000 frames to the line
                // at 16000.
                rig.press (LoopCommand::loop);
                rig.run ((int) (4 * rig.spb()));
                break;
            case Close::stopKey:
                // STOP closes at once, so no further run is needed: the row's length is every
                // frame recorded, with no padding to the bar line.
                rig.press (LoopCommand::stop);
                break;
            case Close::hostStops:
                rig.playing = false;
                rig.run (64); // the editor sees it from the next chunk on
                break;
            case Close::cap:
                // Running past maxFrames forces the 32 s cap. At lowRate that is 128000 frames; at
                // 100 bpm that is 53.3 beats, and the row expects 52 beats, that is 13 bars.
                rig.run (rig.looper.maxFrames() + 64);
                break;
        }

        // The lengths are checked through both readout and telemetry so the two views of loopBeats
        // agree.
        const auto l = rig.looper.readout();
        EXPECT_EQ ((int) l.state, (int) c.state) << c.what;
        EXPECT_EQ (l.length, c.length) << c.what;
        EXPECT_DOUBLE_EQ (l.loopBeats, c.loopBeats) << c.what;
        EXPECT_DOUBLE_EQ (rig.looper.telemetry().loopBeats.load(), c.loopBeats) << c.what;
        if (c.loopBeats > 0.0) // STRETCH plays it at the pitch it was recorded at
        {
            // The loop's beats times its samples per beat must give its frame count. For example,
            // 12000 frames stopped 1.5 bars in span 8 beats at 1500 frames per beat, not the
            // host's 2000.
            EXPECT_NEAR (l.loopBeats * l.samplesPerBeat, l.length, 1.0e-6) << c.what;
        }
    }
}

TEST (Looper, SyncedLoopStoppedBeforeItsBarLineKeepsItsAudioAndRepeatsOnTheBars)
{
    // A ramp over the recording tells its frames apart: the loop plays every recorded frame,
    // and its playback repeats after the loop's whole bars (8000 frames a bar), nowhere sooner.
    const auto ramp = [] (long n)
    {
        // The value rises from 0 to 0.8 over 20000 frames, longer than any recording here, so
        // every recorded frame has its own level.
        const auto v = (float) (0.8 * (double) (n % 20000) / 20000.0);
        return std::pair<float, float> { v, v };
    };
    // Here period is the frame count of the loop's whole bars: 16000 for two bars and 8000 for
    // one. Playback must repeat after exactly that many frames.
    const struct Case
    {
        const char* what;
        int barsChoice;
        int framesBeforeStop;
        int period;
    } cases[] {
        { "STOP 1/16 bar before the third bar line", 0, 15500, 16000 },
        { "the same with 2 BARS", 2, 15500, 16000 },
        { "STOP 1/16 bar before the first bar line", 0, 7500, 8000 },
        { "STOP 2.3 bars in", 0, 18400, 16000 },
    };

    for (const auto& c : cases)
    {
        Rig rig (lowRate, true);
        rig.settings[param::loopBars] = (float) c.barsChoice;
        rig.press (LoopCommand::loop, ramp); // on a bar line: records at once
        rig.run (c.framesBeforeStop - 32, ramp);
        // The stop chunk comes after framesBeforeStop frames have been recorded, so the buffer
        // should hold exactly that many.
        rig.press (LoopCommand::stop, ramp);
        ASSERT_EQ ((int) rig.looper.readout().state, (int) LoopState::Stopped) << c.what;
        // The buffer is not padded or cut to the bar: 15500 recorded frames stay 15500.
        EXPECT_EQ ((int) rig.activeLeft().size(), c.framesBeforeStop) << c.what;

        rig.press (LoopCommand::loop);
        // The first 1000 frames after LOOP are run and dropped, since outL keeps only the last
        // run's output. The check then sees three whole periods.
        rig.run (1000);
        rig.run (3 * c.period);
        const auto& out = rig.outL;
        const auto lastRecorded = ramp (c.framesBeforeStop - 1).first;
        // The last recorded frame has the ramp's highest recorded value. Output reaching it shows
        // the tail before the bar line is played, not cut off.
        EXPECT_GT (*std::max_element (out.begin(), out.end()), lastRecorded - 0.01f) << c.what << ": the end is heard";

        double offByAPeriod = 0.0, offByHalfAPeriod = 0.0;
        // The output is compared with itself shifted by one period and by half a period. The first
        // must match and the second must differ, so the loop repeats on the whole bars and no
        // sooner.
        for (size_t i = 0; i + (size_t) c.period < out.size(); ++i)
        {
            offByAPeriod = std::max (offByAPeriod, (double) std::abs (out[i + (size_t) c.period] - out[i]));
            offByHalfAPeriod = std::max (offByHalfAPeriod, (double) std::abs (out[i + (size_t) c.period / 2] - out[i]));
        }
        EXPECT_LT (offByAPeriod, 1.0e-4) << c.what;
        EXPECT_GT (offByHalfAPeriod, 0.1) << c.what;
    }
}

TEST (Looper, FreeLoopPlaysFromItsFirstFrameWithA5msFadeIn)
{
    Rig rig;
    rig.press (LoopCommand::loop, sine (200.0, lowRate)); // recording starts in this chunk
    // The chunk that starts recording already stores its 32 frames.
    EXPECT_EQ (rig.looper.readout().recorded, 32);
    // With the 32 frames from the press, this run brings the recording to 1000 frames.
    rig.run (968, sine (200.0, lowRate));

    // Without SYNC the loop closes in this chunk, and the chunk's output is the loop from its
    // first frame.
    rig.press (LoopCommand::loop, sine (200.0, lowRate)); // closes at once
    for (int i = 0; i < 32; ++i)
    {
        // The fade-in is 0.005 * lowRate = 20 frames long: frame i gets gain (i + 1) / 20,
        // reaching full level at frame 19.
        const double gain = std::min (1.0, (i + 1) / (0.005 * lowRate));
        EXPECT_NEAR (rig.outL[(size_t) i], gain * std::sin (twoPi * 200.0 * i / lowRate) * 0.5, 1.0e-5) << i;
    }
    EXPECT_EQ (rig.looper.readout().length, 1000);
    // After one 32-frame chunk of a 1000-frame loop, the position is 32 / 1000.
    EXPECT_FLOAT_EQ (rig.looper.telemetry().position.load(), 32.0f / 1000.0f);
}

TEST (Looper, SyncedLoopWaitsForTheHostAndStartsOnTheNextBarLine)
{
    const struct Case
    {
        // The case gives the host's beat when it starts, the bar line where recording should
        // begin, and the frames the host runs before it.
        double hostStartsAt;
        double startBeat;
        int framesBeforeRecording;
    } cases[] {
        { 6.5, 8.0, 3072 },  // mid-bar: waits for beat 8, 1.5 beats of 2048 frames
        { 8.0, 8.0, 0 },     // exactly on a bar line: at once
    };

    for (const auto& c : cases)
    {
        Rig rig (lowRate, true);
        // At lowRate a beat is 60 / 117.1875 * 4000 = 2048 frames, so 1.5 beats from 6.5 to 8 are
        // exactly 3072 frames.
        rig.bpm = 117.1875; // 2048 frames per beat: the clock adds up exactly
        rig.playing = false;
        rig.ppq = c.hostStartsAt;
        // With the host stopped, LOOP arms and the telemetry shows it waiting.
        rig.press (LoopCommand::loop);
        rig.run (32);
        EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Armed);
        EXPECT_TRUE (rig.looper.telemetry().waiting.load());

        rig.playing = true;
        // These frames bring the host up to the bar line. The next 32-frame chunk must already be
        // recording all 32 of its frames.
        rig.run (c.framesBeforeRecording);
        rig.run (32);
        EXPECT_EQ ((int) rig.looper.readout().state, (int) LoopState::Recording) << c.hostStartsAt;
        EXPECT_EQ (rig.looper.readout().recorded, 32) << c.hostStartsAt;
        EXPECT_DOUBLE_EQ (rig.looper.readout().startBeat, c.startBeat) << c.hostStartsAt;
    }
}

//==============================================================================
TEST (Looper, SyncedPositionFollowsTheBeat)
{
    // This case describes a locked loop of loopBeats from startBeat, a section as fractions of the
    // loop, and a speed choice. The fraction is the expected position. For example, beat 21 is 5
    // beats into an 8-beat loop from 16, giving 5/8, and 3/8 reversed.
    const struct Case
    {
        double loopBeats, startBeat;
        float sectionStart, sectionEnd;
        bool reverse;
        int speedChoice;
        double beat;
        double fraction;
    } cases[] {
        { 8.0, 16.0, 0.0f, 1.0f, false, 1, 21.0, 5.0 / 8.0 },
        { 8.0, 16.0, 0.0f, 1.0f, true, 1, 21.0, 3.0 / 8.0 },
        { 8.0, 16.0, 0.0f, 1.0f, false, 1, 24.0, 0.0 },
        { 8.0, 16.0, 0.0f, 1.0f, false, 2, 21.0, 0.25 },         // 2x: 10 of 8 beats
        { 8.0, 16.0, 0.0f, 1.0f, false, 0, 21.0, 5.0 / 16.0 },   // 1/2x
        { 4.0, 0.0, 0.25f, 0.5f, false, 1, 5.25, 0.3125 },       // the section repeats every beat
        { 4.0, 0.0, 0.25f, 0.5f, true, 1, 5.25, 0.4375 },        // reversed: from its end to its start
        { 4.0, 0.0, 0.25f, 0.5f, false, 1, 7.0, 0.25 },
        { 4.0, 0.0, 0.5f, 0.25f, false, 1, 7.0, 0.25 },          // start and end the other way round
    };

    for (const auto& c : cases)
    {
        Rig rig;
        // The lockedLoop in this test uses 2000 frames per beat, so the ramp length matches the
        // described beats.
        const int frames = (int) (c.loopBeats * 2000.0);
        // The buffer and its locked description go straight in through handOver, so the position
        // depends only on the host beat and the settings.
        ASSERT_TRUE (handOver (rig.looper, ramp (frames), lockedLoop (c.loopBeats, c.startBeat, 2000.0)));
        rig.settings[param::loopStart] = c.sectionStart;
        rig.settings[param::loopEnd] = c.sectionEnd;
        rig.settings[param::loopReverse] = c.reverse ? 1.0f : 0.0f;
        rig.settings[param::loopSpeed] = (float) c.speedChoice;
        // The section rows work as follows. A section from 0.25 to 0.5 of a 4-beat loop lasts one
        // beat, so beat 5.25 is a quarter of the way in: 0.25 + 0.25 * 0.25 = 0.3125, and 0.5 -
        // 0.0625 = 0.4375 reversed.
        rig.ppq = c.beat;
        // A single frame is enough for the looper to place its position from the host's beat.
        rig.run (1);
        EXPECT_NEAR (rig.looper.telemetry().position.load(), c.fraction, 1.0e-6) << c.beat << (c.reverse ? " reversed" : "");
    }
}

TEST (Looper, SyncedLoopsTooFarFromTheClockForADoubleStaySilentNotNaN)
{
    // Descriptions no looper makes (a damaged state is refused before, this is the engine's
    // own guard): the distance to the loop start in loops overflows.
    const struct { double loopBeats, startBeat, beat; } cases[] {
        { 0.5, -1.7e308, 0.0 }, { 1.0e-300, -1.0e10, 3.0 }, { 1.0e-300, 1.0e10, 0.0 }, { 4.0, 1.7e308, -1.7e308 },
    };

    for (const auto& c : cases)
    {
        Rig rig (lowRate, true);
        // A constant 0.5 buffer means any output outside 0 to 0.5, or not a number, comes from the
        // position arithmetic and not the audio.
        ASSERT_TRUE (handOver (rig.looper, std::vector<float> (4000, 0.5f), lockedLoop (c.loopBeats, c.startBeat, 2000.0)));
        rig.ppq = c.beat;
        rig.run (4000);
        // Every frame must be finite and no louder than the buffer, so the looper either plays the
        // buffer or stays silent.
        for (const float x : rig.outL)
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 0.5f) << c.loopBeats << " beats from " << c.startBeat;
        EXPECT_TRUE (std::isfinite (rig.looper.telemetry().position.load()));
    }
}

TEST (Looper, SectionWrapKeepsSyncedPlaybackAtFullLevelAndAHostJumpCrossfades)
{
    for (const bool reversed : { false, true })
    {
        Rig rig;
        // A constant level makes any dip at a section wrap or jump visible as an output below 0.5.
        ASSERT_TRUE (handOver (rig.looper, std::vector<float> (8000, 0.5f), lockedLoop (4.0, 0.0, 2000.0)));
        rig.settings[param::loopStart] = 0.25f;
        rig.settings[param::loopEnd] = 0.5f;
        rig.settings[param::loopReverse] = reversed ? 1.0f : 0.0f;
        // Beat 0.5 lies before the section, which spans beats 1 to 2 of the 4-beat loop.
        rig.ppq = 0.5;
        rig.run (64);               // fade-in done
        rig.run (4 * 2000);         // four beats: four wraps of the section

        const auto lowest = *std::min_element (rig.outL.begin(), rig.outL.end());
        // The lowest frame staying at 0.5 shows the section wraps are joined at full level, with
        // no fade out and back in.
        EXPECT_FLOAT_EQ (lowest, 0.5f) << (reversed ? "reversed" : "forward");

        rig.ppq += 2.5; // the host jumps
        rig.run (32);
        EXPECT_FLOAT_EQ (*std::min_element (rig.outL.begin(), rig.outL.end()), 0.5f)
            << "a jump crossfades from the read as it went: the level holds";
    }
}

//==============================================================================
TEST (Looper, RecordedSineKeepsOrChangesPitchAsTempoModeSpeedAndPitchSay)
{
    // One bar of a 200 Hz sine at 120 bpm (8000 frames, 40 whole cycles), then played.
    const struct Case
    {
        const char* what;
        double bpm;
        int tempoChoice;   // 0 STRETCH, 1 TAPE
        int speedChoice;
        float semitones;
        double hz;
    } cases[] {
        { "as recorded", 120.0, 0, 1, 0.0f, 200.0 },
        { "TAPE at twice the tempo", 240.0, 1, 1, 0.0f, 400.0 },
        { "STRETCH at twice the tempo", 240.0, 0, 1, 0.0f, 200.0 },
        { "TAPE at half the tempo", 60.0, 1, 1, 0.0f, 100.0 },
        { "STRETCH at half the tempo", 60.0, 0, 1, 0.0f, 200.0 },
        { "2x", 120.0, 0, 2, 0.0f, 400.0 },
        { "1/2x", 120.0, 0, 0, 0.0f, 100.0 },
        { "+12 st with STRETCH", 120.0, 0, 1, 12.0f, 400.0 },
        { "-12 st with TAPE at twice the tempo", 240.0, 1, 1, -12.0f, 200.0 },
    };

    for (const auto& c : cases)
    {
        Rig rig (lowRate, true);
        // A one-bar setting closes the loop after exactly 8000 frames at 120 bpm.
        rig.settings[param::loopBars] = 1.0f;
        rig.press (LoopCommand::loop, sine (200.0, lowRate));
        rig.run (8000, sine (200.0, lowRate));
        ASSERT_EQ (rig.looper.readout().length, 8000) << c.what;

        // Changing tempo, speed and pitch only after the loop closes means recording always
        // happened at 120 bpm, and playback alone varies.
        rig.bpm = c.bpm;
        rig.settings[param::loopTempo] = (float) c.tempoChoice;
        rig.settings[param::loopSpeed] = (float) c.speedChoice;
        rig.settings[param::loopPitch] = c.semitones;
        // The first 1000 frames let the new settings take hold; only the next 4000 frames are
        // measured.
        rig.run (1000);
        rig.run (4000);

        // The expected frequency must carry over 20 times the energy of every other candidate. For
        // example, TAPE at 240 bpm plays twice as fast, giving 400 Hz, and -12 semitones brings
        // that back to 200 Hz.
        const double heard = goertzel (rig.outL, c.hz, lowRate);
        for (const double other : { 100.0, 150.0, 200.0, 300.0, 400.0 })
        {
            if (other != c.hz)
            {
                EXPECT_GT (heard, 20.0 * goertzel (rig.outL, other, lowRate)) << c.what << ": " << other << " Hz";
            }
        }
    }
}

TEST (Looper, SyncedLoopKeepsItsPitchHoweverItIsClosed)
{
    // Stretched over their bars, these loops play at 3/4, 1/2 or 40/39 speed; STRETCH keeps them
    // at 200 Hz rather than 150, 100 or 205 Hz.
    const struct Case
    {
        const char* what;
        double bpm;
        int barsChoice;
        int framesBeforeClose;
        // A closeBits of 0 means no key is pressed: 130000 frames run past the 128000-frame cap at
        // lowRate.
        int closeBits;
    } cases[] {
        { "STOP 1.5 bars in", 120.0, 0, 12000, LoopCommand::stop },
        { "LOOP 1.5 bars into a 4-bar loop", 120.0, 3, 12000, LoopCommand::loop },
        { "closed by the 32 s cap at 100 bpm", 100.0, 0, 130000, 0 },
    };

    for (const auto& c : cases)
    {
        Rig rig (lowRate, true);
        rig.bpm = c.bpm;
        rig.settings[param::loopBars] = (float) c.barsChoice;
        rig.press (LoopCommand::loop, sine (200.0, lowRate));
        rig.run (c.framesBeforeClose - 32, sine (200.0, lowRate));
        if (c.closeBits != 0)
        {
            // The bits are posted and then one bar of input is run, so a synced LOOP reaches its
            // bar line and closes.
            rig.looper.post (c.closeBits);
            rig.run (8000, sine (200.0, lowRate));
        }
        // STOP leaves the loop stopped; LOOP starts it so every row plays.
        if (rig.looper.readout().state == LoopState::Stopped)
            rig.press (LoopCommand::loop);
        ASSERT_EQ ((int) rig.looper.readout().state, (int) LoopState::Playing) << c.what;

        rig.run (1000);
        rig.run (8000);
        const double heard = goertzel (rig.outL, 200.0, lowRate);
        // Here 205.13 Hz is about 200 * 40 / 39, the pitch the cap case would have if it were not
        // stretched.
        for (const double other : { 100.0, 150.0, 205.13 })
            EXPECT_GT (heard, 20.0 * goertzel (rig.outL, other, lowRate)) << c.what << ": " << other << " Hz";
    }
}

//==============================================================================
TEST (Looper, FadeHalvesTheLoopEveryPass)
{
    Rig rig;
    // At lowRate, 4000 frames of 200 Hz hold exactly 200 cycles, so each pass of the loop is one
    // whole number of cycles.
    rig.recordFree (4000, sine (200.0, lowRate)); // 200 whole cycles
    rig.settings[param::loopFade] = 1.0f;

    std::vector<double> levels;
    for (int pass = 0; pass < 4; ++pass)
    {
        // Each run is one full pass of the 4000-frame loop.
        rig.run (4000);
        // Dropping 100 frames at each end keeps the pass boundaries, where the level changes, out
        // of the measurement.
        const std::vector<float> middle (rig.outL.begin() + 100, rig.outL.end() - 100);
        // The square root of the Goertzel power gives a value that scales with amplitude, so
        // halving shows as a ratio of 0.5.
        levels.push_back (std::sqrt (goertzel (middle, 200.0, lowRate)));
    }
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_NEAR (levels[i] / levels[i - 1], 0.5, 0.005) << "pass " << i;
}

TEST (Looper, SeamJumpsNoMoreThanTheSineItself)
{
    // 230 Hz does not fit 4032 frames: without the seam the loop would jump at its end.
    const double hz = 230.0;
    const float amplitude = 0.8f;
    const auto in = sine (hz, lowRate, amplitude);
    const int frames = 4032;

    Rig rig;
    // The largest change between neighbouring frames of a sine is 2A * sin(pi * f / rate). Any
    // step in the loop is measured against it.
    const double ownStep = amplitude * 2.0 * std::sin (twoPi * hz / lowRate / 2.0);
    // This is the jump a plain loop would make from its last recorded frame back to its first.
    const double rawJump = std::abs (in (frames - 1).first - in (0).first);
    // The assertion makes sure the raw jump is more than twice the sine's own step, so a seam that
    // did nothing would fail.
    ASSERT_GT (rawJump, 2.0 * ownStep);

    rig.recordFree (frames, in);
    // The loop buffer is read after closing, so the seam checked is the one written into the
    // buffer itself.
    const auto loop = rig.activeLeft();
    ASSERT_EQ ((int) loop.size(), frames);

    // Across the end the loop runs on into the sound that followed it.
    EXPECT_LE (std::abs (loop.front() - loop.back()), ownStep + 1.0e-4);

    // Inside the crossfade, two phases of the sine blend: at most the crossfade's own slope more.
    const double bound = ownStep + 2.0 * amplitude / rig.looper.readout().crossfade;
    // Every step between neighbouring frames inside the loop, the seam included, must stay under
    // the bound.
    for (int i = 1; i < frames; ++i)
        ASSERT_LE (std::abs (loop[(size_t) i] - loop[(size_t) i - 1]), bound) << "frame " << i;
}

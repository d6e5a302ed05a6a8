/*
 * Tests the looper by driving it chunk by chunk, as the engine does, and checking its state, loop
 * lengths, playback position, pitch, level and stored audio. Rig owns a Looper together with the
 * telemetry it publishes to, a parameter vector and a pretend host transport made of tempo, beat
 * position and a playing flag. Rig::run feeds 32-sample chunks, calling beginChunk once per chunk
 * and processSample once per frame with a clock built from that transport. Commands reach the
 * looper through post and act during the next chunk run, so press posts and then runs exactly one
 * chunk. Loops of known content go in through handOverLoop and come back out through copyLoop.
 */
#include "AllocationCounter.h"

#include "core/ParamLayout.h"
#include "dsp/DspShared.h"
#include "engine/Looper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

using namespace qorv::kyt;

namespace
{
    // Keeps buffers and loops short. At 120 bpm it gives 2000 frames per beat and 8000 per
    // four-beat bar, the figures most cases below are built on.
    constexpr double lowRate = 4000.0; // crossfade 24 frames, 32 s = 128000 frames
    constexpr double twoPi = 6.283185307179586;

    using Input = std::function<std::pair<float, float> (long)>;

    // Default input for Rig::run: a zero pair at every time.
    Input silence()
    {
        return [] (long) { return std::pair<float, float> { 0.0f, 0.0f }; };
    }

    // Both channels get the same sample, and phase is zero at time 0. The time passed in is the
    // rig's absolute sample count, so the sine stays continuous across separate runs and presses.
    Input sine (double hz, double rate, float amplitude = 0.5f)
    {
        return [=] (long n)
        {
            const auto v = (float) (amplitude * std::sin (twoPi * hz * (double) n / rate));
            return std::pair<float, float> { v, v };
        };
    }

    /** Power of one frequency in a signal. */
    double goertzel (const std::vector<float>& x, double hz, double rate)
    {
        // A second-order resonator tuned to hz. After the loop, s1*s1 + s2*s2 - coeff*s1*s2 is the
        // squared magnitude of the DFT bin at hz. It grows with amplitude squared and with length,
        // so tests only compare it with other frequencies in the same signal or take its square
        // root.
        const double coeff = 2.0 * std::cos (twoPi * hz / rate);
        double s1 = 0.0, s2 = 0.0;
        for (float v : x)
        {
            const double s = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - coeff * s1 * s2;
    }

    /** A looper played the way the engine plays it: chunks of 32 samples, the beat clock built
        per sample from a host transport, the loop's playback collected as in THROUGH FX. */
    struct Rig
    {
        // Declared before looper because looper is built with a reference to it, and members are
        // initialised in declaration order.
        LoopTelemetry shown;
        Looper looper { shown };
        // Starts at the defaults; each test changes only the entries it needs.
        ParamVector settings = paramDefaults();
        double bpm = 120.0;
        // Beat position at the start of the next chunk. It advances only while the clock runs.
        double ppq = 0.0;
        bool playing = true;
        // With hasPpq false the clock runs even when playing is false (clockRuns = playing || !
        // hasPpq).
        bool hasPpq = true;
        long sampleCount = 0;               // samples played so far: the input's time
        std::vector<float> outL, outR;      // what the loop added during the last run
        // Largest framesCopiedThisChunk seen over all chunks. Callers reset it to measure from a
        // chosen point.
        int mostCopiedInAChunk = 0;

        // Free by default. Sync is written after prepare so the first chunk already sees it.
        explicit Rig (double rate = lowRate, bool synced = false)
        {
            looper.prepare (rate);
            settings[param::loopSync] = synced ? 1.0f : 0.0f;
        }

        // Frames per beat at the current bpm and the looper's own rate, e.g. 120 bpm at 4000 Hz
        // gives 2000.
        double spb() const { return samplesPerBeat (bpm, looper.sampleRate); }

        void run (int frames, const Input& input = silence())
        {
            // Negative counts clamp to zero. LoopLengthsInFrames relies on this, passing
            // framesBeforeClose - 32 = -32 for loops closed at once.
            frames = std::max (0, frames);
            // Cleared each run, so outL and outR hold only this run's playback.
            outL.assign ((size_t) frames, 0.0f);
            outR.assign ((size_t) frames, 0.0f);
            for (int done = 0; done < frames;)
            {
                // The last chunk may be short, so run (1) makes one single-frame chunk.
                const int count = std::min (32, frames - done);
                // Tempo is read once per chunk, so a bpm change takes effect at the next chunk
                // boundary.
                const double s = spb();
                const bool clockRuns = playing || ! hasPpq;
                // The chunk-wide settings and the beat at the chunk's start reach the looper
                // before any of its samples do.
                looper.beginChunk (settings, ppq, s);
                for (int i = 0; i < count; ++i)
                {
                    // Each sample's beat is ppq + i / s while the clock runs and stays frozen
                    // otherwise. For example, with s = 2000 the sample at i = 10 of a chunk
                    // starting at beat 4 sees 4.005.
                    const LoopClock clock { clockRuns ? ppq + i / s : ppq, s, hasPpq, clockRuns };
                    // Input is asked for by absolute time, so a loop frame can be matched with the
                    // input sample that played against it.
                    const auto [inL, inR] = input (sampleCount + done + i);
                    looper.processSample (inL, inR, outL[(size_t) (done + i)], outR[(size_t) (done + i)], clock);
                }
                // Read after the chunk, so this is the copy done by that one chunk.
                mostCopiedInAChunk = std::max (mostCopiedInAChunk, looper.framesCopiedThisChunk);
                // Advances by the same step the per-sample clock used. With s = 2048 each 32-frame
                // chunk adds exactly 1/64 beat, so no rounding builds up.
                if (clockRuns)
                    ppq += count / s;
                done += count;
            }
            sampleCount += frames;
        }

        /** Posts bits and runs one chunk. */
        void press (int bits, const Input& input = silence())
        {
            // Queued before the chunk so the bits act within the 32 samples run here.
            looper.post (bits);
            run (32, input);
        }

        /** A free loop of `frames` (a multiple of 32) of the input, closed, seam finished. */
        void recordFree (int frames, const Input& input)
        {
            // Sync off, so LOOP starts recording at once instead of arming.
            settings[param::loopSync] = 0.0f;
            looper.post (LoopCommand::loop);
            run (frames, input);
            // The second LOOP closes the loop without recording this chunk. FreeLoopPlays shows 32
            // + 968 recorded frames giving a length of 1000, so the loop here is `frames` long.
            press (LoopCommand::loop, input);
            // Two more chunks let the seam crossfade finish before tests read the loop.
            run (64, input);
        }

        std::vector<float> activeLeft() const
        {
            LoopAudio audio;
            // copyLoop fails while recording or when nothing is held. That gives an empty vector,
            // which tests compare with.
            return looper.copyLoop (audio) ? audio.left : std::vector<float> {};
        }

        float peak() const
        {
            // Left channel of the last run only.
            float p = 0.0f;
            for (const float v : outL)
                p = std::max (p, std::abs (v));
            return p;
        }
    };

    /** Hands over a loop with a known content, at the looper's rate. */
    bool handOver (Looper& looper, const std::vector<float>& audio, LoopSnapshot description)
    {
        // Both channels read the same buffer. The looper's own rate is passed because a different
        // rate is refused, as HandOverRulesOnLengthRateAndOrder checks.
        return looper.handOverLoop (audio.data(), audio.data(), (int) audio.size(), looper.sampleRate, description);
    }

    std::vector<float> ramp (int frames, float scale = 1.0f)
    {
        std::vector<float> v ((size_t) frames);
        // A sawtooth from -0.5 up to 0.499, repeating every 1000 frames and multiplied by scale.
        // Its varied values make a wrong copy or offset show up frame by frame.
        for (int i = 0; i < frames; ++i)
            v[(size_t) i] = scale * ((float) (i % 1000) / 1000.0f - 0.5f);
        return v;
    }

    LoopSnapshot freeLoop (int state = (int) LoopState::Playing)
    {
        // Not locked and with no beats, so the loop plays free of the host clock.
        LoopSnapshot d;
        d.state = state;
        d.layers = 1;
        return d;
    }

    LoopSnapshot lockedLoop (double beats, double startBeat, double spb)
    {
        // Locked to the host beat. Callers pass spb so that loopBeats * spb equals the frame count
        // they hand over.
        LoopSnapshot d;
        d.state = (int) LoopState::Playing;
        d.locked = true;
        d.loopBeats = beats;
        d.startBeat = startBeat;
        d.samplesPerBeat = spb;
        d.layers = 1;
        return d;
    }
} // namespace

//==============================================================================
TEST (Looper, KeysMoveTheLooperAsTheStateTableSays)
{
    // Start states for the table. The HoldingClearedLoop ones hold a loop that CLEAR kept for
    // UNDO.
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

    constexpr double tableRate = 1000.0; // small buffers: many loopers are made here

    // Builds each start state only from presses and runs a user could make, with a 200 Hz sine as
    // input.
    const auto setUp = [] (Rig& rig, Start start)
    {
        const auto in = sine (200.0, tableRate);
        switch (start)
        {
            case Start::empty:
                break;
            case Start::emptyHoldingClearedLoop:
                // Records 640 frames, then clears them: the looper reads as empty but still has
                // something for UNDO to restore.
                rig.recordFree (640, in);
                rig.press (LoopCommand::clear);
                break;
            case Start::armed:
                // Sync on with the transport stopped: the clock is frozen, so LOOP arms and keeps
                // waiting.
                rig.settings[param::loopSync] = 1.0f;
                rig.playing = false;
                rig.press (LoopCommand::loop);
                break;
            case Start::armedHoldingClearedLoop:
                rig.recordFree (640, in);
                rig.press (LoopCommand::clear);
                rig.settings[param::loopSync] = 1.0f;
                rig.playing = false;
                rig.press (LoopCommand::loop);
                break;
            case Start::recordingFree:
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
            case Start::dubbing:
                rig.recordFree (640, in);
                // LOOP on a playing loop starts an overdub, and 64 more frames keep it running.
                rig.press (LoopCommand::loop, in);
                rig.run (64, in);
                break;
            case Start::playingAfterDub:
                rig.recordFree (640, in);
                rig.press (LoopCommand::loop, in);
                rig.run (64, in);
                // Closes that overdub, leaving two layers.
                rig.press (LoopCommand::loop);
                break;
            case Start::playingAfterUndo:
                rig.recordFree (640, in);
                rig.press (LoopCommand::loop, in);
                rig.run (64, in);
                rig.press (LoopCommand::loop);
                // UNDO after the overdub leaves one layer and something for REDO.
                rig.press (LoopCommand::undo);
                break;
            case Start::stopped:
                rig.recordFree (640, in);
                rig.press (LoopCommand::stop);
                break;
        }
    };

    using S = LoopState;
    // Command bits are flags, so rows press several at once by or-ing them.
    constexpr int loop = LoopCommand::loop, stop = LoopCommand::stop, clear = LoopCommand::clear,
                  undo = LoopCommand::undo, redo = LoopCommand::redo;
    // Each row gives a start state, the sync setting during the press, the bits pressed together
    // in one chunk, and the telemetry expected after that chunk.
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

    // A fresh rig for each row, so nothing carries over from one row to the next.
    for (const auto& c : cases)
    {
        Rig rig (tableRate);
        setUp (rig, c.start);
        // Set after setUp, which may use its own sync, so the row decides sync only for the press
        // under test.
        rig.settings[param::loopSync] = c.sync ? 1.0f : 0.0f;
        rig.press (c.bits);

        const auto& l = rig.looper;
        // Read from telemetry after press has run its one chunk.
        EXPECT_EQ (l.telemetry().state.load(), (int) c.state) << c.what;
        EXPECT_EQ (l.telemetry().layers.load(), c.layers) << c.what;
        EXPECT_EQ (l.telemetry().canUndo.load(), c.canUndo) << c.what;
        EXPECT_EQ (l.telemetry().canRedo.load(), c.canRedo) << c.what;
    }
}

//==============================================================================
TEST (Looper, LoopLengthsInFrames)
{
    // The ways a recording can end.
    enum class Close
    {
        barCount,   // the `loop_bars` count is reached
        loopKey,    // LOOP (at the next bar line when synced)
        stopKey,
        hostStops,
        cap         // left running until 32 s
    };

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
        { "STOP 1.5 bars in: one bar", lowRate, 120.0, true, 0, 12000, Close::stopKey, LoopState::Stopped, 8000, 4.0 },
        { "STOP half a bar in: its true beats", lowRate, 120.0, true, 0, 4000, Close::stopKey, LoopState::Stopped, 4000, 2.0 },
        { "LOOP before the bar count: whole bars so far", lowRate, 120.0, true, 3, 12000, Close::loopKey, LoopState::Playing, 16000, 8.0 },
        { "32 s synced at 100 bpm: 13 whole bars", lowRate, 100.0, true, 0, 0, Close::cap, LoopState::Playing, 124800, 52.0 },
        { "32 s free", lowRate, 100.0, false, 0, 0, Close::cap, LoopState::Playing, 128000, 0.0 },
        { "free loop", lowRate, 133.0, false, 0, 9984, Close::loopKey, LoopState::Playing, 9984, 0.0 },
        { "free loop closed at once: two crossfades", lowRate, 120.0, false, 0, 0, Close::loopKey, LoopState::Playing, 48, 0.0 },
        { "free loop of 1 bar setting closes at the count", lowRate, 120.0, false, 1, 0, Close::barCount, LoopState::Playing, 8000, 0.0 },
    };

    for (const auto& c : cases)
    {
        // Each case sets its own rate, tempo and sync.
        Rig rig (c.rate, c.sync);
        rig.bpm = c.bpm;
        // Choice 0 sets no bar count, so the cap cases run to 32 s. Choices 1 and 2 close at one
        // and two bars. Choice 3 is a 4-bar loop in SyncedLoopKeepsItsPitchHoweverItIsClosed.
        rig.settings[param::loopBars] = (float) c.barsChoice;
        rig.press (LoopCommand::loop, sine (200.0, c.rate)); // on a bar line: records at once
        // With the press's 32 frames, framesBeforeClose frames are recorded before the closing
        // action. At 120 bpm, 12000 frames is 1.5 bars: a host stop or STOP keeps one whole bar of
        // 8000, while LOOP under a 4-bar count waits for the bar line at 16000 frames, 8 beats.
        rig.run (c.framesBeforeClose - 32, sine (200.0, c.rate));

        switch (c.close)
        {
            case Close::barCount:
                // Runs past the counted length so the automatic close and its seam both complete.
                rig.run (c.length + 64);
                break;
            case Close::loopKey:
                rig.press (LoopCommand::loop);
                // A full bar of frames, so a synced LOOP reaches the bar line it waits for.
                rig.run ((int) (4 * rig.spb()));
                break;
            case Close::stopKey:
                rig.press (LoopCommand::stop);
                break;
            case Close::hostStops:
                rig.playing = false;
                rig.run (64); // the editor sees it from the next chunk on
                break;
            case Close::cap:
                // Runs past the cap. At 100 bpm a bar is 9600 frames, so 128000 frames hold 13
                // whole bars: 124800 frames, 52 beats. A free loop keeps all 128000.
                rig.run (rig.looper.maxFrames + 64);
                break;
        }

        const auto& l = rig.looper;
        EXPECT_EQ ((int) l.state, (int) c.state) << c.what;
        EXPECT_EQ (l.length, c.length) << c.what;
        EXPECT_DOUBLE_EQ (l.loopBeats, c.loopBeats) << c.what;
        EXPECT_DOUBLE_EQ (l.telemetry().loopBeats.load(), c.loopBeats) << c.what;
        if (c.loopBeats > 0.0) // plays at the pitch it was recorded at
        {
            // Holds only if length is exactly beats times the frames per beat used while
            // recording.
            EXPECT_NEAR (l.loopBeats * l.samplesPerBeat, l.length, 1.0e-6) << c.what;
        }
    }
}

TEST (Looper, FreeLoopPlaysFromItsFirstFrameWithA5msFadeIn)
{
    Rig rig;
    rig.press (LoopCommand::loop, sine (200.0, lowRate)); // recording starts in this chunk
    // The press already recorded its 32 frames, so recording starts inside the chunk that posted
    // LOOP.
    EXPECT_EQ (rig.looper.recorded, 32);
    rig.run (968, sine (200.0, lowRate));

    rig.press (LoopCommand::loop, sine (200.0, lowRate)); // closes at once
    for (int i = 0; i < 32; ++i)
    {
        // 5 ms is 20 frames at 4000 Hz, so gain is (i + 1) / 20 and reaches 1 at i = 19. The
        // expected sample is the recorded sine from loop frame 0.
        const double gain = std::min (1.0, (i + 1) / (0.005 * lowRate));
        EXPECT_NEAR (rig.outL[(size_t) i], gain * std::sin (twoPi * 200.0 * i / lowRate) * 0.5, 1.0e-5) << i;
    }
    EXPECT_EQ (rig.looper.length, 1000);
    // The closing chunk already played 32 of the 1000 frames.
    EXPECT_FLOAT_EQ (rig.looper.telemetry().position.load(), 32.0f / 1000.0f);
}

TEST (Looper, SyncedLoopWaitsForTheHostAndStartsOnTheNextBarLine)
{
    const struct Case
    {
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
        rig.bpm = 117.1875; // 2048 frames per beat: the clock adds up exactly
        // Transport stopped: ppq stays at hostStartsAt, so LOOP can only arm.
        rig.playing = false;
        rig.ppq = c.hostStartsAt;
        rig.press (LoopCommand::loop);
        rig.run (32);
        EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Armed);
        EXPECT_TRUE (rig.looper.telemetry().waiting.load());

        // From here the clock runs. From 6.5 the next bar line is beat 8, 1.5 beats of 2048 frames
        // = 3072 frames away.
        rig.playing = true;
        rig.run (c.framesBeforeRecording);
        // One more chunk records its 32 frames, so recording began exactly at the bar line.
        rig.run (32);
        EXPECT_EQ ((int) rig.looper.state, (int) LoopState::Recording) << c.hostStartsAt;
        EXPECT_EQ (rig.looper.recorded, 32) << c.hostStartsAt;
        EXPECT_DOUBLE_EQ (rig.looper.startBeat, c.startBeat) << c.hostStartsAt;
    }
}

//==============================================================================
TEST (Looper, SyncedPositionFollowsTheBeat)
{
    // Each row hands over a locked loop, sets section, direction and speed, places the host at
    // `beat`, and expects the position as a fraction of the whole loop. Row 1: (21 - 16) / 8 =
    // 5/8; reversed 1 - 5/8 = 3/8. In the section rows, 0.25 to 0.5 of 4 beats is one beat long,
    // and beat 5.25 is a quarter into it: 0.25 + 0.25 * 0.25 = 0.3125, reversed 0.5 - 0.0625 =
    // 0.4375.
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
        // 2000 frames per beat, the same as 120 bpm at lowRate, so frame count and beat length
        // agree.
        const int frames = (int) (c.loopBeats * 2000.0);
        ASSERT_TRUE (handOver (rig.looper, ramp (frames), lockedLoop (c.loopBeats, c.startBeat, 2000.0)));
        rig.settings[param::loopStart] = c.sectionStart;
        rig.settings[param::loopEnd] = c.sectionEnd;
        rig.settings[param::loopReverse] = c.reverse ? 1.0f : 0.0f;
        rig.settings[param::loopSpeed] = (float) c.speedChoice;
        rig.ppq = c.beat;
        // One frame is enough for the telemetry position to reflect the host beat.
        rig.run (1);
        EXPECT_NEAR (rig.looper.telemetry().position.load(), c.fraction, 1.0e-6) << c.beat << (c.reverse ? " reversed" : "");
    }
}

TEST (Looper, SectionWrapKeepsSyncedPlaybackAtFullLevelButAHostJumpFadesIn)
{
    for (const bool reversed : { false, true })
    {
        Rig rig;
        // A constant 0.5 loop: any dip at a section wrap shows as an output sample below 0.5.
        ASSERT_TRUE (handOver (rig.looper, std::vector<float> (8000, 0.5f), lockedLoop (4.0, 0.0, 2000.0)));
        rig.settings[param::loopStart] = 0.25f;
        rig.settings[param::loopEnd] = 0.5f;
        rig.settings[param::loopReverse] = reversed ? 1.0f : 0.0f;
        // Starts the host half a beat in, inside the one-beat section.
        rig.ppq = 0.5;
        rig.run (64);               // fade-in done
        rig.run (4 * 2000);         // four beats: four wraps of the section

        // The lowest sample over four wraps. Equal to 0.5 means no wrap faded or left a gap.
        const auto lowest = *std::min_element (rig.outL.begin(), rig.outL.end());
        EXPECT_FLOAT_EQ (lowest, 0.5f) << (reversed ? "reversed" : "forward");

        // A jump of 2.5 beats breaks continuity, so the first sample of the next chunk must be
        // near silence.
        rig.ppq += 2.5; // the host jumps
        rig.run (32);
        EXPECT_LT (rig.outL[0], 0.05f) << "a jump restarts the fade-in";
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
        // Choices 0, 1 and 2 are 1/2x, 1x and 2x, as the row names say.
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
        // A synced one-bar recording: 8000 frames at 120 bpm.
        Rig rig (lowRate, true);
        rig.settings[param::loopBars] = 1.0f;
        rig.press (LoopCommand::loop, sine (200.0, lowRate));
        rig.run (8000, sine (200.0, lowRate));
        ASSERT_EQ (rig.looper.length, 8000) << c.what;

        // These changes apply only to playback of the finished loop.
        rig.bpm = c.bpm;
        rig.settings[param::loopTempo] = (float) c.tempoChoice;
        rig.settings[param::loopSpeed] = (float) c.speedChoice;
        rig.settings[param::loopPitch] = c.semitones;
        // The first 1000 frames let the changes settle. outL then holds only the next 4000 frames,
        // which are analysed.
        rig.run (1000);
        rig.run (4000);

        // With TAPE at 240 bpm the 8000 frames pass in half the time, so 200 Hz becomes 400 Hz;
        // STRETCH keeps 200. +12 semitones doubles to 400, and -12 with TAPE at twice the tempo
        // halves 400 back to 200.
        const double heard = goertzel (rig.outL, c.hz, lowRate);
        // The expected frequency needs 20 times the power of every other listed one.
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
    // With their bar counts rounded instead of cut, these loops played at 3/4, 1/2 or 40/39
    // speed: at 150, 100 or 205 Hz.
    const struct Case
    {
        const char* what;
        double bpm;
        int barsChoice;
        int framesBeforeClose;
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
        // Zero bits presses nothing: 130000 frames pass the 128000-frame cap, so the loop closes
        // by itself.
        if (c.closeBits != 0)
        {
            rig.looper.post (c.closeBits);
            // A full bar of frames, so a LOOP waiting for its bar line gets there.
            rig.run (8000, sine (200.0, lowRate));
        }
        // STOP leaves the loop stopped; LOOP plays it so its pitch can be measured.
        if (rig.looper.state == LoopState::Stopped)
            rig.press (LoopCommand::loop);
        ASSERT_EQ ((int) rig.looper.state, (int) LoopState::Playing) << c.what;

        rig.run (1000);
        rig.run (8000);
        const double heard = goertzel (rig.outL, 200.0, lowRate);
        for (const double other : { 100.0, 150.0, 205.13 })
            EXPECT_GT (heard, 20.0 * goertzel (rig.outL, other, lowRate)) << c.what << ": " << other << " Hz";
    }
}

//==============================================================================
TEST (Looper, FadeHalvesTheLoopEveryPass)
{
    Rig rig;
    rig.recordFree (4000, sine (200.0, lowRate)); // 200 whole cycles
    // Fade at 1: each pass should come out at half the level of the one before, as the test name
    // says.
    rig.settings[param::loopFade] = 1.0f;

    std::vector<double> levels;
    for (int pass = 0; pass < 4; ++pass)
    {
        // One pass of the 4000-frame loop.
        rig.run (4000);
        // 100 frames trimmed at each end keep pass boundaries out. The square root of the power is
        // proportional to amplitude, so successive levels should differ by a factor of 0.5 within
        // 0.005.
        const std::vector<float> middle (rig.outL.begin() + 100, rig.outL.end() - 100);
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
    // The largest step between neighbouring samples of this sine: 2A sin(pi f / fs).
    const double ownStep = amplitude * 2.0 * std::sin (twoPi * hz / lowRate / 2.0);
    const double rawJump = std::abs (in (frames - 1).first - in (0).first);
    // Checks that the raw recording's end and start differ by more than two steps, so the seam has
    // a real jump to hide.
    ASSERT_GT (rawJump, 2.0 * ownStep);

    rig.recordFree (frames, in);
    const auto loop = rig.activeLeft();
    ASSERT_EQ ((int) loop.size(), frames);

    // Across the end the loop runs on into the sound that followed it.
    EXPECT_LE (std::abs (loop.front() - loop.back()), ownStep + 1.0e-4);

    // Inside the crossfade, two phases of the sine blend: at most the crossfade's own slope more.
    const double bound = ownStep + 2.0 * amplitude / rig.looper.crossfade;
    // Every neighbouring pair across the whole loop, the crossfade included.
    for (int i = 1; i < frames; ++i)
        ASSERT_LE (std::abs (loop[(size_t) i] - loop[(size_t) i - 1]), bound) << "frame " << i;
}

//==============================================================================
TEST (Looper, UndoRedoAndClearBringBackExactlyTheLoopThatWas)
{
    Rig rig;
    rig.recordFree (4000, sine (200.0, lowRate));
    const auto beforeDub = rig.activeLeft();

    // A 310 Hz overdub lasting 6000 frames, one and a half passes of the 4000-frame loop.
    rig.press (LoopCommand::loop, sine (310.0, lowRate));
    rig.run (6000, sine (310.0, lowRate));
    rig.press (LoopCommand::loop);
    const auto afterDub = rig.activeLeft();
    ASSERT_NE (afterDub, beforeDub);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 2);

    rig.press (LoopCommand::undo);
    EXPECT_EQ (rig.activeLeft(), beforeDub);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 1);

    rig.press (LoopCommand::redo);
    EXPECT_EQ (rig.activeLeft(), afterDub);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 2);

    // Lets playback move on, so the restore below is shown to start from the loop's start, not
    // from where it was.
    rig.run (1000);
    rig.press (LoopCommand::clear);
    EXPECT_TRUE (rig.activeLeft().empty());
    // UNDO after CLEAR restores the whole two-layer loop, playing.
    rig.press (LoopCommand::undo);
    EXPECT_EQ (rig.activeLeft(), afterDub);
    EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Playing);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 2);
    EXPECT_LT (rig.looper.telemetry().position.load(), 0.01f) << "from its start";
}

TEST (Looper, OverdubOnA32SecondLoopCopiesAPieceAtATimeAndUndoesExactly)
{
    Rig rig;
    // 128 frames under the cap, keeping a multiple of 32 as recordFree needs: 127872 at lowRate.
    rig.recordFree (rig.looper.maxFrames - 128, sine (200.0, lowRate));
    rig.run (60000); // the overdub starts in the middle, far ahead of the background copy
    const auto beforeDub = rig.activeLeft();

    // Reset so the bound below covers only the chunks from the overdub on.
    rig.mostCopiedInAChunk = 0;
    rig.press (LoopCommand::loop, sine (310.0, lowRate, 0.9f));
    rig.settings[param::loopReverse] = 1.0f; // and jumps about while the copy is under way
    // Three chunks of overdub.
    rig.run (96, sine (310.0, lowRate, 0.9f));
    rig.press (LoopCommand::loop);
    rig.press (LoopCommand::undo); // waits until the copy is whole
    // REDO is not offered until the copy is complete.
    EXPECT_EQ (rig.looper.telemetry().canRedo.load(), false);
    // Forty chunks give the background copy time to finish.
    rig.run (40 * 32);

    EXPECT_EQ (rig.looper.telemetry().canRedo.load(), true);
    EXPECT_EQ (rig.activeLeft(), beforeDub);
    // Copying per chunk stays within copyFramesPerChunk plus two blocks, however playback moves.
    EXPECT_LE (rig.mostCopiedInAChunk, Looper::copyFramesPerChunk + 2 * Looper::copyBlockFrames);
}

TEST (Looper, OverdubsStayBelowTheCeilingAndQuietOnesAddExactly)
{
    constexpr int frames = 4000; // 200 whole cycles of 200 Hz: an input at 200 Hz adds in phase

    // The handed-over loop is taken at the next chunk. After one pass, playback is back at frame
    // 0, where the overdub starts.
    const auto dubOnePass = [] (Rig& rig, const Input& in, int passes)
    {
        rig.run (frames, in);                       // the taken loop plays from frame 0
        rig.press (LoopCommand::loop, in);          // the overdub starts on frame 0
        // The press's 32 frames, these, and the closing press's 32 give an overdub of passes *
        // frames - 64 frames. The final 64 finish its fade at the loop boundary.
        rig.run (passes * frames - 96, in);
        rig.press (LoopCommand::loop, in);          // and ends, fading, before frame 0 again
        rig.run (64, in);
    };

    // Quiet: loop and input stay below the knee, so every frame is exactly their sum.
    {
        Rig rig;
        std::vector<float> loop ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            loop[(size_t) i] = sine (200.0, lowRate, 0.4f) (i).first;
        ASSERT_TRUE (handOver (rig.looper, loop, freeLoop()));
        const auto in = sine (310.0, lowRate, 0.4f);
        dubOnePass (rig, in, 1);

        const auto layer = rig.activeLeft();
        ASSERT_EQ ((int) layer.size(), frames);
        for (int f = 64; f < frames - 200; ++f) // past the overdub's fade-in, before its fade-out
            ASSERT_EQ (layer[(size_t) f], loop[(size_t) f] + in (frames + f).first) << "frame " << f;
    }

    // Full scale for 20 passes, with a stray NaN and a huge sample from the host: without a
    // ceiling the loop would reach 21.
    {
        Rig rig;
        std::vector<float> loop ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            loop[(size_t) i] = sine (200.0, lowRate, 1.0f) (i).first;
        ASSERT_TRUE (handOver (rig.looper, loop, freeLoop()));
        const auto full = sine (200.0, lowRate, 1.0f);
        // Full-scale input, except at sample 10007, where left is NaN and right is 1e30.
        const Input in = [&full] (long n)
        {
            if (n == 10007)
                return std::pair<float, float> { std::numeric_limits<float>::quiet_NaN(), 1.0e30f };
            return full (n);
        };
        dubOnePass (rig, in, 20);

        // The highest level an overdub may reach.
        const float ceiling = Looper::dubKnee + Looper::dubWidth;
        float loudest = 0.0f;
        for (const float v : rig.activeLeft())
        {
            ASSERT_TRUE (std::isfinite (v));
            loudest = std::max (loudest, std::abs (v));
        }
        EXPECT_LE (loudest, ceiling);
        // Louder than 1.1, so the ceiling bends the level down rather than silencing it.
        EXPECT_GT (loudest, 1.1f) << "still loud";
        // One more pass, checked at the output.
        rig.run (frames);
        EXPECT_LE (rig.peak(), ceiling) << "played at full level";
    }
}

TEST (Looper, DisplayRebuildReadsAFixedNumberOfFramesPerChunkAtAnyRate)
{
    for (const double rate : { lowRate, 32000.0 })
    {
        Rig rig (rate);
        auto& looper = rig.looper;
        // 0.05 s bins: 200 frames at 4000 Hz, 1600 at 32000 Hz.
        const int binWidth = (int) (0.05 * rate);
        const int frames = looper.maxFrames - 7; // 640 bins, the last one short

        // Noise whose level changes from bin to bin, the two channels different.
        std::vector<float> left ((size_t) frames), right ((size_t) frames);
        // Sized to numPeaks. Bins past the loop stay 0, and binsShown skips them.
        std::vector<float> expected (Looper::numPeaks, 0.0f);
        std::uint32_t seed = 12345u;
        // A linear congruential step. Its top 24 bits divided by 2^23, minus 1, give a value in
        // [-1, 1).
        const auto noise = [&seed] { return (float) ((seed = seed * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f; };
        for (int f = 0; f < frames; ++f)
        {
            const int bin = f / binWidth;
            // Scales from 0.1 to just under 0.9 that change between neighbouring bins, so one
            // bin's peak cannot pass for its neighbour's.
            const float scale = 0.1f + 0.8f * (float) ((bin * 37) % 101) / 101.0f;
            left[(size_t) f] = scale * noise();
            right[(size_t) f] = scale * noise();
            expected[(size_t) bin] = std::max ({ expected[(size_t) bin], std::abs (left[(size_t) f]),
                                                 std::abs (right[(size_t) f]) });
        }
        // Handed over stopped, so the display rebuild runs while nothing plays.
        ASSERT_TRUE (looper.handOverLoop (left.data(), right.data(), frames, rate, freeLoop ((int) LoopState::Stopped)));

        const auto binsShown = [&]
        {
            int shown = 0;
            for (int b = 0; b < Looper::numPeaks; ++b)
                shown += expected[(size_t) b] > 0.0f && looper.telemetry().peaks[b].load() == expected[(size_t) b] ? 1 : 0;
            return shown;
        };

        int chunks = 0, mostScanned = 0;
        do
        {
            rig.run (32);
            ++chunks;
            mostScanned = std::max (mostScanned, looper.framesScannedThisChunk);
            if (chunks == 1)
            {
                // After one chunk, at most refreshFramesPerChunk / binWidth whole bins can be
                // done.
                EXPECT_LE (binsShown(), Looper::refreshFramesPerChunk / binWidth) << rate << " Hz: first chunk";
            }
        } while (looper.refreshCursor >= 0 && chunks < 100000);

        EXPECT_LE (mostScanned, Looper::refreshFramesPerChunk) << rate << " Hz";
        // ceil (frames / refreshFramesPerChunk) chunks, so every chunk but the last scans the full
        // amount.
        EXPECT_EQ (chunks, (frames + Looper::refreshFramesPerChunk - 1) / Looper::refreshFramesPerChunk)
            << rate << " Hz: a 32 s loop in a quarter of a second of chunks";
        EXPECT_EQ (binsShown(), 640) << rate << " Hz: every bin's peak, also of bins split across chunks";
    }
}

TEST (Looper, PreparingAgainAtTheSameRateKeepsItsMemoryAndEmptiesIt)
{
    Rig rig;
    rig.recordFree (4000, sine (200.0, lowRate));
    rig.press (LoopCommand::loop, sine (310.0, lowRate));
    rig.run (4000, sine (310.0, lowRate)); // the other layer holds the UNDO copy
    ASSERT_TRUE (handOver (rig.looper, ramp (3000), freeLoop())); // and the spare a loop

    const auto allZero = [] (const Looper& looper)
    {
        // Every sample of every buffer, in both channels.
        for (int b = 0; b < Looper::numBuffers; ++b)
            for (int c = 0; c < 2; ++c)
                for (int f = 0; f < looper.bufferFrames; ++f)
                    if (looper.bufferSample (b, c, f) != 0.0f)
                        return false;
        return true;
    };

    {
        // Counts heap allocations in this scope. Preparing again at the same rate must make none.
        const qorv::test::ScopedAllocationCount allocations;
        rig.looper.prepare (lowRate);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_TRUE (allZero (rig.looper));
    rig.run (32);
    // The loops, the UNDO copy and the pending hand-over are all gone.
    EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Empty);

    // A doubled rate regrows the buffers: 32 s at 8000 Hz is 256000 frames, plus the crossfade and
    // 4.
    rig.looper.prepare (2.0 * lowRate);
    EXPECT_EQ (rig.looper.bufferFrames, rig.looper.maxFrames + rig.looper.crossfade + 4);
    EXPECT_EQ (rig.looper.maxFrames, 256000);
    EXPECT_TRUE (allZero (rig.looper));
}

//==============================================================================
TEST (Looper, HandedOverLoopIsTakenAtTheNextChunk)
{
    Rig rig;
    const auto audio = ramp (6000, 0.8f);
    // The state and layer count come from the description and are taken at the next chunk.
    auto description = freeLoop ((int) LoopState::Stopped);
    description.layers = 3;
    ASSERT_TRUE (handOver (rig.looper, audio, description));

    rig.run (2000);
    EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Stopped);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 3);
    // outL stayed zero through all 2000 frames.
    EXPECT_EQ (rig.peak(), 0.0f) << "a stopped loop stays silent";
    EXPECT_EQ (rig.activeLeft(), audio);

    rig.press (LoopCommand::loop);
    rig.run (2000);
    EXPECT_GT (rig.peak(), 0.3f);
}

TEST (Looper, HandOverRulesOnLengthRateAndOrder)
{
    Rig rig;
    // Two crossfades, 48 frames at lowRate as LoopLengthsInFrames shows.
    const int shortest = 2 * rig.looper.crossfade;
    const auto d = freeLoop();

    EXPECT_FALSE (handOver (rig.looper, ramp (shortest - 1), d)) << "shorter than two crossfades";
    const auto other = ramp (1000);
    // A different rate is refused; the loop would not be resampled.
    EXPECT_FALSE (rig.looper.handOverLoop (other.data(), nullptr, 1000, 44100.0, d)) << "not resampled";

    EXPECT_TRUE (handOver (rig.looper, ramp (shortest), d));
    // A second hand-over before any chunk replaces the first one. Audio longer than the cap is cut
    // to 128000 frames.
    EXPECT_TRUE (handOver (rig.looper, ramp (rig.looper.maxFrames + 500, 0.5f), d)) << "replaces the first";
    LoopAudio waiting;
    ASSERT_TRUE (rig.looper.copyLoop (waiting)) << "a loop not taken yet is the current one";
    EXPECT_EQ ((int) waiting.left.size(), rig.looper.maxFrames) << "cut to 32 s";

    // The chunk run by this press takes the pending loop first, so UNDO finds nothing older and
    // the loop stays.
    rig.press (LoopCommand::undo); // taken first, so nothing older comes back
    EXPECT_EQ (rig.looper.length, rig.looper.maxFrames);
    EXPECT_EQ (rig.activeLeft(), waiting.left);

    ASSERT_TRUE (handOver (rig.looper, ramp (3000), d));
    // A prepare before the next chunk drops the pending hand-over.
    rig.looper.prepare (lowRate);
    rig.run (32);
    EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Empty) << "preparing drops a stale hand-over";
}

TEST (Looper, SavingFindsNoLoopWhileRecording)
{
    Rig rig;
    rig.settings[param::loopSync] = 0.0f;
    // Free recording: 32 + 1000 = 1032 frames before the close.
    rig.press (LoopCommand::loop, sine (200.0, lowRate));
    rig.run (1000, sine (200.0, lowRate));
    LoopAudio audio;
    // Nothing can be saved while a recording is still open.
    EXPECT_FALSE (rig.looper.copyLoop (audio));

    rig.press (LoopCommand::loop);
    ASSERT_TRUE (rig.looper.copyLoop (audio));
    EXPECT_EQ (audio.description.length, 1032);
    EXPECT_EQ (audio.description.state, (int) LoopState::Playing);
    EXPECT_DOUBLE_EQ (audio.sampleRate, lowRate);
}

TEST (Looper, UnreadableSettingsReadAsSilentUnfadedUnshiftedAndTheWholeLoop)
{
    const struct Case
    {
        int index;
        // Points to the looper field that holds the setting as read; the other pointer is null.
        float Looper::*floatSetting;
        double Looper::*doubleSetting;
        double expected;
    } cases[] {
        { param::loopLevel, &Looper::level, nullptr, 0.0 },
        { param::loopFade, &Looper::fade, nullptr, 0.0 },
        { param::loopPitch, nullptr, &Looper::pitch, 0.0 },
        { param::loopStart, nullptr, &Looper::sectionStart, 0.0 },
        { param::loopEnd, nullptr, &Looper::sectionEnd, 1.0 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        // NaN in one parameter, then one chunk so the looper reads it.
        rig.settings[(size_t) c.index] = std::nanf ("");
        rig.run (32);
        // Reads whichever member this row names, widened to double.
        const double read = c.floatSetting != nullptr ? (double) (rig.looper.*c.floatSetting) : rig.looper.*c.doubleSetting;
        EXPECT_EQ (read, c.expected) << "parameter " << c.index;
    }
}

TEST (Looper, ExtremeSettingsNeverGiveNaN)
{
    // Huge and negative values, 0, 0.5, 1, plus and minus 24, and NaN.
    const float extremes[] { -1.0e9f, -24.0f, 0.0f, 0.5f, 1.0f, 24.0f, 1.0e9f, std::nanf ("") };
    const int indices[] { param::loopLevel, param::loopFade, param::loopSpeed, param::loopReverse, param::loopSync,
                          param::loopBars, param::loopPitch, param::loopTempo, param::loopStart, param::loopEnd };

    Rig rig;
    rig.recordFree (2000, sine (200.0, lowRate));
    // bits % 31 + 1 walks 1, 2, ..., 31 and back to 1, posting a different mix of commands for
    // each value.
    int bits = 1;
    for (const int index : indices)
        for (const float value : extremes)
        {
            rig.settings[(size_t) index] = value;
            rig.looper.post (bits);
            bits = bits % 31 + 1;
            // 256 frames of full-scale 90 Hz input, so any recording or overdub sees loud input.
            rig.run (256, sine (90.0, lowRate, 1.0f));
            for (size_t i = 0; i < rig.outL.size(); ++i)
                ASSERT_TRUE (std::isfinite (rig.outL[i]) && std::isfinite (rig.outR[i]))
                    << "parameter " << index << " = " << value;
            // Back to the defaults, so only one setting is extreme at a time.
            rig.settings = paramDefaults();
        }
}

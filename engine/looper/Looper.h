#pragma once

// The looper: records a loop of up to 32 s, plays it locked to the host's bars or freely, overdubs
// layers onto it and keeps one step of UNDO/REDO (for the last overdub and for the last CLEAR).
// This is its state machine (Empty, Armed, Recording, Playing, Dubbing, Stopped) and its
// per-sample recording and playback; the parts it uses live in engine/looper/: the buffers, the
// hand-over of loops between threads, the UNDO copy of an overdub, the copy of the loop as it was
// at one instant, the display peaks and the pitch shifter. Plain C++ with std::atomic and no
// framework, so it builds and is tested on its own, also under the thread sanitizer.
//
// Threads:
// - Audio thread: beginChunk once per chunk, then process over the chunk (or processSample once
//   per sample), reset.
// - Message thread, audio stopped: prepare.
// - Message thread, audio may run: handOverLoop, copyLoop, copyLoopAtOneInstant, sampleRate,
//   maxFrames, and reading its LoopTelemetry.
// - Any thread: post (the LOOP page keys, MIDI actions).

#include "engine/Telemetry.h"
#include "engine/looper/InstantCopy.h"
#include "engine/looper/LayerCopy.h"
#include "engine/looper/LoopBuffers.h"
#include "engine/looper/LoopHandOver.h"
#include "engine/looper/LoopPeaks.h"
#include "engine/looper/LoopReadFade.h"
#include "engine/looper/LoopSettings.h"
#include "engine/looper/PitchShifter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qorv::kyt
{

/** The beat clock of one sample, as the engine builds it. */
struct LoopClock
{
    double ppq = 0.0;                 // clock position of this sample in beats
    double samplesPerBeat = 24000.0;  // the chunk's samples per beat
    bool hasPpq = false;              // the host reports a position
    bool isPlaying = true;            // the host transport runs; true without a host position
};

/** The beat clock of a run of samples, as the engine builds it: sample i of the run is at
    start + i x perSample while the clock runs, at start while it stands. */
struct LoopClockRun
{
    double start = 0.0;
    double perSample = 0.0;
    bool running = false;
    double samplesPerBeat = 24000.0;  // the run's samples per beat
    bool hasPpq = false;
    bool isPlaying = true;

    LoopClock at (int sample) const noexcept
    {
        return { start + (running ? sample * perSample : 0.0), samplesPerBeat, hasPpq, isPlaying };
    }
};

/** What tests and benchmarks read of the looper, taken on the audio thread between two calls
    (or while no audio runs). The editor reads LoopTelemetry instead. */
struct LooperReadout
{
    LoopState state = LoopState::Empty;  // as the audio thread keeps it, between two publications
    int length = 0;                   // loop length in frames; 0 = no loop
    int recorded = 0;                 // frames recorded so far while Recording
    double startBeat = 0.0;           // clock position of the loop start, in beats
    double loopBeats = 0.0;           // loop length in beats; 0 = free loop
    double samplesPerBeat = 24000.0;  // of the loop; a synced loop keeps length = loopBeats x this
    int activeLayer = 0;              // buffer 0..2 that is recorded, played and dubbed
    int crossfade = 1;                // frames of the seam between the loop's end and its head
    int bufferFrames = 0;             // frames per buffer channel: 32 s + crossfade + 4; 0 unprepared
    LoopSettings settings;            // as read at the last chunk
    int framesCopiedThisChunk = 0;    // by the overdub's UNDO copy, in the last chunk so far
    int framesCopiedAtOneInstant = 0; // by copyLoopAtOneInstant's copy, in the last chunk so far
    int framesScannedThisChunk = 0;   // by the display rebuild, in the last chunk
    bool refreshing = false;          // the display rebuild is under way
};

/** The loop and its play state as CLEAR leaves them, which is as constructed: the Looper's
    `clear` resets them together. Audio thread only: the message thread learns the loop through
    the hand-over's published description. */
struct LoopPlayState
{
    LoopState state = LoopState::Empty;
    int length = 0;                    // loop length in frames; 0 = no loop
    int recorded = 0;                  // frames recorded so far while Recording
    double position = 0.0;             // play position in frames
    double loopBeats = 0.0;            // loop length in beats; 0 = free loop
    int layers = 0;                    // overdub layer count
    float playGain = 0.0f;             // playback fade gain 0..1
    float dubGain = 0.0f;              // overdub input gain 0..1
    int seamCountdown = 0;             // tail frames still to record after a close
    bool runningOn = false;            // a wrap of the section waits for the crossfade under way: the
                                       // read runs on past the section's end meanwhile
    std::int64_t armBar = -1;          // bar seen while Armed; -1 none
    std::int64_t closeBar = -1;        // bar seen after a synced close was asked; -1 none
    int lastDubFrame = -1;             // frame last written by DUB or FADE; -1 none
    float dubEdge = 1.0f;              // the section edges' gain on DUB and FADE, as last written
    int leavingDubLayer = 0;           // the layer an UNDO or REDO turned a sounding overdub away from
    float leavingDubGain = 0.0f;       // the overdub's gain there, falling to 0 (fadeOutLeavingDub)
    int leavingDubFrame = -1;          // frame last written there; -1 none
    bool closeAtBar = false;           // a synced recording closes at the next bar line
    bool waiting = false;              // waiting for the host to play
    bool synced = false;               // SYNC was on when the recording started
    bool undoReady = false;
    bool redoReady = false;
    bool keptValid = false;            // a cleared loop is held for UNDO
};

/** The looper keeps its loop and play state as a base, so `clear` resets it as a whole while
    the rest of its code names the fields as its own. */
class Looper : private LoopPlayState
{
public:
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr double maxSeconds = 32.0;
    static constexpr int numPeaks = LoopTelemetry::numPeaks;

    /** The looper publishes its display into `telemetry`, which must outlive it. */
    explicit Looper (LoopTelemetry& telemetry) noexcept;

    /** Sizes the looper for a rate and empties it; a loop that existed is gone, and so is a loop
        handed over but not yet taken. Message thread, while no audio runs. Allocates when the
        rate changes the buffers' size; at the same size it keeps them and fills them with 0. */
    void prepare (double rate);

    /** Back to Empty without allocating: counters, gains, references and peaks reset, pending
        commands dropped. The buffers and the layer roles stay. Audio thread (or while no audio
        runs). */
    void reset() noexcept { clear(); }

    /** Once per chunk, before its samples: the chunk's settings, a handed-over loop, the posted
        commands, the display rebuild and the published state. ppq is the beat clock at the
        chunk's start, chunkSamplesPerBeat the chunk's tempo. */
    void beginChunk (const LoopSettings& chunkSettings, double ppq, double chunkSamplesPerBeat) noexcept;

    /** Once per sample: records, plays and overdubs. in is what the looper hears; its playback
        is added to out. THROUGH FX: out starts at 0 and the engine adds it to the input;
        ON TOP: in and out are both the finished output sample. */
    void processSample (float inL, float inR, float& outL, float& outR, const LoopClock& clock) noexcept;

    /** processSample over count samples: sample i hears in[i] and adds to out[i] (out may be in),
        at clock.at (i). Playback and overdub of a loop take a loop of their own, with what holds
        for the whole run worked out once. Ends the chunk's writes: the engine calls it once per
        chunk, after beginChunk. (A looper driven by processSample alone has no end of its chunks,
        so copyLoopAtOneInstant always waits for the audio thread to hand its copy over.) */
    void process (const float* inL, const float* inR, float* outL, float* outR, int count, const LoopClockRun& clock) noexcept;

    /** Posts LoopCommand bits; all bits posted between two chunks are taken by the next one,
        except that UNDO and REDO (with the bits that came with them) wait while an overdub's
        UNDO copy is still being made, a quarter of a second at most, and that every bit waits
        while a crossfade of the loop's read is under way, a crossfade's length at most (twice
        that for a section's wrap read at half speed; CLEAR, UNDO and REDO fade with one of their
        own). Release order: what the poster wrote before is seen by the chunk that takes the
        bits. Any thread. */
    void post (int bits) noexcept { command.fetch_or (bits, std::memory_order_release); }

    /** Takes every LoopCommand bit posted since the last take. The looper takes them itself at
        the start of each chunk; a test that runs no audio takes them to see what was posted. */
    int takePosted() noexcept { return command.exchange (0, std::memory_order_acquire); }

    /** Hands a loop to the audio thread, which takes it at its next chunk, or at the first after
        a cleared loop has faded out (as Playing, or Stopped when description.state is Stopped;
        UNDO and REDO start over). Message thread, the same one that calls copyLoop; never waits.
        right may be null (mono). The audio must already be at the looper's rate (the caller
        resamples; rate 0 means it is): a rate more than 0.5 Hz away is refused, as is a loop
        shorter than two crossfades or an unprepared looper; a loop longer than 32 s is cut. A
        loop handed over earlier and not taken yet is replaced. description.length is ignored.
        Returns whether the loop was handed over. */
    bool handOverLoop (const float* left, const float* right, int frames, double rate,
                       const LoopSnapshot& description);

    /** Copies the current loop (a loop handed over and not taken yet counts as current) for
        saving or dragging out. Message thread; allocates; never blocks the audio thread. A layer
        that is being recorded, half handed over or swapped during the copy is never returned.
        False when there is no loop (none, or still recording), or when the loop was swapped
        or replaced during every one of 16 attempts. */
    bool copyLoop (LoopAudio& out) const;

    /** Copies the current loop as it was at one instant, also while an overdub, FADE or the seam
        rewrite it as it plays: every frame from the same moment, never one part from before a
        pass and the rest from after it. While no chunk runs the loop is copied as it stands;
        while chunks run the audio thread takes the copy at the start of one and hands it over a
        bounded piece per chunk (a 32 s loop: a quarter of a second of chunks). Message thread,
        the same one that calls handOverLoop; allocates; waits for the hand-over (polling, at
        most patienceForOneInstant) but never makes the audio thread wait. False when there is
        no loop (none, or still recording), or when no copy could be made in that time. */
    bool copyLoopAtOneInstant (LoopAudio& out);

    static constexpr std::chrono::milliseconds patienceForOneInstant { 3000 };

    /** The rate of the last prepare (48000 before it). Stable while audio runs. */
    double sampleRate() const noexcept { return rate; }

    /** The longest loop in frames: (int) (32 s x the rate); 1 before the first prepare. Stable
        while audio runs. */
    int maxFrames() const noexcept { return longest; }

    /** One sample of a buffer (0..2); relaxed load, any thread. */
    float bufferSample (int buffer, int channel, int frame) const noexcept
    {
        return buffers.sample (buffer, channel, frame);
    }

    /** What the editor polls; see LoopTelemetry for the threads and the order. */
    const LoopTelemetry& telemetry() const noexcept { return shown; }

    /** The audio thread's state for tests; see LooperReadout. */
    LooperReadout readout() const noexcept;

private:
    void clear() noexcept;
    /** copyLoopAtOneInstant's copy while no chunk runs; false when one ran during it (exists then
        means nothing). */
    bool copyWhileNoChunkRuns (LoopAudio& out, bool& exists) const;
    /** Polls the copy asked for until it is collected, or until no chunk has begun for a while or
        the time is up (then it is taken back if it was not taken yet, and waiting is returned). */
    InstantCopy::Outcome awaitInstantCopy (LoopAudio& out, std::chrono::steady_clock::time_point giveUp);
    /** The writes of a chunk are over (see chunkMark). */
    void endChunk() noexcept
    {
        const auto mark = chunkMark.load (std::memory_order_relaxed);
        if ((mark & 1u) != 0)
            chunkMark.store (mark + 1u, std::memory_order_release);
    }
    /** The chunk's settings. A change of how the loop is read while it sounds crossfades from
        the read as it went; one that comes while a crossfade runs, or in a chunk whose commands
        fade the read themselves (commandsFade), waits for a chunk without. */
    void takeSettings (const LoopSettings& chunkSettings, double chunkSamplesPerBeat, bool commandsFade) noexcept;
    static bool movesTheRead (const LoopSettings& a, const LoopSettings& b) noexcept;
    /** Whether the loop's playback is heard at all at the last sample. */
    bool heard() const noexcept;
    /** Whether the loop plays locked to the clock: recorded synced, with a length in beats. */
    bool playsSynced() const noexcept { return synced && loopBeats > 0.0; }
    /** If the loop is heard and no read is fading out, the read as it went at `from` fades out,
        over `frames` samples. */
    void fadeTheReadAsItWent (double from, int frames) noexcept
    {
        if (heard() && ! readFade.running())
            readFade.start (readGoingOn (settings, pitchRatio, from), frames);
    }
    void fadeTheReadAsItWent (double from) noexcept { fadeTheReadAsItWent (from, readFade.usualFrames()); }
    /** The read as it goes on from the last sample, played at `at`, with the settings `s` and a
        PITCH ratio, over the whole loop (past the section's end into the rest of the loop). */
    LoopRead readGoingOn (const LoopSettings& s, double ratioOfPitch, double at) const noexcept;
    /** The shifter in or out for a ratio: under a crossfade from the read as it went while the
        loop is heard, and not before a crossfade under way has ended. */
    void followShifter (bool shifts) noexcept;
    /** Whether a wrap of the section from its end to its start crossfades: the section is not
        the whole loop, whose seam joins its end to its head already. */
    bool wrapFades() const noexcept { return settings.sectionEnd - settings.sectionStart < 1.0; }
    /** The samples a wrap's crossfade lasts at rateOfPlay frames per sample: a crossfade, and a
        read slower than recorded as many frames of the loop as the seam crossfades (down to half
        speed: twice as long), so that the wrap joins the section as smoothly as the seam joins the
        loop; but half a pass at most, so that it is over before the next wrap and leaves half of
        each pass of a narrow section to the section itself. */
    int wrapFadeLength (double rateOfPlay) const noexcept
    {
        const double seam = crossfade / std::clamp (rateOfPlay, 0.5, 1.0);
        const double pass = (settings.sectionEnd - settings.sectionStart) * length / rateOfPlay;
        return (int) std::min (seam, 0.5 * pass);
    }
    /** The section wrapped after the sample read at `at`, at rateOfPlay (the read going on from it
        runs on past the section's end into the rest of the loop, as the seam's head starts with
        what followed the loop's end): that read fades out while the read from the section's start
        fades in. */
    void fadeTheWrap (double at, double rateOfPlay) noexcept;
    /** A wrap of the section from `from`: it crossfades, or, while a crossfade is under way, the
        read runs on past the section's end into `next`. */
    void wrapTheSection (double from, double rateOfPlay, double& next) noexcept;
    /** The position after `at` of a read that runs on past the section's end, at rateOfPlay. */
    double runOnFrom (double at, double rateOfPlay) const noexcept
    {
        return at + (settings.reverse ? -rateOfPlay : rateOfPlay);
    }
    void takeHandedOverLoop() noexcept;
    void applyCommands (int bits, double ppq, double chunkSamplesPerBeat) noexcept;
    void clearCommand() noexcept;
    bool restoreKeptLoop() noexcept;   // UNDO of a CLEAR; true when the cleared loop came back
    /** The other layer plays, crossfaded from the read of this one as it went. */
    void swapLayers() noexcept;
    void loopCommand (double ppq, double chunkSamplesPerBeat) noexcept;
    void stopCommand() noexcept;
    /** LOOP or STOP on an armed loop: it stops waiting for the bar, and nothing was recorded. */
    void disarm() noexcept
    {
        state = LoopState::Empty;
        waiting = false;
    }

    void startRecording (double ppq, double spb) noexcept;
    /** Ends a recording into a loop of its first `framesKept` frames (every frame recorded when
        negative); frames recorded past them begin the seam. A synced loop counts beatsAtClose
        beats when that is above 0, else the bars set, else the nearest whole number of bars
        recorded (at least one), and is played stretched over them. */
    void closeLoop (double beatsAtClose = 0.0, int framesKept = -1) noexcept;
    int wholeBarsRecorded() const noexcept;

    /** Joins the loop's end to its head once the frames after the end are recorded. */
    void finishSeam() noexcept;
    bool soundGoesOnAfterTheEnd() const noexcept;
    bool endRunsIntoTheHead() const noexcept;
    void fadeHeadFromTheTail() noexcept;
    void fadeOutTheEndAndInTheHead() noexcept;
    /** After the end, 20 dB below the end's energy counts as the sound having stopped. */
    static constexpr double stoppedBelow = 0.01;
    /** A bend across the wrap this small is no click, whatever the sound around it (silence). */
    static constexpr double silentBend = 1.0e-6;

    // The steps of processSample, in order.
    void armedSample (std::int64_t bar, double barPosition, double ppq, double clockSpb, bool hostStopped) noexcept;
    /** Records one frame, or closes the recording; true when the closed loop plays this sample. */
    bool recordSample (float inL, float inR, std::int64_t bar, double clockSpb, bool hostStopped) noexcept;
    void seamSample (float inL, float inR, bool hostStopped) noexcept;
    /** What followClock needs of the settings and the loop, which hold for a chunk. */
    struct ClockFollow
    {
        double sectionStart, sectionEnd, span, beatsOfSection, speed;
        bool reverse;
        double frames, last, s0, s1; // the loop's and the section's ends in frames
        double jump;                 // a move farther than this is a jump of the clock
    };
    ClockFollow clockFollow (double rateOfPlay) const noexcept;
    /** Synced playback: the passes of the section the clock has made at ppq, and the position
        they give (passesMade follows the whole passes). */
    double clockPasses (double ppq, const ClockFollow& c) const noexcept;
    static double clockTarget (double u, const ClockFollow& c, double& passesMade) noexcept;
    /** Synced playback: the position from the clock; true when it jumped there. */
    bool followClock (double ppq, const ClockFollow& c, double& at, double& passesMade, float& gain) const noexcept;
    /** active: the active layer's two channels; lastDub moves on to the frame it writes.
        passesEveryFrame: the read moves on by less than two frames a sample (see skippedFrame). */
    void dubSample (float inL, float inR, std::atomic<float>* const* active, double at, float play, float dub,
                    bool passesEveryFrame, float edgeSlew, int& lastDub) noexcept;
    /** The frame between `last` and `frame` (of a loop of `frames`) that a read moving on by less
        than two frames a sample passed without landing on it, or -1. Such a read lands on every
        frame unless its position comes from the clock and its fraction rounds just below a whole
        frame at one sample and not at the next: that frame is then dubbed too, so that every frame
        holds the dub once per pass. (A read that moves on by two frames or more dubs the frames
        it lands on.) */
    static int skippedFrame (int last, int frame, double direction, bool passesEveryFrame, int frames) noexcept
    {
        if (! passesEveryFrame || last < 0 || frames < 3)
            return -1;
        const int step = direction < 0.0 ? -1 : 1;
        const auto around = [frames] (int f) { return (f + frames) % frames; };
        return frame == around (last + 2 * step) ? around (last + step) : -1;
    }
    /** The frame DUB and FADE write for a read at `at` of a loop of `frames`. A synced read's
        position comes from the clock, and where the loop keeps time with it, the position stands
        on whole frames but for the clock's rounding (some 1e-11 of a frame either way): leaning a
        millionth of a frame forward keeps that rounding from writing one input sample into two
        frames and skipping the next. Just short of the loop's end, it leans onto its head. */
    static int dubFrameAt (double at, int frames) noexcept
    {
        const int frame = (int) (at + 1.0e-6);
        return frame == frames && at < frames ? 0 : std::clamp (frame, 0, frames - 1);
    }
    /** The overdub's gain at `frame` of a section [s0, s1) in frames that is not the whole loop of
        `frames`: it rises from 0 by `step` (fadeStep) a frame from the section's start and falls
        to 0 at its end, a DUB fade's length, so that the layer written there joins the loop's older
        audio outside the section without a step. The whole loop's end joins its head through the
        seam: 1 there. */
    static float sectionEdgeGain (int frame, double s0, double s1, int frames, float step) noexcept
    {
        if (s1 - s0 >= frames)
            return 1.0f;
        const double inside = std::min (frame - s0, s1 - 1.0 - frame);
        return (float) std::clamp (inside * step, 0.0, 1.0);
    }
    /** After an UNDO or REDO while dubbing: the overdub fades out of the layer it left, over a DUB
        fade's length from where the swap found the read, rather than stopping there at once. */
    void fadeOutLeavingDub (float inL, float inR, double at, double direction, bool passesEveryFrame) noexcept;
    /** DUB and FADE at `frame`, and at the frame a read moving past it skipped: each frame's older
        audio times 1 - fadeNow, the input times `dub`, both reaching into a section from its edges
        by sectionEdgeGain (s0 and s1 in frames). That gain, `edge`, moves by at most `edgeSlew` a
        frame written: where the read jumps, or an edge moves past it, the writing fades rather
        than starting or stopping at once. */
    void dubStep (std::atomic<float>* const* active, int frame, float fadeNow, float dub, float inL, float inR,
                  double direction, bool passesEveryFrame, double s0, double s1, float edgeSlew, float& edge,
                  int& lastDub) noexcept;
    /** How far the section edges' gain may move a frame written at a read of `rateOfPlay` frames a
        sample: beyond what its fades ask where the read moves on as it plays. */
    float edgeSlewAt (double rateOfPlay) const noexcept { return 1.5f * fadeStep * (float) std::max (1.0, std::abs (rateOfPlay)); }
    /** The dub of one frame that DUB and FADE have not touched in this pass: the frame times `keep`
        plus the input times `dub`; lastDub moves on to it. */
    void dubFrame (std::atomic<float>* const* active, int frame, float keep, float dub, float inL, float inR,
                   int& lastDub) noexcept;
    /** The pitch shifter's ratio: PITCH, and on a synced loop with STRETCH the clock's tempo
        against the loop's. */
    double shifterRatio (double clockSpb, bool syncedPlayback) const noexcept
    {
        return shifterRatio (settings, pitchRatio, clockSpb, syncedPlayback);
    }
    double shifterRatio (const LoopSettings& s, double ratioOfPitch, double clockSpb, bool syncedPlayback) const noexcept
    {
        return syncedPlayback && s.stretch ? ratioOfPitch * (clockSpb / samplesPerBeat) : ratioOfPitch;
    }
    /** Free playback: the position after `from` moves on by one sample. */
    double advanceFreePosition (double from, double direction) const noexcept;
    /** Free playback: whether the move from `from` to `to` wrapped from one end of the section to
        the other. */
    static bool wrapped (double from, double to, double direction) noexcept { return (to - from) * direction < 0.0; }
    /** A cleared loop's read fading out, added to out. */
    void fadeOutCleared (float& outL, float& outR) noexcept;
    /** The loop's two channels at the play position: through the shifter while it shifts. */
    void readPlayed (const LoopChannel& left, const LoopChannel& right, bool shifting, double direction,
                     float& readL, float& readR) const noexcept
    {
        if (shifting)
        {
            shifter.readPair (left, right, position, direction, readL, readR);
            return;
        }
        const auto point = left.pointAt (position);
        readL = left.readAt (point);
        readR = right.readAt (point);
    }
    /** The samples from `from` on that play or dub with nothing but the position and the gains
        moving, up to a wrap of the section that crossfades; returns the first sample it did not
        take. */
    int playRun (const float* inL, const float* inR, float* outL, float* outR, int from, int count, const LoopClockRun& clock) noexcept;
    /** How a play run's samples find the play position: moved on freely, or from a clock that
        runs evenly (and does not jump at the run's first sample). */
    enum class Follow
    {
        free,
        evenClock
    };
    /** What a play run holds still, and what it moves on from sample to sample. */
    struct PlayRun;
    struct PlayState;
    /** playRun's samples from `from` to `to` (not included), for one way of following and with
        or without the shifter: what holds for the run is then no test in its samples. */
    template <Follow follow, bool shifting>
    void playSamples (const PlayRun& run, PlayState& played, const float* inL, const float* inR, float* outL, float* outR,
                      int from, int to) noexcept;
    /** The first sample of a play run from `from` to `count` (not included) whose clock begins a
        new pass of the section after passesMade (count when none does). */
    int firstClockWrap (const PlayRun& run, double passesMade, int from, int count) const noexcept;
    /** The first sample of a free play run from position `at` at sample `from` whose move to the
        next wraps the section (count when none does). */
    int firstFreeWrap (double at, double direction, int from, int count) const noexcept;

    float activeSample (int channel, int frame) const noexcept { return buffers.sample (activeLayer, channel, frame); }
    LoopChannel activeLoop (int channel) const noexcept { return buffers.loop (activeLayer, channel, length); }
    /** Before a frame of the active layer is written: the copies that still need it as it was. */
    void beforeWriting (int frame) noexcept
    {
        layerCopy.ensureCopied (frame);
        instantCopy.ensureCopied (frame);
    }
    void writeFrame (int frame, float left, float right) noexcept;

    LoopSnapshot describe() const noexcept;
    void publishState() noexcept;

    /** A tempo or rate that is not a positive number reads as `fallback`. */
    static double positiveOr (double value, double fallback) noexcept
    {
        return std::isfinite (value) && value > 0.0 ? value : fallback;
    }

    // Set by prepare.
    double rate = defaultSampleRate;
    int longest = 1;                   // maxFrames
    int crossfade = 1;                 // seam length in frames
    float fadeStep = 0.001f;           // per sample: 5 ms ramps

    LoopSettings settings;             // of the current chunk
    double pitchRatio = 1.0;           // 2^(pitch / 12) of the current chunk
    double pitchRatioOf = std::numeric_limits<double>::quiet_NaN(); // the pitch it was worked out from

    // The loop and its play state. Audio thread only: the message thread learns the loop through
    // the hand-over's published description.
    int activeLayer = 0;               // buffer that is recorded, played and dubbed
    int otherLayer = 1;                // buffer holding the UNDO/REDO copy
    double passes = 0.0;               // whole passes of the section the clock has made (followClock)
    double clockTempo = 0.0;           // the clock's samples per beat at the last sample
    bool clockTempoValid = false;      // clockTempo is a positive number
    double startBeat = 0.0;            // clock position of the loop start (beats)
    double samplesPerBeat = 24000.0;   // of the loop; a synced loop keeps length = loopBeats x this
    float clearedGain = 0.0f;          // the gain a cleared loop was heard at, as its read fades out
    FadeGain hostGain;                 // a synced loop's fade while the host's transport stops and starts
    LoopSnapshot kept;                 // the loop removed by the last CLEAR (its audio stays in the active layer)

    int heldCommands = 0;              // UNDO/REDO (and what came with them) waiting for the UNDO copy

    /** Pending LoopCommand bits: other threads fetch-or (release), the audio thread exchanges
        with 0 once per chunk (acquire). */
    std::atomic<int> command { 0 };

    /** Odd from the start of a chunk to the end of its writes, even between chunks; each chunk
        moves it on. The audio thread makes it odd (relaxed) before its first write and even
        (release) after its last. Every write into a layer is a release store and a copy loads the
        samples with acquire order, so a copy that saw any write of a chunk finds the odd mark or
        a later one after it: one that finds the mark even and unchanged around it saw no write. */
    std::atomic<std::uint32_t> chunkMark { 0 };

    LoopTelemetry& shown;
    LoopBuffers buffers;
    LoopHandOver handOver { buffers };
    LayerCopy layerCopy { buffers };
    InstantCopy instantCopy { buffers };
    LoopPeaks peaks;
    PitchShifter shifter;
    bool shifted = false;              // the read goes through the shifter (followShifter)
    LoopReadFade readFade;             // the read a jump left, fading out
};

} // namespace qorv::kyt

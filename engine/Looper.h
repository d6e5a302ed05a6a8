#pragma once

// The looper: records a loop of up to 32 s, plays it locked to the host's bars or freely, overdubs
// layers onto it and keeps one step of UNDO/REDO (for the last overdub and for the last CLEAR).
// Plain C++ with std::atomic and no framework, so it builds and is tested on its own, also under
// the thread sanitizer.
//
// Threads:
// - Audio thread: beginChunk once per chunk, processSample once per sample, clear.
// - Message thread, audio stopped: prepare.
// - Message thread, audio may run: handOverLoop, copyLoop, and reading the UI fields and peaks.
// - Any thread: post (the LOOP page keys, MIDI actions).

#include "model/ParamSpec.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qorv::kyt
{

enum class LoopState : int
{
    Empty = 0,     // no loop (the active layer may still hold a cleared loop kept for UNDO)
    Armed = 1,     // SYNC: waits for the next bar line (or for the host to play) to record
    Recording = 2,
    Playing = 3,
    Dubbing = 4,   // plays and adds the input into the active layer
    Stopped = 5    // the loop remains but is silent
};

/** The bits that the editor and MIDI actions OR into Looper::command. */
namespace LoopCommand
{
    enum : int
    {
        loop = 1,
        stop = 2,
        clear = 4,
        undo = 8,
        redo = 16
    };
}

/** The beat clock of one sample, as the engine builds it. */
struct LoopClock
{
    double ppq = 0.0;                 // clock position of this sample in beats
    double samplesPerBeat = 24000.0;  // the chunk's samples per beat
    bool hasPpq = false;              // the host reports a position
    bool isPlaying = true;            // the host transport runs; true without a host position
};

/** A loop's description, kept beside its audio (a handed-over loop, a cleared loop, a saved one). */
struct LoopSnapshot
{
    int state = 0;                    // LoopState
    bool locked = false;              // the loop follows the bars
    double loopBeats = 0.0;           // length in beats; 0 = free loop
    double startBeat = 0.0;           // clock position of the loop start
    double samplesPerBeat = 24000.0;  // samples per beat of the loop (length / loopBeats when locked)
    int layers = 0;
    int length = 0;                   // frames
};

/** A loop copied out of the looper on the message thread, to be saved or dragged out. */
struct LoopAudio
{
    std::vector<float> left, right;   // `description.length` frames each
    LoopSnapshot description;
    double sampleRate = 0.0;
};

class Looper
{
public:
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr double maxSeconds = 32.0;
    static constexpr int numPeaks = 642;      // one display peak per 0.05 s of the longest loop

    /** Two layers (the played one and its UNDO/REDO copy) and a spare that only the message
        thread writes while it hands a loop over, so neither side ever waits for the other. */
    static constexpr int numBuffers = 3;

    /** The UNDO copy of an overdub is made a block at a time: at most this many frames per chunk
        in the background, and before any write a block the overdub is about to change. So a
        32 s loop is copied in a quarter of a second of chunks, whatever the sample rate. */
    static constexpr int copyBlockFrames = 256;
    static constexpr int copyFramesPerChunk = 4096;

    /** After a swap, a taken loop or an undone CLEAR the display peaks are rebuilt from the
        active layer, at most this many frames per chunk: like the UNDO copy, a 32 s loop in a
        quarter of a second of chunks and a bounded cost per chunk, whatever the sample rate. */
    static constexpr int refreshFramesPerChunk = 4096;

    /** What an overdub writes into the layer is soft-clipped as the memory writer clips its
        feedback, so a loop dubbed over and over approaches dubKnee + dubWidth and never grows
        past it; below the knee the layers add exactly. */
    static constexpr float dubKnee = 0.9f;
    static constexpr float dubWidth = 0.3f;

    Looper() noexcept;

    /** Sizes the looper for a rate and clears it; a loop that existed is gone, and so is a loop
        handed over but not yet taken. Message thread, while no audio runs. Allocates when the
        rate changes the buffers' size; at the same size it keeps them and fills them with 0. */
    void prepare (double rate);

    /** Back to Empty: counters, gains, references and peaks reset, pending commands dropped.
        The buffers, the layer roles and `kept` stay. Audio thread (or inside prepare). */
    void clear() noexcept;

    /** Once per chunk, before its samples: settings from the modulated parameter values,
        a handed-over loop, the posted commands, the display refresh and the published state.
        ppq is the beat clock at the chunk's start, chunkSamplesPerBeat the chunk's tempo. */
    void beginChunk (const ParamVector& mod, double ppq, double chunkSamplesPerBeat) noexcept;

    /** Once per sample: records, plays and overdubs. in is what the looper hears; its playback
        is added to out. THROUGH FX: out starts at 0 and the engine adds it to the input;
        ON TOP: in and out are both the finished output sample. */
    void processSample (float inL, float inR, float& outL, float& outR, const LoopClock& clock) noexcept;

    /** Posts LoopCommand bits; all bits posted between two chunks are taken by the next one,
        except that UNDO and REDO (with the bits that came with them) wait while an overdub's
        UNDO copy is still being made, a quarter of a second at most. Any thread. */
    void post (int bits) noexcept { command.fetch_or (bits, std::memory_order_release); }

    /** Hands a loop to the audio thread, which takes it at its next chunk (as Playing, or
        Stopped when description.state is Stopped; UNDO and REDO start over). Message thread, the
        same one that calls copyLoop; never waits. right may be null (mono). The audio must
        already be at the looper's rate (the caller resamples; rate 0 means it is): a rate more
        than 0.5 Hz away is refused, as is a loop shorter than two crossfades or an unprepared
        looper; a loop longer than 32 s is cut. A loop handed over earlier and not taken yet is
        replaced. description.length is ignored. Returns whether the loop was handed over. */
    bool handOverLoop (const float* left, const float* right, int frames, double rate,
                       const LoopSnapshot& description);

    /** Copies the current loop (a loop handed over and not taken yet counts as current) for
        saving or dragging out. Message thread; allocates; never blocks the audio thread. A layer
        that is being recorded, half handed over or swapped during the copy is never returned.
        False when there is no loop (none, or still recording), or when the loop was swapped
        or replaced during every one of 16 attempts. */
    bool copyLoop (LoopAudio& out) const;

    /** One sample of a buffer; relaxed load, any thread. */
    float bufferSample (int buffer, int channel, int frame) const noexcept
    {
        return buffers[buffer][channel][(size_t) frame].load (std::memory_order_relaxed);
    }

    // ---- Audio-thread state. Tests read it between calls; no other thread reads it. ----------

    double sampleRate = defaultSampleRate;
    int maxFrames = 1;                 // (int) (32 x sampleRate) once prepared
    int bufferFrames = 0;              // maxFrames + crossfade + 4: room for the seam tail of a full loop

    /** Buffer that is recorded, played and dubbed. Written by the audio thread (and prepare);
        the message thread reads the published copy in `published` instead. */
    std::atomic<int> activeLayer { 0 };
    int otherLayer = 1;                // buffer holding the UNDO/REDO copy

    int length = 0;                    // loop length in frames; 0 = no loop
    int recorded = 0;                  // frames recorded so far while Recording
    double position = 0.0;             // play position in frames
    bool synced = false;               // SYNC was on when the recording started
    double startBeat = 0.0;            // clock position of the loop start (beats)
    double loopBeats = 0.0;            // loop length in beats; 0 = free loop
    double samplesPerBeat = 24000.0;   // of the loop; a synced loop keeps length = loopBeats x this
    bool waiting = false;              // waiting for the host to play
    double pitchPhase = 0.0;           // delay of the pitch shifter's first head, 0 .. pitchWindow frames
    int pitchWindow = 2400;
    std::int64_t armBar = -1;          // bar seen while Armed; -1 none
    std::int64_t closeBar = -1;        // bar seen after a synced close was asked; -1 none
    bool closeAtBar = false;           // a synced recording closes at the next bar line
    int layers = 0;                    // overdub layer count
    bool undoReady = false;
    bool redoReady = false;
    float playGain = 0.0f;             // playback fade gain 0..1
    float dubGain = 0.0f;              // overdub input gain 0..1
    float fadeStep = 0.001f;           // per sample: 5 ms ramps
    int seamCountdown = 0;             // tail frames still to record after a close
    int crossfade = 1;                 // seam length in frames
    LoopState state = LoopState::Empty;

    // Settings, once per chunk.
    float level = 1.0f;
    float fade = 0.0f;                 // loss per pass: up to half the level at 1
    double speed = 1.0;
    bool reverse = false;
    bool sync = true;
    int bars = 0;                      // 0 = FREE
    double pitch = 0.0;                // semitones
    bool stretch = true;               // "STRETCH": the host tempo does not change the pitch
    double sectionStart = 0.0;         // played section, as fractions of the loop
    double sectionEnd = 1.0;

    bool keptValid = false;            // a cleared loop is held for UNDO
    LoopSnapshot kept;                 // the loop removed by the last CLEAR (its audio stays in the active layer)

    int peakBin = -1;                  // display bin whose running peak is binPeak; -1 none
    int lastDubFrame = -1;             // frame last written by DUB or FADE; -1 none
    float binPeak = 0.0f;
    int refreshCursor = -1;            // next frame of the display refresh; -1 none
    float refreshPeak = 0.0f;          // running peak of the bin the refresh stopped in
    int framesScannedThisChunk = 0;    // by the display refresh, since the last beginChunk

    int heldCommands = 0;              // UNDO/REDO (and what came with them) waiting for the UNDO copy
    int copyEnd = 0;                   // frames of the UNDO copy being made; 0 = none under way
    int copyCursor = 0;                // next block of the background copy
    int framesCopiedThisChunk = 0;     // between layers, since the last beginChunk

    // ---- Shared with other threads ------------------------------------------------------------

    /** Pending LoopCommand bits: other threads fetch-or (release), the audio thread exchanges
        with 0 once per chunk (acquire). */
    std::atomic<int> command { 0 };

    /** Restored-loop hand-over. Bits 0-1: the spare buffer; `restoredReadyBit`: a loop waits in
        it. The message thread clears the ready bit (fetch_and, acq_rel) to own the spare, writes
        the buffer and `restored`[spare], then stores spare | ready (release). The audio thread
        takes it with one compare-exchange (acq_rel) that also names the next spare, so a spare
        is only ever written by one side and the message thread never has to wait. */
    static constexpr int restoredReadyBit = 4;
    std::atomic<int> restoredReady { 2 };
    LoopSnapshot restored[numBuffers];  // description of the loop in each buffer when handed over

    // UI fields: relaxed stores by the audio thread (and prepare), polled by the editor.
    std::atomic<int> uiState { 0 };
    std::atomic<int> uiLayers { 0 };
    std::atomic<int> uiBins { 0 };
    std::atomic<double> uiSeconds { 0.0 };
    std::atomic<float> uiPosition { 0.0f };
    std::atomic<bool> uiCanUndo { false };
    std::atomic<bool> uiCanRedo { false };
    std::atomic<bool> uiLocked { false };
    std::atomic<bool> uiWaiting { false };
    std::atomic<double> uiLoopBeats { 0.0 };
    std::atomic<float> peaks[numPeaks];  // display peak per 0.05 s of loop

private:
    /** The loop's description for the message thread, under a sequence count: the audio thread
        makes `generation` odd, stores the fields, and makes it even again; a reader retries when
        the count was odd or changed while it copied the fields and the audio. Only changes of
        the description (a swap, a new loop, a new state) move it; overdub writes do not, so a
        save during an overdub holds each frame either before or after this pass's write. */
    struct Published
    {
        std::atomic<std::uint32_t> generation { 0 };
        std::atomic<int> layer { 0 };
        std::atomic<int> state { 0 };
        std::atomic<bool> locked { false };
        std::atomic<double> loopBeats { 0.0 };
        std::atomic<double> startBeat { 0.0 };
        std::atomic<double> samplesPerBeat { 24000.0 };
        std::atomic<int> layers { 0 };
        std::atomic<int> length { 0 };
    };

    void readSettings (const ParamVector& mod) noexcept;
    void takeRestoredLoop() noexcept;
    void applyCommands (int bits, double ppq, double chunkSamplesPerBeat) noexcept;
    void clearCommand() noexcept;
    bool restoreKeptLoop() noexcept;   // UNDO of a CLEAR; true when the cleared loop came back
    void swapLayers() noexcept;
    void loopCommand (double ppq, double chunkSamplesPerBeat) noexcept;
    void stopCommand() noexcept;
    void refreshPeaks() noexcept;

    void startRecording (double ppq, double spb) noexcept;
    /** Ends a recording. beatsAtClose > 0: the recording reached that many beats; otherwise a
        synced recording is cut to whole bars (kept at its true length in beats below one bar). */
    void closeLoop (double beatsAtClose = 0.0) noexcept;
    int wholeBarsRecorded() const noexcept;
    void finishSeam() noexcept;

    void startLayerCopy() noexcept;
    void stopLayerCopy() noexcept { copyEnd = 0; copyCursor = 0; }
    void continueLayerCopy() noexcept;
    void copyBlock (int block) noexcept;
    void ensureCopied (int frame) noexcept;

    float readLinear (int channel, double frames) const noexcept;
    float readPitched (int channel, double atPosition, double direction) const noexcept;
    void writeFrame (int frame, float left, float right) noexcept;
    float activeSample (int channel, int frame) const noexcept;
    void updatePeakBin (int frame, float peak) noexcept;

    LoopSnapshot describe() const noexcept;
    void publishState() noexcept;
    void publishLoop() noexcept;

    std::vector<std::atomic<float>> buffers[numBuffers][2];
    std::vector<std::uint32_t> blockCopied;  // copy epoch in which each block was copied
    std::uint32_t copyEpoch = 0;

    Published published;
    LoopSnapshot lastPublished;              // audio thread: what `published` holds
    int lastPublishedLayer = -1;
};

} // namespace qorv::kyt

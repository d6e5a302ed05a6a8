#pragma once

// What the audio thread publishes for the editor: meters, the memory ring, the step and
// modulation displays and the loop display. Plain C++ and std::atomic, no framework, so the
// editor can include it without seeing the engine, and the looper can be built on its own.
//
// Threads and order, for every field below unless it says otherwise:
// - Written only by the audio thread (and by preparation, while the host keeps audio stopped),
//   with relaxed stores.
// - Read by the editor's timers on the message thread, with relaxed loads, one field at a time.
// Relaxed order is enough because every field stands on its own: no field tells the reader that
// another one (or any other memory) is ready to be read. A display that mixes two blocks, or is
// one block late, is redrawn from fresh values at the next tick. All fields are lock-free on the
// machines the plug-in builds for (std::atomic<double> included).

#include <atomic>

namespace qorv::kyt
{

/** The looper's state as it is published: 0 Empty .. 5 Stopped. */
enum class LoopState : int
{
    Empty = 0,     // no loop (the active layer may still hold a cleared loop kept for UNDO)
    Armed = 1,     // SYNC: waits for the next bar line (or for the host to play) to record
    Recording = 2,
    Playing = 3,
    Dubbing = 4,   // plays and adds the input into the active layer
    Stopped = 5    // the loop remains but is silent
};

/** The bits of a looper command word (the LOOP page keys and the MIDI actions). */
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

/** The looper's part. Written by the looper once per chunk (at its beginChunk, after the
    chunk's commands were carried out), except `position` (every sample) and `peaks` (as a
    recording, an overdub or a display refresh reaches a bin). */
struct LoopTelemetry
{
    /** One display bin per 0.05 s of the longest loop (32 s, plus a part bin). */
    static constexpr int numPeaks = 642;

    /** `LoopState` as an int. Idle: 0 (Empty). */
    std::atomic<int> state { 0 };

    /** Overdub layers of the loop; 0 without a loop. */
    std::atomic<int> layers { 0 };

    /** Valid display bins: ceil (frames / (0.05 s of the rate)), at most numPeaks, the frames being
        those recorded so far while Recording and the loop length otherwise. Idle: 0. A reader
        may see `bins` of one chunk and `peaks` of another; bins past the loop hold 0. */
    std::atomic<int> bins { 0 };

    /** Peak magnitude (linear, 1.0 = full scale) of each 0.05 s bin, bin 0 at the loop start;
        all 0 when a recording starts and while idle. */
    std::atomic<float> peaks[numPeaks];

    /** Loop length in seconds (the recorded length so far while Recording). Idle: 0. */
    std::atomic<double> seconds { 0.0 };

    /** Loop length in beats (4 per bar); 0 for a free loop and while idle. */
    std::atomic<double> loopBeats { 0.0 };

    /** Play position as a fraction 0..1 of the loop length, stored every sample that plays.
        Idle: the last position played (0 before any loop). */
    std::atomic<float> position { 0.0f };

    /** UNDO would take back a layer (or, with no loop, bring back a cleared one). Idle: false. */
    std::atomic<bool> canUndo { false };

    /** REDO would bring a layer back. Idle: false. */
    std::atomic<bool> canRedo { false };

    /** The loop follows the bars (SYNC was on when it was recorded) and has a length in beats.
        Idle: false. */
    std::atomic<bool> locked { false };

    /** A synced loop waits for the host to play. Idle: false. */
    std::atomic<bool> waiting { false };

    LoopTelemetry() noexcept
    {
        for (auto& p : peaks)
            p.store (0.0f, std::memory_order_relaxed);
    }

    LoopTelemetry (const LoopTelemetry&) = delete;
    LoopTelemetry& operator= (const LoopTelemetry&) = delete;
};

/** Everything the editor polls of one instance's audio. The engine owns it and writes every
    field but those of `looper`, which its looper writes. */
struct Telemetry
{
    /** Read heads on the memory ring. */
    static constexpr int numPlayheads = 16;

    // ---- Once per processed sub-block (the processor's block cut to the largest block the
    //      engine was prepared for) ------------------------------------------------------------

    /** Input and output peak meters: the larger of the sub-block's peak magnitude and 0.85 times
        the previous value (linear, 1.0 = full scale). Idle: 0 until the first sub-block. */
    std::atomic<float> inPeak { 0.0f };
    std::atomic<float> outPeak { 0.0f };

    /** The host tempo of the last sub-block in beats per minute, limited to 20..400; 120 when the
        host gives none. */
    std::atomic<double> bpm { 120.0 };

    /** The host supplied a play position in quarter notes for the last sub-block. Idle: false. */
    std::atomic<bool> hasPpq { false };

    /** The memory read in the last sub-block was another instance's (FROM). Idle: false. */
    std::atomic<bool> readingOther { false };

    /** The newest frame's place in the memory that is read, as a fraction 0..1 of its capacity
        (the frozen place while CAPTURE holds the memory). Idle: 0. */
    std::atomic<float> nowPosition { 0.0f };

    /** The oldest frame of the memory qorv's window, as a fraction 0..1 of the read memory's
        capacity; -1 while the qorv is OFF, and while idle. */
    std::atomic<float> windowStart { -1.0f };

    /** The window's length as a fraction of the capacity; 0 while the qorv is OFF, and idle. */
    std::atomic<float> windowLength { 0.0f };

    /** Read positions as fractions 0..1 of the read memory's capacity, -1 for a free slot:
        REPEAT puts its read head in slot 0; GRAIN and PULSE put their active voices in voice
        order. All -1 while the qorv is OFF, after a reset and while idle. */
    std::atomic<float> playheads[numPlayheads];

    /** The bar being written in the memory that is read, plus 1; 0 while the host's clock does
        not run, and while idle. */
    std::atomic<int> sourceBar { 0 };

    /** 0 the SONG BAR can be played (or REACH is not SONG BAR, or the qorv is OFF), 1 that bar
        was not played yet, 2 it is older than the memory holds. Idle: 0. */
    std::atomic<int> songBarStatus { 0 };

    /** The ENV envelope's level 0..1. Idle: 0. */
    std::atomic<float> envLevel { 0.0f };

    /** The ENV gate is open (triggered). Idle: false. */
    std::atomic<bool> envOpen { false };

    // ---- Once per chunk (at most 32 samples) --------------------------------------------------

    /** CAPTURE was on (at least 0.5) in the last chunk. Idle: false. */
    std::atomic<bool> captureOn { false };

    /** The RAMP modulator's value 0..1, or -1 while its shape is OFF (whether or not RAMP is
        switched on). Idle: -1. */
    std::atomic<float> rampDisplayValue { -1.0f };

    /** The step that plays, 0..63. Idle: 0. */
    std::atomic<int> stepIndex { 0 };

    /** The level 0..1 of the step that plays. Idle: 0. */
    std::atomic<float> stepValue { 0.0f };

    // ---- The looper's part ---------------------------------------------------------------------

    LoopTelemetry looper;

    Telemetry() noexcept
    {
        for (auto& p : playheads)
            p.store (-1.0f, std::memory_order_relaxed);
    }

    Telemetry (const Telemetry&) = delete;
    Telemetry& operator= (const Telemetry&) = delete;
};

} // namespace qorv::kyt

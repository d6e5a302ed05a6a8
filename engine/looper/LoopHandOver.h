#pragma once

// How a loop crosses between the message thread and the audio thread without either waiting:
// - In (a restored loop): the message thread writes the loop into the spare buffer, which the
//   audio thread neither reads nor writes, and signals it; the audio thread takes it at its next
//   chunk with one compare-exchange that also gives back the buffer it no longer needs as the
//   next spare.
// - Out (saving, dragging out): the audio thread publishes the description of the loop that plays
//   (and its buffer) under a sequence count; the message thread copies the description and the
//   frames and keeps the copy only when the count did not move meanwhile.

#include "engine/looper/LoopBuffers.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qorv::kyt
{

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

class LoopHandOver
{
public:
    /** Hands loops over through `buffers`, which must outlive it. */
    explicit LoopHandOver (LoopBuffers& loops) noexcept : buffers (loops) {}

    /** Nothing waiting, buffer 2 the spare, the published description to be stored again at the
        next publish. Message thread, while no audio runs (a loop offered for the old buffers is
        stale). */
    void reset() noexcept;

    // ---- Message thread ----------------------------------------------------------------------

    /** Writes `frames` frames (already checked against the buffers' size) of left and right,
        then `tailFrames` zeros, into the spare buffer with the description (made sane: no
        negative or non-finite beats, at least one layer), and signals it. A loop offered earlier
        and not taken yet is replaced. Never waits; the first offer makes the spare (allocates). */
    void offer (const float* left, const float* right, int frames, int tailFrames, const LoopSnapshot& description);

    /** Copies the loop that is current: the one offered and not taken yet, else the one last
        published. Allocates. A buffer that is recorded over, half handed over or swapped during
        the copy is never returned. False when the published loop does not exist (no loop, or
        still recording) or changed during each of 16 attempts. The frames are limited to
        `maxFrames`. out.sampleRate is left alone. */
    bool copyOut (LoopAudio& out, int maxFrames) const;

    // ---- Audio thread ------------------------------------------------------------------------

    /** Takes a loop that waits: its buffer and description. `giveBack` becomes the spare (the
        caller gives up what it held). False when none waits, or when the message thread took the
        spare back to replace it this very moment (then it is taken at the next call). */
    bool take (int giveBack, int& buffer, LoopSnapshot& description) noexcept;

    /** Publishes the description of the loop that plays from `buffer`, when it changed. Only
        changes of the description move the sequence count, not writes into the frames, so a
        save during an overdub holds each frame either before or after this pass's write. */
    void publish (const LoopSnapshot& description, int buffer) noexcept;

private:
    /** The hand-over word. Bits 0-1: the spare buffer; readyBit: a loop waits in it. The message
        thread clears readyBit (fetch_and, acq_rel) to own the spare, writes the buffer and
        `offered`[spare], then stores spare | readyBit (release). The audio thread takes it with
        one compare-exchange (acq_rel) that also names the next spare, so a spare is only ever
        written by one side and neither side waits. */
    static constexpr int spareMask = 3;
    static constexpr int readyBit = 4;
    std::atomic<int> word { LoopBuffers::firstSpare };
    LoopSnapshot offered[LoopBuffers::numBuffers];  // description of the loop in each buffer when offered

    /** The description for the message thread, under a sequence count: the audio thread makes
        `generation` odd, stores the fields (release), and makes it even again (release); a
        reader loads them (acquire) and retries when the count was odd or changed while it
        copied the fields and the frames. */
    struct Published
    {
        std::atomic<std::uint32_t> generation { 0 };
        std::atomic<int> buffer { 0 };
        std::atomic<int> state { 0 };
        std::atomic<bool> locked { false };
        std::atomic<double> loopBeats { 0.0 };
        std::atomic<double> startBeat { 0.0 };
        std::atomic<double> samplesPerBeat { 24000.0 };
        std::atomic<int> layers { 0 };
        std::atomic<int> length { 0 };
    };

    LoopBuffers& buffers;
    Published published;
    LoopSnapshot lastPublished;   // audio thread: what `published` holds
    int lastPublishedBuffer = -1;
};

} // namespace qorv::kyt

#pragma once

// The loop copied as it was at one instant, for a file, while the audio thread may be writing into
// it. The overdub, FADE, the seam and a new recording rewrite the loop frame by frame as it plays,
// so a copy the message thread takes on its own could hold one part of the loop from before a pass
// and the rest from after it. Here the message thread only asks: the audio thread takes the request
// at the start of a chunk and from then on copies the loop into frames of this object with a
// LayerCopy, a bounded number of frames per chunk in the background and, just before the looper
// writes a frame, the block that holds it. Every frame is thus copied before the first write after
// that instant reaches it, and the copy is whole after a bounded number of chunks.
//
// Threads: ask, withdraw and collect on the message thread (ask allocates the first time and after
// a preparation at another size); prepare on the message thread while no audio runs; beginChunk
// and ensureCopied on the audio thread, which allocates nothing and never waits.

#include "engine/looper/LayerCopy.h"
#include "engine/looper/LoopBuffers.h"
#include "engine/looper/LoopHandOver.h"

#include <atomic>
#include <vector>

namespace qorv::kyt
{

class InstantCopy
{
public:
    /** What became of a copy asked for. */
    enum class Outcome
    {
        waiting,  // not whole yet (or not taken yet)
        copied,   // the loop as it was when the audio thread took the request
        noLoop,   // there was none (or it was still being recorded) at that instant
        askAgain  // the looper turned to another layer before the copy was whole
    };

    /** Copies out of `buffers`, which must outlive it. */
    explicit InstantCopy (LoopBuffers& layers) noexcept : buffers (layers), copy (layers) {}

    /** Forgets any copy and sizes the block marks for the buffers' current size. Message thread,
        while no audio runs; allocates. */
    void prepare();

    // ---- Message thread ----------------------------------------------------------------------

    /** Asks for a copy at the next chunk; the first time (and after the buffers changed size)
        makes the frames it is copied into. False while a copy taken earlier is still being made:
        the audio thread owns its frames until it is whole. */
    bool ask();

    /** Takes back a request the audio thread has not taken yet; true when it never will. */
    bool withdraw() noexcept;

    /** The copy once it is whole, into out (its description and frames; out.sampleRate is left
        alone). Allocates. Any outcome but waiting ends the request. */
    Outcome collect (LoopAudio& out);

    // ---- Audio thread ------------------------------------------------------------------------

    /** Once per chunk, after the chunk's commands: starts a copy asked for, of the loop `now`
        described and held in buffer `activeLayer`, and copies the next blocks. A copy whose
        layer is no longer the active one is given up (the next overdub's UNDO copy, or the
        message thread's next hand-over, may write into that layer). */
    void beginChunk (int activeLayer, const LoopSnapshot& now) noexcept;

    /** Before the looper writes `frame` of the active layer. */
    void ensureCopied (int frame) noexcept { copy.ensureCopied (frame); }

    /** Frames copied since the last beginChunk. */
    int framesCopiedThisChunk() const noexcept { return copy.framesCopiedThisChunk(); }

private:
    /** The request's phase. The message thread stores asked (release, after making the frames)
        and takes it back with a compare-exchange to idle; the audio thread takes it with a
        compare-exchange to copying (acquire), so exactly one side wins. The audio thread stores
        whole, none or givenUp (release, after the frames and the description), which the message
        thread loads with acquire order before reading them and then stores idle. Neither side
        touches the frames or the description while the other owns them. */
    enum Phase : int
    {
        idle,
        asked,
        copying,
        whole,
        none,
        givenUp
    };
    std::atomic<int> phase { idle };

    LoopBuffers& buffers;
    LayerCopy copy;
    std::vector<std::atomic<float>> frames[LoopBuffers::numChannels];
    LoopSnapshot description;  // of the loop copied; the audio thread's while copying
    int source = -1;           // the layer copied; audio thread
};

} // namespace qorv::kyt

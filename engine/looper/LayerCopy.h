#pragma once

// The UNDO copy of an overdub: when DUB starts, the loop is copied from the layer that plays into
// the layer that keeps it for UNDO. A 32 s loop is too long to copy inside one chunk, so it is
// copied a block at a time: at most framesPerChunk frames per chunk in the background, and before
// the overdub (or the seam) writes a frame, the block that holds it. The copy is thus always
// ahead of the write, and whole after a bounded number of chunks, whatever the sample rate.
// The target is another layer, or frames of the caller's of at least the buffers' size (the loop
// copied as it was at one instant, InstantCopy).
// Audio thread only, apart from prepare.

#include "engine/looper/LoopBuffers.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qorv::kyt
{

class LayerCopy
{
public:
    /** Frames copied at once, in the background or ahead of a write. */
    static constexpr int blockFrames = 256;

    /** Background frames per chunk: a 32 s loop in a quarter of a second of chunks. */
    static constexpr int framesPerChunk = 4096;

    /** Copies between layers of `buffers`, which must outlive it. */
    explicit LayerCopy (LoopBuffers& layers) noexcept : buffers (layers) {}

    /** Sizes the block marks for the buffers' current size and stops any copy. Message thread,
        audio stopped; allocates. */
    void prepare();

    /** Starts copying the first `frames` frames (at most the buffers' size) of buffer `source`
        into buffer `target`. A copy under way is given up. The two buffers must not change roles until
        the copy is whole or stopped. */
    void start (int source, int target, int frames) noexcept
    {
        std::atomic<float>* const channels[LoopBuffers::numChannels] { buffers.channel (target, 0), buffers.channel (target, 1) };
        start (source, channels, frames);
    }

    /** As start, into the caller's channels, each at least the buffers' size. */
    void start (int source, std::atomic<float>* const* target, int frames) noexcept;

    /** Gives the copy up (its target is being reused). */
    void stop() noexcept
    {
        end = 0;
        cursor = 0;
    }

    /** A copy is under way: the target is not whole yet. */
    bool underWay() const noexcept { return end > 0; }

    /** Once per chunk: copies the next blocks not copied yet, at most framesPerChunk frames,
        and starts the chunk's count of frames copied. */
    void beginChunk() noexcept;

    /** Before `frame` of the source is written: copies its block now if it was not yet. */
    void ensureCopied (int frame) noexcept
    {
        if (end > 0) // the overdub writes every sample; mostly no copy is under way
            copyAhead (frame);
    }

    /** Frames copied since the last beginChunk (background and ahead of writes). */
    int framesCopiedThisChunk() const noexcept { return copiedThisChunk; }

private:
    void copyAhead (int frame) noexcept;
    void copyBlock (int block) noexcept;

    LoopBuffers& buffers;
    std::vector<std::uint32_t> blockCopied;  // copy epoch in which each block was copied
    std::uint32_t epoch = 0;
    int from = 0;
    std::atomic<float>* into[LoopBuffers::numChannels] {}; // the target's channels
    int end = 0;                             // frames of the copy under way; 0 = none
    int cursor = 0;                          // next block of the background copy
    int copiedThisChunk = 0;
};

} // namespace qorv::kyt

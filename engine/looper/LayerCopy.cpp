#include "engine/looper/LayerCopy.h"

#include <algorithm>

namespace qorv::kyt
{

namespace
{
    // Stored with release order: a message-thread copy of the loop that loads a sample with
    // acquire order and sees this write also sees the description change published before it.
    constexpr auto sampleStore = std::memory_order_release;

    // The background step looks at no more blocks than this per chunk, copied or not, so a
    // copy the overdub has mostly done ahead still costs a bounded time per chunk.
    constexpr int blocksLookedAtPerChunk = 4 * LayerCopy::framesPerChunk / LayerCopy::blockFrames;
} // namespace

void LayerCopy::prepare()
{
    blockCopied.assign ((size_t) ((buffers.frames() + blockFrames - 1) / blockFrames), 0u);
    epoch = 0;
    stop();
}

void LayerCopy::start (int source, std::atomic<float>* const* target, int frames) noexcept
{
    if (++epoch == 0) // once in 2^32 overdubs the marks start over
    {
        std::fill (blockCopied.begin(), blockCopied.end(), 0u);
        epoch = 1;
    }
    from = source;
    for (int c = 0; c < LoopBuffers::numChannels; ++c)
        into[c] = target[c];
    end = std::min (frames, buffers.frames());
    cursor = 0;
}

void LayerCopy::beginChunk() noexcept
{
    copiedThisChunk = 0;
    if (end <= 0)
        return;

    const int blocks = (end + blockFrames - 1) / blockFrames;
    int budget = framesPerChunk;
    for (int looked = 0; budget > 0 && cursor < blocks && looked < blocksLookedAtPerChunk; ++cursor, ++looked)
    {
        if (blockCopied[(size_t) cursor] != epoch)
        {
            copyBlock (cursor);
            budget -= blockFrames;
        }
    }
    if (cursor >= blocks)
        stop();
}

void LayerCopy::copyAhead (int frame) noexcept
{
    if (frame < 0 || frame >= end)
        return;
    const int block = frame / blockFrames;
    if (blockCopied[(size_t) block] != epoch)
        copyBlock (block);
}

void LayerCopy::copyBlock (int block) noexcept
{
    const int first = block * blockFrames;
    const int last = std::min (first + blockFrames, end);
    for (int c = 0; c < LoopBuffers::numChannels; ++c)
    {
        const auto* source = buffers.channel (from, c);
        auto* target = into[c];
        for (int i = first; i < last; ++i)
            target[i].store (source[i].load (std::memory_order_relaxed), sampleStore);
    }
    blockCopied[(size_t) block] = epoch;
    copiedThisChunk += last - first;
}

} // namespace qorv::kyt

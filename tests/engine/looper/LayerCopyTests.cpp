#include "engine/looper/LayerCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace qorv::kyt;

namespace
{
    constexpr int source = 0, target = 1;

    float original (int channel, int frame)
    {
        return (float) ((frame * 13 + channel * 7) % 1000) / 1000.0f;
    }

    /** A source layer with a known content and a target full of -1, which no frame holds. */
    void fill (LoopBuffers& buffers, int frames)
    {
        for (int c = 0; c < LoopBuffers::numChannels; ++c)
            for (int f = 0; f < frames; ++f)
            {
                buffers.channel (source, c)[f].store (original (c, f));
                buffers.channel (target, c)[f].store (-1.0f);
            }
    }

    /** Frames of the target that differ from the source as it was when the copy started. */
    int framesNotCopied (const LoopBuffers& buffers, int frames)
    {
        int wrong = 0;
        for (int c = 0; c < LoopBuffers::numChannels; ++c)
            for (int f = 0; f < frames; ++f)
                wrong += buffers.sample (target, c, f) != original (c, f) ? 1 : 0;
        return wrong;
    }
} // namespace

TEST (LayerCopy, CopyIsWholeWithinItsChunkBoundAndAlwaysAheadOfTheOverdub)
{
    // An overdub writes one frame per sample into the source, wherever it plays; the copy must
    // hold every frame as it was before the overdub changed it.
    const struct Case
    {
        const char* what;
        int frames;
        int startFrame;
        double step;        // frames the overdub moves per sample
        int jumpEvery;      // samples between jumps of the play position (0: none)
    } cases[] {
        { "32 s at 4 kHz, from the middle", 128000 + 28, 60000, 1.0, 0 },
        { "reversed from the start, wrapping", 50000, 0, -1.0, 0 },
        { "double speed", 70001, 1000, 2.0, 0 },
        { "half speed", 9000, 8990, 0.5, 0 },
        { "jumping about", 100000, 5, 1.0, 97 },
        { "shorter than a block", 100, 50, 1.0, 0 },
    };

    for (const auto& c : cases)
    {
        LoopBuffers buffers;
        buffers.prepare (c.frames + 4);
        LayerCopy copy (buffers);
        copy.prepare();
        fill (buffers, c.frames);
        copy.start (source, target, c.frames);

        std::uint32_t seed = 99u;
        double position = c.startFrame;
        int chunks = 0, mostPerChunk = 0;
        while (copy.underWay() && chunks < 100000)
        {
            copy.beginChunk();
            ++chunks;
            for (int i = 0; i < 32; ++i)
            {
                if (c.jumpEvery > 0 && (chunks * 32 + i) % c.jumpEvery == 0)
                    position = (double) ((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0 * c.frames;
                const int frame = std::clamp ((int) position, 0, c.frames - 1);
                copy.ensureCopied (frame);
                for (int ch = 0; ch < LoopBuffers::numChannels; ++ch)
                    buffers.channel (source, ch)[frame].store (2.0f);
                position += c.step;
                if (position < 0.0)
                    position += c.frames;
                if (position >= c.frames)
                    position -= c.frames;
            }
            mostPerChunk = std::max (mostPerChunk, copy.framesCopiedThisChunk());
        }

        EXPECT_FALSE (copy.underWay()) << c.what;
        EXPECT_EQ (framesNotCopied (buffers, c.frames), 0) << c.what << ": a frame was written before it was copied";
        EXPECT_LE (chunks, (c.frames + LayerCopy::framesPerChunk - 1) / LayerCopy::framesPerChunk)
            << c.what << ": whole in a quarter of a second of chunks for 32 s";
        // The background's share, and the blocks 32 writes can reach (two when they cross a
        // block's end).
        EXPECT_LE (mostPerChunk, LayerCopy::framesPerChunk + 2 * LayerCopy::blockFrames) << c.what;
    }
}

TEST (LayerCopy, ANewCopyStartsOverAndAStoppedOneWritesNothingMore)
{
    constexpr int frames = 20000;
    LoopBuffers buffers;
    buffers.prepare (frames);
    LayerCopy copy (buffers);
    copy.prepare();
    fill (buffers, frames);

    // The first overdub copies part of the layer, then stops (a CLEAR).
    copy.start (source, target, frames);
    copy.ensureCopied (frames - 1);
    copy.beginChunk();
    copy.stop();
    copy.beginChunk();
    copy.ensureCopied (frames / 2);
    EXPECT_EQ (copy.framesCopiedThisChunk(), 0) << "a stopped copy copies nothing";
    EXPECT_EQ (buffers.sample (target, 0, frames / 2), -1.0f);

    // The loop changes; the next overdub must copy the new content, also where the first one
    // had copied the old content already.
    for (int c = 0; c < LoopBuffers::numChannels; ++c)
        for (int f = 0; f < frames; ++f)
            buffers.channel (source, c)[f].store (original (c, f) + 1.0f);
    copy.start (source, target, frames);
    while (copy.underWay())
        copy.beginChunk();

    int stale = 0;
    for (int c = 0; c < LoopBuffers::numChannels; ++c)
        for (int f = 0; f < frames; ++f)
            stale += buffers.sample (target, c, f) != original (c, f) + 1.0f ? 1 : 0;
    EXPECT_EQ (stale, 0);
}

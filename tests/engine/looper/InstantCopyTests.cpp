// The loop copied as it was at one instant: the request taken at a chunk, the loop as it was then
// whatever the looper writes afterwards, a bounded piece per chunk, and the requests the audio
// thread never takes or gives up.

#include "engine/looper/InstantCopy.h"

#include "engine/Telemetry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace qorv::kyt;

namespace
{
    // Two layer indices: the first test always writes and copies through layer 0, and the second
    // test passes 1 as the layer of later chunks to stand for an UNDO that changed the active
    // layer.
    constexpr int active = 0, other = 1;

    // Known content per channel and frame, always in [0, 0.999]; for example channel 1, frame 2
    // gives (26 + 7) % 1000 / 1000 = 0.033. The rig's overdub adds 1.0, so a frame copied after
    // that write can never equal this value.
    float original (int channel, int frame)
    {
        return (float) ((frame * 13 + channel * 7) % 1000) / 1000.0f;
    }

    // Buffers, an InstantCopy reading them, and the loop description handed over at each chunk;
    // the first test checks that the copy's description matches this one.
    struct CopyRig
    {
        explicit CopyRig (int frames) : length (frames)
        {
            buffers.prepare (frames + 4);
            copy.prepare();
            for (int c = 0; c < LoopBuffers::numChannels; ++c)
                for (int f = 0; f < frames; ++f)
                    buffers.channel (active, c)[f].store (original (c, f));
            loop.state = (int) LoopState::Dubbing;
            loop.length = frames;
            loop.layers = 3;
        }

        /** One chunk: its start, then 32 writes of the overdub at `position`, moving by step. */
        void chunk (double& position, double step, int layer = active)
        {
            // The chunk's start names the active layer and the loop; if a later chunk names
            // another layer, the second test expects askAgain.
            copy.beginChunk (layer, loop);
            for (int i = 0; i < 32; ++i)
            {
                // Clamping keeps a fractional position on a real frame; at step 0.5 the same frame
                // is written in two samples running, and both writes add 1.0.
                const int frame = std::clamp ((int) position, 0, length - 1);
                // The frame must be copied before the overdub below changes it; if the order were
                // reversed, the test would find changed frames in the copy.
                copy.ensureCopied (frame);
                for (int c = 0; c < LoopBuffers::numChannels; ++c)
                    buffers.channel (active, c)[frame].store (buffers.sample (active, c, frame) + 1.0f);
                position += step;
                if (position < 0.0)
                    position += length;
                if (position >= length)
                    position -= length;
            }
            // Keeps the largest amount of copy work done in any one chunk, so the test can check
            // it against the per-chunk bound.
            mostPerChunk = std::max (mostPerChunk, copy.framesCopiedThisChunk());
        }

        int length;
        LoopBuffers buffers;
        InstantCopy copy { buffers };
        LoopSnapshot loop;
        int mostPerChunk = 0;
    };
} // namespace

TEST (InstantCopy, HoldsTheLoopAsItWasWhenTakenWithinABoundedPiecePerChunk)
{
    const struct Case
    {
        const char* what;
        int frames;
        int startFrame;
        double step; // frames the overdub moves per sample
    } cases[] {
        { "32 s at 4 kHz, from the middle", 128000, 60000, 1.0 },
        { "reversed from the start, wrapping", 50000, 0, -1.0 },
        { "half speed, wrapping at once", 9000, 8990, 0.5 },
        { "shorter than a block", 100, 50, 1.0 },
    };
    for (const auto& c : cases)
    {
        CopyRig rig (c.frames);
        // With no request open, asking succeeds.
        ASSERT_TRUE (rig.copy.ask());

        double position = c.startFrame;
        LoopAudio out;
        int chunks = 0;
        auto outcome = InstantCopy::Outcome::waiting;
        // The cap of 100000 chunks turns a copy that never finishes into a failed ASSERT instead
        // of a hang.
        while (outcome == InstantCopy::Outcome::waiting && chunks < 100000)
        {
            rig.chunk (position, c.step);
            ++chunks;
            outcome = rig.copy.collect (out);
            if (outcome == InstantCopy::Outcome::waiting)
            {
                // While the copy is under way, a second request is refused.
                EXPECT_FALSE (rig.copy.ask()) << c.what << ": a second copy while the first is being made";
            }
        }

        ASSERT_EQ (outcome, InstantCopy::Outcome::copied) << c.what;
        EXPECT_EQ (out.description.state, rig.loop.state);
        EXPECT_EQ (out.description.layers, rig.loop.layers);
        ASSERT_EQ (out.description.length, c.frames);
        ASSERT_EQ ((int) out.left.size(), c.frames);
        ASSERT_EQ ((int) out.right.size(), c.frames);
        int changed = 0;
        for (int f = 0; f < c.frames; ++f)
            changed += (out.left[(size_t) f] != original (0, f)) + (out.right[(size_t) f] != original (1, f));
        EXPECT_EQ (changed, 0) << c.what << ": a frame was copied after the overdub wrote it";
        // The copy is whole within ceil(frames / framesPerChunk) chunks, however the overdub
        // moves.
        EXPECT_LE (chunks, (c.frames + LayerCopy::framesPerChunk - 1) / LayerCopy::framesPerChunk) << c.what;
        // The background share, plus the up to two blocks that the 32 writes can reach when they
        // cross a block's end.
        EXPECT_LE (rig.mostPerChunk, LayerCopy::framesPerChunk + 2 * LayerCopy::blockFrames) << c.what;
        EXPECT_TRUE (rig.copy.ask()) << c.what << ": collected, the next copy can be asked for";
    }
}

TEST (InstantCopy, RequestsNotTakenNoLoopAndAnotherLayerEndAsTheySay)
{
    using Outcome = InstantCopy::Outcome;
    const struct Case
    {
        const char* what;
        bool withdrawn;  // taken back before the next chunk
        int state;       // of the loop at that chunk
        int length;
        int turnTo;      // the active layer at the chunk after
        Outcome expected;
    } cases[] {
        { "taken back before a chunk", true, (int) LoopState::Playing, 20000, active, Outcome::waiting },
        { "no loop", false, (int) LoopState::Empty, 0, active, Outcome::noLoop },
        { "being recorded", false, (int) LoopState::Recording, 20000, active, Outcome::noLoop },
        { "UNDO turned to the other layer", false, (int) LoopState::Dubbing, 20000, other, Outcome::askAgain },
        { "stopped, whole", false, (int) LoopState::Stopped, 20000, active, Outcome::copied },
    };
    for (const auto& c : cases)
    {
        CopyRig rig (20000);
        rig.loop.state = c.state;
        rig.loop.length = c.length;
        ASSERT_TRUE (rig.copy.ask());
        if (c.withdrawn)
        {
            // The request is taken back before any chunk, so the outcome stays waiting through
            // every chunk below.
            EXPECT_TRUE (rig.copy.withdraw()) << c.what;
        }

        double position = 0.0;
        rig.chunk (position, 1.0);
        LoopAudio out;
        auto outcome = rig.copy.collect (out);
        // Up to 20 more chunks are run, now on layer turnTo; only a request that is still waiting
        // gets them.
        for (int chunk = 0; chunk < 20 && outcome == Outcome::waiting; ++chunk)
        {
            rig.chunk (position, 1.0, c.turnTo);
            outcome = rig.copy.collect (out);
        }
        EXPECT_EQ (outcome, c.expected) << c.what;
        if (c.withdrawn)
        {
            // No frames are copied in any chunk once a request is taken back.
            EXPECT_EQ (rig.mostPerChunk, 0) << c.what << ": a request taken back is never taken";
        }
        // Whatever the outcome, the request is over: withdrawing fails and a new ask succeeds.
        EXPECT_FALSE (rig.copy.withdraw()) << c.what << ": nothing left to take back";
        EXPECT_TRUE (rig.copy.ask()) << c.what << ": the request has ended";
    }
}

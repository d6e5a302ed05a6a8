#pragma once

// REPEAT's read heads: the head that plays the window, and the heads still fading out after jumps.

#include "engine/store/MemoryStore.h"

#include <algorithm>

namespace qorv::kyt
{

/** A REPEAT read head: where it reads, how far it moved in its last sample, and how far its 6 ms
    fade-in has got (0..1). */
struct RepeatHead
{
    double position = 0.0;
    double delta = 0.0;
    float fadeIn = 1.0f;
};

/** The current head, fading in from where it started, and the heads fading out after jumps,
    newest first. Each newer head fades all older ones out with its own fade-in, so the gains
    always add up to 1. Audio thread; allocation-free. */
class RepeatHeads
{
public:
    /** The current head and the heads still fading out after jumps. Jumps come at most every few
        milliseconds (a window played eight times a cycle at the shortest note length), so six
        heads cover every 6 ms crossfade that can overlap; should more jumps come, the oldest
        head, by then nearly faded out, is let go. */
    static constexpr int maxHeads = 6;

    /** No head plays. */
    void clear() noexcept { numHeads = 0; }

    /** A new current head fades in; every head moves one place older, and when all are in use
        the oldest goes. It reads where the current head did until it is placed. */
    void start() noexcept;

    /** The current head reads at `position`, having moved `delta` in its last sample. */
    void place (double position, double delta) noexcept
    {
        heads[0].position = position;
        heads[0].delta = delta;
    }

    /** The heads' sum in this sample, each at its gain: the fading heads run on at their last
        speed, and every fade moves on by `fadeStep`. */
    StereoFrame play (const MemoryReader& reader, float fadeStep) noexcept;

    /** Every head reads `frames` later in the song-so-far. */
    void shift (double frames) noexcept
    {
        for (auto& h : heads)
            h.position += frames;
    }

    /** The current head's fade-in gain (1 while none plays), and the heads fading out, newest
        first, with their gains as heard in the last sample. */
    float currentGain() const noexcept { return numHeads > 0 ? gains[0] : 1.0f; }
    int fading() const noexcept { return std::max (0, numHeads - 1); }
    double fadingPosition (int k) const noexcept { return heads[k + 1].position; }
    /** The gain of fading head k; without an argument the sum of them all (0 once none sounds). */
    float fadingGain (int k) const noexcept { return gains[k + 1]; }
    float fadingGain() const noexcept;

private:
    RepeatHead heads[maxHeads]; // [0] the current head, then the fading ones, newest first
    float gains[maxHeads] {};
    int numHeads = 0;
};

} // namespace qorv::kyt

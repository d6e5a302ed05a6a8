#pragma once

// The read of the loop that a jump leaves behind. When the play position jumps or turns (the
// host's clock jumps; REVERSE, SPEED, the section or PITCH change while the loop sounds; a section
// wraps from its end to its start; the host's tempo brings the pitch shifter in or takes it out;
// UNDO or REDO swap the layer that plays), the read as it went goes on for a crossfade's length (a
// section's wrap: as many frames of the loop as the seam's, and half a pass at most) and fades out
// while the new read fades in, as the loop's seam joins its end to its head. CLEAR fades
// the read as it went out with nothing coming in. Audio thread only, apart from prepare.

#include "dsp/Fade.h"
#include "engine/looper/LoopBuffers.h"
#include "engine/looper/PitchShifter.h"

#include <algorithm>

namespace qorv::kyt
{

/** The position after `from` moves `step` frames (backwards when negative) within the section
    [s0, s1) of a loop: past one end it comes in at the other. */
inline double stepWithinSection (double from, double step, double s0, double s1) noexcept
{
    double p = from + step;
    if (p >= s1)
        p = p - s1 + s0;
    if (p < s0)
        p = s1 - (s0 - p);
    if (p < s0 || p >= s1)
        p = s0;
    return p;
}

/** A read of the loop going on by itself: the layer it reads, where its next sample is, how it
    moves, and its pitch shifter's delay. */
struct LoopRead
{
    LoopChannel left, right; // the layer read, at the loop's length
    double position = 0.0;   // frames, of the next sample
    double direction = 1.0;  // 1 forward, -1 reversed
    double rate = 1.0;       // frames per sample
    bool shifting = false;
    double ratio = 1.0;      // the shifter's pitch ratio
    double phase = 0.0;      // the shifter's first-head delay at the next sample
};

class LoopReadFade
{
public:
    /** The crossfade's usual length in frames at a rate. Message thread, audio stopped. */
    void prepare (int frames, double sampleRate) noexcept
    {
        rate = sampleRate;
        usual = frames;
        fade.prepare (frames / sampleRate, sampleRate);
        fade.jumpTo (true);
    }

    /** The read `going` fades out from the next sample on, over the usual length. */
    void start (const LoopRead& going) noexcept { start (going, usual); }
    /** The usual length in frames. */
    int usualFrames() const noexcept { return usual; }

    /** The read `going` fades out from the next sample on, over `frames` samples (at least 1). */
    void start (const LoopRead& going, int frames) noexcept
    {
        old = going;
        fade.prepare (std::max (frames, 1) / rate, rate);
        fade.jumpTo (false);
    }

    /** No read is fading out any more. */
    void stop() noexcept { fade.jumpTo (true); }

    bool running() const noexcept { return ! fade.isUp(); }

    /** One sample while running: the new read (readL, readR; 0 when nothing comes in) comes in
        over the old one, which then moves on. */
    void mixUnder (const PitchShifter& shifter, float& readL, float& readR) noexcept
    {
        float oldL, oldR;
        if (old.shifting)
        {
            shifter.readPairAt (old.phase, old.left, old.right, old.position, old.direction, oldL, oldR);
            old.phase = shifter.phaseAfter (old.phase, old.rate, old.ratio);
        }
        else
        {
            const auto point = old.left.pointAt (old.position);
            oldL = old.left.readAt (point);
            oldR = old.right.readAt (point);
        }
        // It carries on past its section into the rest of the loop, so it never makes a splice of
        // its own by looping back inside the section.
        old.position = stepWithinSection (old.position, old.direction * old.rate, 0.0, (double) old.left.length);

        // Two reads of one loop are alike: equal gain keeps their level.
        const auto gains = crossfadeGains (fade.next (true), false);
        readL = readL * gains.in + oldL * gains.out;
        readR = readR * gains.in + oldR * gains.out;
    }

private:
    LoopRead old;
    FadeGain fade;
    double rate = 48000.0;
    int usual = 1; // frames
};

} // namespace qorv::kyt

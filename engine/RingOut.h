#pragma once

// The ring-out of a unit whose caller may stop sending it input (ECHO and SPACE; the slot
// counts the quiet of its effects the same way): whether it is fed, whether it holds any sound, and how long what it gives has stayed
// quiet since its input was gone, so that it can clear itself once nothing is left to come out.

#include "dsp/Fade.h"

#include <cmath>

namespace qorv::kyt
{

/** How long what a unit gives has stayed quiet since its input was gone, counted sample by
    sample, so that the count does not depend on how the caller splits its runs. */
struct QuietCount
{
    int samples = 0; // since the last sample heard above the floor, once the input was gone

    /** The last sample of a run of n stereo samples heard at or above silence (-1 none); the
        channels are read every stride values from left and right. */
    static int lastLoud (const float* left, const float* right, int stride, int n, float silence) noexcept
    {
        for (int k = n - 1; k >= 0; --k)
            if (std::abs (left[stride * k]) >= silence || std::abs (right[stride * k]) >= silence)
                return k;
        return -1;
    }

    /** One run of n samples heard. Until the input is gone nothing counts as quiet; after it, the
        samples since the last loud one (lastLoud: its index in the run, -1 none) add up. */
    void countRun (bool inputGone, int lastLoud, int n) noexcept
    {
        samples = ! inputGone ? 0 : (lastLoud < 0 ? samples + n : n - 1 - lastLoud);
    }

    bool atLeast (int ringOutSamples) const noexcept { return samples >= ringOutSamples; }
    void clear() noexcept { samples = 0; }
};

/** The life cycle of a unit that can ring out: fed or not, holding sound or not, and quiet for
    how long once unfed. */
struct RingOut
{
    bool unused = true;     // nothing processed since the last clear: nothing to hear, nothing to fade
    bool takesInput = true; // the caller sends its input; unfed, the input fades out and the sound rings on
    QuietCount quiet;

    /** Whether the caller sends the input; an empty unit left unfed takes its input in with a
        fade (inputFade, from 0) when it is fed again. */
    void feed (bool shouldFeed, FadeGain& inputFade) noexcept
    {
        takesInput = shouldFeed;
        if (unused && ! shouldFeed)
            inputFade.jumpTo (false);
    }

    /** Empty again, as after prepare: nothing heard, nothing counted. */
    void clear() noexcept
    {
        quiet.clear();
        unused = true;
    }

    /** Nothing in it and nothing to take: processing would give only silence. */
    bool sleeps() const noexcept { return unused && ! takesInput; }

    /** Unfed and quiet for at least ringOutSamples (longer than anything in the unit could take
        to come out): it has rung out and should clear itself. */
    bool rungOut (int ringOutSamples) const noexcept { return ! takesInput && quiet.atLeast (ringOutSamples); }
};

} // namespace qorv::kyt

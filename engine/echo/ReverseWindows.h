#pragma once

// REVERSE reads the line backwards through two windows half a cycle apart, crossfaded: each
// window's distance grows by two samples while the write position grows by one, so each plays
// the line backwards at normal speed. Both windows are worked out side by side, as a pair.

#include "dsp/simd/Stereo.h"

namespace qorv::kyt::echo
{

/** The two windows at width W: twice each one's phase, and the distance it reads back, clamped to
    the line. phase lies in [0, 1), so wrapping phase + 0 and phase + 0.5 takes at most one 1 off. */
template <int W>
struct ReverseWindows
{
    using Pair = typename simd::Pairs<W>::Type;
    Pair twoF, distance;

    static QORV_SIMD_INLINE ReverseWindows at (double phase, double window, double minDelay, double maxDelay) noexcept
    {
        using P = simd::Pairs<W>;
        const Pair f = simd::wrapAtOne (P::all (phase) + P::of (0.0, 0.5));
        const Pair twoF = P::all (2.0) * f;
        return { twoF, simd::min (simd::max (twoF * P::all (window) + P::all (1.0), P::all (minDelay)), P::all (maxDelay)) };
    }

    /** The two reads at the windows' distances weighed by their triangular gains (1 at a window's
        middle, 0 at its ends), each read flushed of what is tiny. */
    template <typename Frame>
    QORV_SIMD_INLINE Frame mix (Frame first, Frame second, float floor) const noexcept
    {
        using P = simd::Pairs<W>;
        Frame firstGain, secondGain;
        simd::spreadNarrowed (P::all (1.0) - simd::abs (twoF - P::all (1.0)), firstGain, secondGain);
        const Frame tap = Frame::all (0.0f) + firstGain * flushTinyEach (first, floor);
        return tap + secondGain * flushTinyEach (second, floor);
    }
};

} // namespace qorv::kyt::echo

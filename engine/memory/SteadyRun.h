#pragma once

// The voice kernels written once, over a lane type W that names what differs between register
// widths: how a group of W voices is loaded from and stored to the pool, how positions become
// whole frames and fractions, how the frames around an index are read from the ring and widened,
// and how a group's parts add into the four-lane sums. Everything else is ordinary arithmetic on
// W's Floats, which the plain width does on floats. Included by the per-width kernel files only.
//
// A group is the W lanes the kernel plays at once: one lane of a quad (plain), a quad (four
// lanes) or two quads (eight lanes, the second possibly the first again when the count of
// quads is odd: then it is worked out alike and left out of the sums). `a` and `b` are the pool
// lanes where the group's first and, for eight lanes, second quad begin. The sums keep four
// lanes at every width, a quad's voices in the lanes of their place in the quad, so that each
// lane adds the same values in the same order whatever the width.

#include "engine/memory/VoiceKernels.h"

namespace qorv::kyt::voiceKernels
{

/** Catmull-Rom at fraction t between the frames at index and index + 1 of each lane, as four
    weights, polynomials of the fraction alone:
      before = (t^2 - t) / 2 - h, at = 1 - t^2 + 3h, next = t^2 - 3h - (t^2 - t) / 2,
      after = h, with h = (t^3 - t^2) / 2.
    Worked out twice over (the half goes into the gains), which leaves every rounding as it was:
    a sum of a number with itself doubles it exactly, and 2h + h rounds once like 3 x h. */
template <class W>
[[gnu::always_inline]] inline void interpolate (const std::int16_t* ringLeft, const std::int16_t* ringRight,
                                                typename W::Ints index, typename W::Floats t, typename W::Floats one,
                                                typename W::Floats& left, typename W::Floats& right) noexcept
{
    using Floats = typename W::Floats;
    const Floats tt = t * t;
    const Floats h = tt * t - tt;
    const Floats g = tt - t;
    const Floats h3 = (h + h) + h;
    const Floats rest = one - tt;
    const Floats wBefore = g - h;
    const Floats wAt = (rest + rest) + h3;
    const Floats wNext = ((tt + tt) - h3) - g;
    const Floats wAfter = h;

    const typename W::Frames f = W::frames (ringLeft, ringRight, index);
    left = (wBefore * f.left[0] + wAt * f.left[1]) + (wNext * f.left[2] + wAfter * f.left[3]);
    right = (wBefore * f.right[0] + wAt * f.right[1]) + (wNext * f.right[2] + wAfter * f.right[3]);
}

template <class W>
void steadyRun (VoicePool& pool, const SteadyRun& run, StereoFrame* sums) noexcept
{
    using Floats = typename W::Floats;
    // Twice the envelope is 1 - cos: the half, like the scale of the stored values, is in the
    // gains (both powers of two, so the product is the same to the bit).
    const Floats one = W::keepInRegister (W::splat (1.0f));
    auto lift = W::splatLift (run.liftFirst);
    // The anchors due in a sample go into the windows as they are loaded, not stored into the
    // pool first: a wide load of what a narrow store just wrote waits for the store to land.
    alignas (32) float anchorCos[VoicePool::numVoices];
    alignas (32) float anchorSin[VoicePool::numVoices];

    for (int sample = 0; sample < run.count; ++sample)
    {
        if (sample > 0)
            lift = W::lower (lift);
        std::uint32_t anchored = 0;
        for (std::uint32_t m = run.anchorDue[(run.tick + sample) & (run.anchorSlots - 1)] & run.activeMask; m != 0;
             m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            const double c = pool.anchorCos[v], s = pool.anchorSin[v];
            anchorCos[v] = (float) c;
            anchorSin[v] = (float) s;
            anchored |= 1u << v;
            pool.anchorCos[v] = c * pool.anchorTurnCos[v] - s * pool.anchorTurnSin[v];
            pool.anchorSin[v] = s * pool.anchorTurnCos[v] + c * pool.anchorTurnSin[v];
        }

        typename W::Sums sum = W::zeroSums();
        for (int k = 0; k < run.numQuads; k += W::quadsPerGroup)
        {
            const bool pair = W::quadsPerGroup == 2 && k + 1 < run.numQuads;
            const int quadA = 4 * run.quads[k];
            const int quadB = pair ? 4 * run.quads[k + 1] : quadA;
            for (int lane = 0; lane < 4; lane += W::lanesPerQuad)
            {
                const int a = quadA + lane, b = quadB + lane;
                // The windows: the envelope and one turn.
                Floats c = W::load (pool.windowCos, a, b);
                Floats s = W::load (pool.windowSin, a, b);
                if (anchored != 0)
                {
                    c = W::pick (c, anchorCos, anchored, a, b);
                    s = W::pick (s, anchorSin, anchored, a, b);
                }
                const Floats sc = W::load (pool.stepCos, a, b);
                const Floats ss = W::load (pool.stepSin, a, b);
                const Floats envelope = one - c;
                W::store (pool.windowCos, a, b, c * sc - s * ss);
                W::store (pool.windowSin, a, b, s * sc + c * ss);

                // Where each reads: the whole frame relative to now (lifted by a ring), the fraction.
                typename W::Ints whole;
                Floats fraction;
                W::advance (pool.position, pool.step, a, b, lift, whole, fraction);

                Floats left, right;
                interpolate<W> (run.ringLeft, run.ringRight, W::ringIndex (whole, pool.ringOffset, a, b, sample), fraction,
                                one, left, right);
                const Floats partL = (W::load (pool.playGainL, a, b) * envelope) * left;
                const Floats partR = (W::load (pool.playGainR, a, b) * envelope) * right;
                W::addInto (sum, partL, partR, lane, pair);
            }
        }
        sums[sample] = W::fold (sum);
    }
}

} // namespace qorv::kyt::voiceKernels

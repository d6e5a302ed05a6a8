#pragma once

// The voice kernels written once, over the SIMD vocabulary's batches of width W. What differs
// between widths beyond the vocabulary is named by VoiceLanes<W>, which each per-width kernel file
// defines for its width: how a group of voices is loaded from and stored to the pool, how the due
// anchors go into the windows, and how a group's parts add into the four-lane sums. Included by
// the per-width kernel files only.
//
// A group is the W lanes the kernel plays at once: one lane of a quad (plain), a quad (four
// lanes) or two quads (eight lanes, the second possibly the first again when the count of quads
// is odd: then it is worked out alike and left out of the sums). `a` and `b` are the pool lanes
// where the group's first and, for eight lanes, second quad begin. The sums keep four lanes at
// every width, a quad's voices in the lanes of their place in the quad, so that each lane adds the
// same values in the same order whatever the width.

#include "dsp/simd/Batch.h"
#include "dsp/simd/Int16Frames.h"
#include "engine/memory/VoiceKernels.h"

namespace qorv::kyt::voiceKernels
{

template <int W>
struct VoiceLanes;

/** What every width's VoiceLanes shares: how its groups cover the quads. */
template <int W>
struct VoiceGroups
{
    static constexpr int quadsPerGroup = W > 4 ? W / 4 : 1;
    static constexpr int lanesPerQuad = W < 4 ? W : 4;
};

/** A sample's sums, four lanes a channel at every width: four plain floats (`Four` float[4]) or a
    four-lane batch, into which the eight-lane kernels add both their quads. Folded the same way
    at every width. Forced inline, as the vocabulary is: the four-lane fold is built for SSE2 and
    for AVX2, and the linker must not pick the second for the first. */
template <typename Four>
struct QuadSums
{
    Four left {}, right {};

    QORV_SIMD_INLINE StereoFrame fold() const noexcept
    {
        const auto sums = simd::foldStereo (left, right);
        return { sums.left(), sums.right() };
    }
};

/** Catmull-Rom at fraction t between the frames at index and index + 1 of each lane, as four
    weights, polynomials of the fraction alone:
      before = (t^2 - t) / 2 - h, at = 1 - t^2 + 3h, next = t^2 - 3h - (t^2 - t) / 2,
      after = h, with h = (t^3 - t^2) / 2.
    Worked out twice over (the half goes into the gains), which leaves every rounding as it was:
    a sum of a number with itself doubles it exactly, and 2h + h rounds once like 3 x h. */
template <int W>
QORV_SIMD_INLINE void interpolate (const std::int16_t* ringLeft, const std::int16_t* ringRight, simd::Ints<W> index,
                                   simd::Floats<W> t, simd::Floats<W> one, simd::Floats<W>& left,
                                   simd::Floats<W>& right) noexcept
{
    using Floats = simd::Floats<W>;
    const Floats tt = t * t;
    const Floats h = tt * t - tt;
    const Floats g = tt - t;
    const Floats h3 = (h + h) + h;
    const Floats rest = one - tt;
    const Floats wBefore = g - h;
    const Floats wAt = (rest + rest) + h3;
    const Floats wNext = ((tt + tt) - h3) - g;
    const Floats wAfter = h;

    // The frames widen exactly: int16 to int to float.
    simd::Ints<W> frames[4];
    simd::stereoRunsAt (ringLeft, ringRight, index, frames);
    Floats l[4], r[4];
    for (int k = 0; k < 4; ++k)
    {
        l[k] = simd::toFloat (simd::lowInt16 (frames[k]));
        r[k] = simd::toFloat (simd::highInt16 (frames[k]));
    }
    left = (wBefore * l[0] + wAt * l[1]) + (wNext * l[2] + wAfter * l[3]);
    right = (wBefore * r[0] + wAt * r[1]) + (wNext * r[2] + wAfter * r[3]);
}

template <int W>
void steadyRun (VoicePool& pool, const SteadyRun& run, StereoFrame* sums) noexcept
{
    using Lanes = VoiceLanes<W>;
    using Floats = simd::Floats<W>;
    using Doubles = simd::Doubles<W>;
    // Twice the envelope is 1 - cos: the half, like the scale of the stored values, is in the
    // gains (both powers of two, so the product is the same to the bit).
    const Floats one = simd::keepInRegister (simd::Load<W>::all (1.0f));
    const Doubles oneFrame = simd::Load<W>::all (1.0);
    Doubles lift = simd::Load<W>::all (run.liftFirst);
    // The anchors due in a sample go into the windows as they are loaded, not stored into the
    // pool first: a wide load of what a narrow store just wrote waits for the store to land.
    alignas (32) float anchorCos[VoicePool::numVoices];
    alignas (32) float anchorSin[VoicePool::numVoices];

    for (int sample = 0; sample < run.count; ++sample)
    {
        if (sample > 0)
            lift = lift - oneFrame;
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

        typename Lanes::Sums sum {};
        for (int k = 0; k < run.numQuads; k += Lanes::quadsPerGroup)
        {
            const bool pair = Lanes::quadsPerGroup == 2 && k + 1 < run.numQuads;
            const int quadA = 4 * run.quads[k];
            const int quadB = pair ? 4 * run.quads[k + 1] : quadA;
            for (int lane = 0; lane < 4; lane += Lanes::lanesPerQuad)
            {
                const int a = quadA + lane, b = quadB + lane;
                // The windows: the envelope and one turn.
                Floats c = Lanes::load (pool.windowCos, a, b);
                Floats s = Lanes::load (pool.windowSin, a, b);
                if (anchored != 0)
                {
                    c = Lanes::pick (c, anchorCos, anchored, a, b);
                    s = Lanes::pick (s, anchorSin, anchored, a, b);
                }
                const Floats sc = Lanes::load (pool.stepCos, a, b);
                const Floats ss = Lanes::load (pool.stepSin, a, b);
                const Floats envelope = one - c;
                Lanes::store (pool.windowCos, a, b, c * sc - s * ss);
                Lanes::store (pool.windowSin, a, b, s * sc + c * ss);

                // Where each reads: the whole frame relative to now (lifted by a ring), the fraction.
                const Doubles position = Lanes::load (pool.position, a, b);
                const Doubles lifted = position + lift;
                const simd::Ints<W> whole = simd::truncate (lifted);
                const Floats fraction = simd::narrow (lifted - simd::toDouble (whole));
                Lanes::store (pool.position, a, b, position + Lanes::load (pool.step, a, b));

                const simd::Ints<W> offset = Lanes::load (pool.ringOffset, a, b) + simd::Load<W>::all (sample);
                Floats left, right;
                interpolate<W> (run.ringLeft, run.ringRight, whole + offset, fraction, one, left, right);
                const Floats partL = (Lanes::load (pool.playGainL, a, b) * envelope) * left;
                const Floats partR = (Lanes::load (pool.playGainR, a, b) * envelope) * right;
                Lanes::addInto (sum, partL, partR, lane, pair);
            }
        }
        sums[sample] = sum.fold();
    }
}

} // namespace qorv::kyt::voiceKernels

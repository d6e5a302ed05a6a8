#pragma once

// The general voice loop written once over the SIMD vocabulary's batches, for whatever is not a
// steady run (single samples, quads that are not steady, PULSE's trapezoids). Its unit is the
// quad: a group of W lanes is the whole quad at four lanes, one of its voices at one lane, and
// every quad's read is decided for its four voices together, so each width reads each voice the
// same way and adds the same values in the same order. A group of voices is loaded, stored and
// summed through VoiceLanes<W> (SteadyRun.h). Included by the per-width kernel files only.
//
// A sample takes each sounding quad through the stages below in turn: its windows and read
// points (quadWindowsAndPoints), its frames read (readSideBySide for a steady quad in a run,
// readChecked otherwise) and its parts added into the sums (addQuad). Every stage is forced
// inline: the loop keeps the run's constants in registers across them.

#include "engine/player/SteadyRun.h"

namespace qorv::kyt::voiceKernels
{

/** The ring as a run reads it, its constants in registers for the run. A readable frame lies
    less than a ring behind now, so a position lifted by the ring's capacity is positive and
    truncation floors it; the span's bounds are whole frames, so the floor is enough to test them.
    Indices are never negative. The ring's pointers are copies: the stores of the voices' state
    could otherwise, for all the compiler knows, change them. */
template <int W>
struct RingReads
{
    using Floats = simd::Floats<W>;
    using Ints = simd::Ints<W>;
    using Load = simd::Load<W>;

    explicit QORV_SIMD_INLINE RingReads (const MemoryReader::RingSpan& s) noexcept
        : span (s),
          liftedLowest (Load::all ((int) s.lowest + s.capacity - 1)),
          liftedHighest (Load::all ((int) s.highest + s.capacity)),
          cap (Load::all (s.capacity)),
          zero (Load::all (0)),
          fastEnd (Load::all (s.capacity - 3)),
          unscale (Load::all (2.0f * MemoryStore::unitValue)),
          ringLeft (s.left),
          ringRight (s.right)
    {
    }

    const MemoryReader::RingSpan& span;
    const Ints liftedLowest, liftedHighest, cap, zero;
    const Ints fastEnd;    // the four frames from index - 1 lie side by side below here
    const Floats unscale;  // of the store's own read, and twice, like the weights
    const std::int16_t* const ringLeft;
    const std::int16_t* const ringRight;
};

/** A quad's groups of W lanes through one sample: what its windows and positions give, then what
    it reads and how much of it is heard. */
template <int W>
struct QuadSample
{
    static constexpr int groups = 4 / W;
    simd::Floats<W> envelope[groups], fraction[groups];
    simd::Ints<W> whole[groups];
    simd::Floats<W> left[groups], right[groups], heard[groups];
};

/** The quad at pool lane `at`: each group's envelope (its trapezoids' where `trapezoids` marks
    them) and window turned on, its whole frames and fractions, its positions stepped on. */
template <int W, bool inRun>
QORV_SIMD_INLINE void quadWindowsAndPoints (VoicePool& pool, const RingRun& run, int at, std::uint32_t trapezoids,
                                            std::int64_t tick, simd::Doubles<W> lift, simd::Floats<W> one,
                                            QuadSample<W>& q) noexcept
{
    using Lanes = VoiceLanes<W>;
    for (int g = 0; g < QuadSample<W>::groups; ++g)
    {
        const int a = at + g * W;
        q.envelope[g] = Lanes::envelopeAndTurn (pool, a, a, Lanes::window (pool, a, a), one);
        if (! inRun && (trapezoids >> (g * W) & ((1u << W) - 1u)) != 0)
        {
            float e[W];
            simd::store (e, q.envelope[g]);
            for (int k = 0; k < W; ++k)
                if ((trapezoids >> (g * W + k) & 1u) != 0)
                    e[k] = 2.0f * pool.trapezoidEnvelope (a + k, tick, run.trapezoidEdge);
            q.envelope[g] = simd::Load<W>::at (e);
        }
        q.fraction[g] = Lanes::readPoint (pool, a, a, lift, q.whole[g]);
    }
}

/** A steady quad in a run: its voices' frames lie side by side in the ring, at the lifted whole
    frame plus their offset and the sample's number, and all are heard. */
template <int W>
QORV_SIMD_INLINE void readSideBySide (const VoicePool& pool, const RingReads<W>& ring, int at, int sample,
                                      simd::Floats<W> one, QuadSample<W>& q) noexcept
{
    using Lanes = VoiceLanes<W>;
    const simd::Ints<W> sampleOffset = simd::Load<W>::all (sample);
    for (int g = 0; g < QuadSample<W>::groups; ++g)
    {
        const simd::Ints<W> offset = Lanes::load (pool.ringOffset, at + g * W, at + g * W) + sampleOffset;
        interpolate<W> (ring.ringLeft, ring.ringRight, q.whole[g] + offset, q.fraction[g], one, q.left[g], q.right[g]);
        q.heard[g] = q.envelope[g];
    }
}

/** Any other quad: whether each voice's four frames are readable, nothing read (index at now,
    fraction 0) and nothing heard where a voice cannot be read. A position too far away to convert
    turns into the lowest int32, which is never readable. A silent voice reads where it stopped,
    if it can, with gain 0. Frames behind now wrap below the ring's start. Frames ahead of now
    (another memory's writer may be ahead) wrap past its end only where now is near it: those
    reads, like those whose four frames straddle an end, are left to the store's own read, for
    the whole quad. */
template <int W>
QORV_SIMD_INLINE void readChecked (const RingReads<W>& ring, simd::Ints<W> ringNow, simd::Floats<W> one,
                                   QuadSample<W>& q) noexcept
{
    constexpr int groups = QuadSample<W>::groups;
    simd::Ints<W> index[groups];
    simd::Floats<W> t[groups];
    bool outside = false;
    for (int g = 0; g < groups; ++g)
    {
        const auto readable = simd::both (simd::less (ring.liftedLowest, q.whole[g]), simd::less (q.whole[g], ring.liftedHighest));
        t[g] = simd::keepWhere (readable, q.fraction[g]);
        q.heard[g] = simd::keepWhere (readable, q.envelope[g]);
        index[g] = simd::keepWhere (readable, q.whole[g] - ring.cap) + ringNow;
        index[g] = index[g] + simd::keepWhere (simd::less (index[g], ring.zero), ring.cap);
        outside = outside
                  || ! simd::all (simd::both (simd::less (ring.zero, index[g]), simd::less (index[g], ring.fastEnd)));
    }
    for (int g = 0; g < groups; ++g)
    {
        if (! outside)
        {
            interpolate<W> (ring.ringLeft, ring.ringRight, index[g], t[g], one, q.left[g], q.right[g]);
            continue;
        }
        // Near the ring's ends the neighbours wrap: the store's own read does that.
        const int capacity = ring.span.capacity;
        int ringAt[W];
        float tf[W], l[W], r[W];
        simd::store (ringAt, index[g]);
        simd::store (tf, t[g]);
        for (int k = 0; k < W; ++k)
        {
            const int i = ringAt[k];
            const StereoFrame f = ring.span.store->readCubicAtIndex (i < capacity ? i : i - capacity, tf[k]);
            l[k] = f.left;
            r[k] = f.right;
        }
        q.left[g] = simd::Load<W>::at (l) * ring.unscale;
        q.right[g] = simd::Load<W>::at (r) * ring.unscale;
    }
}

/** The quad's parts, gain x envelope x frame, added into the sums: nothing where nothing sounds
    or is read, since the gains are never negative, so a gain times an envelope of +0 is the +0
    the product's mask would give. */
template <int W>
QORV_SIMD_INLINE void addQuad (const VoicePool& pool, int at, const QuadSample<W>& q,
                               typename VoiceLanes<W>::Sums& sum) noexcept
{
    using Lanes = VoiceLanes<W>;
    for (int g = 0; g < QuadSample<W>::groups; ++g)
    {
        const int a = at + g * W;
        const auto partL = (Lanes::load (pool.playGainL, a, a) * q.heard[g]) * q.left[g];
        const auto partR = (Lanes::load (pool.playGainR, a, a) * q.heard[g]) * q.right[g];
        Lanes::addInto (sum, partL, partR, g * W, false);
    }
}

template <int W, bool inRun>
void ringRun (VoicePool& pool, const RingRun& run, StereoFrame* sums) noexcept
{
    static_assert (W == 1 || W == 4, "the general loop's unit is the quad");
    using Load = simd::Load<W>;
    const MemoryReader::RingSpan& span = run.span;
    const RingReads<W> ring (span);

    // The positions lifted by a ring (see RingReads): capacity - now is a whole number, so the
    // position takes it in one rounding, and so is each later sample's, one less.
    const simd::Doubles<W> oneFrame = Load::all (1.0);
    simd::Doubles<W> lift = Load::all ((double) span.capacity - span.now);
    // Twice the envelope is 1 - cos: the half, like the scale of the stored values, is in the
    // gains (both powers of two, so the product is the same to the bit).
    const simd::Floats<W> one = simd::keepInRegister (Load::all (1.0f));

    int ringNowIndex = span.ringNow;
    for (int sample = 0; sample < run.count; ++sample)
    {
        if (sample > 0)
        {
            lift = lift - oneFrame;
            ringNowIndex = ringNowIndex + 1 < span.capacity ? ringNowIndex + 1 : 0;
        }
        const std::int64_t tick = run.tick + sample;
        pool.anchorWindows (run.anchorDue[tick & (run.anchorSlots - 1)] & run.activeMask);
        const simd::Ints<W> ringNow = Load::all (ringNowIndex);

        // The quads in turn, their voices' bits shifted down with them, until no later voice sounds.
        typename VoiceLanes<W>::Sums sum {};
        std::uint32_t playing = run.activeMask;
        std::uint32_t trapezoids = inRun ? 0u : run.trapezoids;
        std::uint32_t steadyQuads = inRun ? run.steady : 0u;
        for (int at = 0; playing != 0; at += 4, playing >>= 4, trapezoids >>= 4, steadyQuads >>= 4)
        {
            if ((playing & 15u) == 0)
                continue;
            QuadSample<W> q;
            quadWindowsAndPoints<W, inRun> (pool, run, at, trapezoids, tick, lift, one, q);
            if (inRun && (steadyQuads & 1u) != 0)
                readSideBySide<W> (pool, ring, at, sample, one, q);
            else
                readChecked<W> (ring, ringNow, one, q);
            addQuad<W> (pool, at, q, sum);
        }
        sums[sample] = sum.fold();
    }
}

} // namespace qorv::kyt::voiceKernels

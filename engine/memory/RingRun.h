#pragma once

// The general voice loop written once over the SIMD vocabulary's batches, for whatever is not a
// steady run (single samples, quads that are not steady, PULSE's trapezoids). Its unit is the
// quad: a group of W lanes is the whole quad at four lanes, one of its voices at one lane, and
// every quad's read is decided for its four voices together, so each width reads each voice the
// same way and adds the same values in the same order. A group of voices is loaded, stored and
// summed through VoiceLanes<W> (SteadyRun.h). Included by the per-width kernel files only.

#include "engine/memory/SteadyRun.h"

namespace qorv::kyt::voiceKernels
{

template <int W, bool inRun>
void ringRun (VoicePool& pool, const RingRun& run, StereoFrame* sums) noexcept
{
    static_assert (W == 1 || W == 4, "the general loop's unit is the quad");
    using Lanes = VoiceLanes<W>;
    using Floats = simd::Floats<W>;
    using Doubles = simd::Doubles<W>;
    using Ints = simd::Ints<W>;
    using Load = simd::Load<W>;
    constexpr int groups = 4 / W; // of W lanes in a quad
    const MemoryReader::RingSpan& span = run.span;

    // A readable frame lies less than a ring behind now, so rel + capacity is positive and
    // truncation floors it; the span's bounds are whole frames, so the floor is enough to test.
    // (capacity - now is a whole number, so the position takes it in one rounding, and so is
    // each later sample's, one less.)
    const Doubles oneFrame = Load::all (1.0);
    Doubles lift = Load::all ((double) span.capacity - span.now);
    const Ints liftedLowest = Load::all ((int) span.lowest + span.capacity - 1);
    const Ints liftedHighest = Load::all ((int) span.highest + span.capacity);
    const Ints cap = Load::all (span.capacity);
    const Ints zero = Load::all (0);
    const Ints fastEnd = Load::all (span.capacity - 3); // the four frames from index - 1 lie side by side below here
    const Floats unscale = Load::all (2.0f * MemoryStore::unitValue); // and twice, like the weights
    // Twice the envelope is 1 - cos: the half, like the scale of the stored values, is in the
    // gains (both powers of two, so the product is the same to the bit).
    const Floats one = simd::keepInRegister (Load::all (1.0f));

    // Indices are never negative. The ring's pointers in locals: the stores of the voices' state
    // could otherwise, for all the compiler knows, change them.
    const std::int16_t* const ringLeft = span.left;
    const std::int16_t* const ringRight = span.right;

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
        const Ints ringNow = Load::all (ringNowIndex);

        // The quads in turn, their voices' bits shifted down with them, until no later voice sounds.
        typename Lanes::Sums sum {};
        std::uint32_t playing = run.activeMask;
        std::uint32_t trapezoids = inRun ? 0u : run.trapezoids;
        std::uint32_t steadyQuads = inRun ? run.steady : 0u;
        for (int at = 0; playing != 0; at += 4, playing >>= 4, trapezoids >>= 4, steadyQuads >>= 4)
        {
            if ((playing & 15u) == 0)
                continue;

            Floats envelope[groups], fraction[groups];
            Ints whole[groups];
            for (int g = 0; g < groups; ++g)
            {
                const int a = at + g * W;
                // The windows: the envelope and one turn.
                envelope[g] = Lanes::envelopeAndTurn (pool, a, a, Lanes::window (pool, a, a), one);
                if (! inRun && (trapezoids >> (g * W) & ((1u << W) - 1u)) != 0)
                {
                    float e[W];
                    simd::store (e, envelope[g]);
                    for (int k = 0; k < W; ++k)
                        if ((trapezoids >> (g * W + k) & 1u) != 0)
                            e[k] = 2.0f * pool.trapezoidEnvelope (a + k, tick, run.trapezoidEdge);
                    envelope[g] = Load::at (e);
                }

                fraction[g] = Lanes::readPoint (pool, a, a, lift, whole[g]);
            }

            Floats left[groups], right[groups], heard[groups];
            if (inRun && (steadyQuads & 1u) != 0)
            {
                const Ints sampleOffset = Load::all (sample);
                for (int g = 0; g < groups; ++g)
                {
                    const Ints offset = Lanes::load (pool.ringOffset, at + g * W, at + g * W) + sampleOffset;
                    interpolate<W> (ringLeft, ringRight, whole[g] + offset, fraction[g], one, left[g], right[g]);
                    heard[g] = envelope[g];
                }
            }
            else
            {
                // Whether each voice's four frames are readable; nothing read (index at now,
                // fraction 0) where a voice cannot be read. A position too far away to convert
                // turns into the lowest int32, which is never readable. A silent voice reads where
                // it stopped, if it can, with gain 0.
                // Frames behind now wrap below the ring's start. Frames ahead of now (another
                // memory's writer may be ahead) wrap past its end only where now is near it:
                // those reads, like those whose four frames straddle an end, are left to the
                // store's own read, for the whole quad.
                Ints index[groups];
                Floats t[groups];
                bool outside = false;
                for (int g = 0; g < groups; ++g)
                {
                    const auto readable = simd::both (simd::less (liftedLowest, whole[g]), simd::less (whole[g], liftedHighest));
                    t[g] = simd::keepWhere (readable, fraction[g]);
                    heard[g] = simd::keepWhere (readable, envelope[g]);
                    index[g] = simd::keepWhere (readable, whole[g] - cap) + ringNow;
                    index[g] = index[g] + simd::keepWhere (simd::less (index[g], zero), cap);
                    outside = outside || ! simd::all (simd::both (simd::less (zero, index[g]), simd::less (index[g], fastEnd)));
                }
                for (int g = 0; g < groups; ++g)
                {
                    if (! outside)
                    {
                        interpolate<W> (ringLeft, ringRight, index[g], t[g], one, left[g], right[g]);
                        continue;
                    }
                    // Near the ring's ends the neighbours wrap: the store's own read does that.
                    int ringAt[W];
                    float tf[W], l[W], r[W];
                    simd::store (ringAt, index[g]);
                    simd::store (tf, t[g]);
                    for (int k = 0; k < W; ++k)
                    {
                        const int i = ringAt[k];
                        const StereoFrame f = span.store->readCubicAtIndex (i < span.capacity ? i : i - span.capacity, tf[k]);
                        l[k] = f.left;
                        r[k] = f.right;
                    }
                    left[g] = Load::at (l) * unscale;
                    right[g] = Load::at (r) * unscale;
                }
            }

            // gain x envelope x frame, nothing where nothing sounds or is read: the gains are never
            // negative, so a gain times an envelope of +0 is the +0 the product's mask would give.
            for (int g = 0; g < groups; ++g)
            {
                const int a = at + g * W;
                const Floats partL = (Lanes::load (pool.playGainL, a, a) * heard[g]) * left[g];
                const Floats partR = (Lanes::load (pool.playGainR, a, a) * heard[g]) * right[g];
                Lanes::addInto (sum, partL, partR, g * W, false);
            }
        }
        sums[sample] = sum.fold();
    }
}

} // namespace qorv::kyt::voiceKernels

// The voice kernels four lanes at a time (SSE2): the steady run's lane type, and the voice loop
// for whatever is not a steady run (quads not steady, single samples, PULSE's trapezoids), with
// the test of how long a GRAIN run may go.

#include "engine/memory/QorvInternals.h"
#include "engine/memory/SteadyRun.h"

#include "dsp/DspShared.h"

#include <algorithm>

#if ! defined(QORV_SIMD_PLAIN) && defined(__SSE2__) && defined(__x86_64__)
    #include <immintrin.h>

namespace qorv::kyt::voiceKernels
{

/** A quad to a register of floats or ints, its positions in two registers of doubles (a grain
    reads for up to a second at up to eight frames a sample, and only doubles keep its fraction
    exact over that). */
template <>
struct VoiceLanes<4>
{
    static constexpr int quadsPerGroup = 1;
    static constexpr int lanesPerQuad = 4;
    struct Sums
    {
        __m128 left;
        __m128 right;
    };

    /** Out of the compiler's sight, so that it is not rebuilt from memory in every quad. */
    static QORV_SIMD_INLINE simd::F4 keepInRegister (simd::F4 x) noexcept
    {
        __asm__ ("" : "+x"(x.v));
        return x;
    }
    static QORV_SIMD_INLINE simd::F4 load (const float* field, int a, int) noexcept { return simd::Load<4>::aligned (field + a); }
    static QORV_SIMD_INLINE simd::D4 load (const double* field, int a, int) noexcept { return simd::Load<4>::aligned (field + a); }
    static QORV_SIMD_INLINE simd::I4 load (const int* field, int a, int) noexcept { return simd::Load<4>::aligned (field + a); }
    static QORV_SIMD_INLINE void store (float* field, int a, int, simd::F4 x) noexcept { _mm_store_ps (field + a, x.v); }
    static QORV_SIMD_INLINE void store (double* field, int a, int, simd::D4 x) noexcept
    {
        _mm_store_pd (field + a, x.low);
        _mm_store_pd (field + a + 2, x.high);
    }

    static QORV_SIMD_INLINE simd::F4 pick (simd::F4 x, const float* anchors, std::uint32_t anchored, int a, int) noexcept
    {
        for (std::uint32_t due = (anchored >> a) & 15u; due != 0; due &= due - 1)
        {
            const int lane = __builtin_ctz (due);
            const __m128 here = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_setr_epi32 (0, 1, 2, 3), _mm_set1_epi32 (lane)));
            x.v = _mm_or_ps (_mm_and_ps (here, _mm_set1_ps (anchors[a + lane])), _mm_andnot_ps (here, x.v));
        }
        return x;
    }

    static QORV_SIMD_INLINE Sums zeroSums() noexcept { return { _mm_setzero_ps(), _mm_setzero_ps() }; }
    static QORV_SIMD_INLINE void addInto (Sums& sums, simd::F4 partL, simd::F4 partR, int, bool) noexcept
    {
        sums.left = _mm_add_ps (sums.left, partL.v);
        sums.right = _mm_add_ps (sums.right, partR.v);
    }
    /** Lanes 0 + 2 and 1 + 3 first, then the two. */
    static QORV_SIMD_INLINE StereoFrame fold (const Sums& s) noexcept
    {
        const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (s.left, s.right), _mm_unpackhi_ps (s.left, s.right));
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs)));
        return { out[0], out[1] };
    }
};

template void steadyRun<4> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;

} // namespace qorv::kyt::voiceKernels

namespace qorv::kyt
{

namespace
{
    /** The kernels' Catmull-Rom read for the four-lane loop's registers. */
    QORV_SIMD_INLINE void interpolate (const std::int16_t* ringLeft, const std::int16_t* ringRight, __m128i index,
                                       __m128 t, __m128 one, __m128& left, __m128& right) noexcept
    {
        simd::F4 l, r;
        voiceKernels::interpolate<4> (ringLeft, ringRight, { index }, { t }, { one }, l, r);
        left = l.v;
        right = r.v;
    }
} // namespace


int MemoryQorv::grainRun (int count, const MemoryReader& reader, MemoryReader::RingSpan& span) const noexcept
{
    // Only GRAIN as it plays on, in the own memory, which its writer moves on by a frame a sample
    // (not under CAPTURE), with only Hann voices and no voice ending before the run's last sample.
    if (count < 2 || mode != QorvMode::grain || targetMode != mode || reach == ReachMode::songBar || capture
        || reader.readingOther() || activeMask == 0 || (activeMask & trapezoidMask) != 0 || ! reader.ringSpan (span))
        return 1;
    int run = (int) std::min<std::int64_t> (count - 1, nextEnd - tick) + 1;

    // No grain starts in it: the countdown stays above 0 (as grain counts it down). Above the
    // run's length, it stays above 1 before each step, where taking 1 off is exact.
    if (! (grainCountdown > (double) run))
    {
        double countdown = grainCountdown;
        for (int k = 0; k < run; ++k)
        {
            countdown -= 1.0;
            if (countdown <= 0.0)
            {
                run = k;
                break;
            }
        }
    }

    // The writer writes frame now + k - 1 before sample k reads: every sounding voice must read
    // only frames before "now" of the first sample, its highest (floor + 2) included, with room
    // for the roundings of the positions' steps. Positions move by a constant step, so the first
    // and the last sample tell for all.
    const __m128d highestStart = _mm_set1_pd (span.now - 4.0);
    while (run > 1)
    {
        const __m128d steps = _mm_set1_pd ((double) (run - 1));
        std::uint32_t tooClose = 0;
        std::uint32_t playing = activeMask;
        for (int at = 0; playing != 0; at += 4, playing >>= 4)
        {
            if ((playing & 15u) == 0)
                continue;
            const __m128d low = _mm_load_pd (pool.position + at), high = _mm_load_pd (pool.position + at + 2);
            const __m128d lastLow = _mm_add_pd (low, _mm_mul_pd (steps, _mm_load_pd (pool.step + at)));
            const __m128d lastHigh = _mm_add_pd (high, _mm_mul_pd (steps, _mm_load_pd (pool.step + at + 2)));
            // Not below the limit (NaN included) counts as too close.
            const int lowClose = _mm_movemask_pd (_mm_cmpnlt_pd (_mm_max_pd (low, lastLow), highestStart));
            const int highClose = _mm_movemask_pd (_mm_cmpnlt_pd (_mm_max_pd (high, lastHigh), highestStart));
            tooClose |= (std::uint32_t) (lowClose | highClose << 2) & playing;
        }
        if ((tooClose & 15u) == 0)
            break;
        run /= 2;
    }
    return run;
}

template <bool inRun>
void MemoryQorv::voicesInRing (const MemoryReader::RingSpan& span, int count, StereoFrame* sums) noexcept
{
    // Four voices at a time, one voice to a lane: their windows, fractions, ring indices, gains
    // and interpolation weights in one register each, their positions in two registers of
    // doubles (a grain reads for up to a second at up to eight frames a sample, and only doubles
    // keep its fraction exact over that). Each voice's four frames are loaded as [left, right]
    // pairs and turned so that one register holds one of the four frames of all four voices;
    // the Catmull-Rom weights, worked out once for the four fractions, then serve both channels.
    // The voices add up in the lanes of a left and a right sum that are folded once at the end
    // of each sample. Silent voices play with gain 0 and stand still (their step is 0).
    // Over `count` samples the constants stay put: sample k reads with "now" k frames on (the
    // span's "now" moves with the writer, one frame a sample) and works its windows out afresh
    // where beginVoices would have in that sample. In a run (inRun: processRun's, where no
    // trapezoid sounds) the quads whose four voices read readable frames side by side in the
    // ring for the whole run are found at its start and play without the per-sample tests.
    auto& L = pool;
    // A readable frame lies less than a ring behind now, so rel + capacity is positive and
    // truncation floors it; the span's bounds are whole frames, so the floor is enough to test.
    // (capacity - now is a whole number, so the position takes it in one rounding, and so is
    // each later sample's, one less.)
    const __m128d liftFirst = _mm_set1_pd ((double) span.capacity - span.now);
    const __m128d oneFrame = _mm_set1_pd (1.0);
    const __m128i liftedLowest = _mm_set1_epi32 ((int) span.lowest + span.capacity - 1);
    const __m128i liftedHighest = _mm_set1_epi32 ((int) span.highest + span.capacity);
    const __m128i cap = _mm_set1_epi32 (span.capacity);
    const __m128i zero = _mm_setzero_si128();
    const __m128i fastEnd = _mm_set1_epi32 (span.capacity - 3); // the four frames from index - 1 lie side by side below here
    const __m128 unscale = _mm_set1_ps (2.0f * MemoryStore::unitValue); // and twice, like the weights

    // Indices are never negative: unsigned, they need no widening to address the ring. The
    // ring's pointers in locals: the stores of the voices' state could otherwise, for all the
    // compiler knows, change them.
    const std::int16_t* const ringLeft = span.left;
    const std::int16_t* const ringRight = span.right;

    // The steady quads of a run: every one of their four voices (silent ones included) reads
    // readable frames, all four of them side by side in the ring, in every sample of the run.
    // Positions move by a constant step and "now" by a frame a sample, so the first and the last
    // sample tell for all, with a frame of room for the roundings of the steps. Such a voice
    // reads at ring index floor (position - now) + ringNow (wrapped once, by the same amount
    // all run), which is the lifted whole frame plus an offset and the sample's number: the
    // same index as the general path's, without its masks and wraps. Each voice also stays
    // behind now, so the general path would never have wrapped it past the ring's end.
    std::uint32_t steady = 0;
    if constexpr (inRun)
    {
        const __m128d now = _mm_set1_pd (span.now);
        const __m128d lastSample = _mm_set1_pd ((double) (count - 1));
        const __m128d lowestRel = _mm_set1_pd (span.lowest + 1.0);
        const __m128d highestRel = _mm_set1_pd (std::min (span.highest, 0.0) - 1.0);
        const __m128d ringNowFrame = _mm_set1_pd ((double) span.ringNow);
        const __m128d ring = _mm_set1_pd ((double) span.capacity);
        const __m128d firstInside = _mm_set1_pd (2.0);
        const __m128d lastInside = _mm_set1_pd ((double) span.capacity - 4.0);
        const __m128i offsetBase = _mm_set1_epi32 (span.ringNow - span.capacity);
        std::uint32_t playing = activeMask;
        for (int n = 0; playing != 0; ++n, playing >>= 4)
        {
            if ((playing & 15u) == 0)
                continue;
            const int at = 4 * n;
            int fits = 0;
            __m128i shifts[2];
            for (int h = 0; h < 2; ++h)
            {
                // Relative to now: first the position, then, lastRel, the frame relative to the
                // last sample's now; place: where in the ring (before wrapping).
                const __m128d first = _mm_sub_pd (_mm_load_pd (L.position + at + 2 * h), now);
                const __m128d last = _mm_add_pd (first, _mm_mul_pd (lastSample, _mm_load_pd (L.step + at + 2 * h)));
                const __m128d lastRel = _mm_sub_pd (last, lastSample);
                const __m128d relLow = _mm_min_pd (first, lastRel);
                const __m128d relHigh = _mm_max_pd (first, lastRel);
                const __m128d placeLow = _mm_add_pd (_mm_min_pd (first, last), ringNowFrame);
                const __m128d placeHigh = _mm_add_pd (_mm_max_pd (first, last), ringNowFrame);
                const __m128d shift = _mm_sub_pd (_mm_and_pd (_mm_cmplt_pd (placeLow, _mm_setzero_pd()), ring),
                                                  _mm_and_pd (_mm_cmpge_pd (placeLow, ring), ring));
                const __m128d fit = _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (relLow, lowestRel), _mm_cmple_pd (relHigh, highestRel)),
                                                _mm_and_pd (_mm_cmpge_pd (_mm_add_pd (placeLow, shift), firstInside),
                                                            _mm_cmple_pd (_mm_add_pd (placeHigh, shift), lastInside)));
                fits |= _mm_movemask_pd (fit) << (2 * h);
                shifts[h] = _mm_cvttpd_epi32 (shift);
            }
            if (fits == 15)
            {
                steady |= 1u << (4 * n);
                _mm_store_si128 (reinterpret_cast<__m128i*> (L.ringOffset + at),
                                 _mm_add_epi32 (_mm_unpacklo_epi64 (shifts[0], shifts[1]), offsetBase));
            }
        }

        // Every sounding quad steady: the voice kernels play the run, as wide as they can.
        int quads[VoicePool::numQuads];
        int numQuads = 0;
        std::uint32_t playingQuads = 0;
        for (std::uint32_t sounding = activeMask, n = 0; sounding != 0; sounding >>= 4, ++n)
            if ((sounding & 15u) != 0)
            {
                playingQuads |= 1u << (4 * n);
                quads[numQuads++] = (int) n;
            }
        if (steady == playingQuads)
        {
            voiceKernels::SteadyRun run;
            run.ringLeft = ringLeft;
            run.ringRight = ringRight;
            run.liftFirst = (double) span.capacity - span.now;
            run.count = count;
            run.tick = tick;
            run.anchorDue = anchorDue;
            run.anchorSlots = windowAnchorSamples;
            run.activeMask = activeMask;
            run.quads = quads;
            run.numQuads = numQuads;
            voiceKernels::playSteadyRun (pool, run, sums);
            return;
        }
    }

    // The rest: quads that are not steady, single samples, and trapezoids.
    // 1 in a register: out of the compiler's sight it is not rebuilt from memory in every quad.
    __m128 one = _mm_set1_ps (1.0f);
    __asm__ ("" : "+x"(one));
    __m128d lift = liftFirst;
    int ringNowIndex = span.ringNow;
    for (int sample = 0; sample < count; ++sample)
    {
        if (sample > 0)
        {
            lift = _mm_sub_pd (lift, oneFrame);
            ringNowIndex = ringNowIndex + 1 < span.capacity ? ringNowIndex + 1 : 0;
        }
        beginVoices (sample);
        const __m128i ringNow = _mm_set1_epi32 (ringNowIndex);
        const __m128i sampleOffset = _mm_set1_epi32 (sample);

        // The quads in turn by pointer, their voices' bits shifted down with them, until no later
        // voice sounds.
        std::uint32_t playing = activeMask;
        std::uint32_t trapezoids = inRun ? 0u : activeMask & trapezoidMask;
        std::uint32_t steadyQuads = steady;
        __m128 sumL = _mm_setzero_ps();
        __m128 sumR = _mm_setzero_ps();
        for (int at = 0; playing != 0;
             at += 4, playing >>= 4, trapezoids >>= 4, steadyQuads >>= 4)
        {
            if ((playing & 15u) == 0)
                continue;

            // The windows: the envelope and one turn.
            const __m128 c = _mm_load_ps (L.windowCos + at);
            const __m128 s = _mm_load_ps (L.windowSin + at);
            const __m128 sc = _mm_load_ps (L.stepCos + at);
            const __m128 ss = _mm_load_ps (L.stepSin + at);
            // Twice the envelope: the half, like the scale of the stored values, is in the gains
            // (both powers of two, so the product is the same to the bit).
            __m128 envelope = _mm_sub_ps (one, c);
            _mm_store_ps (L.windowCos + at, _mm_sub_ps (_mm_mul_ps (c, sc), _mm_mul_ps (s, ss)));
            _mm_store_ps (L.windowSin + at, _mm_add_ps (_mm_mul_ps (s, sc), _mm_mul_ps (c, ss)));
            if (! inRun && (trapezoids & 15u) != 0)
            {
                alignas (16) float e[4];
                _mm_store_ps (e, envelope);
                for (int k = 0; k < 4; ++k)
                    if ((trapezoids >> k & 1u) != 0)
                        e[k] = 2.0f * trapezoidEnvelope (at + k, sample);
                envelope = _mm_load_ps (e);
            }
            // Where each reads: the whole frame relative to now (lifted by a ring), the fraction.
            const __m128d positionLow = _mm_load_pd (L.position + at);
            const __m128d positionHigh = _mm_load_pd (L.position + at + 2);
            const __m128d liftedLow = _mm_add_pd (positionLow, lift);
            const __m128d liftedHigh = _mm_add_pd (positionHigh, lift);
            const __m128i wholeLow = _mm_cvttpd_epi32 (liftedLow);
            const __m128i wholeHigh = _mm_cvttpd_epi32 (liftedHigh);
            const __m128i whole = _mm_unpacklo_epi64 (wholeLow, wholeHigh);
            const __m128 fraction = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (liftedLow, _mm_cvtepi32_pd (wholeLow))),
                                                   _mm_cvtpd_ps (_mm_sub_pd (liftedHigh, _mm_cvtepi32_pd (wholeHigh))));
            _mm_store_pd (L.position + at, _mm_add_pd (positionLow, _mm_load_pd (L.step + at)));
            _mm_store_pd (L.position + at + 2, _mm_add_pd (positionHigh, _mm_load_pd (L.step + at + 2)));

            __m128 left, right;
            __m128 heard = envelope;
            if (inRun && (steadyQuads & 1u) != 0)
            {
                const __m128i offset = _mm_add_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (L.ringOffset + at)), sampleOffset);
                interpolate (ringLeft, ringRight, _mm_add_epi32 (whole, offset), fraction, one, left, right);
            }
            else
            {
                // Whether each voice's four frames are readable; nothing read (index at now,
                // fraction 0) where a voice cannot be read. A position too far away to convert
                // turns into the lowest int32, which is never readable. A silent voice reads where
                // it stopped, if it can, with gain 0.
                const __m128i readable = _mm_and_si128 (_mm_cmpgt_epi32 (whole, liftedLowest), _mm_cmplt_epi32 (whole, liftedHighest));
                const __m128 t = _mm_and_ps (fraction, _mm_castsi128_ps (readable));

                // Frames behind now wrap below the ring's start. Frames ahead of now (another memory's
                // writer may be ahead) wrap past its end only where now is near it: those reads, like
                // those whose four frames straddle an end, are left to the store's own read.
                __m128i index = _mm_add_epi32 (_mm_and_si128 (_mm_sub_epi32 (whole, cap), readable), ringNow);
                index = _mm_add_epi32 (index, _mm_and_si128 (_mm_cmplt_epi32 (index, zero), cap));
                const bool inside = _mm_movemask_epi8 (_mm_and_si128 (_mm_cmpgt_epi32 (index, zero), _mm_cmplt_epi32 (index, fastEnd))) == 0xffff;
                if (inside)
                {
                    interpolate (ringLeft, ringRight, index, t, one, left, right);
                }
                else
                {
                    alignas (16) std::uint32_t ringAt[4];
                    _mm_store_si128 (reinterpret_cast<__m128i*> (ringAt), index);
                    // Near the ring's ends the neighbours wrap: the store's own read does that.
                    alignas (16) float tf[4];
                    _mm_store_ps (tf, t);
                    StereoFrame f[4];
                    for (int k = 0; k < 4; ++k)
                    {
                        const int i = (int) ringAt[k];
                        f[k] = span.store->readCubicAtIndex (i < span.capacity ? i : i - span.capacity, tf[k]);
                    }
                    left = _mm_mul_ps (_mm_setr_ps (f[0].left, f[1].left, f[2].left, f[3].left), unscale);
                    right = _mm_mul_ps (_mm_setr_ps (f[0].right, f[1].right, f[2].right, f[3].right), unscale);
                }
                heard = _mm_and_ps (envelope, _mm_castsi128_ps (readable));
            }

            // gain x envelope x frame, nothing where nothing sounds or is read: the gains are never
            // negative, so a gain times an envelope of +0 is the +0 the product's mask would give.
            const __m128 gainL = _mm_mul_ps (_mm_load_ps (L.playGainL + at), heard);
            const __m128 gainR = _mm_mul_ps (_mm_load_ps (L.playGainR + at), heard);
            sumL = _mm_add_ps (sumL, _mm_mul_ps (gainL, left));
            sumR = _mm_add_ps (sumR, _mm_mul_ps (gainR, right));
        }

        // Voices 0 + 2 and 1 + 3 of the lanes first, then the two.
        const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (sumL, sumR), _mm_unpackhi_ps (sumL, sumR));
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs)));
        sums[sample] = { out[0], out[1] };
    }
}

template void MemoryQorv::voicesInRing<true> (const MemoryReader::RingSpan&, int, StereoFrame*) noexcept;
template void MemoryQorv::voicesInRing<false> (const MemoryReader::RingSpan&, int, StereoFrame*) noexcept;

} // namespace qorv::kyt
#endif

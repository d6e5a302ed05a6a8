#pragma once

// Two channels in the lanes of one batch, and the int16 the memory keeps its frames in: both
// channels of a run of int16 frames read side by side, a pair of four-lane sums (one a channel)
// folded together, and ints stored as int16. Plain floats at width 1 are the reference, as in
// Batch.h, whose bit contract these keep.

#include "dsp/simd/Batch.h"

#include <cstdint>

namespace qorv::kyt::simd
{

//==============================================================================
// Both channels of a frame side by side: left in lane 0 and right in lane 1 of a four-lane batch
// (what the other two lanes hold is no one's business) from width four on, two plain floats at
// width 1. `ChannelPairs<W>` names the width.

/** The two channels at width 1, added and multiplied channel by channel. */
struct ChannelPair
{
    float left, right;
};
QORV_SIMD_INLINE ChannelPair operator+ (ChannelPair a, ChannelPair b) noexcept { return { a.left + b.left, a.right + b.right }; }
QORV_SIMD_INLINE ChannelPair operator- (ChannelPair a, ChannelPair b) noexcept { return { a.left - b.left, a.right - b.right }; }
QORV_SIMD_INLINE ChannelPair operator* (ChannelPair a, ChannelPair b) noexcept { return { a.left * b.left, a.right * b.right }; }

template <int W>
struct ChannelPairs;

template <>
struct ChannelPairs<1>
{
    using Type = ChannelPair;
    static QORV_SIMD_INLINE ChannelPair all (float x) noexcept { return { x, x }; }
    /** Frames 0 .. 3 of two int16 channels, each widened to a float (exact) and multiplied by
        `scale`. */
    static QORV_SIMD_INLINE void scaledRunAt (const std::int16_t* left, const std::int16_t* right, float scale,
                                              ChannelPair (&frames)[4]) noexcept
    {
        for (int k = 0; k < 4; ++k)
            frames[k] = { (float) left[k] * scale, (float) right[k] * scale };
    }
    static QORV_SIMD_INLINE float leftOf (ChannelPair x) noexcept { return x.left; }
    static QORV_SIMD_INLINE float rightOf (ChannelPair x) noexcept { return x.right; }
};

#if QORV_SIMD_FOUR
/** Every width from four: the pair needs no more than four lanes. */
template <int W>
struct ChannelPairs
{
    using Type = F4;
    static QORV_SIMD_INLINE F4 all (float x) noexcept { return { _mm_set1_ps (x) }; }
    static QORV_SIMD_INLINE void scaledRunAt (const std::int16_t* left, const std::int16_t* right, float scale,
                                              F4 (&frames)[4]) noexcept
    {
        // L0 R0 L1 R1 L2 R2 L3 R3, each int16 doubled into an int32 and shifted back down: the
        // sign extension.
        const __m128i pairs = _mm_unpacklo_epi16 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (left)),
                                                  _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (right)));
        const __m128 s = _mm_set1_ps (scale);
        const __m128 early = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpacklo_epi16 (pairs, pairs), 16)), s);
        const __m128 late = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpackhi_epi16 (pairs, pairs), 16)), s);
        frames[0].v = early;
        frames[1].v = _mm_movehl_ps (early, early);
        frames[2].v = late;
        frames[3].v = _mm_movehl_ps (late, late);
    }
    static QORV_SIMD_INLINE float leftOf (F4 x) noexcept { return _mm_cvtss_f32 (x.v); }
    static QORV_SIMD_INLINE float rightOf (F4 x) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (1, 1, 1, 1))); }
};
#endif

//==============================================================================
// Sums kept four lanes wide at every width (four plain floats at width 1), one a channel, folded
// into one sum a channel the same way at every width: lanes 0 + 2 and 1 + 3 first, then the two.

QORV_SIMD_INLINE ChannelPair foldStereo (const float (&left)[4], const float (&right)[4]) noexcept
{
    return { (left[0] + left[2]) + (left[1] + left[3]), (right[0] + right[2]) + (right[1] + right[3]) };
}
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE ChannelPair foldStereo (F4 left, F4 right) noexcept
{
    // l0 + l2, r0 + r2, l1 + l3, r1 + r3; then the high pair onto the low one.
    const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (left.v, right.v), _mm_unpackhi_ps (left.v, right.v));
    const __m128 sums = _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs));
    return { _mm_cvtss_f32 (sums), _mm_cvtss_f32 (_mm_shuffle_ps (sums, sums, _MM_SHUFFLE (1, 1, 1, 1))) };
}
#endif

//==============================================================================
// Ints stored as int16, at p, p + 1, ... (unaligned). The ints lie within the int16 range.

QORV_SIMD_INLINE void storeInt16 (std::int16_t* p, int x) noexcept { *p = (std::int16_t) x; }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE void storeInt16 (std::int16_t* p, I4 x) noexcept
{
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_packs_epi32 (x.v, x.v));
}
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE void storeInt16 (std::int16_t* p, I8 x) noexcept
{
    const __m128i packed = _mm_packs_epi32 (_mm256_castsi256_si128 (x.v), _mm256_extracti128_si256 (x.v, 1));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), packed);
}
#endif

} // namespace qorv::kyt::simd

#pragma once

// The int16 the memory keeps its frames in: both channels of a run of int16 frames read as
// frames (Stereo.h) side by side, a pair of four-lane sums (one a channel) folded into a frame,
// and ints stored as int16. Plain floats at width 1 are the reference, as in Batch.h, whose bit
// contract these keep.

#include "dsp/simd/Batch.h"
#include "dsp/simd/Stereo.h"

#include <cstdint>

namespace qorv::kyt::simd
{

//==============================================================================
// Frames 0 .. 3 of two int16 channels, each widened to a float (exact) and multiplied by `scale`:
// frame k of a width's Stereo in frames[k].

QORV_SIMD_INLINE void scaledFramesAt (const std::int16_t* left, const std::int16_t* right, float scale,
                                      StereoFloats (&frames)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        frames[k] = { (float) left[k] * scale, (float) right[k] * scale };
}
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE void scaledFramesAt (const std::int16_t* left, const std::int16_t* right, float scale,
                                      StereoF4 (&frames)[4]) noexcept
{
    // L0 R0 L1 R1 L2 R2 L3 R3, each int16 doubled into an int32 and shifted back down: the
    // sign extension. Frames 0 and 2 keep the next frame in their upper lanes, which no one reads.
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
#endif

//==============================================================================
// Sums kept four lanes wide at every width (four plain floats at width 1), one a channel, folded
// into one sum a channel the same way at every width: lanes 0 + 2 and 1 + 3 first, then the two.

QORV_SIMD_INLINE StereoFloats foldStereo (const float (&left)[4], const float (&right)[4]) noexcept
{
    return { (left[0] + left[2]) + (left[1] + left[3]), (right[0] + right[2]) + (right[1] + right[3]) };
}
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE StereoFloats foldStereo (F4 left, F4 right) noexcept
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

#pragma once

// The int16 the memory keeps its frames in, and the gathers of the voice kernels
// (engine/player/SteadyRun.h, RingRun.h) that read them: both channels of a run of int16 frames
// read as frames (Stereo.h) side by side, the runs of four frames each lane of a voice kernel
// reads, a pair of four-lane sums (one a channel) folded into a frame, and ints stored as int16.
// Width 1, four lanes and eight lanes, each width's together; plain ints and floats at width 1
// are the reference, as in Batch.h, whose bit contract these keep.

#include "dsp/simd/Batch.h"
#include "dsp/simd/Stereo.h"

#include <cstdint>

namespace qorv::kyt::simd
{

/** Frames 0 .. 3 of two int16 channels, each widened to a float (exact) and multiplied by
    `scale`: frame k of a width's Stereo in frames[k]. */
QORV_SIMD_INLINE void scaledFramesAt (const std::int16_t* left, const std::int16_t* right, float scale,
                                      StereoFloats (&frames)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        frames[k] = { (float) left[k] * scale, (float) right[k] * scale };
}

/** Sums kept four lanes wide at every width (four plain floats at width 1), one a channel, folded
    into one sum a channel the same way at every width: lanes 0 + 2 and 1 + 3 first, then the two. */
QORV_SIMD_INLINE StereoFloats foldStereo (const float (&left)[4], const float (&right)[4]) noexcept
{
    return { (left[0] + left[2]) + (left[1] + left[3]), (right[0] + right[2]) + (right[1] + right[3]) };
}

/** Ints stored as int16, at p, p + 1, ... (unaligned). The ints lie within the int16 range. */
QORV_SIMD_INLINE void storeInt16 (std::int16_t* p, int x) noexcept { *p = (std::int16_t) x; }

/** Reads from stereo rings of int16 (the memory): lane j reads the four frames from index_j - 1,
    each as its [left, right] pair of int16 in one int (left in the low half), one batch per frame,
    for lowInt16 and highInt16 to widen. The four frames lie inside the rings (no wrap); the
    indices are never below 1. */
QORV_SIMD_INLINE void stereoRunsAt (const std::int16_t* left, const std::int16_t* right, int index, int (&frames)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        frames[k] = (int) ((std::uint32_t) (std::uint16_t) left[index - 1 + k] | (std::uint32_t) (std::uint16_t) right[index - 1 + k] << 16);
}
/** A pair of int16 (low, high) side by side in an int32, each widened to an int. */
QORV_SIMD_INLINE int lowInt16 (int pair) noexcept { return (int) (std::int16_t) (std::uint16_t) ((std::uint32_t) pair & 0xffffu); }
QORV_SIMD_INLINE int highInt16 (int pair) noexcept { return pair >> 16; }

} // namespace qorv::kyt::simd

#if QORV_SIMD_FOUR
namespace qorv::kyt::simd
{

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

QORV_SIMD_INLINE StereoFloats foldStereo (F4 left, F4 right) noexcept
{
    // l0 + l2, r0 + r2, l1 + l3, r1 + r3; then the high pair onto the low one.
    const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (left.v, right.v), _mm_unpackhi_ps (left.v, right.v));
    const __m128 sums = _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs));
    return { _mm_cvtss_f32 (sums), _mm_cvtss_f32 (_mm_shuffle_ps (sums, sums, _MM_SHUFFLE (1, 1, 1, 1))) };
}

QORV_SIMD_INLINE void storeInt16 (std::int16_t* p, I4 x) noexcept
{
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_packs_epi32 (x.v, x.v));
}

namespace detail
{
    /** The four frames from index - 1 as [left, right] pairs: one 64-bit load from each ring. */
    QORV_SIMD_INLINE __m128i stereoRun (const std::int16_t* left, const std::int16_t* right, std::uint32_t index) noexcept
    {
        return _mm_unpacklo_epi16 (_mm_loadl_epi64 ((const __m128i*) (left + index - 1)),
                                   _mm_loadl_epi64 ((const __m128i*) (right + index - 1)));
    }
} // namespace detail

QORV_SIMD_INLINE void stereoRunsAt (const std::int16_t* left, const std::int16_t* right, I4 index, I4 (&frames)[4]) noexcept
{
    // The indices come out two at a time; each lane's run of pairs is turned into one batch per frame.
    const auto at01 = (std::uint64_t) _mm_cvtsi128_si64 (index.v);
    const auto at23 = (std::uint64_t) _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (index.v, index.v));
    const __m128i r0 = detail::stereoRun (left, right, (std::uint32_t) at01);
    const __m128i r1 = detail::stereoRun (left, right, (std::uint32_t) (at01 >> 32));
    const __m128i r2 = detail::stereoRun (left, right, (std::uint32_t) at23);
    const __m128i r3 = detail::stereoRun (left, right, (std::uint32_t) (at23 >> 32));
    const __m128i early01 = _mm_unpacklo_epi32 (r0, r1);
    const __m128i late01 = _mm_unpackhi_epi32 (r0, r1);
    const __m128i early23 = _mm_unpacklo_epi32 (r2, r3);
    const __m128i late23 = _mm_unpackhi_epi32 (r2, r3);
    frames[0].v = _mm_unpacklo_epi64 (early01, early23);
    frames[1].v = _mm_unpackhi_epi64 (early01, early23);
    frames[2].v = _mm_unpacklo_epi64 (late01, late23);
    frames[3].v = _mm_unpackhi_epi64 (late01, late23);
}
QORV_SIMD_INLINE I4 lowInt16 (I4 pairs) noexcept { return { _mm_madd_epi16 (pairs.v, _mm_set1_epi32 (1)) }; }
QORV_SIMD_INLINE I4 highInt16 (I4 pairs) noexcept { return { _mm_srai_epi32 (pairs.v, 16) }; }

} // namespace qorv::kyt::simd
#endif

#if QORV_SIMD_EIGHT
namespace qorv::kyt::simd
{

QORV_SIMD_INLINE void storeInt16 (std::int16_t* p, I8 x) noexcept
{
    const __m128i packed = _mm_packs_epi32 (_mm256_castsi256_si128 (x.v), _mm256_extracti128_si256 (x.v, 1));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), packed);
}

QORV_SIMD_INLINE void stereoRunsAt (const std::int16_t* left, const std::int16_t* right, I8 index, I8 (&frames)[4]) noexcept
{
    // As at four lanes, each 128-bit half for its four lanes.
    const __m128i indexLow = _mm256_castsi256_si128 (index.v);
    const __m128i indexHigh = _mm256_extracti128_si256 (index.v, 1);
    const auto at01 = (std::uint64_t) _mm_cvtsi128_si64 (indexLow);
    const auto at23 = (std::uint64_t) _mm_extract_epi64 (indexLow, 1);
    const auto at45 = (std::uint64_t) _mm_cvtsi128_si64 (indexHigh);
    const auto at67 = (std::uint64_t) _mm_extract_epi64 (indexHigh, 1);
    const auto runs = [left, right] (std::uint64_t high, std::uint64_t low) {
        return _mm256_set_m128i (detail::stereoRun (left, right, (std::uint32_t) high),
                                 detail::stereoRun (left, right, (std::uint32_t) low));
    };
    const __m256i r0 = runs (at45, at01);
    const __m256i r1 = runs (at45 >> 32, at01 >> 32);
    const __m256i r2 = runs (at67, at23);
    const __m256i r3 = runs (at67 >> 32, at23 >> 32);
    const __m256i early01 = _mm256_unpacklo_epi32 (r0, r1);
    const __m256i late01 = _mm256_unpackhi_epi32 (r0, r1);
    const __m256i early23 = _mm256_unpacklo_epi32 (r2, r3);
    const __m256i late23 = _mm256_unpackhi_epi32 (r2, r3);
    frames[0].v = _mm256_unpacklo_epi64 (early01, early23);
    frames[1].v = _mm256_unpackhi_epi64 (early01, early23);
    frames[2].v = _mm256_unpacklo_epi64 (late01, late23);
    frames[3].v = _mm256_unpackhi_epi64 (late01, late23);
}
QORV_SIMD_INLINE I8 lowInt16 (I8 pairs) noexcept { return { _mm256_madd_epi16 (pairs.v, _mm256_set1_epi32 (1)) }; }
QORV_SIMD_INLINE I8 highInt16 (I8 pairs) noexcept { return { _mm256_srai_epi32 (pairs.v, 16) }; }

} // namespace qorv::kyt::simd
#endif

#pragma once

// The gathers of SPACE's line kernels (engine/space/LineKernels.inl): lane j reads from its own
// line at its own index, as plain reads a line at a time do. Width 1, four lanes and eight lanes,
// each width's together. Audio-thread safe.

#include "dsp/simd/Batch.h"

namespace qorv::kyt::simd
{

/** Lane j: lines[j][index_j], and in y1 lines[j][index_j + 1] (the two slots side by side, so no
    index may be the ring's last). One 64-bit load a lane where the width has them. The indices
    are never below 0. */
QORV_SIMD_INLINE void pairsAt (const float* const* lines, int index, float& y0, float& y1) noexcept
{
    y0 = lines[0][index];
    y1 = lines[0][index + 1];
}
/** Lane j: lines[j][index_j] and lines[j][after_j], for reads that may straddle the wrap. */
QORV_SIMD_INLINE void slotsAt (const float* const* lines, int index, int after, float& y0, float& y1) noexcept
{
    y0 = lines[0][index];
    y1 = lines[0][after];
}
/** Lane j reads from `line` itself (one ring, one index a lane). */
QORV_SIMD_INLINE void pairsAt (const float* line, int index, float& y0, float& y1) noexcept
{
    y0 = line[index];
    y1 = line[index + 1];
}

} // namespace qorv::kyt::simd

#if QORV_SIMD_FOUR
namespace qorv::kyt::simd
{

namespace detail
{
    /** Two neighbouring floats from `a` into the low half, from `b` into the high half. */
    QORV_SIMD_INLINE __m128 twoPairs (const float* a, const float* b) noexcept
    {
        return _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) a), (const __m64*) b);
    }
    /** Four pairs (y0, y1) as two registers of (y0, y1, y0, y1): the y0 and the y1 apart. */
    QORV_SIMD_INLINE void unzip (__m128 low, __m128 high, __m128& y0, __m128& y1) noexcept
    {
        y0 = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
        y1 = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
    }
} // namespace detail

QORV_SIMD_INLINE void pairsAt (const float* const* lines, I4 index, F4& y0, F4& y1) noexcept
{
    const __m128 low = detail::twoPairs (lines[0] + laneBits (index.v, 0), lines[1] + laneBits (index.v, 1));
    const __m128 high = detail::twoPairs (lines[2] + laneBits (index.v, 2), lines[3] + laneBits (index.v, 3));
    detail::unzip (low, high, y0.v, y1.v);
}
QORV_SIMD_INLINE void pairsAt (const float* line, I4 index, F4& y0, F4& y1) noexcept
{
    const __m128 low = detail::twoPairs (line + laneBits (index.v, 0), line + laneBits (index.v, 1));
    const __m128 high = detail::twoPairs (line + laneBits (index.v, 2), line + laneBits (index.v, 3));
    detail::unzip (low, high, y0.v, y1.v);
}
QORV_SIMD_INLINE void slotsAt (const float* const* lines, I4 index, I4 after, F4& y0, F4& y1) noexcept
{
    alignas (16) int from[4], to[4];
    _mm_store_si128 ((__m128i*) from, index.v);
    _mm_store_si128 ((__m128i*) to, after.v);
    y0.v = _mm_setr_ps (lines[0][from[0]], lines[1][from[1]], lines[2][from[2]], lines[3][from[3]]);
    y1.v = _mm_setr_ps (lines[0][to[0]], lines[1][to[1]], lines[2][to[2]], lines[3][to[3]]);
}

} // namespace qorv::kyt::simd
#endif

#if QORV_SIMD_EIGHT
namespace qorv::kyt::simd
{

QORV_SIMD_INLINE void pairsAt (const float* const* lines, I8 index, F8& y0, F8& y1) noexcept
{
    const __m128i low = _mm256_castsi256_si128 (index.v), high = _mm256_extracti128_si256 (index.v, 1);
    const __m256 a = _mm256_set_m128 (detail::twoPairs (lines[4] + laneBits (high, 0), lines[5] + laneBits (high, 1)),
                                      detail::twoPairs (lines[0] + laneBits (low, 0), lines[1] + laneBits (low, 1)));
    const __m256 b = _mm256_set_m128 (detail::twoPairs (lines[6] + laneBits (high, 2), lines[7] + laneBits (high, 3)),
                                      detail::twoPairs (lines[2] + laneBits (low, 2), lines[3] + laneBits (low, 3)));
    y0.v = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    y1.v = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
}
QORV_SIMD_INLINE void pairsAt (const float* line, I8 index, F8& y0, F8& y1) noexcept
{
    const float* const lines[8] { line, line, line, line, line, line, line, line };
    pairsAt (lines, index, y0, y1);
}
QORV_SIMD_INLINE void slotsAt (const float* const* lines, I8 index, I8 after, F8& y0, F8& y1) noexcept
{
    alignas (32) int from[8], to[8];
    _mm256_store_si256 ((__m256i*) from, index.v);
    _mm256_store_si256 ((__m256i*) to, after.v);
    y0.v = _mm256_setr_ps (lines[0][from[0]], lines[1][from[1]], lines[2][from[2]], lines[3][from[3]],
                           lines[4][from[4]], lines[5][from[5]], lines[6][from[6]], lines[7][from[7]]);
    y1.v = _mm256_setr_ps (lines[0][to[0]], lines[1][to[1]], lines[2][to[2]], lines[3][to[3]],
                           lines[4][to[4]], lines[5][to[5]], lines[6][to[6]], lines[7][to[7]]);
}

} // namespace qorv::kyt::simd
#endif

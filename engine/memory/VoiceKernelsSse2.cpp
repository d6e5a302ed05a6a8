// The voice kernels four lanes at a time (SSE2): a quad to a register, for the steady runs and
// the general loop.

#include "engine/memory/RingRun.h"

#if ! defined(QORV_SIMD_PLAIN) && defined(__SSE2__) && defined(__x86_64__)
    #include <immintrin.h>

namespace qorv::kyt::voiceKernels
{

/** A quad to a register of floats or ints, its positions in two registers of doubles (a grain
    reads for up to a second at up to eight frames a sample, and only doubles keep its fraction
    exact over that). */
template <>
struct VoiceLanes<4> : VoiceGroups<4>
{
    using Sums = QuadSums<simd::F4>;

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

    /** The lanes where low < x < high, as an int mask. */
    static QORV_SIMD_INLINE simd::I4 between (simd::I4 low, simd::I4 x, simd::I4 high) noexcept
    {
        return { _mm_and_si128 (_mm_cmpgt_epi32 (x.v, low.v), _mm_cmplt_epi32 (x.v, high.v)) };
    }
    /** x where an int mask holds, else +0. */
    static QORV_SIMD_INLINE simd::F4 keepWhere (simd::I4 mask, simd::F4 x) noexcept
    {
        return { _mm_and_ps (x.v, _mm_castsi128_ps (mask.v)) };
    }

    /** Whether an int mask holds in every lane. */
    static QORV_SIMD_INLINE bool all (simd::I4 mask) noexcept { return _mm_movemask_epi8 (mask.v) == 0xffff; }

    static QORV_SIMD_INLINE void addInto (Sums& sums, simd::F4 partL, simd::F4 partR, int, bool) noexcept
    {
        sums.left = sums.left + partL;
        sums.right = sums.right + partR;
    }
};

template void steadyRun<4> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;
template void ringRun<4, false> (VoicePool&, const RingRun&, StereoFrame*) noexcept;
template void ringRun<4, true> (VoicePool&, const RingRun&, StereoFrame*) noexcept;

} // namespace qorv::kyt::voiceKernels
#endif

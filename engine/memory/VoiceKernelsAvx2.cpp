// The voice kernels eight lanes at a time (AVX2): two quads to a register, the low half one quad,
// the high half the next, so that every four-lane operation becomes one eight-lane one (AVX2
// works per 128-bit half). An odd last quad is doubled into the high half, which is worked out
// alike but left out of the sums. Each quad's part still adds to the four-lane sums in the order
// of the quads, so every lane adds the same values in the same order as at four lanes.
// Built for AVX2 (as every *Avx2.cpp), it runs only where the width picker finds the processor has it.

#include "engine/memory/SteadyRun.h"

#if ! defined(QORV_SIMD_PLAIN) && defined(__AVX2__) && defined(__x86_64__)
    #include <immintrin.h>

namespace qorv::kyt::voiceKernels
{

template <>
struct VoiceLanes<8> : VoiceGroups<8>
{
    using Sums = QuadSums<simd::F4>;

    // Quad a in the low half, quad b in the high half.
    static QORV_SIMD_INLINE simd::F8 load (const float* field, int a, int b) noexcept
    {
        return { _mm256_set_m128 (_mm_load_ps (field + b), _mm_load_ps (field + a)) };
    }
    static QORV_SIMD_INLINE simd::D8 load (const double* field, int a, int b) noexcept
    {
        return { _mm256_load_pd (field + a), _mm256_load_pd (field + b) };
    }
    static QORV_SIMD_INLINE simd::I8 load (const int* field, int a, int b) noexcept
    {
        return { _mm256_set_m128i (_mm_load_si128 (reinterpret_cast<const __m128i*> (field + b)),
                                   _mm_load_si128 (reinterpret_cast<const __m128i*> (field + a))) };
    }
    // Where b is a, the two halves hold the same values.
    static QORV_SIMD_INLINE void store (float* field, int a, int b, simd::F8 x) noexcept
    {
        _mm_store_ps (field + b, _mm256_extractf128_ps (x.v, 1));
        _mm_store_ps (field + a, _mm256_castps256_ps128 (x.v));
    }
    static QORV_SIMD_INLINE void store (double* field, int a, int b, simd::D8 x) noexcept
    {
        _mm256_store_pd (field + b, x.high);
        _mm256_store_pd (field + a, x.low);
    }

    static QORV_SIMD_INLINE simd::F8 pick (simd::F8 x, const float* anchors, std::uint32_t anchored, int a, int b) noexcept
    {
        const __m256i laneNumbers = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
        for (std::uint32_t due = ((anchored >> a) & 15u) | ((anchored >> b) & 15u) << 4; due != 0; due &= due - 1)
        {
            const int lane = __builtin_ctz (due);
            const __m256 here = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (laneNumbers, _mm256_set1_epi32 (lane)));
            x.v = _mm256_blendv_ps (x.v, _mm256_broadcast_ss (anchors + (lane < 4 ? a + lane : b + lane - 4)), here);
        }
        return x;
    }

    /** The low quad's part, then the high one's unless it is the doubled last quad. */
    static QORV_SIMD_INLINE void addInto (Sums& sums, simd::F8 partL, simd::F8 partR, int, bool pair) noexcept
    {
        sums.left.v = _mm_add_ps (sums.left.v, _mm256_castps256_ps128 (partL.v));
        sums.right.v = _mm_add_ps (sums.right.v, _mm256_castps256_ps128 (partR.v));
        if (pair)
        {
            sums.left.v = _mm_add_ps (sums.left.v, _mm256_extractf128_ps (partL.v, 1));
            sums.right.v = _mm_add_ps (sums.right.v, _mm256_extractf128_ps (partR.v, 1));
        }
    }
};

template void steadyRun<8> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;

} // namespace qorv::kyt::voiceKernels
#endif

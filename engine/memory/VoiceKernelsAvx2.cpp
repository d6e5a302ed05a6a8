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
struct VoiceLanes<8>
{
    static constexpr int quadsPerGroup = 2;
    static constexpr int lanesPerQuad = 4;
    struct Sums
    {
        __m128 left;
        __m128 right;
    };

    /** Out of the compiler's sight, so that it is not rebuilt from memory in every pair. */
    static QORV_SIMD_INLINE simd::F8 keepInRegister (simd::F8 x) noexcept
    {
        __asm__ ("" : "+x"(x.v));
        return x;
    }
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

    static QORV_SIMD_INLINE Sums zeroSums() noexcept { return { _mm_setzero_ps(), _mm_setzero_ps() }; }
    /** The low quad's part, then the high one's unless it is the doubled last quad. */
    static QORV_SIMD_INLINE void addInto (Sums& sums, simd::F8 partL, simd::F8 partR, int, bool pair) noexcept
    {
        sums.left = _mm_add_ps (sums.left, _mm256_castps256_ps128 (partL.v));
        sums.right = _mm_add_ps (sums.right, _mm256_castps256_ps128 (partR.v));
        if (pair)
        {
            sums.left = _mm_add_ps (sums.left, _mm256_extractf128_ps (partL.v, 1));
            sums.right = _mm_add_ps (sums.right, _mm256_extractf128_ps (partR.v, 1));
        }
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

template void steadyRun<8> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;

} // namespace qorv::kyt::voiceKernels
#endif

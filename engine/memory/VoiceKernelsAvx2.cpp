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
    struct Frames
    {
        simd::F8 left[4];
        simd::F8 right[4];
    };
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

    /** The four frames from index - 1 as [left, right] pairs of int16. */
    static QORV_SIMD_INLINE __m128i frameRun (const std::int16_t* ringLeft, const std::int16_t* ringRight,
                                              std::uint32_t index) noexcept
    {
        return _mm_unpacklo_epi16 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (ringLeft + index - 1)),
                                   _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (ringRight + index - 1)));
    }
    static QORV_SIMD_INLINE __m256i frameRuns (const std::int16_t* ringLeft, const std::int16_t* ringRight,
                                               std::uint64_t high, std::uint64_t low) noexcept
    {
        return _mm256_set_m128i (frameRun (ringLeft, ringRight, (std::uint32_t) high),
                                 frameRun (ringLeft, ringRight, (std::uint32_t) low));
    }

    /** As at four lanes, each half for its quad. */
    static QORV_SIMD_INLINE Frames frames (const std::int16_t* ringLeft, const std::int16_t* ringRight, simd::I8 index) noexcept
    {
        // The indices come out two at a time.
        const __m128i indexLow = _mm256_castsi256_si128 (index.v);
        const __m128i indexHigh = _mm256_extracti128_si256 (index.v, 1);
        const auto at01 = (std::uint64_t) _mm_cvtsi128_si64 (indexLow);
        const auto at23 = (std::uint64_t) _mm_extract_epi64 (indexLow, 1);
        const auto at45 = (std::uint64_t) _mm_cvtsi128_si64 (indexHigh);
        const auto at67 = (std::uint64_t) _mm_extract_epi64 (indexHigh, 1);
        const __m256i r0 = frameRuns (ringLeft, ringRight, at45, at01);
        const __m256i r1 = frameRuns (ringLeft, ringRight, at45 >> 32, at01 >> 32);
        const __m256i r2 = frameRuns (ringLeft, ringRight, at67, at23);
        const __m256i r3 = frameRuns (ringLeft, ringRight, at67 >> 32, at23 >> 32);
        const __m256i early01 = _mm256_unpacklo_epi32 (r0, r1);
        const __m256i late01 = _mm256_unpackhi_epi32 (r0, r1);
        const __m256i early23 = _mm256_unpacklo_epi32 (r2, r3);
        const __m256i late23 = _mm256_unpackhi_epi32 (r2, r3);
        const simd::I8 pairs[4] { { _mm256_unpacklo_epi64 (early01, early23) }, { _mm256_unpackhi_epi64 (early01, early23) },
                                  { _mm256_unpacklo_epi64 (late01, late23) }, { _mm256_unpackhi_epi64 (late01, late23) } };
        Frames f;
        for (int k = 0; k < 4; ++k)
        {
            f.left[k] = simd::toFloat (simd::lowInt16 (pairs[k]));
            f.right[k] = simd::toFloat (simd::highInt16 (pairs[k]));
        }
        return f;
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

// The voice kernels eight lanes at a time (AVX2): two quads to a register, the low half one quad,
// the high half the next, so that every four-lane operation becomes one eight-lane one (AVX2
// works per 128-bit half). An odd last quad is doubled into the high half, which is worked out
// alike but left out of the sums. Each quad's part still adds to the four-lane sums in the order
// of the quads, so every lane adds the same values in the same order as at four lanes.
// This file alone is built for AVX2 (see the build), and runs only where the processor has it.

#include "engine/memory/SteadyRun.h"

#if defined(__AVX2__) && defined(__x86_64__)
    #include <immintrin.h>

namespace qorv::kyt::voiceKernels
{

namespace
{
    struct Avx2Lanes
    {
        static constexpr int quadsPerGroup = 2;
        static constexpr int lanesPerQuad = 4;
        using Floats = __m256;
        using Ints = __m256i;
        using Lift = __m256d;
        struct Frames
        {
            __m256 left[4];
            __m256 right[4];
        };
        struct Sums
        {
            __m128 left;
            __m128 right;
        };

        static __m256 splat (float x) noexcept { return _mm256_set1_ps (x); }
        /** Out of the compiler's sight, so that it is not rebuilt from memory in every pair. */
        [[gnu::always_inline]] static __m256 keepInRegister (__m256 x) noexcept
        {
            __asm__ ("" : "+x"(x));
            return x;
        }
        static __m256d splatLift (double x) noexcept { return _mm256_set1_pd (x); }
        static __m256d lower (__m256d lift) noexcept { return _mm256_sub_pd (lift, _mm256_set1_pd (1.0)); }
        [[gnu::always_inline]] static __m256 load (const float* field, int a, int b) noexcept
        {
            return _mm256_set_m128 (_mm_load_ps (field + b), _mm_load_ps (field + a));
        }
        [[gnu::always_inline]] static void store (float* field, int a, int b, __m256 x) noexcept
        {
            _mm_store_ps (field + b, _mm256_extractf128_ps (x, 1));
            _mm_store_ps (field + a, _mm256_castps256_ps128 (x));
        }

        static __m256 pick (__m256 x, const float* anchors, std::uint32_t anchored, int a, int b) noexcept
        {
            const __m256i laneNumbers = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
            for (std::uint32_t due = ((anchored >> a) & 15u) | ((anchored >> b) & 15u) << 4; due != 0; due &= due - 1)
            {
                const int lane = __builtin_ctz (due);
                const __m256 here = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (laneNumbers, _mm256_set1_epi32 (lane)));
                x = _mm256_blendv_ps (x, _mm256_broadcast_ss (anchors + (lane < 4 ? a + lane : b + lane - 4)), here);
            }
            return x;
        }

        [[gnu::always_inline]] static void advance (double* position, const double* step, int a, int b, __m256d lift,
                                                    __m256i& whole, __m256& fraction) noexcept
        {
            const __m256d positionLow = _mm256_load_pd (position + a);
            const __m256d positionHigh = _mm256_load_pd (position + b);
            const __m256d liftedLow = _mm256_add_pd (positionLow, lift);
            const __m256d liftedHigh = _mm256_add_pd (positionHigh, lift);
            const __m128i wholeLow = _mm256_cvttpd_epi32 (liftedLow);
            const __m128i wholeHigh = _mm256_cvttpd_epi32 (liftedHigh);
            whole = _mm256_set_m128i (wholeHigh, wholeLow);
            fraction = _mm256_set_m128 (_mm256_cvtpd_ps (_mm256_sub_pd (liftedHigh, _mm256_cvtepi32_pd (wholeHigh))),
                                        _mm256_cvtpd_ps (_mm256_sub_pd (liftedLow, _mm256_cvtepi32_pd (wholeLow))));
            _mm256_store_pd (position + b, _mm256_add_pd (positionHigh, _mm256_load_pd (step + b)));
            _mm256_store_pd (position + a, _mm256_add_pd (positionLow, _mm256_load_pd (step + a)));
        }

        [[gnu::always_inline]] static __m256i ringIndex (__m256i whole, const std::int32_t* ringOffset, int a, int b,
                                                         int sample) noexcept
        {
            const __m256i offset = _mm256_set_m128i (_mm_load_si128 (reinterpret_cast<const __m128i*> (ringOffset + b)),
                                                     _mm_load_si128 (reinterpret_cast<const __m128i*> (ringOffset + a)));
            return _mm256_add_epi32 (whole, _mm256_add_epi32 (offset, _mm256_set1_epi32 (sample)));
        }

        /** The four frames from index - 1 as [left, right] pairs of int16. */
        [[gnu::always_inline]] static __m128i frameRun (const std::int16_t* ringLeft, const std::int16_t* ringRight,
                                                        std::uint32_t index) noexcept
        {
            return _mm_unpacklo_epi16 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (ringLeft + index - 1)),
                                       _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (ringRight + index - 1)));
        }

        /** As at four lanes, each half for its quad. */
        [[gnu::always_inline]] static Frames frames (const std::int16_t* ringLeft, const std::int16_t* ringRight,
                                                     __m256i index) noexcept
        {
            // The indices come out two at a time.
            const __m128i indexLow = _mm256_castsi256_si128 (index);
            const __m128i indexHigh = _mm256_extracti128_si256 (index, 1);
            const auto at01 = (std::uint64_t) _mm_cvtsi128_si64 (indexLow);
            const auto at23 = (std::uint64_t) _mm_extract_epi64 (indexLow, 1);
            const auto at45 = (std::uint64_t) _mm_cvtsi128_si64 (indexHigh);
            const auto at67 = (std::uint64_t) _mm_extract_epi64 (indexHigh, 1);
            const auto run = [ringLeft, ringRight] (std::uint64_t high, std::uint64_t low) {
                return _mm256_set_m128i (frameRun (ringLeft, ringRight, (std::uint32_t) high),
                                         frameRun (ringLeft, ringRight, (std::uint32_t) low));
            };
            const __m256i r0 = run (at45, at01);
            const __m256i r1 = run (at45 >> 32, at01 >> 32);
            const __m256i r2 = run (at67, at23);
            const __m256i r3 = run (at67 >> 32, at23 >> 32);
            const __m256i early01 = _mm256_unpacklo_epi32 (r0, r1);
            const __m256i late01 = _mm256_unpackhi_epi32 (r0, r1);
            const __m256i early23 = _mm256_unpacklo_epi32 (r2, r3);
            const __m256i late23 = _mm256_unpackhi_epi32 (r2, r3);
            const __m256i pairs[4] { _mm256_unpacklo_epi64 (early01, early23), _mm256_unpackhi_epi64 (early01, early23),
                                     _mm256_unpacklo_epi64 (late01, late23), _mm256_unpackhi_epi64 (late01, late23) };
            const __m256i lowHalf = _mm256_set1_epi32 (1);
            Frames f;
            for (int k = 0; k < 4; ++k)
            {
                f.left[k] = _mm256_cvtepi32_ps (_mm256_madd_epi16 (pairs[k], lowHalf));
                f.right[k] = _mm256_cvtepi32_ps (_mm256_srai_epi32 (pairs[k], 16));
            }
            return f;
        }

        static Sums zeroSums() noexcept { return { _mm_setzero_ps(), _mm_setzero_ps() }; }
        /** The low quad's part, then the high one's unless it is the doubled last quad. */
        [[gnu::always_inline]] static void addInto (Sums& sums, __m256 partL, __m256 partR, int, bool pair) noexcept
        {
            sums.left = _mm_add_ps (sums.left, _mm256_castps256_ps128 (partL));
            sums.right = _mm_add_ps (sums.right, _mm256_castps256_ps128 (partR));
            if (pair)
            {
                sums.left = _mm_add_ps (sums.left, _mm256_extractf128_ps (partL, 1));
                sums.right = _mm_add_ps (sums.right, _mm256_extractf128_ps (partR, 1));
            }
        }
        /** Lanes 0 + 2 and 1 + 3 first, then the two. */
        static StereoFrame fold (const Sums& s) noexcept
        {
            const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (s.left, s.right), _mm_unpackhi_ps (s.left, s.right));
            alignas (16) float out[4];
            _mm_store_ps (out, _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs)));
            return { out[0], out[1] };
        }
    };
} // namespace

void steadyRunAvx2 (VoicePool& pool, const SteadyRun& run, StereoFrame* sums) noexcept
{
    steadyRun<Avx2Lanes> (pool, run, sums);
}

} // namespace qorv::kyt::voiceKernels
#endif

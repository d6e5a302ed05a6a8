#pragma once

// 2^x for gains worked out every sample, where a library exp2f per value costs too much: one
// value, or four at once in an SSE2 register with the very same bits. Audio-thread safe.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::kyt
{

/** The range fastExp2 works on: below it the result would leave the normal floats (and a gain
    that small is silence anyway), above it a gain would grow past what any caller asks for. */
inline constexpr float fastExp2Lowest = -125.0f;
inline constexpr float fastExp2Highest = 125.0f;

namespace fastExp2Detail
{
    // 2^f for |f| <= 1/2: the polynomial through the Chebyshev nodes of that interval, within
    // about 1e-9 of 2^f before the rounding of the float steps.
    inline constexpr float c0 = 1.0f, c1 = 0.693147182f, c2 = 0.240226507f, c3 = 0.0555032715f,
                           c4 = 0.00961805694f, c5 = 0.0013400428f, c6 = 0.000154614449f;
} // namespace fastExp2Detail

/** 2^x within 2e-7 of the exact value (relative) for x in [fastExp2Lowest, fastExp2Highest]; x
    outside is clamped into it, NaN gives 2^fastExp2Lowest. x is split into the nearest whole
    number and the rest in [-1/2, 1/2]; the rest goes through the polynomial and the whole number
    straight into the exponent bits. */
inline float fastExp2 (float x) noexcept
{
    using namespace fastExp2Detail;
    x = x > fastExp2Lowest ? x : fastExp2Lowest; // a NaN fails the test: lowest
    x = x < fastExp2Highest ? x : fastExp2Highest;
    const int whole = (int) std::lrintf (x); // to nearest, as _mm_cvtps_epi32 rounds
    const float f = x - (float) whole;       // exact
    const float p = ((((((c6 * f + c5) * f + c4) * f + c3) * f + c2) * f + c1) * f + c0);
    const auto bits = (std::uint32_t) (whole + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale; // a power of two: exact
}

#if defined(__SSE2__)
/** fastExp2 on four values, with the same operations in the same order: the same bits. */
inline __m128 fastExp2 (__m128 x) noexcept
{
    using namespace fastExp2Detail;
    // _mm_max_ps gives its second operand for a NaN: lowest, as above.
    x = _mm_max_ps (x, _mm_set1_ps (fastExp2Lowest));
    x = _mm_min_ps (x, _mm_set1_ps (fastExp2Highest));
    const __m128i whole = _mm_cvtps_epi32 (x);
    const __m128 f = _mm_sub_ps (x, _mm_cvtepi32_ps (whole));
    __m128 p = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (c6), f), _mm_set1_ps (c5));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (c4));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (c3));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (c2));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (c1));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (c0));
    const __m128i bits = _mm_slli_epi32 (_mm_add_epi32 (whole, _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (p, _mm_castsi128_ps (bits));
}
#endif

} // namespace qorv::kyt

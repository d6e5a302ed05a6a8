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
namespace fastExp2Detail
{
    // The constants, four to a register. Not const on purpose: where the compiler sees their
    // values it builds each again by a broadcast at every use, two instructions each time, in a
    // loop that has no registers to spare for them. Nothing writes them.
    struct alignas (16) Lanes
    {
        float v[4];
    };
    inline Lanes lowestLanes { { fastExp2Lowest, fastExp2Lowest, fastExp2Lowest, fastExp2Lowest } },
                 highestLanes { { fastExp2Highest, fastExp2Highest, fastExp2Highest, fastExp2Highest } },
                 c0Lanes { { c0, c0, c0, c0 } }, c1Lanes { { c1, c1, c1, c1 } }, c2Lanes { { c2, c2, c2, c2 } },
                 c3Lanes { { c3, c3, c3, c3 } }, c4Lanes { { c4, c4, c4, c4 } }, c5Lanes { { c5, c5, c5, c5 } },
                 c6Lanes { { c6, c6, c6, c6 } };
} // namespace fastExp2Detail

/** The constants of the four-value fastExp2 in registers. A loop that takes them once before it
    starts keeps them in registers or, short of registers, takes each as an operand from the stack. */
struct FastExp2Lanes
{
    __m128 lowest, highest, c0, c1, c2, c3, c4, c5, c6;

    static FastExp2Lanes load() noexcept
    {
        using namespace fastExp2Detail;
        return { _mm_load_ps (lowestLanes.v), _mm_load_ps (highestLanes.v), _mm_load_ps (c0Lanes.v),
                 _mm_load_ps (c1Lanes.v), _mm_load_ps (c2Lanes.v), _mm_load_ps (c3Lanes.v),
                 _mm_load_ps (c4Lanes.v), _mm_load_ps (c5Lanes.v), _mm_load_ps (c6Lanes.v) };
    }
};

/** fastExp2 on four values already inside [fastExp2Lowest, fastExp2Highest]: the same operations
    without the clamps, which would leave every such value as it is, so the same bits. */
inline __m128 fastExp2WithinRange (__m128 x, const FastExp2Lanes& k) noexcept
{
    const __m128i whole = _mm_cvtps_epi32 (x);
    const __m128 f = _mm_sub_ps (x, _mm_cvtepi32_ps (whole));
    __m128 p = _mm_add_ps (_mm_mul_ps (k.c6, f), k.c5);
    p = _mm_add_ps (_mm_mul_ps (p, f), k.c4);
    p = _mm_add_ps (_mm_mul_ps (p, f), k.c3);
    p = _mm_add_ps (_mm_mul_ps (p, f), k.c2);
    p = _mm_add_ps (_mm_mul_ps (p, f), k.c1);
    p = _mm_add_ps (_mm_mul_ps (p, f), k.c0);
    const __m128i bits = _mm_slli_epi32 (_mm_add_epi32 (whole, _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (p, _mm_castsi128_ps (bits));
}

/** fastExp2 on four values, with the same operations in the same order: the same bits. */
inline __m128 fastExp2 (__m128 x, const FastExp2Lanes& k) noexcept
{
    // _mm_max_ps gives its second operand for a NaN: lowest, as above.
    x = _mm_max_ps (x, k.lowest);
    x = _mm_min_ps (x, k.highest);
    return fastExp2WithinRange (x, k);
}

inline __m128 fastExp2 (__m128 x) noexcept
{
    return fastExp2 (x, FastExp2Lanes::load());
}
#endif

} // namespace qorv::kyt

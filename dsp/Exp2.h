#pragma once

// 2^x, the two ways the engine needs it, each written once for every width.
// - fastExp2: single precision, for gains worked out every sample where a library exp2f per value
//   costs too much (SPACE's line gains). Within 2e-7 (relative).
// - exp2Series: double precision to about 1e-14, for a filter whose cutoff moves every sample (a
//   float taken from it is the correctly rounded float nearly always). One value or a pair.
// Audio-thread safe.

#include "dsp/simd/Batch.h"

#include <type_traits>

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

    // The constants, eight to a row. Not const on purpose: where the compiler sees their values it
    // builds each again by a broadcast at every use, two instructions each time, in a loop that
    // has no registers to spare for them. Nothing writes them.
    struct alignas (32) Lanes
    {
        float v[8];
    };
    constexpr Lanes all (float x) noexcept { return { { x, x, x, x, x, x, x, x } }; }
    inline Lanes lowestLanes = all (fastExp2Lowest), highestLanes = all (fastExp2Highest), c0Lanes = all (c0),
                 c1Lanes = all (c1), c2Lanes = all (c2), c3Lanes = all (c3), c4Lanes = all (c4), c5Lanes = all (c5),
                 c6Lanes = all (c6);
} // namespace fastExp2Detail

/** The constants of fastExp2 at width W. A loop that takes them once before it starts keeps them
    in registers or, short of registers, takes each as an operand from the stack. */
template <int W>
struct FastExp2Constants
{
    using F = simd::Floats<W>;
    F lowest, highest, c0, c1, c2, c3, c4, c5, c6;

    static FastExp2Constants load() noexcept
    {
        using namespace fastExp2Detail;
        if constexpr (W == 1)
            return { fastExp2Lowest, fastExp2Highest, fastExp2Detail::c0, fastExp2Detail::c1, fastExp2Detail::c2,
                     fastExp2Detail::c3, fastExp2Detail::c4, fastExp2Detail::c5, fastExp2Detail::c6 };
        else
        {
            using L = simd::Load<W>;
            return { L::aligned (lowestLanes.v), L::aligned (highestLanes.v), L::aligned (c0Lanes.v), L::aligned (c1Lanes.v),
                     L::aligned (c2Lanes.v), L::aligned (c3Lanes.v), L::aligned (c4Lanes.v), L::aligned (c5Lanes.v),
                     L::aligned (c6Lanes.v) };
        }
    }
};

/** fastExp2 on values already inside [fastExp2Lowest, fastExp2Highest]: the same operations
    without the clamps, which would leave every such value as it is, so the same bits. x is split
    into the nearest whole number and the rest in [-1/2, 1/2]; the rest goes through the polynomial
    and the whole number straight into the exponent bits. */
template <typename F, int W>
QORV_SIMD_INLINE F fastExp2WithinRange (F x, const FastExp2Constants<W>& k) noexcept
{
    const auto whole = simd::roundToInt (x);
    const F f = x - simd::toFloat (whole); // exact
    F p = k.c6 * f + k.c5;
    p = p * f + k.c4;
    p = p * f + k.c3;
    p = p * f + k.c2;
    p = p * f + k.c1;
    p = p * f + k.c0;
    return p * simd::powerOfTwo (whole); // a power of two: exact
}

/** 2^x within 2e-7 of the exact value (relative) for x in [fastExp2Lowest, fastExp2Highest]; x
    outside is clamped into it, NaN gives 2^fastExp2Lowest (max gives its second operand then). */
template <typename F, int W>
QORV_SIMD_INLINE F fastExp2 (F x, const FastExp2Constants<W>& k) noexcept
{
    x = simd::max (x, k.lowest);
    x = simd::min (x, k.highest);
    return fastExp2WithinRange (x, k);
}

inline float fastExp2 (float x) noexcept
{
    return fastExp2 (x, FastExp2Constants<1>::load());
}

//==============================================================================

namespace seriesDetail
{
    // 1 / k! from k = 13 down to 0: e^y's series in Horner's order.
    inline constexpr double expTerms[14] { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0,
                                           1.0 / 3628800.0,    1.0 / 362880.0,    1.0 / 40320.0,
                                           1.0 / 5040.0,       1.0 / 720.0,       1.0 / 120.0,
                                           1.0 / 24.0,         1.0 / 6.0,         0.5,
                                           1.0,                1.0 };
    inline constexpr double ln2 = 0.69314718055994530942;
} // namespace seriesDetail

/** 2^x for 0 <= x < 31 (a cutoff in Hz on the octave scale, far beyond any rate), of one double
    (D = double) or a pair (D = simd::D2), in the same operations. */
template <typename D>
QORV_SIMD_INLINE D exp2Series (D x) noexcept
{
    using namespace seriesDetail;
    using Spread = simd::Fill<D>;
    const auto whole = simd::truncate (x);
    const D f = (x - simd::toDouble (whole)) * Spread::all (ln2); // 2^f = e^(f ln 2), f ln 2 < 0.7
    // e^y to the y^13 term: the rest is below 1e-15 of the value for y < 0.7.
    D p = Spread::all (expTerms[0]);
    for (int k = 1; k < 14; ++k)
        p = p * f + Spread::all (expTerms[k]);
    return p * simd::doublePowerOfTwo (whole);
}

} // namespace qorv::kyt

#pragma once

// tan, the two ways the engine needs it, each written once:
// - tanSeries: double precision to about 1e-14 up to a little beyond 0.45 pi, for a filter whose
//   cutoff moves every sample. One value or a pair (simd::D2), in the same operations.
// - tanShort: the [7/6] Pade form, within 2e-13 up to pi / 4, for the slot effects. One value or
//   a pair (simd::Pair, simd::D2), in the same operations.
// Audio-thread safe.

#include "dsp/simd/Batch.h"
#include "dsp/simd/Stereo.h"

#include <type_traits>

namespace qorv::kyt
{

namespace seriesDetail
{
    // sin x = x (1 - x^2/6 + x^4/120 - ...), cos x = 1 - x^2/2 + x^4/24 - ...: 1 / k! alternating,
    // from the x^19 and x^20 terms down.
    inline constexpr double sinTerms[10] { -1.0 / 121645100408832000.0, 1.0 / 355687428096000.0,
                                           -1.0 / 1307674368000.0,      1.0 / 6227020800.0,
                                           -1.0 / 39916800.0,           1.0 / 362880.0,
                                           -1.0 / 5040.0,               1.0 / 120.0,
                                           -1.0 / 6.0,                  1.0 };
    inline constexpr double cosTerms[11] { 1.0 / 2432902008176640000.0, -1.0 / 6402373705728000.0,
                                           1.0 / 20922789888000.0,      -1.0 / 87178291200.0,
                                           1.0 / 479001600.0,           -1.0 / 3628800.0,
                                           1.0 / 40320.0,               -1.0 / 720.0,
                                           1.0 / 24.0,                  -0.5,
                                           1.0 };
} // namespace seriesDetail

/** tan (x) for 0 <= x <= 1.45 (a little beyond 0.45 pi, the highest cutoff a filter takes), as
    sin / cos by their series to the x^19 and x^20 terms: the rest is below 1e-14 there. */
template <typename D>
QORV_SIMD_INLINE D tanSeries (D x) noexcept
{
    using namespace seriesDetail;
    using Spread = simd::Fill<D>;
    const D x2 = x * x;
    D s = Spread::all (sinTerms[0]);
    for (int k = 1; k < 10; ++k)
        s = s * x2 + Spread::all (sinTerms[k]);
    D co = Spread::all (cosTerms[0]);
    for (int k = 1; k < 11; ++k)
        co = co * x2 + Spread::all (cosTerms[k]);
    return x * s / co;
}

/** tan (x) for |x| <= pi / 4, within 2e-13 of it: the [7/6] Pade form of the tangent. */
template <typename D>
QORV_SIMD_INLINE D tanShort (D x) noexcept
{
    const auto c = [] (double v) { return simd::Fill<D>::all (v); };
    const D x2 = x * x;
    const D num = x * (c (135135.0) - x2 * (c (17325.0) - x2 * (c (378.0) - x2)));
    const D den = c (135135.0) - x2 * (c (62370.0) - x2 * (c (3150.0) - x2 * c (28.0)));
    return num / den;
}

} // namespace qorv::kyt

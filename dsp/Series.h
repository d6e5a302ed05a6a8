#pragma once

// Power series in double precision for the exponentials and tangents that set coefficients every
// sample: a few multiplications where library calls cost several times as much. Two families:
// 2^x and tan to about 1e-14 for a filter whose cutoff moves every sample (a float taken from them
// is the correctly rounded float nearly always), and shorter ones for the slot effects below.
// Plain C++ (the two for the filter also two values at a time in an SSE2 register), audio thread.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::kyt
{

namespace seriesDetail
{
    // 1 / k! from k = 13 down to 0: e^y's series in Horner's order.
    inline constexpr double expTerms[14] { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0,
                                           1.0 / 3628800.0,    1.0 / 362880.0,    1.0 / 40320.0,
                                           1.0 / 5040.0,       1.0 / 720.0,       1.0 / 120.0,
                                           1.0 / 24.0,         1.0 / 6.0,         0.5,
                                           1.0,                1.0 };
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
    inline constexpr double ln2 = 0.69314718055994530942;
} // namespace seriesDetail

/** 2^x for 0 <= x < 31 (a cutoff in Hz on the octave scale, far beyond any rate). */
inline double exp2Series (double x) noexcept
{
    using namespace seriesDetail;
    const int whole = (int) x;
    const double f = (x - (double) whole) * ln2; // 2^f = e^(f ln 2), f ln 2 < 0.7
    // e^y to the y^13 term: the rest is below 1e-15 of the value for y < 0.7.
    double p = expTerms[0];
    for (int k = 1; k < 14; ++k)
        p = p * f + expTerms[k];
    return p * (double) (1u << whole);
}

/** tan (x) for 0 <= x <= 1.45 (a little beyond 0.45 pi, the highest cutoff a filter takes), as
    sin / cos by their series to the x^19 and x^20 terms: the rest is below 1e-14 there. */
inline double tanSeries (double x) noexcept
{
    using namespace seriesDetail;
    const double x2 = x * x;
    double s = sinTerms[0];
    for (int k = 1; k < 10; ++k)
        s = s * x2 + sinTerms[k];
    double co = cosTerms[0];
    for (int k = 1; k < 11; ++k)
        co = co * x2 + cosTerms[k];
    return x * s / co;
}

#if defined(__SSE2__)
/** exp2Series of two values, in the same operations and order: the same bits. */
inline __m128d exp2Series (__m128d x) noexcept
{
    using namespace seriesDetail;
    const __m128i whole = _mm_cvttpd_epi32 (x); // truncation, as the cast does
    const __m128d f = _mm_mul_pd (_mm_sub_pd (x, _mm_cvtepi32_pd (whole)), _mm_set1_pd (ln2));
    __m128d p = _mm_set1_pd (expTerms[0]);
    for (int k = 1; k < 14; ++k)
        p = _mm_add_pd (_mm_mul_pd (p, f), _mm_set1_pd (expTerms[k]));
    // 2^whole straight into the exponent bits: the same power of two as the shift.
    const __m128i wide = _mm_unpacklo_epi32 (_mm_add_epi32 (whole, _mm_set1_epi32 (1023)), _mm_setzero_si128());
    return _mm_mul_pd (p, _mm_castsi128_pd (_mm_slli_epi64 (wide, 52)));
}

/** tanSeries of two values, in the same operations and order: the same bits. */
inline __m128d tanSeries (__m128d x) noexcept
{
    using namespace seriesDetail;
    const __m128d x2 = _mm_mul_pd (x, x);
    __m128d s = _mm_set1_pd (sinTerms[0]);
    for (int k = 1; k < 10; ++k)
        s = _mm_add_pd (_mm_mul_pd (s, x2), _mm_set1_pd (sinTerms[k]));
    __m128d co = _mm_set1_pd (cosTerms[0]);
    for (int k = 1; k < 11; ++k)
        co = _mm_add_pd (_mm_mul_pd (co, x2), _mm_set1_pd (cosTerms[k]));
    return _mm_div_pd (_mm_mul_pd (x, s), co);
}
#endif

//==============================================================================
// The short ones, on the ranges the slot effects use them on: close enough to the library's values
// (a few parts in 1e12) that what is made of them in float rarely moves by even one step.

/** The coefficients 1 / k! of the exponential's series, k = 0 .. 10. */
inline constexpr double expSeries[11] { 1.0,
                                        1.0,
                                        1.0 / 2.0,
                                        1.0 / 6.0,
                                        1.0 / 24.0,
                                        1.0 / 120.0,
                                        1.0 / 720.0,
                                        1.0 / 5040.0,
                                        1.0 / 40320.0,
                                        1.0 / 362880.0,
                                        1.0 / 3628800.0 };

/** e^x for |x| <= 1.5, within 3e-12 of it (relative): the series of e^(x/4) to its 10th power,
    squared twice. The series is summed in pairs of terms and powers of x/4 (not nested), which
    leaves fewer steps that wait for the one before. Beyond that range the error grows quickly. */
inline double expShort (double x) noexcept
{
    const double w = 0.25 * x;
    const double w2 = w * w;
    const double w4 = w2 * w2;
    const double w8 = w4 * w4;
    const auto* c = expSeries;
    const double p03 = (c[0] + c[1] * w) + w2 * (c[2] + c[3] * w);
    const double p47 = (c[4] + c[5] * w) + w2 * (c[6] + c[7] * w);
    const double p810 = (c[8] + c[9] * w) + w2 * c[10];
    double e = (p03 + w4 * p47) + w8 * p810;
    e *= e;
    return e * e;
}

/** tan (x) for |x| <= pi / 4, within 2e-13 of it: the [7/6] Pade form of the tangent. */
inline double tanShort (double x) noexcept
{
    const double x2 = x * x;
    const double num = x * (135135.0 - x2 * (17325.0 - x2 * (378.0 - x2)));
    const double den = 135135.0 - x2 * (62370.0 - x2 * (3150.0 - x2 * 28.0));
    return num / den;
}

} // namespace qorv::kyt

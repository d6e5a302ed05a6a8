#pragma once

// 2^x and tan(x) by their power series in double precision, for a filter whose cutoff moves every
// sample: a few multiplications instead of two library calls, and still within about 1e-14 of
// the exact values over the ranges below, so a float taken from them is the correctly rounded
// float nearly always. Plain C++, audio thread.

#include <initializer_list>

namespace qorv::kyt
{

/** 2^x for 0 <= x < 31 (a cutoff in Hz on the octave scale, far beyond any rate). */
inline double exp2Series (double x) noexcept
{
    const int whole = (int) x;
    const double f = (x - (double) whole) * 0.69314718055994530942; // 2^f = e^(f ln 2), f ln 2 < 0.7
    // e^y to the y^13 term: the rest is below 1e-15 of the value for y < 0.7.
    double p = 1.0 / 6227020800.0;
    for (const double c : { 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
                            1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0,
                            1.0 / 6.0, 0.5, 1.0, 1.0 })
        p = p * f + c;
    return p * (double) (1u << whole);
}

/** tan (x) for 0 <= x <= 1.45 (a little beyond 0.45 pi, the highest cutoff a filter takes), as
    sin / cos by their series to the x^19 and x^20 terms: the rest is below 1e-14 there. */
inline double tanSeries (double x) noexcept
{
    const double x2 = x * x;
    // sin x = x (1 - x^2/6 + x^4/120 - ...), cos x = 1 - x^2/2 + x^4/24 - ...: 1 / k! alternating.
    double s = -1.0 / 121645100408832000.0; // -1/19!
    for (const double c : { 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                            -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0 })
        s = s * x2 + c;
    double co = 1.0 / 2432902008176640000.0; // 1/20!
    for (const double c : { -1.0 / 6402373705728000.0, 1.0 / 20922789888000.0, -1.0 / 87178291200.0,
                            1.0 / 479001600.0, -1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0,
                            -0.5, 1.0 })
        co = co * x2 + c;
    return x * s / co;
}

} // namespace qorv::kyt

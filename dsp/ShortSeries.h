#pragma once

// Exponential, tangent and sine by short series on the ranges the effects use them on: a few
// multiplications where the library calls cost several times as much, in double, and close enough
// to the library's values (a few parts in 1e12) that what is made of them in float rarely moves by
// even one step. Plain C++, audio-thread safe.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qorv::kyt
{

/** e^x for |x| <= 1.5, within 3e-12 of it (relative): the series of e^(x/4) to its 10th power,
    squared twice. Beyond that range the error grows quickly. */
inline double expShort (double x) noexcept
{
    const double w = 0.25 * x;
    constexpr double r2 = 1.0 / 2.0, r3 = 1.0 / 3.0, r4 = 1.0 / 4.0, r5 = 1.0 / 5.0, r6 = 1.0 / 6.0;
    constexpr double r7 = 1.0 / 7.0, r8 = 1.0 / 8.0, r9 = 1.0 / 9.0, r10 = 1.0 / 10.0;
    double e = 1.0 + w * r10;
    e = 1.0 + w * r9 * e;
    e = 1.0 + w * r8 * e;
    e = 1.0 + w * r7 * e;
    e = 1.0 + w * r6 * e;
    e = 1.0 + w * r5 * e;
    e = 1.0 + w * r4 * e;
    e = 1.0 + w * r3 * e;
    e = 1.0 + w * r2 * e;
    e = 1.0 + w * e;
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

/** sin (x) for any float, within 1e-11 of it (absolute): x less the nearest whole number of half
    turns (pi in two parts, so that the reduction stays exact), then the series to the 17th power,
    whose sign the number of half turns sets. Beyond +-2^26, where no audio reaches, and for NaN
    and the infinities it is the library's sine. */
inline double sinOfFloat (float value) noexcept
{
    const auto x = (double) value;
    if (! (std::abs (x) < 67108864.0))
        return std::sin (x);

    // Adding 1.5 x 2^52 rounds to a whole number in the last place; its low bit says whether the
    // count of half turns is odd.
    constexpr double round = 6755399441055744.0;
    constexpr double invPi = 0.31830988618379067154;
    const double shifted = x * invPi + round;
    const double k = shifted - round;
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);

    // pi split so that k times the first part is exact for every k below 2^28.
    constexpr double piHigh = 3.1415926218032837; // 25 significant bits
    constexpr double piLow = 3.1786509547056392e-08;
    const double r = (x - k * piHigh) - k * piLow;
    const double r2 = r * r;

    constexpr double c3 = -1.0 / 6.0, c5 = 1.0 / 120.0, c7 = -1.0 / 5040.0, c9 = 1.0 / 362880.0;
    constexpr double c11 = -1.0 / 39916800.0, c13 = 1.0 / 6227020800.0, c15 = -1.0 / 1307674368000.0;
    constexpr double c17 = 1.0 / 355687428096000.0;
    const double s = r + r * r2 * (c3 + r2 * (c5 + r2 * (c7 + r2 * (c9 + r2 * (c11 + r2 * (c13 + r2 * (c15 + r2 * c17)))))));
    return (bits & 1u) != 0 ? -s : s;
}

} // namespace qorv::kyt

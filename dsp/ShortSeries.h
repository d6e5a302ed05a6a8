#pragma once

// Exponential and tangent by short series on the ranges the effects use them on: a few
// multiplications where the library calls cost several times as much, in double, and close enough
// to the library's values (a few parts in 1e12) that what is made of them in float rarely moves by
// even one step. Plain C++, audio-thread safe.

namespace qorv::kyt
{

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

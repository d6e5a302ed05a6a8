#pragma once

// e^x by its power series for the slot effects, which set coefficients every sample: a few
// multiplications where a library call costs several times as much. 2^x is in Exp2.h, tan in
// Tan.h. Plain C++, audio thread.

#include "dsp/Exp2.h"
#include "dsp/Tan.h"

namespace qorv::kyt
{

// On the ranges the slot effects use it on: close enough to the library's values (a few parts in
// 1e12) that what is made of it in float rarely moves by even one step.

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

} // namespace qorv::kyt

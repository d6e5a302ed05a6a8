#pragma once

// e^x by its power series for the slot effects, which set coefficients every sample: a few
// multiplications where a library call costs several times as much. 2^x is in Exp2.h, tan in
// Tan.h. One double or a pair of them (both channels at once), in the same operations; audio
// thread.

#include "dsp/Exp2.h"
#include "dsp/Tan.h"
#include "dsp/simd/Stereo.h"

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
    leaves fewer steps that wait for the one before. Beyond that range the error grows quickly.
    D: a double, or a pair (simd::Pair, simd::D2). */
template <typename D>
QORV_SIMD_INLINE D expShort (D x) noexcept
{
    const auto c = [] (int k) { return simd::Fill<D>::all (expSeries[k]); };
    const D w = simd::Fill<D>::all (0.25) * x;
    const D w2 = w * w;
    const D w4 = w2 * w2;
    const D w8 = w4 * w4;
    const D p03 = (c (0) + c (1) * w) + w2 * (c (2) + c (3) * w);
    const D p47 = (c (4) + c (5) * w) + w2 * (c (6) + c (7) * w);
    const D p810 = (c (8) + c (9) * w) + w2 * c (10);
    D e = (p03 + w4 * p47) + w8 * p810;
    e = e * e;
    return e * e;
}

} // namespace qorv::kyt

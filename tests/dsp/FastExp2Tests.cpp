#include "dsp/Exp2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace qorv::kyt;

namespace
{
// Every x the tests try: a fine sweep over the whole range and past both ends, the whole numbers
// and the halves between them (where the rounding to the nearest whole number turns), and the
// values that are no number at all.
std::vector<float> probes()
{
    std::vector<float> xs;
    for (int i = -140 * 4096; i <= 140 * 4096; ++i)
        xs.push_back ((float) i / 4096.0f);
    for (int i = -130; i <= 130; ++i)
        for (const float nudge : { -1.0e-4f, 0.0f, 1.0e-4f })
        {
            xs.push_back ((float) i + nudge);
            xs.push_back ((float) i + 0.5f + nudge);
        }
    xs.push_back (std::numeric_limits<float>::quiet_NaN());
    xs.push_back (std::numeric_limits<float>::infinity());
    xs.push_back (-std::numeric_limits<float>::infinity());
    xs.push_back (std::numeric_limits<float>::max());
    xs.push_back (-std::numeric_limits<float>::max());
    xs.push_back (std::numeric_limits<float>::denorm_min());
    return xs;
}
} // namespace

// The line gains of a reverb recirculate hundreds of times: the approximation must stay within
// 2e-7 of 2^x everywhere in its range, hold to the ends of the range outside it, and never give
// a NaN, an infinity or a subnormal.
TEST (FastExp2, StaysWithinTwoTenMillionthsOfTheExactPowerOverItsRange)
{
    double worst = 0.0;
    for (const float x : probes())
    {
        const float got = fastExp2 (x);
        ASSERT_TRUE (std::isfinite (got)) << x;
        ASSERT_EQ (std::fpclassify (got), FP_NORMAL) << x;
        const double clamped = std::isnan (x) ? (double) fastExp2Lowest
                                              : std::clamp ((double) x, (double) fastExp2Lowest, (double) fastExp2Highest);
        const double exact = std::exp2 (clamped);
        const double error = std::abs ((double) got - exact) / exact;
        worst = std::max (worst, error);
        ASSERT_LE (error, 2.0e-7) << "x " << x;
    }
    EXPECT_GT (worst, 0.0);
}

#if QORV_SIMD_FOUR
// Four values at a time give the bits one value at a time gives, so a machine with SSE2 and one
// without sound the same.
TEST (FastExp2, FourAtOnceGiveTheSameBitsAsOneByOne)
{
    const auto xs = probes();
    for (size_t i = 0; i + 4 <= xs.size(); i += 4)
    {
        alignas (16) float got[4];
        simd::store (got, fastExp2 (simd::Load<4>::at (xs.data() + i), FastExp2Constants<4>::load()));
        for (size_t k = 0; k < 4; ++k)
            ASSERT_EQ (got[k], fastExp2 (xs[i + k])) << "x " << xs[i + k];
    }
}
#endif

#include "dsp/ShortSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qorv::kyt;

// The series stand in for library calls where the sound must stay the same: each is held to its
// stated bound over the whole range it is used on, edges included.

TEST (ShortSeries, ExpStaysWithinItsBoundOverPlusMinusOneAndAHalf)
{
    constexpr int steps = 300000;
    for (int i = 0; i <= steps; ++i)
    {
        const double x = -1.5 + 3.0 * i / steps;
        ASSERT_NEAR (expShort (x) / std::exp (x), 1.0, 3.0e-12) << x;
    }
    EXPECT_EQ (expShort (0.0), 1.0);
}

TEST (ShortSeries, TanStaysWithinItsBoundOverAQuarterTurnEachSide)
{
    constexpr double quarter = 0.78539816339744830962;
    constexpr int steps = 300000;
    for (int i = 0; i <= steps; ++i)
    {
        const double x = -quarter + 2.0 * quarter * i / steps;
        ASSERT_NEAR (tanShort (x), std::tan (x), 2.0e-13) << x;
    }
    EXPECT_EQ (tanShort (0.0), 0.0);
}

TEST (ShortSeries, SinOfFloatStaysWithinItsBoundForEveryMagnitude)
{
    // Small and large arguments, both signs, across every power of two up to far beyond the reach
    // of the series, with the half turns where the reduction changes sign.
    for (double magnitude = 1.0e-6; magnitude < 1.0e9; magnitude *= 1.0173)
    {
        for (const double sign : { 1.0, -1.0 })
        {
            const auto x = (float) (sign * magnitude);
            ASSERT_NEAR (sinOfFloat (x), std::sin ((double) x), 1.0e-11) << x;
        }
    }
    for (int k = -100; k <= 100; ++k)
    {
        for (const double offset : { -1.0e-3, 0.0, 1.0e-3, 0.5, 1.5707963 })
        {
            const auto x = (float) (k * 3.14159265358979323846 + offset);
            ASSERT_NEAR (sinOfFloat (x), std::sin ((double) x), 1.0e-11) << x;
        }
    }
    EXPECT_EQ (sinOfFloat (0.0f), 0.0);
    EXPECT_TRUE (std::isnan (sinOfFloat (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (sinOfFloat (std::numeric_limits<float>::infinity())));
    EXPECT_TRUE (std::isnan (sinOfFloat (-std::numeric_limits<float>::infinity())));
    const float largest = std::numeric_limits<float>::max();
    EXPECT_EQ (sinOfFloat (largest), std::sin ((double) largest));
}

#include "dsp/ShortSeries.h"

#include <gtest/gtest.h>

#include <cmath>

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

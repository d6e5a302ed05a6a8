#include "dsp/Tanh.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace qorv::kyt;

/** The walk below in shards that ctest runs side by side: shard k takes every shards-th step
    of it from its k-th, so each shard crosses every range of floats and together they take
    every step. */
struct CloseTanhWalk : ::testing::TestWithParam<int>
{
    static constexpr std::uint32_t shards = 4;
};

TEST_P (CloseTanhWalk, WithinItsBoundOverEveryRangeOfFloats)
{
    // Floats are spaced by their magnitude, so a walk through their bit patterns visits every
    // range of them alike, from the denormals to where tanh is 1. The stride, a prime, lands on
    // every low bit pattern.
    const auto bitsOf = [] (float x) { std::uint32_t u; std::memcpy (&u, &x, sizeof u); return u; };
    const auto floatOf = [] (std::uint32_t u) { float x; std::memcpy (&x, &u, sizeof x); return x; };
    constexpr std::uint32_t stride = 61;
    double worst = 0.0;
    for (std::uint32_t u = stride * (std::uint32_t) GetParam(); u <= bitsOf (40.0f); u += stride * CloseTanhWalk::shards)
    {
        const float x = floatOf (u);
        const float y = closeTanh (x);
        const double exact = std::tanh ((double) x);
        const double error = std::abs ((double) y - exact);
        worst = std::max (worst, error);
        // Relative to the value, so the small ones, where tanh (x) is about x, are held as closely.
        ASSERT_LE (error, 3.5 * FLT_EPSILON * exact) << x;
        ASSERT_EQ (closeTanh (-x), -y) << x;
        float inPlace = x;
        closeTanh (&inPlace, 1);
        ASSERT_EQ (inPlace, y) << x;
        ASSERT_LE (std::abs (y), 1.0f) << x;
    }
    EXPECT_GT (worst, 0.0); // it is an approximation: the walk must have met its error somewhere
}

INSTANTIATE_TEST_SUITE_P (CloseTanh, CloseTanhWalk, ::testing::Range (0, (int) CloseTanhWalk::shards));

TEST (CloseTanh, HoldsAtTheEndsInBlocksAndForNaN)
{
    const float huge = std::numeric_limits<float>::max();
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ (closeTanh (huge), 1.0f);
    EXPECT_EQ (closeTanh (-huge), -1.0f);
    EXPECT_EQ (closeTanh (infinity), 1.0f);
    EXPECT_EQ (closeTanh (-infinity), -1.0f);
    EXPECT_EQ (closeTanh (FLT_TRUE_MIN), FLT_TRUE_MIN);
    EXPECT_EQ (closeTanh (0.0f), 0.0f);
    // The block form gives the same bits, four lanes at a time and in the tail.
    float values[7] { -9.0f, -1.0f, -0.3f, 0.0f, 0.01f, 2.5f, 100.0f };
    float expected[7];
    for (int i = 0; i < 7; ++i)
        expected[i] = closeTanh (values[i]);
    closeTanh (values, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (values[i], expected[i]) << i;

    const float fromNaN = closeTanh (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isfinite (fromNaN));
    EXPECT_LE (std::abs (fromNaN), 1.0f);
}

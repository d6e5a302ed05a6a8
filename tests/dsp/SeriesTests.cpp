#include "dsp/Series.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qorv::kyt;

// The FILTER takes its integrator gain from these series instead of the library's exp2 and tan: the
// sound stays the same only while they stay at double precision over every cutoff and rate.
TEST (Series, Exp2AndTanStayWithinDoublePrecisionOverTheirWholeRange)
{
    constexpr int steps = 200000;
    double worstExp2 = 0.0, worstTan = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        const double x = 30.999 * i / steps;
        const long double exact = std::exp2 ((long double) x);
        worstExp2 = std::max (worstExp2, (double) std::abs ((exp2Series (x) - exact) / exact));

        const double angle = 1.45 * i / steps;
        const long double tangent = std::tan ((long double) angle);
        if (i > 0)
            worstTan = std::max (worstTan, (double) std::abs ((tanSeries (angle) - tangent) / tangent));
    }
    EXPECT_LT (worstExp2, 1.0e-13);
    EXPECT_LT (worstTan, 1.0e-14);
    EXPECT_EQ (tanSeries (0.0), 0.0);
    EXPECT_EQ (exp2Series (0.0), 1.0);
    EXPECT_EQ (exp2Series (10.0), 1024.0);
}

#if QORV_SIMD_FOUR
// The FILTER works its gains out two at a time in a register: that must give the one-at-a-time bits
// for every value the filter hands them, whole octaves (where the power of two changes) included.
TEST (Series, TwoAtATimeGiveTheBitsOfOneAtATime)
{
    constexpr int steps = 100000;
    for (int i = 0; i <= steps; i += 2)
    {
        const double x[2] { 30.999 * i / steps, std::floor (30.999 * (i + 1) / steps) };
        const double angle[2] { 1.45 * i / steps, 1.45 * (i + 1) / steps };
        using Two = simd::Pairs<4>;
        const simd::D2 power = exp2Series (Two::of (x[0], x[1]));
        const simd::D2 tangent = tanSeries (Two::of (angle[0], angle[1]));
        const double powers[2] { simd::low (power), simd::high (power) };
        const double tangents[2] { simd::low (tangent), simd::high (tangent) };
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ (powers[k], exp2Series (x[k])) << x[k];
            EXPECT_EQ (tangents[k], tanSeries (angle[k])) << angle[k];
        }
    }
}
#endif

TEST (Series, TheFiltersGainIsAsCloseToTheExactOneAsTheLibrarysIs)
{
    // In float, the steps exp2, times pi / rate, tan each round; near the highest cutoff tan's slope
    // turns one unit of its argument's last place into several of its result. The series must not
    // add to that: their gain stays as close to the exact one as the library's float steps do.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto piOverRate = (float) (3.14159265358979323846 / rate);
        const auto maxLog2 = (float) std::log2 (0.45 * rate);
        double worstSeries = 0.0, worstLibrary = 0.0, worstApart = 0.0;
        for (float octave = std::log2 (20.0f); octave <= maxLog2; octave += 1.0e-4f)
        {
            const double exact = std::tan (3.14159265358979323846 * std::exp2 ((double) octave) / rate);
            const float library = std::tan (piOverRate * std::exp2 (octave));
            const auto hz = (float) exp2Series ((double) octave);
            const auto series = (float) tanSeries ((double) (piOverRate * hz));
            worstSeries = std::max (worstSeries, std::abs (series - exact) / exact);
            worstLibrary = std::max (worstLibrary, std::abs (library - exact) / exact);
            worstApart = std::max (worstApart, std::abs ((double) series - library) / library);
        }
        EXPECT_LE (worstSeries, worstLibrary * 1.01) << rate;
        EXPECT_LT (worstApart, 1.0e-6) << rate;
    }
}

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

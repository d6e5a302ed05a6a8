#include "dsp/DspShared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qorv::kyt;

// The oscillators wrap their phase with wrapOnce instead of fraction: the sound stays the same only
// if both give the same bits for every phase plus step they meet, and anything else stays safe.
TEST (PhaseWrap, WrapOnceGivesFractionsBitsForEveryPhasePlusStep)
{
    const double justBelowOne = std::nextafter (1.0, 0.0);
    const double values[] { 0.0, 1.0e-300, 0.25, 0.5, justBelowOne, 1.0, std::nextafter (1.0, 2.0),
                            justBelowOne + 1.1e-5, 0.999999 + 0.5, 1.75, std::nextafter (2.0, 0.0),
                            2.0, 3.5, 1.0e9 + 0.25 };
    for (const double x : values)
    {
        const double wrapped = wrapOnce (x);
        EXPECT_EQ (wrapped, fraction (x)) << x;
        EXPECT_GE (wrapped, 0.0) << x;
        EXPECT_LT (wrapped, 1.0) << x;
    }

    // A phase stepped on by a steady increment over many wraps.
    double a = 0.0, b = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        a = wrapOnce (a + 6.3 / 44100.0 * 13.0);
        b = fraction (b + 6.3 / 44100.0 * 13.0);
        ASSERT_EQ (a, b) << i;
    }

    EXPECT_EQ (wrapOnce (std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ (wrapOnce (std::numeric_limits<double>::infinity()), 0.0);
}

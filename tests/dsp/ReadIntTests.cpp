#include "dsp/DspShared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace qorv::kyt;

// Choice and int parameters are read many times a chunk, without the library's lround: the reading
// must still be lround's (halves away from zero) held to the range, for every float near the range.
TEST (ReadInt, RoundsAsLroundAndHoldsToTheRange)
{
    struct Range { int lo, hi; };
    for (const auto range : { Range { 0, 1 }, Range { 0, 6 }, Range { -24, 24 }, Range { 1, 16 }, Range { -3, 200 } })
    {
        // Every whole number, every half and the floats on either side of each, past both ends.
        for (int twice = 2 * range.lo - 6; twice <= 2 * range.hi + 6; ++twice)
        {
            const float x = 0.5f * (float) twice;
            for (const float v : { std::nextafter (x, -1.0e9f), x, std::nextafter (x, 1.0e9f) })
            {
                const auto expected = (int) std::clamp (std::lround (v), (long) range.lo, (long) range.hi);
                EXPECT_EQ (readInt (v, range.lo, range.hi), expected) << v;
            }
        }
    }

    EXPECT_EQ (readInt (std::numeric_limits<float>::quiet_NaN(), 2, 5), 2);
    EXPECT_EQ (readInt (std::numeric_limits<float>::infinity(), 2, 5), 5);
    EXPECT_EQ (readInt (-std::numeric_limits<float>::infinity(), 2, 5), 2);
    EXPECT_EQ (readInt (1.0e30f, -4, 4), 4);
}

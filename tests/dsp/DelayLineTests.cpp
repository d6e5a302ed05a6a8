#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace qorv::kyt;

namespace
{
    /** Runs an impulse at sample 0 through a line read `delay` behind the slot just written;
        returns what each sample read. */
    template <Interpolation interpolation>
    std::vector<float> impulseThrough (DelayLine<>& line, double delay, int samples)
    {
        std::vector<float> out;
        for (int n = 0; n < samples; ++n)
        {
            line.write (n == 0 ? 1.0f : 0.0f);
            out.push_back (line.read<interpolation> (delay));
            line.advance();
        }
        return out;
    }
} // namespace

TEST (DelayLine, AnImpulseLandsAtItsDelayWithEitherInterpolation)
{
    struct Case
    {
        const char* what;
        double delay;
        std::vector<std::pair<int, float>> expected; // sample, value; every other sample is 0
    };
    const Case linear[] {
        { "whole delay", 37.0, { { 37, 1.0f } } },
        { "no delay reads the sample just written", 0.0, { { 0, 1.0f } } },
        { "half way shares the impulse between two samples", 10.5, { { 10, 0.5f }, { 11, 0.5f } } },
        { "a quarter before", 20.25, { { 20, 0.75f }, { 21, 0.25f } } },
    };
    const Case cubic[] {
        { "whole delay", 37.0, { { 37, 1.0f } } },
        // Catmull-Rom at t = 0.5: -1/16, 9/16, 9/16, -1/16.
        { "half way rings a little on both sides", 10.5, { { 9, -0.0625f }, { 10, 0.5625f }, { 11, 0.5625f }, { 12, -0.0625f } } },
    };

    const auto check = [] (const std::vector<float>& out, const Case& c)
    {
        std::vector<float> expected (out.size(), 0.0f);
        for (const auto& [sample, value] : c.expected)
            expected[(size_t) sample] = value;
        for (size_t n = 0; n < out.size(); ++n)
            EXPECT_NEAR (out[n], expected[n], 1.0e-6f) << c.what << ", sample " << n;
    };

    for (const auto& c : linear)
    {
        DelayLine<> line;
        line.prepare (64);
        check (impulseThrough<Interpolation::linear> (line, c.delay, 64), c);
    }
    for (const auto& c : cubic)
    {
        DelayLine<> line;
        line.prepare (64);
        check (impulseThrough<Interpolation::cubic> (line, c.delay, 64), c);
    }
}

TEST (DelayLine, ATapReadsWholeSamplesBackAndTheWholeLengthReadsTheOldestSlot)
{
    DelayLine<> line;
    line.prepare (16);
    // A ramp 1, 2, 3 ... written over more than one round.
    for (int n = 1; n <= 40; ++n)
    {
        line.write ((float) n);
        if (n == 40)
        {
            EXPECT_EQ (line.tap (0), 40.0f);
            EXPECT_EQ (line.tap (5), 35.0f);
            EXPECT_EQ (line.tap (15), 25.0f);
        }
        line.advance();
    }
    // Before the write index is written again it still holds the sample of one round ago.
    EXPECT_EQ (line.tap (16), 25.0f);
}

TEST (DelayLine, ChannelsShareTheWriteIndexButNotTheirSamples)
{
    DelayLine<2> line;
    line.prepare (32);
    for (int n = 0; n < 10; ++n)
    {
        line.write ((float) n, 0);
        line.write ((float) -n, 1);
        line.advance();
    }
    EXPECT_EQ (line.tap (3, 0), 7.0f);
    EXPECT_EQ (line.tap (3, 1), -7.0f);
    EXPECT_EQ (line.read<Interpolation::linear> (2.5, 1), -7.5f);
}

TEST (DelayLine, EveryChannelReadAtOnceIsEachChannelsOwnRead)
{
    // Before the line is full after a reset (some points silence) and after it has gone round:
    // both interpolations, delays on and between slots, give read()'s bits channel by channel.
    DelayLine<2> line;
    line.prepare (40);
    for (int n = 0; n < 50; ++n)
    {
        line.write (std::sin (0.3f * (float) n), 0);
        line.write (std::cos (0.7f * (float) n) * 1.0e-3f, 1);
        line.advance();
    }
    line.reset();
    for (int n = 0; n < 100; ++n)
    {
        line.write (std::sin (0.11f * (float) n), 0);
        line.write (-0.5f * std::sin (0.23f * (float) n), 1);
        for (const double delay : { 2.0, 2.3, 7.75, 19.5, 36.9 })
        {
            float linear[2], cubic[2];
            line.readEveryChannel<Interpolation::linear> (delay, linear);
            line.readEveryChannel<Interpolation::cubic> (delay, cubic);
            for (int channel = 0; channel < 2; ++channel)
            {
                const float ownLinear = line.read<Interpolation::linear> (delay, channel);
                const float ownCubic = line.read<Interpolation::cubic> (delay, channel);
                ASSERT_EQ (0, std::memcmp (&linear[channel], &ownLinear, sizeof (float))) << n << ", delay " << delay;
                ASSERT_EQ (0, std::memcmp (&cubic[channel], &ownCubic, sizeof (float))) << n << ", delay " << delay;
            }
        }
        line.advance();
    }
}

TEST (DelayLine, AResetReadsSilenceWithoutTouchingTheSamples)
{
    // A line full of a loud tone is reset: every read of what it held is silent at once, the
    // samples written after the reset are heard at their delays, and the old tone never comes
    // back, also once the line has gone round. The reset writes nothing: it costs the same for
    // a line of a second as for one of a few samples.
    for (const int length : { 100, 96000 })
    {
        DelayLine<> line;
        line.prepare (length);
        const auto filledOnce = line.samplesZeroFilled();
        for (int n = 0; n < length + 7; ++n)
        {
            line.write (std::sin (0.1f * (float) n));
            line.advance();
        }

        line.reset();
        EXPECT_EQ (line.samplesZeroFilled(), filledOnce) << length;

        for (int n = 0; n < 2 * length; ++n)
        {
            line.write (n == 3 ? 1.0f : 0.0f);
            for (const int delay : { 1, length / 2, length - 1 })
                ASSERT_EQ (line.tap (delay), n - delay == 3 ? 1.0f : 0.0f) << length << " at " << n << ", delay " << delay;
            for (const int delay : { 2, length / 2 })
            {
                ASSERT_EQ (line.read<Interpolation::cubic> ((double) delay), n - delay == 3 ? 1.0f : 0.0f)
                    << length << " at " << n << ", delay " << delay;
                // A quarter of a sample further back: three quarters of the impulse, then a quarter.
                const float between = n - delay == 3 ? 0.75f : (n - delay == 4 ? 0.25f : 0.0f);
                ASSERT_EQ (line.read<Interpolation::linear> (delay + 0.25), between) << length << " at " << n << ", delay " << delay;
            }
            line.advance();
        }
    }
}

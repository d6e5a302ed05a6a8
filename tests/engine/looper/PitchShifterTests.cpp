#include "Goertzel.h"

#include "engine/looper/PitchShifter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

using namespace qorv::kyt;

namespace
{
    constexpr double rate = 8000.0;    // a 400-frame window
    constexpr int loopFrames = 8000;
    // 160 whole cycles in the 1 s loop, so it has no jump at its end; and a period of 50 frames,
    // so the heads, half a window (4 periods) apart, carry the same wave and the window's wrap
    // (8 periods) adds no phase jump: the shifted tone is one clean line.
    constexpr double toneHz = 160.0;

    std::vector<std::atomic<float>> sineLoop()
    {
        std::vector<std::atomic<float>> frames ((size_t) loopFrames);
        for (int i = 0; i < loopFrames; ++i)
            frames[(size_t) i].store ((float) (0.5 * std::sin (6.283185307179586 * toneHz * i / rate)));
        return frames;
    }
} // namespace

TEST (PitchShifter, ASineLoopIsHeardAtTheRatioTimesItsPitch)
{
    const struct Case
    {
        const char* what;
        double semitones;
        double speed;       // play position frames per sample
        double direction;
    } cases[] {
        { "an octave up", 12.0, 1.0, 1.0 },
        { "an octave down", -12.0, 1.0, 1.0 },
        { "a fifth up", 7.0, 1.0, 1.0 },
        { "a fourth down", -5.0, 1.0, 1.0 },
        { "an octave up, reversed", 12.0, 1.0, -1.0 },
        { "an octave up at half speed", 12.0, 0.5, 1.0 },
        { "a fifth down at double speed", -7.0, 2.0, 1.0 },
    };

    const auto frames = sineLoop();
    const LoopChannel loop { frames.data(), loopFrames };

    for (const auto& c : cases)
    {
        PitchShifter shifter;
        shifter.prepare (rate);
        const double ratio = std::pow (2.0, c.semitones / 12.0);
        ASSERT_TRUE (PitchShifter::shifts (ratio));

        // Two seconds: many sweeps of the 50 ms window.
        std::vector<float> heard;
        double position = 0.0;
        for (int n = 0; n < 2 * loopFrames; ++n)
        {
            heard.push_back (shifter.read (loop, position, c.direction));
            shifter.advance (c.speed, ratio);
            position = std::fmod (position + c.direction * c.speed + loopFrames, (double) loopFrames);
        }

        const double expectedHz = toneHz * c.speed * ratio;
        const double atPitch = qorv::test::goertzelPower (heard, expectedHz, rate);
        for (const double off : { 0.5, 0.8, 0.94, 1.06, 1.25, 2.0 })
            EXPECT_GT (atPitch, 20.0 * qorv::test::goertzelPower (heard, expectedHz * off, rate))
                << c.what << ": " << expectedHz * off << " Hz";
        EXPECT_GT (atPitch, 20.0 * qorv::test::goertzelPower (heard, toneHz * c.speed, rate))
            << c.what << ": the unshifted pitch";
    }
}

TEST (PitchShifter, TheTwoHeadsCrossFadeToAConstantLevel)
{
    // Whatever the delay, the heads' gains add up to 1: a steady loop stays steady, with no
    // tremolo at the window's rate.
    std::vector<std::atomic<float>> frames ((size_t) loopFrames);
    for (auto& f : frames)
        f.store (0.5f);
    const LoopChannel loop { frames.data(), loopFrames };

    for (const double semitones : { -24.0, -0.5, 3.0, 24.0 })
    {
        PitchShifter shifter;
        shifter.prepare (rate);
        const double ratio = std::pow (2.0, semitones / 12.0);
        float lowest = 1.0f, highest = 0.0f;
        for (int n = 0; n < loopFrames; ++n)
        {
            const float v = shifter.read (loop, (double) n, 1.0);
            lowest = std::min (lowest, v);
            highest = std::max (highest, v);
            shifter.advance (1.0, ratio);
        }
        EXPECT_NEAR (lowest, 0.5f, 1.0e-6f) << semitones;
        EXPECT_NEAR (highest, 0.5f, 1.0e-6f) << semitones;
    }
}

TEST (PitchShifter, BothHeadsPointsAreThePointsOfEachOnItsOwn)
{
    // pointsAt takes a shortcut where both positions lie within the loop; inside, at its edges and
    // outside it must give pointAt's points to the bit.
    std::vector<std::atomic<float>> frames (100);
    const LoopChannel loop { frames.data(), 100 };
    const double positions[] { 0.0, -0.0, 0.25, 37.5, 98.999, 99.0, 99.75, std::nextafter (100.0, 0.0), 100.0, 100.5,
                               199.9, 250.0, -1.0e-12, -0.5, -99.5, -100.0, -250.25, 1.0e9, std::nan ("") };
    const auto sameBits = [] (LoopChannel::Point a, LoopChannel::Point b)
    {
        return a.frame == b.frame && a.next == b.next && std::memcmp (&a.fraction, &b.fraction, sizeof (float)) == 0;
    };
    for (double first : positions)
    {
        for (double second : positions)
        {
            LoopChannel::Point a, b;
            loop.pointsAt (first, second, a, b);
            EXPECT_TRUE (sameBits (a, loop.pointAt (first))) << first << " with " << second;
            EXPECT_TRUE (sameBits (b, loop.pointAt (second))) << second << " after " << first;
        }
    }
}

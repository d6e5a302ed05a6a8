// The ring-out life cycle ECHO, SPACE and the slot share: the quiet is counted sample by sample,
// whatever the split of the runs, only once the input is gone; an unfed unit rings out after
// that many quiet samples; an empty one sleeps; a new kind waits for the old one's fade; the
// level glides to its target and arrives on it; the input fades along the fade curve whichever
// way the feed turns.

#include "engine/RingOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace qorv::kyt;

namespace
{
constexpr float floorLevel = 1.0e-6f;

// A stereo signal, interleaved, with a few loud samples in a run of silence.
std::vector<float> framesWithLoudAt (int length, std::vector<int> loud, bool right)
{
    std::vector<float> frames ((size_t) (2 * length), 0.5e-6f);
    for (int at : loud)
        frames[(size_t) (2 * at + (right ? 1 : 0))] = -2.0e-6f;
    return frames;
}

// The quiet samples at the end, counted across the whole signal in one piece.
int quietAtEnd (const std::vector<float>& frames)
{
    int quiet = 0;
    for (size_t k = 0; k < frames.size() / 2; ++k)
        quiet = std::abs (frames[2 * k]) >= floorLevel || std::abs (frames[2 * k + 1]) >= floorLevel ? 0 : quiet + 1;
    return quiet;
}
} // namespace

TEST (RingOut, QuietCountDoesNotDependOnHowTheRunsAreSplit)
{
    struct Case { std::vector<int> loud; bool right; };
    const Case cases[] = { { {}, false }, { { 0 }, false }, { { 99 }, true }, { { 3, 40 }, true }, { { 17, 63, 64 }, false } };
    for (const auto& c : cases)
        for (int runLength : { 1, 7, 32, 100 })
        {
            const auto frames = framesWithLoudAt (100, c.loud, c.right);
            QuietCount quiet;
            quiet.samples = 5; // a count left over from before must go on only when nothing is loud
            for (int start = 0; start < 100; start += runLength)
            {
                const int n = std::min (runLength, 100 - start);
                const float* run = frames.data() + 2 * start;
                quiet.countRun (true, QuietCount::lastLoud (run, run + 1, 2, n, floorLevel), n);
            }
            const int expected = c.loud.empty() ? 5 + 100 : quietAtEnd (frames);
            EXPECT_EQ (quiet.samples, expected) << "run length " << runLength;
        }
}

TEST (RingOut, NothingCountsAsQuietUntilTheInputIsGone)
{
    QuietCount quiet;
    quiet.countRun (true, -1, 64);
    EXPECT_EQ (quiet.samples, 64);
    quiet.countRun (false, -1, 64);
    EXPECT_EQ (quiet.samples, 0);
}

TEST (RingOut, AnUnfedUnitRingsOutAndAnEmptyOneSleeps)
{
    RingOut ringOut;
    ringOut.prepare (0.005, 0.004, 48000.0);
    EXPECT_FALSE (ringOut.sleeps());
    ringOut.feed (false);
    EXPECT_TRUE (ringOut.sleeps());
    EXPECT_TRUE (ringOut.input.isDown()); // fed again, the input comes in with a fade

    ringOut.feed (true);
    ringOut.unused = false;
    ringOut.quiet.countRun (true, -1, 1000);
    EXPECT_FALSE (ringOut.rungOut (1000)); // fed: never rung out, however quiet
    ringOut.feed (false);
    EXPECT_FALSE (ringOut.rungOut (1001));
    EXPECT_TRUE (ringOut.rungOut (1000));

    ringOut.clear();
    EXPECT_EQ (ringOut.quiet.samples, 0);
    EXPECT_TRUE (ringOut.sleeps());
}

TEST (RingOut, ANewKindWaitsForTheOldOneToFadeOutUnlessTheUnitIsEmpty)
{
    constexpr double rate = 48000.0, fadeSeconds = 0.005;
    const int fadeSamples = (int) (fadeSeconds * rate);
    RingOut ringOut;
    ringOut.prepare (fadeSeconds, 0.004, rate);

    EXPECT_FALSE (ringOut.askForKind (2)); // empty: taken at once, nothing to clear
    EXPECT_EQ (ringOut.kind.inUse, 2);
    EXPECT_FALSE (ringOut.kind.fading());
    EXPECT_EQ (ringOut.kind.gain(), 1.0f);

    ringOut.unused = false;
    EXPECT_FALSE (ringOut.askForKind (3)); // holding sound: kind 2 fades out first
    EXPECT_EQ (ringOut.kind.inUse, 2);
    float last = 1.0f;
    for (int k = 0; k < fadeSamples / 2; ++k)
    {
        const float g = ringOut.kind.gain();
        EXPECT_LT (g, last);
        last = g;
    }
    EXPECT_FALSE (ringOut.askForKind (2)); // asked for again before it is gone: it comes back
    EXPECT_GT (ringOut.kind.gain(), last);
    EXPECT_FALSE (ringOut.askForKind (3));
    for (int k = 0; k < 2 * fadeSamples && ! ringOut.kind.fade.isDown(); ++k)
        ringOut.kind.gain();
    EXPECT_TRUE (ringOut.askForKind (3)); // faded out: taken, and the unit must clear itself
    EXPECT_EQ (ringOut.kind.inUse, 3);

    ringOut.restart();
    EXPECT_TRUE (ringOut.unused);
    EXPECT_FALSE (ringOut.kind.fading());
    EXPECT_TRUE (ringOut.inputFading()); // fed, the input comes in with a fade after a restart
    ringOut.reset();
    EXPECT_FALSE (ringOut.inputFading());
}

TEST (RingOut, TheLevelGlidesOnTheOnePoleToItsTarget)
{
    struct Case { float from, settings; };
    const Case cases[] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { 0.25f, 4.0f }, { 2.0f, 9.0f }, { 0.5f, 1.0e-10f },
                           { 0.5f, -1.0f }, { 0.5f, std::nanf ("") } };
    for (const auto& c : cases)
    {
        RingOut ringOut;
        ringOut.prepare (0.005, 0.004, 48000.0);
        ringOut.level.aimAt (c.settings, 4.0f);
        const float target = c.settings >= 1.0e-9f ? std::min (c.settings, 4.0f) : 0.0f; // NaN reads as 0
        EXPECT_EQ (ringOut.level.target(), target) << c.settings;

        // Empty, the unit is heard at its level at once.
        ringOut.level.level.value = c.from;
        ASSERT_TRUE (ringOut.wakes());
        EXPECT_EQ (ringOut.level.now(), target);

        // Holding sound, it glides: a one-pole step a sample, the target once within the arrival.
        // The formula written out sample by sample pins the bits of the glide ECHO and SPACE had
        // each written for themselves, so their level moves as it always did. (Rising, float steps
        // can stall a few millionths short of it, above the arrival: the glide then goes on in
        // place, as the units' own glides did.)
        ringOut.unused = false;
        ringOut.level.level.value = c.from;
        float expected = c.from;
        const int steps = (int) (0.004 * 48000.0 * 20.0); // 20 time constants
        for (int k = 0; k < steps; ++k)
        {
            if (expected != target)
            {
                expected = expected + (target - expected) * ringOut.level.coef;
                if (std::abs (target - expected) < LevelGlide::arrival)
                    expected = target;
            }
            ASSERT_EQ (ringOut.level.next(), expected) << c.from << " to " << c.settings << ", sample " << k;
        }
        EXPECT_LE (std::abs (ringOut.level.now() - target), 1.0e-5f * std::max (1.0f, target));
        if (target <= c.from)
        {
            EXPECT_EQ (ringOut.level.now(), target); // falling, it arrives
        }
    }
}

TEST (RingOut, TheInputFadesAlongTheFadeCurveWhicheverWayTheFeedTurns)
{
    // Runs of samples fed (+n) or unfed (-n) after a start mid-sound (restart) or a reset: the
    // input's gain at each sample is a plain fade's, up while fed and down unfed, turning back
    // where it stands; once down, unfed, the input is gone and nothing more is taken.
    struct Case { bool restart; std::vector<int> runs; };
    const Case cases[] = { { true, { 300 } },          { false, { -300, 40 } },       { true, { 100, -50, 400 } },
                           { true, { 3, -1, 2, -500 } }, { false, { -120, 10, -7, 300 } }, { true, { -10, 240, -240 } } };
    constexpr double rate = 48000.0, fadeSeconds = 0.005;
    for (const auto& c : cases)
    {
        RingOutCore core;
        core.prepare (fadeSeconds, rate);
        RingOut whole; // ECHO's and SPACE's: the same input part under the kind and the level
        whole.prepare (fadeSeconds, 0.004, rate);
        FadeGain plain;
        plain.prepare (fadeSeconds, rate);
        if (c.restart)
        {
            core.restart();
            whole.restart();
            plain.jumpTo (false);
        }
        else
        {
            core.reset();
            whole.reset();
            plain.jumpTo (true);
        }
        core.unused = whole.unused = false; // holding sound: unfed, it fades out rather than jumping
        int sample = 0;
        for (int run : c.runs)
        {
            const bool fed = run > 0;
            core.feed (fed);
            whole.feed (fed);
            for (int k = 0; k < std::abs (run); ++k, ++sample)
            {
                const bool moves = fed ? ! plain.isUp() : ! plain.isDown();
                ASSERT_EQ (core.inputFading(), moves) << "sample " << sample;
                ASSERT_EQ (whole.inputFading(), moves) << "sample " << sample;
                ASSERT_EQ (core.inputGone(), ! fed && plain.isDown()) << "sample " << sample;
                if (! moves)
                    continue;
                const float expected = plain.next (fed);
                ASSERT_EQ (core.inputGain(), expected) << "sample " << sample;
                ASSERT_EQ (whole.inputGain(), expected) << "sample " << sample;
            }
        }
    }
}

// The ring-out life cycle ECHO, SPACE and the slot share: the quiet is counted sample by sample,
// whatever the split of the runs, only once the input is gone; an unfed unit rings out after
// that many quiet samples; an empty one sleeps.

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
    FadeGain inputFade;
    inputFade.prepare (0.005, 48000.0);
    RingOut ringOut;
    EXPECT_FALSE (ringOut.sleeps());
    ringOut.feed (false, inputFade);
    EXPECT_TRUE (ringOut.sleeps());
    EXPECT_TRUE (inputFade.isDown()); // fed again, the input comes in with a fade

    ringOut.feed (true, inputFade);
    ringOut.unused = false;
    ringOut.quiet.countRun (true, -1, 1000);
    EXPECT_FALSE (ringOut.rungOut (1000)); // fed: never rung out, however quiet
    ringOut.feed (false, inputFade);
    EXPECT_FALSE (ringOut.rungOut (1001));
    EXPECT_TRUE (ringOut.rungOut (1000));

    ringOut.clear();
    EXPECT_EQ (ringOut.quiet.samples, 0);
    EXPECT_TRUE (ringOut.sleeps());
}

// A loop turned while it plays: REVERSE, SPEED, the section, PITCH, a jump of the host's clock and,
// under a synced loop with STRETCH, a change of the host's tempo (which brings the pitch shifter
// in or takes it out) move or turn the read, and each must be heard as a crossfade, never as a click: the largest
// sample step and second difference after the change stay within 6 dB of those of the loop
// played steadily on either side of it (ChangeClick.h). The host's transport stopping and
// starting under a synced loop fades the loop's own sound out and in: no held frame, no burst
// above 2 kHz, no click. Every case runs sample by sample and in whole chunks, as the engine
// plays them.

#include "ChangeClick.h"
#include "LooperRig.h"

#include "dsp/Coefficients.h"
#include "dsp/Svf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace qorv::kyt;
using namespace qorv::test::looper;
using qorv::test::changeClickDb;
using qorv::test::largestDifference;
using qorv::test::Stereo;
using qorv::test::SteadyWindow;

namespace
{
    constexpr double rate = 48000.0;
    constexpr double spb = 24000.0;       // 120 bpm
    constexpr int barFrames = 96000;      // the loop: one bar, 440 whole cycles of 220 Hz
    constexpr float peak = 0.25f;
    constexpr std::size_t changeAt = 28832;  // 0.3 bar and 32 frames: a chunk boundary, the sine near 0.8 of its peak
    constexpr std::size_t window = 2400;     // 50 ms: every crossfade and fade is over within it
    constexpr double clickLimitDb = 6.0;
    constexpr double burstLimitDbfs = -95.0; // above 2 kHz, over the 50 ms after a stop or a start

    std::vector<float> sineLoop()
    {
        std::vector<float> loop ((size_t) barFrames);
        for (int i = 0; i < barFrames; ++i)
            loop[(size_t) i] = peak * (float) std::sin (qorv::test::looper::twoPi * 220.0 * i / rate);
        return loop;
    }

    using Settings = std::vector<std::pair<int, float>>;

    struct Turn
    {
        const char* what;
        bool synced;
        Settings before, after;
        double clockJump;  // beats the host's clock jumps at the change
        bool settles;      // once the crossfade is over, the loop sounds as if it had played so from the start
        int glideChunks;   // the settings glide to `after` over this many chunks of 32 (0: at once)
        double bpmBefore = 120.0; // the host's tempo before the change (the loop was recorded at 120)
        double bpmAfter = 120.0;  // and after it, reached by the same glide

        std::size_t end() const { return changeAt + 32 * (std::size_t) glideChunks + window; }
    };

    /** The loop played from the start with `before`, and from changeAt on with `after` when
        `changed`; `clockFromStart` beats added to the host's clock from the start. */
    Stereo render (const Turn& t, bool changed, bool afterFromStart, double clockFromStart, bool wholeChunks)
    {
        Rig rig (rate, t.synced);
        rig.wholeChunks = wholeChunks;
        EXPECT_EQ (rig.spb(), spb);
        rig.bpm = afterFromStart ? t.bpmAfter : t.bpmBefore;
        const auto description = t.synced ? lockedLoop (4.0, 0.0, spb) : freeLoop();
        EXPECT_TRUE (handOver (rig.looper, sineLoop(), description));
        for (const auto& [index, value] : afterFromStart ? t.after : t.before)
            rig.settings[(size_t) index] = value;
        rig.ppq = clockFromStart;

        Stereo out (t.end());
        std::size_t done = 0;
        const auto runFor = [&] (std::size_t frames)
        {
            rig.run ((int) frames);
            std::copy (rig.outL.begin(), rig.outL.end(), out.left.begin() + (long) done);
            std::copy (rig.outR.begin(), rig.outR.end(), out.right.begin() + (long) done);
            done += frames;
        };
        runFor (changeAt);
        if (changed)
        {
            const auto from = rig.settings;
            for (int chunk = 1; chunk <= t.glideChunks; ++chunk)
            {
                const float along = (float) chunk / (float) t.glideChunks;
                for (const auto& [index, value] : t.after)
                    rig.settings[(size_t) index] = from[(size_t) index] + (value - from[(size_t) index]) * along;
                rig.bpm = t.bpmBefore + (t.bpmAfter - t.bpmBefore) * along;
                runFor (32);
            }
            for (const auto& [index, value] : t.after)
                rig.settings[(size_t) index] = value;
            rig.bpm = t.bpmAfter;
            rig.ppq += t.clockJump;
        }
        runFor (out.size() - done);
        return out;
    }

    /** The largest |x[n] - x[n - 1]| of either channel for n in [from, to). */
    double largestStep (const Stereo& s, std::size_t from, std::size_t to)
    {
        double largest = 0.0;
        for (const auto* channel : { &s.left, &s.right })
            for (std::size_t n = std::max<std::size_t> (from, 1); n < std::min (to, s.size()); ++n)
                largest = std::max (largest, (double) std::abs ((*channel)[n] - (*channel)[n - 1]));
        return largest;
    }

    double stepDb (const Stereo& changed, std::size_t from, std::size_t to, std::initializer_list<const Stereo*> steady)
    {
        double reference = 1.0e-6;
        for (const auto* s : steady)
            reference = std::max (reference, largestStep (*s, from, to));
        return 20.0 * std::log10 (std::max (largestStep (changed, from, to), 1.0e-12) / reference);
    }

    /** RMS of the left channel in [from, to) through an eighth-order Butterworth high-pass at
        2 kHz, in dBFS. The 220 Hz loop playing on leaves about -150 there, a 5 ms fade of it out
        or in about -105, one frame held and faded -71. */
    double dbfsAbove2k (const std::vector<float>& x, std::size_t from, std::size_t to)
    {
        const auto g = (float) prewarp (2000.0, rate);
        const float damping[] { 1.0f / 0.5098f, 1.0f / 0.6013f, 1.0f / 0.9000f, 1.0f / 2.5629f };
        SvfCoefficients stages[4];
        for (int s = 0; s < 4; ++s)
            stages[s] = SvfCoefficients (g, damping[s]);
        SvfState state[4];
        double energy = 0.0;
        for (std::size_t n = 0; n < to; ++n)
        {
            float y = x[n];
            for (int s = 0; s < 4; ++s)
                y = state[s].tick (y, stages[s]).high (y, damping[s]);
            if (n >= from)
                energy += (double) y * y;
        }
        return 10.0 * std::log10 (std::max (energy / (double) (to - from), 1.0e-30));
    }

    const char* pathName (bool wholeChunks) { return wholeChunks ? " (whole chunks)" : " (sample by sample)"; }
} // namespace

namespace
{
    const std::vector<Turn>& turns()
    {
        static const std::vector<Turn> all {
            { "REVERSE on", true, {}, { { param::loopReverse, 1.0f } }, 0.0, true, 0 },
            { "REVERSE off", true, { { param::loopReverse, 1.0f } }, { { param::loopReverse, 0.0f } }, 0.0, true, 0 },
            { "SPEED 1x to 2x", true, {}, { { param::loopSpeed, 2.0f } }, 0.0, true, 0 },
            { "SPEED 1x to 1/2x", true, {}, { { param::loopSpeed, 0.0f } }, 0.0, true, 0 },
            { "SECTION start moved to 0.5", true, {}, { { param::loopStart, 0.5f } }, 0.0, true, 0 },
            { "SECTION end moved to 0.25", true, {}, { { param::loopEnd, 0.25f } }, 0.0, true, 0 },
            { "SECTION moved to 0.25 .. 0.5", true, {}, { { param::loopStart, 0.25f }, { param::loopEnd, 0.5f } }, 0.0, true, 0 },
            { "SECTION end glided to 0.75 over 0.1 s", true, {}, { { param::loopEnd, 0.75f } }, 0.0, true, 150 },
            { "PITCH 0 to +7", true, {}, { { param::loopPitch, 7.0f } }, 0.0, false, 0 },
            { "PITCH +7 to 0", true, { { param::loopPitch, 7.0f } }, { { param::loopPitch, 0.0f } }, 0.0, false, 0 },
            { "PITCH +3 to -5", true, { { param::loopPitch, 3.0f } }, { { param::loopPitch, -5.0f } }, 0.0, false, 0 },
            { "PITCH glided 0 to +7 over 0.1 s", true, {}, { { param::loopPitch, 7.0f } }, 0.0, false, 150 },
            { "the host's clock jumps", true, {}, {}, 1.3, true, 0 },
            { "free loop: REVERSE on", false, {}, { { param::loopReverse, 1.0f } }, 0.0, false, 0 },
            { "free loop: SECTION moved to 0.25 .. 0.5", false, {}, { { param::loopStart, 0.25f }, { param::loopEnd, 0.5f } },
              0.0, false, 0 },
            // STRETCH keeps the pitch with the shifter, which is out at the loop's own tempo.
            { "host tempo 120 to 126 bpm", true, {}, {}, 0.0, false, 0, 120.0, 126.0 },
            { "host tempo back from 126 to 120 bpm", true, {}, {}, 0.0, false, 0, 126.0, 120.0 },
            { "host tempo 120 to 90 bpm", true, {}, {}, 0.0, false, 0, 120.0, 90.0 },
            { "host tempo ramped 120 to 132 bpm over 0.1 s", true, {}, {}, 0.0, false, 150, 120.0, 132.0 },
            { "host tempo ramped back from 132 to 120 bpm over 0.1 s", true, {}, {}, 0.0, false, 150, 132.0, 120.0 },
            { "host tempo ramped 114 through 120 to 126 bpm over 0.1 s", true, {}, {}, 0.0, false, 150, 114.0, 126.0 },
            { "TAPE: host tempo 120 to 126 bpm", true, { { param::loopTempo, 1.0f } }, { { param::loopTempo, 1.0f } }, 0.0,
              false, 0, 120.0, 126.0 },
        };
        return all;
    }
} // namespace

/** One turn a test, so that ctest runs them side by side. */
struct LooperTurns : ::testing::TestWithParam<int>
{
};

TEST_P (LooperTurns, APlayingLoopTurnedCrossfadesWithoutAClick)
{
    const Turn& t = turns()[(size_t) GetParam()];
    for (const bool wholeChunks : { false, true })
    {
        const std::string what = std::string (t.what) + pathName (wholeChunks);
        const Stereo changed = render (t, true, false, 0.0, wholeChunks);
        const Stereo kept = render (t, false, false, 0.0, wholeChunks);
        const Stereo turnedFromTheStart = render (t, false, true, t.clockJump, wholeChunks);

        // Before the change nothing moves.
        EXPECT_EQ (largestDifference (changed, kept, 0, changeAt), 0.0) << what;

        const std::size_t end = t.end();
        const double step = stepDb (changed, changeAt, end, { &kept, &turnedFromTheStart });
        const double bend = changeClickDb (changed, changeAt, end, { { &kept, end }, { &turnedFromTheStart, end } });
        std::printf ("[   INFO   ] %s: largest step %+.1f dB, second difference %+.1f dB\n", what.c_str(), step, bend);
        EXPECT_LE (step, clickLimitDb) << what;
        EXPECT_LE (bend, clickLimitDb) << what;

        // The turned loop plays on (the shifter's two heads comb it a little; at a tempo that
        // leaves it nearly at the loop's pitch they stand half a window apart, 5.5 cycles of the
        // sine, and comb it out for a while), and 10 ms after the last change the crossfade has
        // left nothing of the old read.
        if (t.bpmAfter == t.bpmBefore)
        {
            EXPECT_GT (*std::max_element (changed.left.begin() + (long) end - 480, changed.left.end()), 0.5f * peak) << what;
        }
        if (t.settles)
        {
            EXPECT_EQ (largestDifference (changed, turnedFromTheStart, end - window + 480, end), 0.0) << what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Looper, LooperTurns, ::testing::Range (0, (int) turns().size()));

TEST (LooperTransport, StoppingAndStartingFadesASyncedLoopOutAndInWithoutAClick)
{
    const std::size_t restartAt = changeAt + 12000; // a quarter of a second later
    const std::size_t end = restartAt + 12000;

    for (const bool wholeChunks : { false, true })
    {
        const auto play = [&] (bool stops)
        {
            Rig rig (rate, true);
            rig.wholeChunks = wholeChunks;
            EXPECT_TRUE (handOver (rig.looper, sineLoop(), lockedLoop (4.0, 0.0, spb)));
            Stereo out (end);
            const auto keep = [&] (std::size_t from)
            {
                std::copy (rig.outL.begin(), rig.outL.end(), out.left.begin() + (long) from);
                std::copy (rig.outR.begin(), rig.outR.end(), out.right.begin() + (long) from);
            };
            rig.run ((int) changeAt);
            keep (0);
            rig.playing = ! stops;
            rig.run ((int) (restartAt - changeAt));
            keep (changeAt);
            rig.playing = true;
            rig.run ((int) (end - restartAt));
            keep (restartAt);
            return out;
        };
        const Stereo stopped = play (true);
        const Stereo playedOn = play (false);
        const std::string what = pathName (wholeChunks);

        // The loop's own sound fades out, and it is silent while the host stands; then it fades in
        // again.
        const double stopBend = changeClickDb (stopped, changeAt, changeAt + window, { { &playedOn, changeAt + window } });
        const double stopBurst = dbfsAbove2k (stopped.left, changeAt, changeAt + window);
        const double startBend = changeClickDb (stopped, restartAt, restartAt + window, { { &playedOn, restartAt + window } });
        const double startBurst = dbfsAbove2k (stopped.left, restartAt, restartAt + window);
        std::printf ("[   INFO   ]%s stop: second difference %+.1f dB, %.1f dBFS above 2 kHz; start: %+.1f dB, %.1f dBFS\n",
                     what.c_str(), stopBend, stopBurst, startBend, startBurst);
        EXPECT_LE (stopBend, clickLimitDb) << what;
        EXPECT_LE (stopBurst, burstLimitDbfs) << what;
        EXPECT_EQ (*std::max_element (stopped.left.begin() + (long) (changeAt + window), stopped.left.begin() + (long) restartAt), 0.0f) << what;
        EXPECT_LE (startBend, clickLimitDb) << what;
        EXPECT_LE (startBurst, burstLimitDbfs) << what;
        EXPECT_GT (*std::max_element (stopped.left.begin() + (long) (restartAt + window), stopped.left.end()), 0.9f * peak) << what;
    }
}

// What an overdub leaves in the loop, as a listener hears it later: every frame the read passes
// holds the dub once per pass, synced and free, before and after an UNDO; an UNDO pressed while
// dubbing leaves no hard start or stop of the dub in either layer; and an overdub on a SECTION
// joins the loop's older audio without a step where its writing starts and ends. A click is the
// largest second difference at the place against the layer's own elsewhere.

#include "ChangeClick.h"
#include "LoopPasses.h"
#include "LooperRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace qorv::kyt;
using namespace qorv::test::looper;
using qorv::test::largestSecondDifference;
using qorv::test::Stereo;

namespace
{
    constexpr double clickLimit = 2.0; // 6 dB over the layer's own bends

    const char* pathName (bool wholeChunks) { return wholeChunks ? " (whole chunks)" : " (sample by sample)"; }

    /** Both channels of a layer's first `frames` frames. */
    Stereo layer (const Rig& rig, int buffer, int frames)
    {
        Stereo s ((size_t) frames);
        for (int f = 0; f < frames; ++f)
        {
            s.left[(size_t) f] = rig.looper.bufferSample (buffer, 0, f);
            s.right[(size_t) f] = rig.looper.bufferSample (buffer, 1, f);
        }
        return s;
    }

    /** The play position in frames, as the display shows it. */
    int playFrame (const Rig& rig)
    {
        return (int) (rig.looper.telemetry().position.load() * (float) rig.looper.readout().length);
    }

    Input steady (float value)
    {
        return [value] (long) { return std::pair<float, float> { value, value }; };
    }
} // namespace

//==============================================================================
namespace
{
    struct OnceCase
    {
        const char* what;
        double rate, bpm;
        double beats;     // of the loop
        double ppqFrom;   // the host's clock when the loop is handed over
        bool synced;
        bool undoFirst;   // a first overdub, UNDO, then the overdub measured
        bool reversed = false;
        int speedChoice = 1; // 1/2x, 1x
    };

    const std::vector<OnceCase>& onceCases()
    {
        static const std::vector<OnceCase> all {
            { "synced, 1 bar at 48 kHz, 120 bpm", 48000.0, 120.0, 4.0, 0.0, true, false },
            { "synced, 2 bars at 48 kHz, 120 bpm, after UNDO", 48000.0, 120.0, 8.0, 0.0, true, true },
            { "synced, 1 bar at 44.1 kHz, 123 bpm", 44100.0, 123.0, 4.0, 0.0, true, false },
            { "synced, 2 bars at 44.1 kHz, 97 bpm, after UNDO", 44100.0, 97.0, 8.0, 0.0, true, true },
            { "synced, 1 bar at 48 kHz, 120 bpm, clock a third of a frame off", 48000.0, 120.0, 4.0, 1.0 / 72000.0, true, false },
            { "free, 1 bar at 48 kHz", 48000.0, 120.0, 4.0, 0.0, false, false },
            { "free, 2 bars at 44.1 kHz, after UNDO", 44100.0, 97.0, 8.0, 0.0, false, true },
            { "synced, reversed, 1 bar at 48 kHz, 120 bpm", 48000.0, 120.0, 4.0, 0.0, true, false, true },
            { "synced, half speed, 1 bar at 48 kHz, 120 bpm, after UNDO", 48000.0, 120.0, 4.0, 0.0, true, true, false, 0 },
        };
        return all;
    }

    /** Frames that hold the dub a pass or more less, or more, than both their neighbours. */
    int framesOutOfStep (const std::vector<float>& now, const std::vector<float>& before, float each)
    {
        const auto passes = qorv::test::dubbedBy (each);
        const int n = (int) std::min (now.size(), before.size());
        int odd = 0;
        for (int f = 0; f < n; ++f)
        {
            const int p = (f + n - 1) % n, q = (f + 1) % n;
            const double here = passes (now[(size_t) f], before[(size_t) f]);
            const double a = here - passes (now[(size_t) p], before[(size_t) p]);
            const double b = here - passes (now[(size_t) q], before[(size_t) q]);
            if ((a > 0.5 && b > 0.5) || (a < -0.5 && b < -0.5))
                ++odd;
        }
        return odd;
    }
} // namespace

struct LooperDubOncePerPass : ::testing::TestWithParam<int>
{
};

TEST_P (LooperDubOncePerPass, EveryFrameTheReadPassesHoldsTheDubOncePerPass)
{
    const OnceCase& c = onceCases()[(size_t) GetParam()];
    constexpr float each = 0.125f;

    for (const bool wholeChunks : { false, true })
    {
        const std::string what = std::string (c.what) + pathName (wholeChunks);
        Rig rig (c.rate, c.synced);
        rig.wholeChunks = wholeChunks;
        rig.bpm = c.bpm;
        rig.ppq = c.ppqFrom;
        rig.settings[param::loopReverse] = c.reversed ? 1.0f : 0.0f;
        rig.settings[param::loopSpeed] = (float) c.speedChoice;
        const int pass = c.speedChoice == 0 ? 2 : 1; // samples a frame takes to pass
        const int frames = (int) std::lround (c.beats * rig.spb());
        const std::vector<float> quiet ((size_t) frames, 0.0f);
        ASSERT_TRUE (handOver (rig.looper, quiet, c.synced ? lockedLoop (c.beats, 0.0, frames / c.beats) : freeLoop())) << what;
        rig.run (frames / 3);

        const auto dubFor = [&] (int samples)
        {
            rig.press (LoopCommand::loop, steady (each));
            rig.run (samples, steady (each));
            rig.press (LoopCommand::loop, steady (each));
            rig.run (frames / 7);
        };
        if (c.undoFirst)
        {
            dubFor (pass * (frames + frames / 5));
            rig.press (LoopCommand::undo);
            rig.run (frames / 4);
        }
        const auto before = layer (rig, rig.looper.readout().activeLayer, frames).left;
        dubFor (pass * (3 * frames + frames / 2));
        const auto after = layer (rig, rig.looper.readout().activeLayer, frames).left;

        const int odd = framesOutOfStep (after, before, each);
        const auto read = qorv::test::readPasses (after, before, qorv::test::dubbedBy (each));
        std::printf ("[   INFO   ] %s: %d frames out of step with their neighbours, %.2f passes at most\n", what.c_str(),
                     odd, read.most);
        EXPECT_EQ (odd, 0) << what;
        EXPECT_NEAR (read.most, 4.0, 0.01) << what;
    }
}

INSTANTIATE_TEST_SUITE_P (Looper, LooperDubOncePerPass, ::testing::Range (0, (int) onceCases().size()));

//==============================================================================
namespace
{
    constexpr double chordRate = 48000.0;
    constexpr int barFrames = 96000; // one bar at 120 bpm

    /** Sines that fit the bar a whole number of times, the right channel a quarter cycle later:
        the loop goes round without a seam of its own. */
    std::vector<float> chordChannel (std::initializer_list<double> hz, float amplitude, bool right)
    {
        std::vector<float> loop ((size_t) barFrames);
        for (int i = 0; i < barFrames; ++i)
        {
            double v = 0.0;
            for (const double f : hz)
                v += right ? std::cos (twoPi * f * i / chordRate) : std::sin (twoPi * f * i / chordRate);
            loop[(size_t) i] = amplitude * (float) v;
        }
        return loop;
    }

    bool handOverChord (Rig& rig, bool synced)
    {
        const auto left = chordChannel ({ 220.0, 275.0, 330.0 }, 0.15f, false);
        const auto right = chordChannel ({ 220.0, 275.0, 330.0 }, 0.15f, true);
        return rig.looper.handOverLoop (left.data(), right.data(), barFrames, chordRate,
                                        synced ? lockedLoop (4.0, 0.0, barFrames / 4.0) : freeLoop());
    }

    /** A tone the chord does not hold, the right channel a quarter cycle later. */
    Input dubTone (double hz, float amplitude)
    {
        return [=] (long n)
        {
            const double phase = twoPi * hz * (double) n / chordRate;
            return std::pair<float, float> { amplitude * (float) std::sin (phase), amplitude * (float) std::cos (phase) };
        };
    }

    /** The largest bend of a layer across `at` (within `w` frames either side), against its own
        on both sides farther away. */
    double clickAcross (const Stereo& s, int at, int w)
    {
        const auto n = (int) s.size();
        const auto from = [&] (int f) { return (std::size_t) std::clamp (f, 0, n); };
        const double own = std::max (largestSecondDifference (s, from (at - 4 * w), from (at - 2 * w)),
                                     largestSecondDifference (s, from (at + 2 * w), from (at + 4 * w)));
        return largestSecondDifference (s, from (at - w), from (at + w)) / own;
    }
} // namespace

namespace
{
    struct UndoCase
    {
        const char* what;
        bool synced;
        bool redoToo; // REDO pressed too, after the UNDO
        int apart = 4; // the presses lie a pass over this apart
    };

    const std::vector<UndoCase>& undoCases()
    {
        static const std::vector<UndoCase> all {
            { "UNDO while dubbing, free", false, false },
            { "UNDO while dubbing, synced", true, false },
            { "UNDO then REDO while dubbing, synced", true, true },
            { "UNDO then REDO an eighth of a pass later while dubbing, free", false, true, 8 },
        };
        return all;
    }
} // namespace

struct LooperUndoWhileDubbing : ::testing::TestWithParam<int>
{
};

TEST_P (LooperUndoWhileDubbing, LeavesNoHardEdgeInEitherLayerNorInWhatIsHeard)
{
    const UndoCase& c = undoCases()[(size_t) GetParam()];
    const Input dub = dubTone (660.0, 0.2f);
    const int w = 240; // 5 ms either side

    for (const bool wholeChunks : { false, true })
    {
        const std::string what = std::string (c.what) + pathName (wholeChunks);
        Rig rig (chordRate, c.synced);
        rig.wholeChunks = wholeChunks;
        ASSERT_TRUE (handOverChord (rig, c.synced)) << what;
        rig.run (barFrames / 10);

        rig.press (LoopCommand::loop, dub);
        rig.run (barFrames / 3, dub);
        std::vector<int> swaps;
        const int dubbed = rig.looper.readout().activeLayer; // the UNDO turns to the other
        int undone = -1;
        for (int press = 0; press < (c.redoToo ? 2 : 1); ++press)
        {
            // What the loop plays: the last 0.1 s before the swap, the swap's chunk and 10 ms after.
            constexpr std::size_t ownFrames = 4800, afterFrames = 480;
            Stereo heard;
            const auto keep = [&] (std::size_t from, std::size_t to)
            {
                heard.left.insert (heard.left.end(), rig.outL.begin() + (long) from, rig.outL.begin() + (long) to);
                heard.right.insert (heard.right.end(), rig.outR.begin() + (long) from, rig.outR.begin() + (long) to);
            };
            keep (rig.outL.size() - ownFrames, rig.outL.size());

            swaps.push_back (playFrame (rig));
            rig.press (press == 0 ? LoopCommand::undo : LoopCommand::redo, dub);
            keep (0, rig.outL.size());
            if (press == 0)
                undone = rig.looper.readout().activeLayer;
            rig.run (barFrames / c.apart, dub);
            keep (0, afterFrames);

            // The dub written into the layer the swap leaves must not be heard from it at once.
            const double click = largestSecondDifference (heard, ownFrames, heard.size()) / largestSecondDifference (heard, 0, ownFrames);
            std::printf ("[   INFO   ] %s: heard at swap %d: %.2fx its own bend\n", what.c_str(), press, click);
            EXPECT_LE (click, clickLimit) << what << ", heard at swap " << press;
        }
        rig.press (LoopCommand::loop);
        rig.run (barFrames / 4);

        for (const int buffer : { dubbed, undone })
        {
            const Stereo s = layer (rig, buffer, barFrames);
            for (const int at : swaps)
            {
                const double click = clickAcross (s, at, w);
                std::printf ("[   INFO   ] %s: layer %d at frame %d: %.2fx its own bend\n", what.c_str(), buffer, at, click);
                EXPECT_LE (click, clickLimit) << what << ", layer " << buffer << ", frame " << at;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Looper, LooperUndoWhileDubbing, ::testing::Range (0, (int) undoCases().size()));

//==============================================================================
namespace
{
    struct SectionDubCase
    {
        const char* what;
        bool synced;
        bool reversed;
        float fade; // FADE while the section plays
        bool dubs;
    };

    const std::vector<SectionDubCase>& sectionDubCases()
    {
        static const std::vector<SectionDubCase> all {
            { "synced, 0.25 .. 0.6", true, false, 0.0f, true },
            { "free, 0.25 .. 0.6", false, false, 0.0f, true },
            { "synced, reversed, 0.25 .. 0.6", true, true, 0.0f, true },
            { "free, FADE, 0.25 .. 0.6", false, false, 1.0f, false },
            { "synced, FADE, 0.25 .. 0.6", true, false, 1.0f, false },
            { "synced, FADE and dub, 0.25 .. 0.6", true, false, 0.5f, true },
            { "free, reversed, FADE and dub, 0.25 .. 0.6", false, true, 0.5f, true },
        };
        return all;
    }
} // namespace

struct LooperSectionDub : ::testing::TestWithParam<int>
{
};

TEST_P (LooperSectionDub, JoinsTheLoopsOlderAudioWithoutAStepWhereItsWritingStartsAndEnds)
{
    const SectionDubCase& c = sectionDubCases()[(size_t) GetParam()];
    constexpr float start = 0.25f, end = 0.6f;
    const Input dub = dubTone (660.0, 0.2f);
    const int w = 240;

    for (const bool wholeChunks : { false, true })
    {
        const std::string what = std::string (c.what) + pathName (wholeChunks);
        Rig rig (chordRate, c.synced);
        rig.wholeChunks = wholeChunks;
        ASSERT_TRUE (handOverChord (rig, c.synced)) << what;
        rig.settings[param::loopStart] = start;
        rig.settings[param::loopEnd] = end;
        rig.settings[param::loopReverse] = c.reversed ? 1.0f : 0.0f;
        rig.run (barFrames / 5);

        rig.settings[param::loopFade] = c.fade;
        if (c.dubs)
            rig.press (LoopCommand::loop, dub);
        rig.run ((int) (2.0 * chordRate), dub);
        if (c.dubs)
            rig.press (LoopCommand::loop);
        rig.settings[param::loopFade] = 0.0f;
        rig.run (barFrames / 10);

        // The section opened back to the whole loop: its edges are heard on every pass.
        const Stereo s = layer (rig, rig.looper.readout().activeLayer, barFrames);
        for (const float edge : { start, end })
        {
            const double click = clickAcross (s, (int) std::lround (edge * barFrames), w);
            std::printf ("[   INFO   ] %s: at %.2f of the loop %.2fx its own bend\n", what.c_str(), edge, click);
            EXPECT_LE (click, clickLimit) << what << ", at " << edge;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Looper, LooperSectionDub, ::testing::Range (0, (int) sectionDubCases().size()));

TEST (LooperSectionDub, AnEdgeMovedWhileDubbingLeavesNoStepWhereTheWriteHeadWas)
{
    // The head a few frames before the edge it moves towards, where the dub's writing already
    // falls to it: that edge moves away, and the writing carries on.
    constexpr float start = 0.25f, end = 0.6f;
    const Input dub = dubTone (660.0, 0.2f);
    const struct
    {
        const char* what;
        bool reversed;
        int edge;      // the parameter moved
        float movedTo; // its new value
    } cases[] { { "the end moved on", false, param::loopEnd, 0.9f }, { "reversed, the start moved back", true, param::loopStart, 0.05f } };

    for (const auto& c : cases)
        for (const bool wholeChunks : { false, true })
        {
            const std::string what = std::string (c.what) + pathName (wholeChunks);
            Rig rig (chordRate, false);
            rig.wholeChunks = wholeChunks;
            ASSERT_TRUE (handOverChord (rig, false)) << what;
            rig.settings[param::loopStart] = start;
            rig.settings[param::loopEnd] = end;
            rig.settings[param::loopReverse] = c.reversed ? 1.0f : 0.0f;
            rig.run (barFrames / 5);
            rig.press (LoopCommand::loop, dub);
            rig.run (barFrames / 2, dub);
            const int near = c.reversed ? (int) (start * barFrames) + 100 : (int) (end * barFrames) - 100;
            while (std::abs (playFrame (rig) - near) > 16)
                rig.run (32, dub);

            const int at = playFrame (rig);
            rig.settings[(size_t) c.edge] = c.movedTo;
            rig.run (barFrames / 8, dub);
            rig.press (LoopCommand::loop, dub);
            rig.run (barFrames / 10, dub);

            const Stereo s = layer (rig, rig.looper.readout().activeLayer, barFrames);
            const double click = clickAcross (s, at, 240);
            std::printf ("[   INFO   ] %s: at frame %d %.2fx its own bend\n", what.c_str(), at, click);
            EXPECT_LE (click, clickLimit) << what;
        }
}

TEST (LooperSyncedDub, IsAsSmoothAsAFreeOne)
{
    // A synced loop that keeps time with the clock reads whole frames, give or take the clock's
    // rounding: that rounding must not dub one frame twice with one input sample and skip the
    // next. The free loop, which steps by whole frames, is the reference.
    const Input dub = dubTone (660.0, 0.2f);
    const struct
    {
        const char* what;
        float start, end;
        int passes; // of the section, dubbed
    } cases[] { { "the whole loop", 0.0f, 1.0f, 2 }, { "a section of 0.01", 0.5f, 0.51f, 30 } };

    for (const auto& c : cases)
        for (const bool wholeChunks : { false, true })
        {
            double bend[2] {};
            for (const bool synced : { false, true })
            {
                Rig rig (chordRate, synced);
                rig.wholeChunks = wholeChunks;
                ASSERT_TRUE (handOverChord (rig, synced)) << c.what;
                rig.settings[param::loopStart] = c.start;
                rig.settings[param::loopEnd] = c.end;
                rig.run (barFrames / 5);
                rig.press (LoopCommand::loop, dub);
                rig.run ((int) ((c.end - c.start) * barFrames) * c.passes, dub);
                rig.press (LoopCommand::loop, dub);
                rig.run (barFrames / 10, dub);
                bend[synced ? 1 : 0] = largestSecondDifference (layer (rig, rig.looper.readout().activeLayer, barFrames), 0, barFrames);
            }
            const double ratio = bend[1] / bend[0];
            std::printf ("[   INFO   ] %s%s: synced %.2fx the free dub's largest bend\n", c.what, pathName (wholeChunks), ratio);
            EXPECT_LE (ratio, 1.25) << c.what << pathName (wholeChunks);
        }
}

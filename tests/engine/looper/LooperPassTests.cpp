// Clicks a listener hears while a loop goes round: the wrap of a SECTION from its end back to its
// start on every pass (synced and free, forward and reversed, at every speed, down to the narrowest
// section the knobs make, and while `loop_start` moves), and CLEAR, UNDO and REDO pressed in the
// middle of a pass. A click is the largest second difference
// after the event against the sound's own largest; a crossfade like the loop's seam stays near 1x.
// Every case runs sample by sample and in whole chunks, as the engine plays them.

#include "ChangeClick.h"
#include "LooperRig.h"

#include "model/ChoiceTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using namespace qorv::kyt;
using namespace qorv::test::looper;
using qorv::test::largestSecondDifference;
using qorv::test::Stereo;

namespace
{
    constexpr double rate = 48000.0;
    constexpr double spb = 24000.0;   // 120 bpm
    constexpr int barFrames = 96000;  // every loop here: one bar
    constexpr double clickLimit = 2.0; // 6 dB over the sound's own bends

    /** A held chord of three sines, the right channel a quarter cycle later. */
    struct Chord
    {
        double hz[3];
        float amplitude;

        /** A bar of the chord, or as heard played `speed` times as fast. */
        std::vector<float> channel (bool right, double speed = 1.0) const
        {
            std::vector<float> loop ((size_t) barFrames);
            for (int i = 0; i < barFrames; ++i)
            {
                double v = 0.0;
                for (const double f : hz)
                    v += right ? std::cos (twoPi * f * speed * i / rate) : std::sin (twoPi * f * speed * i / rate);
                loop[(size_t) i] = amplitude * (float) v;
            }
            return loop;
        }

        /** The largest second difference the chord makes by itself, played `speed` times as fast. */
        double ownBend (double speed = 1.0) const
        {
            Stereo s (barFrames);
            s.left = channel (false, speed);
            s.right = channel (true, speed);
            return largestSecondDifference (s, 0, s.size());
        }
    };

    // A minor chord whose notes fit neither the loop nor any section of it a whole number of times.
    constexpr Chord heldChord { { 220.0, 261.63, 329.63 }, 0.15f };

    /** The chord's first `frames` (a bar at most) as a loop: a synced one lasts as many beats. */
    bool handOverChord (Rig& rig, const Chord& chord, bool synced, int frames = barFrames)
    {
        const auto left = chord.channel (false), right = chord.channel (true);
        return rig.looper.handOverLoop (left.data(), right.data(), frames, rate,
                                        synced ? lockedLoop (frames / spb, 0.0, spb) : freeLoop());
    }

    /** Runs the rig and keeps all it played. */
    struct Recorder
    {
        Rig& rig;
        Stereo out { 0 };

        void run (int frames, const Input& input = silence())
        {
            rig.run (frames, input);
            out.left.insert (out.left.end(), rig.outL.begin(), rig.outL.end());
            out.right.insert (out.right.end(), rig.outR.begin(), rig.outR.end());
        }

        void press (int bits, const Input& input = silence())
        {
            rig.looper.post (bits);
            run (32, input);
        }

        std::size_t now() const { return out.size(); }
    };

    const char* pathName (bool wholeChunks) { return wholeChunks ? " (whole chunks)" : " (sample by sample)"; }

    constexpr float none = std::numeric_limits<float>::quiet_NaN();
} // namespace

//==============================================================================
namespace
{
    struct SectionCase
    {
        const char* what;
        bool synced;
        bool reversed;
        float start, end;   // the SECTION while the loop plays
        float startMovedTo; // `loop_start` after the first pass, or none
        int glideChunks;    // ... glided there over this many chunks (0: at once)
        int speedChoice = 1;          // `loop_speed`: 0 half, 1 as recorded, 2 double
        int loopFrames = barFrames;   // the loop: the chord's first frames (a synced loop: as many beats)
    };

    constexpr int halfSpeed = 0, doubleSpeed = 2;
    constexpr int halfSecond = barFrames / 4;

    const std::vector<SectionCase>& sectionCases()
    {
        static const std::vector<SectionCase> all {
            { "free, 0.25 .. 0.6", false, false, 0.25f, 0.6f, none, 0 },
            { "synced, 0.25 .. 0.6", true, false, 0.25f, 0.6f, none, 0 },
            { "free, reversed, 0.25 .. 0.6", false, true, 0.25f, 0.6f, none, 0 },
            { "synced, reversed, 0.25 .. 0.6", true, true, 0.25f, 0.6f, none, 0 },
            { "free, 0 .. 0.3 (runs on past its end into the loop)", false, false, 0.0f, 0.3f, none, 0 },
            { "free, loop_start moved from 0.1 to 0.4", false, false, 0.1f, 0.7f, 0.4f, 0 },
            { "synced, loop_start moved from 0.1 to 0.4", true, false, 0.1f, 0.7f, 0.4f, 0 },
            { "free, loop_start glided from 0.1 to 0.45 over 0.2 s", false, false, 0.1f, 0.7f, 0.45f, 300 },
            { "synced, loop_start glided from 0.1 to 0.45 over 0.2 s", true, false, 0.1f, 0.7f, 0.45f, 300 },
            // A pass shorter than two of the seam's crossfades: loop_end on loop_start makes the
            // narrowest section, a hundredth of the loop.
            { "free 0.5 s loop, narrowest section", false, false, 0.3f, 0.3f, none, 0, 1, halfSecond },
            { "free 0.5 s loop, 2 % section", false, false, 0.3f, 0.32f, none, 0, 1, halfSecond },
            { "free 0.5 s loop, narrowest section, double speed", false, false, 0.3f, 0.3f, none, 0, doubleSpeed, halfSecond },
            { "free 0.5 s loop, 3 % section, double speed", false, false, 0.3f, 0.33f, none, 0, doubleSpeed, halfSecond },
            { "free 0.5 s loop, narrowest section, half speed", false, false, 0.3f, 0.3f, none, 0, halfSpeed, halfSecond },
            { "free 0.5 s loop, narrowest section, reversed", false, true, 0.3f, 0.3f, none, 0, 1, halfSecond },
            { "free 0.5 s loop, narrowest section, reversed, double speed", false, true, 0.3f, 0.3f, none, 0, doubleSpeed, halfSecond },
            { "synced 2 s loop, narrowest section", true, false, 0.3f, 0.3f, none, 0, 1 },
            { "synced 2 s loop, narrowest section, double speed", true, false, 0.3f, 0.3f, none, 0, doubleSpeed },
            { "synced 2 s loop, narrowest section, reversed, double speed", true, true, 0.3f, 0.3f, none, 0, doubleSpeed },
            { "synced 2 s loop, narrowest section, half speed", true, false, 0.3f, 0.3f, none, 0, halfSpeed },
            { "synced 0.5 s loop, narrowest section", true, false, 0.3f, 0.3f, none, 0, 1, halfSecond },
            { "synced 0.5 s loop, narrowest section, reversed, half speed", true, true, 0.3f, 0.3f, none, 0, halfSpeed, halfSecond },
        };
        return all;
    }
} // namespace

struct LooperSectionPasses : ::testing::TestWithParam<int>
{
};

TEST_P (LooperSectionPasses, EveryWrapFromTheSectionsEndToItsStartCrossfadesWithoutAClick)
{
    const SectionCase& c = sectionCases()[(size_t) GetParam()];
    const double speed = loopSpeedChoices[c.speedChoice].value;
    const double own = heldChord.ownBend (speed);

    for (const bool wholeChunks : { false, true })
    {
        const std::string what = std::string (c.what) + pathName (wholeChunks);
        Rig rig (rate, c.synced);
        rig.wholeChunks = wholeChunks;
        ASSERT_TRUE (handOverChord (rig, heldChord, c.synced, c.loopFrames)) << what;
        rig.settings[param::loopStart] = c.start;
        rig.settings[param::loopEnd] = c.end;
        rig.settings[param::loopReverse] = c.reversed ? 1.0f : 0.0f;
        rig.settings[param::loopSpeed] = (float) c.speedChoice;
        // Samples a pass of the section lasts.
        const auto passOfTheSection = [&]
        {
            const auto s = loopSettingsFrom (rig.settings);
            return (int) ((s.sectionEnd - s.sectionStart) * c.loopFrames / speed);
        };

        // The first 10 ms hold the loop's fade-in and its move into the section.
        Recorder played { rig };
        const std::size_t settled = 480;
        const int pass = passOfTheSection();
        played.run (pass + 32 * (pass / 64));
        if (! std::isnan (c.startMovedTo))
        {
            const float from = rig.settings[param::loopStart];
            for (int chunk = 1; chunk <= c.glideChunks; ++chunk)
            {
                rig.settings[param::loopStart] = from + (c.startMovedTo - from) * (float) chunk / (float) c.glideChunks;
                played.run (32);
            }
            rig.settings[param::loopStart] = c.startMovedTo;
        }
        const int passAfter = passOfTheSection();
        played.run (std::max (3 * passAfter + 320, 4800)); // a narrow section: 20 passes and more

        const double click = largestSecondDifference (played.out, settled, played.now()) / own;
        std::printf ("[   INFO   ] %s: the largest click %.2fx the chord's own bend at its speed\n", what.c_str(), click);
        EXPECT_LE (click, clickLimit) << what;

        // The section still plays at full level: equal-gain crossfades of one loop keep it. (A
        // narrow section holds a few cycles of the chord, less loud than its loudest.)
        float peakAtTheEnd = 0.0f;
        for (std::size_t n = played.now() - 4800; n < played.now(); ++n)
            peakAtTheEnd = std::max (peakAtTheEnd, std::abs (played.out.left[n]));
        const auto section = loopSettingsFrom (rig.settings);
        const auto loop = heldChord.channel (false);
        float sectionPeak = 0.0f;
        for (int f = (int) (section.sectionStart * c.loopFrames); f < (int) (section.sectionEnd * c.loopFrames); ++f)
            sectionPeak = std::max (sectionPeak, std::abs (loop[(size_t) f]));
        EXPECT_GT (peakAtTheEnd, std::min (0.25f, 0.6f * sectionPeak)) << what;
    }
}

INSTANTIATE_TEST_SUITE_P (Looper, LooperSectionPasses, ::testing::Range (0, (int) sectionCases().size()));

//==============================================================================
namespace
{
    struct CommandCase
    {
        const char* what;
        bool synced;
        int bits;        // pressed in the middle of a pass
        bool undoFirst;  // a pass before, UNDO (so that REDO has something to bring back)
    };

    const std::vector<CommandCase>& commandCases()
    {
        static const std::vector<CommandCase> all {
            { "CLEAR, free", false, LoopCommand::clear, false },
            { "CLEAR, synced", true, LoopCommand::clear, false },
            { "UNDO, free", false, LoopCommand::undo, false },
            { "UNDO, synced", true, LoopCommand::undo, false },
            { "REDO, free", false, LoopCommand::redo, true },
            { "CLEAR after UNDO, synced", true, LoopCommand::clear, true },
        };
        return all;
    }

    // The loop and its overdub fit the bar a whole number of times, so that the loop goes round
    // without a seam of its own; the overdub is a tone the chord does not hold.
    constexpr Chord fittingChord { { 220.0, 275.0, 330.0 }, 0.15f };
    constexpr Chord overdub { { 440.0, 550.0, 660.0 }, 0.08f };
} // namespace

struct LooperCommandsMidPass : ::testing::TestWithParam<int>
{
};

TEST_P (LooperCommandsMidPass, ClearUndoAndRedoFadeTheLoopWithoutAClick)
{
    const CommandCase& c = commandCases()[(size_t) GetParam()];
    const std::size_t window = 2400; // 50 ms: the seam's fade is 6 ms

    for (const bool wholeChunks : { false, true })
    {
        const std::string what = std::string (c.what) + pathName (wholeChunks);
        Rig rig (rate, c.synced);
        rig.wholeChunks = wholeChunks;
        ASSERT_TRUE (handOverChord (rig, fittingChord, c.synced)) << what;
        Recorder played { rig };

        // One pass of overdub from a tenth of the loop on, so that UNDO has a layer to take off.
        const auto dubLeft = overdub.channel (false), dubRight = overdub.channel (true);
        const Input dub = [&] (long n)
        {
            const auto i = (size_t) (n % barFrames);
            return std::pair<float, float> { dubLeft[i], dubRight[i] };
        };
        played.run (barFrames / 10);
        played.press (LoopCommand::loop, dub);
        played.run (barFrames - 32, dub);
        played.press (LoopCommand::loop);
        ASSERT_EQ ((int) rig.looper.readout().state, (int) LoopState::Playing) << what;
        played.run (barFrames / 2);
        if (c.undoFirst)
        {
            played.press (LoopCommand::undo);
            played.run (barFrames - 32);
        }

        // Halfway through a pass, far from where the overdub began and ended.
        const int layerBefore = rig.looper.readout().activeLayer;
        const std::size_t event = played.now();
        played.press (c.bits);
        if (c.bits == LoopCommand::clear)
            EXPECT_EQ ((int) rig.looper.readout().state, (int) LoopState::Empty) << what << ": CLEAR empties the looper at once";
        else
            EXPECT_NE (rig.looper.readout().activeLayer, layerBefore) << what << ": the layers swap at once";
        played.run (3 * (int) window);

        double own = largestSecondDifference (played.out, event - 2 * window, event);
        if (c.bits != LoopCommand::clear)
            own = std::max (own, largestSecondDifference (played.out, event + window, event + 3 * window));
        const double click = largestSecondDifference (played.out, event, event + window) / own;
        std::printf ("[   INFO   ] %s: the largest click %.2fx the loop's own bend\n", what.c_str(), click);
        EXPECT_LE (click, clickLimit) << what;

        if (c.bits == LoopCommand::clear)
        {
            // Silent once the fade, as short as the seam's, is over.
            const std::size_t quiet = event + 32 + (std::size_t) rig.looper.readout().crossfade;
            for (std::size_t n = quiet; n < played.now(); ++n)
                ASSERT_EQ (played.out.left[n], 0.0f) << what << ": sample " << n - event << " after CLEAR";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Looper, LooperCommandsMidPass, ::testing::Range (0, (int) commandCases().size()));

//==============================================================================
namespace
{
    struct HandOverCase
    {
        const char* what;
        bool synced;        // the loop cleared
        int chunksAfter;    // chunks after CLEAR's that the loop comes (its fade lasts 9)
        LoopSnapshot handed;
    };

    const std::vector<HandOverCase>& handOverCases()
    {
        static const std::vector<HandOverCase> all {
            { "a free loop, restored a chunk into CLEAR's fade", false, 1, freeLoop() },
            { "a free loop, restored halfway through CLEAR's fade", false, 4, freeLoop() },
            { "a synced loop, handed over at the end of CLEAR's fade", true, 8, lockedLoop (4.0, 0.0, spb) },
            { "a stopped loop, restored halfway through CLEAR's fade", true, 4, freeLoop ((int) LoopState::Stopped) },
        };
        return all;
    }
} // namespace

struct LooperHandOverAfterClear : ::testing::TestWithParam<int>
{
};

TEST_P (LooperHandOverAfterClear, ALoopHandedOverWhileTheClearedOneFadesOutLetsTheFadeFinish)
{
    const HandOverCase& c = handOverCases()[(size_t) GetParam()];
    const std::size_t window = 2400; // 50 ms: CLEAR's fade is 6 ms, a loop's fade-in 5 ms
    const auto left = fittingChord.channel (false), right = fittingChord.channel (true);

    for (const bool wholeChunks : { false, true })
    {
        const std::string what = std::string (c.what) + pathName (wholeChunks);
        // The loop handed over at the same moment to a looper that held none: how it comes in
        // by itself (a free loop's 5 ms fade-in from its first frame bends more than it goes on).
        Rig alone (rate, c.synced);
        alone.wholeChunks = wholeChunks;
        Recorder byItself { alone };
        byItself.run (barFrames / 2 + 32 * c.chunksAfter);
        const std::size_t arrives = byItself.now();
        ASSERT_TRUE (alone.looper.handOverLoop (left.data(), right.data(), barFrames, rate, c.handed)) << what;
        byItself.run ((int) window);

        Rig rig (rate, c.synced);
        rig.wholeChunks = wholeChunks;
        ASSERT_TRUE (handOverChord (rig, fittingChord, c.synced)) << what;
        Recorder played { rig };
        played.run (barFrames / 2);

        const std::size_t event = played.now();
        played.press (LoopCommand::clear);
        played.run (32 * (c.chunksAfter - 1));
        ASSERT_TRUE (rig.looper.handOverLoop (left.data(), right.data(), barFrames, rate, c.handed)) << what;
        played.run (3 * (int) window);

        const bool plays = c.handed.state != (int) LoopState::Stopped;
        double own = std::max (largestSecondDifference (played.out, event - 2 * window, event),
                               largestSecondDifference (byItself.out, arrives, arrives + window));
        if (plays)
            own = std::max (own, largestSecondDifference (played.out, event + window, event + 3 * window));
        const double click = largestSecondDifference (played.out, event, event + window) / own;
        std::printf ("[   INFO   ] %s: the largest click %.2fx the loop's own bend and its coming in\n", what.c_str(), click);
        EXPECT_LE (click, clickLimit) << what;

        // The loop handed over is taken all the same, and plays (or waits) as it was handed.
        EXPECT_EQ (rig.looper.telemetry().state.load(), c.handed.state) << what;
        float peakAtTheEnd = 0.0f;
        for (std::size_t n = played.now() - window; n < played.now(); ++n)
            peakAtTheEnd = std::max (peakAtTheEnd, std::abs (played.out.left[n]));
        if (plays)
            EXPECT_GT (peakAtTheEnd, 0.25f) << what;
        else
            EXPECT_EQ (peakAtTheEnd, 0.0f) << what;
    }
}

INSTANTIATE_TEST_SUITE_P (Looper, LooperHandOverAfterClear, ::testing::Range (0, (int) handOverCases().size()));

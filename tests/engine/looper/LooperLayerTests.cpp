// The looper's layers: UNDO, REDO and CLEAR, the overdub and its UNDO copy, the display rebuild,
// preparation, the hand-over of loops between threads, and settings that cannot be read.

#include "AllocationCounter.h"
#include "LooperRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace qorv::kyt;
using namespace qorv::test::looper;

//==============================================================================
TEST (Looper, UndoRedoAndClearBringBackExactlyTheLoopThatWas)
{
    // The rig records a free loop of 4000 frames of a 200 Hz sine. Each snapshot here is compared
    // with vector equality, so UNDO, REDO and the UNDO of CLEAR must give back the layer bit for
    // bit.
    Rig rig;
    rig.recordFree (4000, sine (200.0, lowRate));
    const auto beforeDub = rig.activeLeft();

    // A LOOP press on a playing loop starts an overdub and the next press ends it, leaving two
    // layers: the recording and the dubbed copy.
    rig.press (LoopCommand::loop, sine (310.0, lowRate));
    rig.run (6000, sine (310.0, lowRate));
    rig.press (LoopCommand::loop);
    const auto afterDub = rig.activeLeft();
    ASSERT_NE (afterDub, beforeDub);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 2);

    rig.press (LoopCommand::undo);
    EXPECT_EQ (rig.activeLeft(), beforeDub);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 1);

    rig.press (LoopCommand::redo);
    EXPECT_EQ (rig.activeLeft(), afterDub);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 2);

    // Time passes before CLEAR, so the UNDO that follows must also put the play position back to
    // the loop's start, not leave it where CLEAR found it.
    rig.run (1000);
    rig.press (LoopCommand::clear);
    EXPECT_TRUE (rig.activeLeft().empty());
    rig.press (LoopCommand::undo);
    EXPECT_EQ (rig.activeLeft(), afterDub);
    EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Playing);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 2);
    EXPECT_LT (rig.looper.telemetry().position.load(), 0.01f) << "from its start";
}

TEST (Looper, OverdubOnA32SecondLoopCopiesAPieceAtATimeAndUndoesExactly)
{
    Rig rig;
    // The loop is 128 frames short of the longest, and the 60000 samples that follow put the write
    // head far from frame 0, so the overdub writes well before the copy for UNDO reaches it.
    rig.recordFree (rig.looper.maxFrames() - 128, sine (200.0, lowRate));
    rig.run (60000); // the overdub starts in the middle, far ahead of the background copy
    const auto beforeDub = rig.activeLeft();

    // Reset so that only copying done during this overdub counts towards the bound checked at the
    // end.
    rig.mostCopiedInAChunk = 0;
    rig.press (LoopCommand::loop, sine (310.0, lowRate, 0.9f));
    rig.settings[param::loopReverse] = 1.0f; // and jumps about while the copy is under way
    rig.run (96, sine (310.0, lowRate, 0.9f));
    rig.press (LoopCommand::loop);
    // The copy cannot be whole this soon, so canRedo must still read false; the 1280 samples that
    // follow (40 runs of 32) let the copy finish and the UNDO take effect.
    rig.press (LoopCommand::undo); // waits until the copy is whole
    EXPECT_EQ (rig.looper.telemetry().canRedo.load(), false);
    rig.run (40 * 32);

    EXPECT_EQ (rig.looper.telemetry().canRedo.load(), true);
    EXPECT_EQ (rig.activeLeft(), beforeDub);
    // No chunk may copy more than its share plus two blocks either side, even with the reverse
    // jump in the middle of the copy.
    EXPECT_LE (rig.mostCopiedInAChunk, LayerCopy::framesPerChunk + 2 * LayerCopy::blockFrames);
}

TEST (Looper, OverdubsAddExactlyAtAnyLevel)
{
    constexpr int frames = 4000; // 200 whole cycles of 200 Hz: an input at 200 Hz adds in phase

    // One pass first, so the dub starts on frame 0. It ends 96 samples before frame 0 comes round
    // again, and 64 more samples let its fade-out finish. With 1 pass and 4000 frames, the end is
    // pressed at frame 3904, which is why the check below stops at frame 3800.
    const auto dubPasses = [] (Rig& rig, const Input& in, int passes)
    {
        rig.run (frames, in);                       // the taken loop plays from frame 0
        rig.press (LoopCommand::loop, in);          // the overdub starts on frame 0
        rig.run (passes * frames - 96, in);
        rig.press (LoopCommand::loop, in);          // and ends, fading, before frame 0 again
        rig.run (64, in);
    };

    // Past the overdub's fade-in and before its fade-out every frame is the loop plus what each
    // pass heard there (FADE 0 keeps the loop whole); with silence in, the loop stays as it was,
    // bit for bit, however loud it is.
    const struct Case
    {
        const char* what;
        float loopLevel;
        Input in;
        int passes;
    } cases[] {
        { "quiet on quiet", 0.4f, sine (310.0, lowRate, 0.4f), 1 },
        { "loud on loud, in phase: twice full scale", 1.0f, sine (200.0, lowRate, 1.0f), 1 },
        { "full scale for 20 passes: 21 times", 1.0f, sine (200.0, lowRate, 1.0f), 20 },
        { "a loop over full scale with silence in", 1.5f, silence(), 5 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        std::vector<float> loop ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            loop[(size_t) i] = sine (200.0, lowRate, c.loopLevel) (i).first;
        ASSERT_TRUE (handOver (rig.looper, loop, freeLoop()));
        dubPasses (rig, c.in, c.passes);

        const auto layer = rig.activeLeft();
        ASSERT_EQ ((int) layer.size(), frames) << c.what;
        // Frames 0..63 hold the fade-in and the last 200 the fade-out, so only the frames between
        // must match exactly.
        for (int f = 64; f < frames - 200; ++f)
        {
            // The input is indexed by the running sample count, and pass 1 starts one loop length
            // in, so frame f of pass p heard sample p*frames + f. The sum is built in the same
            // order, loop first, so float equality holds.
            float sum = loop[(size_t) f];
            for (int pass = 1; pass <= c.passes; ++pass)
                sum += c.in ((long) (pass * frames + f)).first;
            ASSERT_EQ (layer[(size_t) f], sum) << c.what << ": frame " << f;
        }

        // Played back at full level, as loud as the layer holds it.
        rig.run (frames);
        // The loudest absolute sample the layer holds, even above 1.0 as in the 1.5 case, must be
        // what the next pass outputs, so playback neither scales nor limits it.
        const float loudest = std::abs (*std::max_element (layer.begin(), layer.end(), [] (float x, float y)
                                                          { return std::abs (x) < std::abs (y); }));
        EXPECT_FLOAT_EQ (rig.peak(), loudest) << c.what;
    }

    // A stray NaN and a huge sample from the host: held at the engine's input limit, the loop
    // stays finite.
    {
        Rig rig;
        ASSERT_TRUE (handOver (rig.looper, std::vector<float> ((size_t) frames, 0.5f), freeLoop()));
        const auto full = sine (200.0, lowRate, 1.0f);
        // Sample 10007 is frame 2007 of the second dubbed pass (2*4000 + 2007), well inside the
        // overdub: NaN on the left, 1e30 on the right.
        const Input in = [&full] (long n)
        {
            if (n == 10007)
                return std::pair<float, float> { std::numeric_limits<float>::quiet_NaN(), 1.0e30f };
            return full (n);
        };
        dubPasses (rig, in, 3);
        for (const float v : rig.activeLeft())
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (Looper, DisplayRebuildReadsAFixedNumberOfFramesPerChunkAtAnyRate)
{
    for (const double rate : { lowRate, 32000.0 })
    {
        Rig rig (rate);
        auto& looper = rig.looper;
        // A display bin covers 0.05 s, so 640 bins cover 32 s; at 32000 Hz that is 1600 frames a
        // bin.
        const int binWidth = (int) (0.05 * rate);
        const int frames = looper.maxFrames() - 7; // 640 bins, the last one short

        // Noise whose level changes from bin to bin, the two channels different.
        std::vector<float> left ((size_t) frames), right ((size_t) frames);
        std::vector<float> expected (Looper::numPeaks, 0.0f);
        std::uint32_t seed = 12345u;
        // A linear congruential generator. The shift keeps its top 24 bits, and dividing by 2^23
        // and subtracting 1 maps them to [-1, 1).
        const auto noise = [&seed] { return (float) ((seed = seed * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f; };
        for (int f = 0; f < frames; ++f)
        {
            const int bin = f / binWidth;
            // The level is set per bin, so neighbouring bins differ: bin 0 gets 0.1 and bin 1 gets
            // 0.1 + 0.8*37/101, about 0.39.
            const float scale = 0.1f + 0.8f * (float) ((bin * 37) % 101) / 101.0f;
            left[(size_t) f] = scale * noise();
            right[(size_t) f] = scale * noise();
            expected[(size_t) bin] = std::max ({ expected[(size_t) bin], std::abs (left[(size_t) f]),
                                                 std::abs (right[(size_t) f]) });
        }
        // Handed over stopped, so the rebuild is the only work that reads the loop.
        ASSERT_TRUE (looper.handOverLoop (left.data(), right.data(), frames, rate, freeLoop ((int) LoopState::Stopped)));

        // Counts only bins whose shown peak equals the exact expected one. Bins past the loop
        // expect 0 and are left out, so a bin shown too early with only part of its frames fails
        // to count.
        const auto binsShown = [&]
        {
            int shown = 0;
            for (int b = 0; b < Looper::numPeaks; ++b)
                shown += expected[(size_t) b] > 0.0f && looper.telemetry().peaks[b].load() == expected[(size_t) b] ? 1 : 0;
            return shown;
        };

        int chunks = 0, mostScanned = 0;
        do
        {
            rig.run (32);
            ++chunks;
            mostScanned = std::max (mostScanned, looper.readout().framesScannedThisChunk);
            if (chunks == 1)
            {
                // After one chunk at most as many whole bins as fit in a chunk's share may be
                // shown, since a bin split across chunks must wait for its rest.
                EXPECT_LE (binsShown(), LoopPeaks::refreshFramesPerChunk / binWidth) << rate << " Hz: first chunk";
            }
        } while (looper.readout().refreshing && chunks < 100000);

        EXPECT_LE (mostScanned, LoopPeaks::refreshFramesPerChunk) << rate << " Hz";
        // Ceiling division: each chunk but the last scans exactly its share.
        EXPECT_EQ (chunks, (frames + LoopPeaks::refreshFramesPerChunk - 1) / LoopPeaks::refreshFramesPerChunk)
            << rate << " Hz: a 32 s loop in a quarter of a second of chunks";
        EXPECT_EQ (binsShown(), 640) << rate << " Hz: every bin's peak, also of bins split across chunks";
    }
}

TEST (Looper, PreparingAgainAtTheSameRateKeepsItsMemoryAndEmptiesIt)
{
    Rig rig;
    rig.recordFree (4000, sine (200.0, lowRate));
    rig.press (LoopCommand::loop, sine (310.0, lowRate));
    rig.run (4000, sine (310.0, lowRate)); // the other layer holds the UNDO copy
    ASSERT_TRUE (handOver (rig.looper, ramp (3000), freeLoop())); // and the spare a loop

    // Checks every buffer, both channels, over the whole prepared length, including the crossfade
    // margin.
    const auto allZero = [] (const Looper& looper)
    {
        for (int b = 0; b < LoopBuffers::numBuffers; ++b)
            for (int c = 0; c < 2; ++c)
                for (int f = 0; f < looper.readout().bufferFrames; ++f)
                    if (looper.bufferSample (b, c, f) != 0.0f)
                        return false;
        return true;
    };

    {
        // Preparing again at the same rate must reuse its buffers: no heap allocation inside this
        // scope, yet every buffer is emptied and the state reads Empty after a chunk.
        const qorv::test::ScopedAllocationCount allocations;
        rig.looper.prepare (lowRate);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_TRUE (allZero (rig.looper));
    rig.run (32);
    EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Empty);

    rig.looper.prepare (2.0 * lowRate);
    const auto prepared = rig.looper.readout();
    // At the doubled rate the buffers grow to the 32 s limit, 256000 frames, plus a crossfade and
    // 4 frames.
    EXPECT_EQ (prepared.bufferFrames, rig.looper.maxFrames() + prepared.crossfade + 4);
    EXPECT_EQ (rig.looper.maxFrames(), 256000);
    EXPECT_TRUE (allZero (rig.looper));
}

//==============================================================================
TEST (Looper, HandedOverLoopIsTakenAtTheNextChunk)
{
    Rig rig;
    const auto audio = ramp (6000, 0.8f);
    auto description = freeLoop ((int) LoopState::Stopped);
    // The layer count in the description is reported as given, though only one layer of audio is
    // handed over.
    description.layers = 3;
    ASSERT_TRUE (handOver (rig.looper, audio, description));

    rig.run (2000);
    EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Stopped);
    EXPECT_EQ (rig.looper.telemetry().layers.load(), 3);
    EXPECT_EQ (rig.peak(), 0.0f) << "a stopped loop stays silent";
    EXPECT_EQ (rig.activeLeft(), audio);

    rig.press (LoopCommand::loop);
    rig.run (2000);
    EXPECT_GT (rig.peak(), 0.3f);
}

TEST (Looper, HandOverRulesOnLengthRateAndOrder)
{
    Rig rig;
    // A loop must be at least two crossfades long; one frame less is refused. The second refusal
    // is a loop at 44100 Hz, which differs from the rig's rate.
    const int shortest = 2 * rig.looper.readout().crossfade;
    const auto d = freeLoop();

    EXPECT_FALSE (handOver (rig.looper, ramp (shortest - 1), d)) << "shorter than two crossfades";
    const auto other = ramp (1000);
    EXPECT_FALSE (rig.looper.handOverLoop (other.data(), nullptr, 1000, 44100.0, d)) << "not resampled";

    EXPECT_TRUE (handOver (rig.looper, ramp (shortest), d));
    // A hand-over not yet taken is replaced by the next one, and a loop longer than 32 s is cut to
    // the limit rather than refused.
    EXPECT_TRUE (handOver (rig.looper, ramp (rig.looper.maxFrames() + 500, 0.5f), d)) << "replaces the first";
    LoopAudio waiting;
    ASSERT_TRUE (rig.looper.copyLoop (waiting)) << "a loop not taken yet is the current one";
    EXPECT_EQ ((int) waiting.left.size(), rig.looper.maxFrames()) << "cut to 32 s";

    // The press's chunk takes the waiting loop before the UNDO, and a taken loop has no older
    // layer behind it, so the loop stays.
    rig.press (LoopCommand::undo); // taken first, so nothing older comes back
    EXPECT_EQ (rig.looper.readout().length, rig.looper.maxFrames());
    EXPECT_EQ (rig.activeLeft(), waiting.left);

    ASSERT_TRUE (handOver (rig.looper, ramp (3000), d));
    // Preparing discards the pending hand-over, so the next chunk finds nothing to take.
    rig.looper.prepare (lowRate);
    rig.run (32);
    EXPECT_EQ (rig.looper.telemetry().state.load(), (int) LoopState::Empty) << "preparing drops a stale hand-over";
}

TEST (Looper, SavingFindsNoLoopWhileRecording)
{
    Rig rig;
    // Sync off, so the recording length is set by the presses alone.
    rig.settings[param::loopSync] = 0.0f;
    rig.press (LoopCommand::loop, sine (200.0, lowRate));
    rig.run (1000, sine (200.0, lowRate));
    LoopAudio audio;
    EXPECT_FALSE (rig.looper.copyLoop (audio));

    rig.press (LoopCommand::loop);
    ASSERT_TRUE (rig.looper.copyLoop (audio));
    // 1032 frames, not 1000: the presses' own chunks add to what the run records.
    EXPECT_EQ (audio.description.length, 1032);
    EXPECT_EQ (audio.description.state, (int) LoopState::Playing);
    EXPECT_DOUBLE_EQ (audio.sampleRate, lowRate);
}

TEST (Looper, UnreadableSettingsReadAsSilentUnfadedUnshiftedAndTheWholeLoop)
{
    const struct Case
    {
        // Each case sets exactly one of the two member pointers, for the float or the double
        // setting it reads.
        int index;
        float LoopSettings::*floatSetting;
        double LoopSettings::*doubleSetting;
        double expected;
    } cases[] {
        { param::loopLevel, &LoopSettings::level, nullptr, 0.0 },
        { param::loopFade, &LoopSettings::fade, nullptr, 0.0 },
        { param::loopPitch, nullptr, &LoopSettings::pitch, 0.0 },
        { param::loopStart, nullptr, &LoopSettings::sectionStart, 0.0 },
        { param::loopEnd, nullptr, &LoopSettings::sectionEnd, 1.0 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        // A NaN setting must read as its neutral value: level and fade 0, pitch 0, section start 0
        // and end 1.
        rig.settings[(size_t) c.index] = std::nanf ("");
        rig.run (32);
        const auto read = rig.looper.readout().settings;
        EXPECT_EQ (c.floatSetting != nullptr ? (double) (read.*c.floatSetting) : read.*c.doubleSetting, c.expected)
            << "parameter " << c.index;
    }
}

TEST (Looper, ExtremeSettingsNeverGiveNaN)
{
    const float extremes[] { -1.0e9f, -24.0f, 0.0f, 0.5f, 1.0f, 24.0f, 1.0e9f, std::nanf ("") };
    const int indices[] { param::loopLevel, param::loopFade, param::loopSpeed, param::loopReverse, param::loopSync,
                          param::loopBars, param::loopPitch, param::loopTempo, param::loopStart, param::loopEnd };

    Rig rig;
    rig.recordFree (2000, sine (200.0, lowRate));
    // The bits posted cycle through 1 to 31 (31 % 31 + 1 gives 1 again), so different values are
    // posted alongside the settings.
    int bits = 1;
    for (const int index : indices)
        for (const float value : extremes)
        {
            rig.settings[(size_t) index] = value;
            rig.looper.post (bits);
            bits = bits % 31 + 1;
            rig.run (256, sine (90.0, lowRate, 1.0f));
            for (size_t i = 0; i < rig.outL.size(); ++i)
                ASSERT_TRUE (std::isfinite (rig.outL[i]) && std::isfinite (rig.outR[i]))
                    << "parameter " << index << " = " << value;
            // Defaults are restored after each value, so only one setting is extreme at a time.
            rig.settings = paramDefaults();
        }
}

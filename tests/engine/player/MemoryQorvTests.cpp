#include "AllocationCounter.h"
#include "ChangeClick.h"
#include "TestSupport.h"
#include "core/ParamLayout.h"
#include "model/ChoiceTables.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"
#include "dsp/simd/Width.h"
#include "engine/player/MemoryQorv.h"
#include "engine/store/MemoryStore.h"
#include "engine/UnitSettings.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace qorv::kyt;

namespace
{
    // At 2048 Hz a beat at 120 bpm lasts exactly 1024 samples (so the clock is exact in binary)
    // and the memory holds 368640 frames, so ring wraps and limits come quickly.
    constexpr double rate = 2048.0;
    constexpr int maxBlock = 32;
    constexpr int guard = MemoryQorv::nowGuardFrames;
    // The ramp written into the memory: frame k holds k mod rampModulus on the left (exact in 16
    // bits) and 1.0 on the right. The modulus is a prime, so a frame and the frame one ring
    // length later never hold the same value.
    constexpr int rampModulus = 32749;
    const float xfStep = (float) (1.0 / (0.006 * rate));

    StereoFrame rampFrame (std::int64_t k)
    {
        return { (float) (k % rampModulus) / MemoryStore::unitValue, 1.0f };
    }

    float rampValue (double frame)
    {
        return (float) std::fmod (frame, (double) rampModulus) / MemoryStore::unitValue;
    }

    /** The four frames of a read at `frame` straddle the ramp's jump back to 0. */
    bool nearRampWrap (double frame)
    {
        const auto m = (std::int64_t) std::floor (frame) % rampModulus;
        return m >= rampModulus - 2 || m == 0;
    }

    /** A single read of the ramp at full gain names the frame it took. */
    ::testing::AssertionResult readsFrame (StereoFrame out, double frame)
    {
        if (! (out.right > 0.5f))
            return ::testing::AssertionFailure() << "silent (right " << out.right << ") where frame " << frame
                                                 << " was due";
        if (nearRampWrap (frame))
            return ::testing::AssertionSuccess();
        const double taken = (double) out.left / out.right * MemoryStore::unitValue;
        const double miss = std::remainder (taken - std::fmod (frame, (double) rampModulus), (double) rampModulus);
        if (std::abs (miss) > 0.02)
            return ::testing::AssertionFailure() << "read a frame " << miss << " frames off frame " << frame;
        return ::testing::AssertionSuccess();
    }

    /** The own memory, its writer and reader and the memory qorv, driven like the engine drives
        them: chunks of 32, the host playing from beat 0. */
    struct Rig
    {
        const double sampleRate;
        std::shared_ptr<MemoryStore> store = MemoryStore::make (sampleRate);
        std::atomic<MemoryStore*> from { nullptr };
        MemoryWriter writer;
        MemoryReader reader;
        MemoryQorv qorv;
        const UnitSettings map;
        juce::Random random { 7749 };
        ParamVector mod = paramDefaults();
        double bpm = 120.0;
        double clock = 0.0; // beats at the start of the next chunk
        bool hostPlays = true;
        float qorvGain = 1.0f;
        std::int64_t sample = 0; // samples run so far

        explicit Rig (double atRate = rate) : sampleRate (atRate)
        {
            writer.prepare (store.get());
            reader.prepare (store.get(), maxBlock);
            qorv.prepare (sampleRate, maxBlock);
            set (param::qorvMode, 0);
            set (param::qorvBlur, 0);
            set (param::qorvLength, 8); // 1/4
        }

        void set (int index, float value) { mod[(size_t) index] = value; }
        double spb() const { return samplesPerBeat (bpm, sampleRate); }

        /** Runs `count` samples of `input` (frame count -> pair), calling `check` with each
            output pair. */
        template <typename Input, typename Check>
        void run (std::int64_t count, Input&& input, Check&& check)
        {
            for (std::int64_t done = 0; done < count;)
            {
                const int n = (int) std::min<std::int64_t> (maxBlock, count - done);
                const bool capture = readBool (mod[param::qorvCapture]);
                reader.chooseMemory (from, sampleRate, capture, writer);
                writer.setSettings ({ mod[param::qorvRegen], qorvGain, capture, spb() });
                auto settings = map.qorv (mod);
                settings.chunkClock = clock;
                settings.samplesPerBeat = spb();
                qorv.setSettings (settings, reader);
                for (int i = 0; i < n; ++i)
                {
                    reader.beginSample (writer);
                    const StereoFrame out = qorv.process (i, reader, random);
                    check (out);
                    writer.process (input (writer.framesWritten()), out, clock + i / spb(), hostPlays);
                    ++sample;
                }
                clock += n / spb();
                done += n;
            }
        }

        template <typename Check>
        void run (std::int64_t count, Check&& check)
        {
            run (count, rampFrame, check);
        }

        void run (std::int64_t count)
        {
            run (count, rampFrame, [] (StereoFrame) {});
        }
    };

    /** Runs with mode OFF, then switches to `mode` so that it starts sounding at `samples`:
        OFF fades out first, and the new mode begins in the sample where that fade ends. */
    void prefillThen (Rig& rig, std::int64_t samples, QorvMode mode)
    {
        const auto fadeOut = (std::int64_t) std::ceil (1.0 / xfStep) - 1;
        rig.run (samples - fadeOut - rig.sample);
        rig.set (param::qorvMode, (float) mode);
    }

    // Samples a REPEAT cycle of 1/4 lasts at 120 bpm, and the first sample of a cycle.
    constexpr std::int64_t cycle = 1024;
    constexpr std::int64_t start = 400 * cycle; // more than the ring holds
} // namespace

//==============================================================================
TEST (MemoryQorv, RepeatAtSpeedOnePlaysTheInputAsFarBackAsItsReach)
{
    // At speed 1 each cycle's window continues where the last one ended, so REPEAT is a plain
    // delay of reach + window.
    const struct { const char* name; int reach; float focus; int barsAgo; std::int64_t delay; } cases[] {
        { "NOW, focus 0", 0, 0.0f, 4, guard + 1024 },
        { "NOW, focus 1.5 s", 0, 1.5f, 4, 3072 + guard + 1024 },
        { "NOW, focus 60 s", 0, 60.0f, 4, 122880 + guard + 1024 },
        { "BARS AGO 1", 1, 0.0f, 1, 4096 + guard },
        { "BARS AGO 4", 1, 0.0f, 4, 16384 + guard },
        { "BARS AGO 64", 1, 0.0f, 64, 262144 + guard },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.set (param::qorvReach, (float) c.reach);
        rig.set (param::qorvFocus, c.focus);
        rig.set (param::qorvBarsAgo, (float) c.barsAgo);
        prefillThen (rig, start, QorvMode::repeat);

        int failures = 0;
        float highestRight = 0.0f;
        rig.run (3 * cycle, [&] (StereoFrame out)
        {
            if (rig.sample < start + 16)
                return; // fading in
            highestRight = std::max (highestRight, out.right);
            if (! readsFrame (out, (double) (rig.sample - c.delay)) && failures++ < 3)
                ADD_FAILURE() << "sample " << rig.sample << ": " << readsFrame (out, (double) (rig.sample - c.delay)).message();
        });
        EXPECT_EQ (failures, 0);
        EXPECT_EQ (highestRight, 1.0f) << "a steady cycle never crossfades";
    }
}

TEST (MemoryQorv, RepeatReplaysItsWindowOncePerCycleAtSpeedAndDirection)
{
    // NOW with focus 1 s: the window of each cycle ends 1 s and 8 frames before the cycle began.
    constexpr double back = 2048 + guard;
    const struct { const char* name; float speed, pitch; bool reverse; float gain; double (*frameAt) (double); } cases[] {
        { "speed 1", 1.0f, 0.0f, false, 1.0f, [] (double j) { return j; } },
        { "speed -1 plays backwards", -1.0f, 0.0f, false, 1.0f, [] (double j) { return 1024.0 - j; } },
        { "REVERSE at speed -1 plays forwards", -1.0f, 0.0f, true, 1.0f, [] (double j) { return j; } },
        { "REVERSE at speed 1 plays backwards", 1.0f, 0.0f, true, 1.0f, [] (double j) { return 1024.0 - j; } },
        { "speed 0.5", 0.5f, 0.0f, false, 1.0f, [] (double j) { return 0.5 * j; } },
        { "an octave up twice through", 1.0f, 12.0f, false, 1.0f, [] (double j) { return std::fmod (2.0 * j, 1024.0); } },
        { "speed 0.04 fades towards silence", 0.04f, 0.0f, false, 0.5f, [] (double j) { return 0.04 * j; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.set (param::qorvFocus, 1.0f);
        rig.set (param::qorvSpeed, c.speed);
        rig.set (param::qorvPitch, c.pitch);
        rig.set (param::qorvReverse, c.reverse ? 1.0f : 0.0f);
        prefillThen (rig, start, QorvMode::repeat);

        int failures = 0;
        rig.run (4 * cycle, [&] (StereoFrame out)
        {
            const auto j = (rig.sample - start) % cycle;
            const auto cycleStart = rig.sample - j;
            const double frame = (double) cycleStart - back - 1024.0 + c.frameAt ((double) j);
            const bool settled = rig.sample >= start + cycle && j >= 16 && std::abs (j - 512) > 16 && j < 1008;
            if (! settled)
                return;
            const StereoFrame full { out.left / c.gain, out.right / c.gain };
            if (std::abs (out.right - c.gain) > 1.0e-6f || ! readsFrame (full, frame))
                if (failures++ < 3)
                    ADD_FAILURE() << "sample " << j << " of a cycle: right " << out.right << ", "
                                  << readsFrame (full, frame).message();
        });
        EXPECT_EQ (failures, 0);
    }

    Rig still;
    still.set (param::qorvSpeed, 0.0f);
    prefillThen (still, start, QorvMode::repeat);
    float loudest = 0.0f;
    still.run (4 * cycle, [&] (StereoFrame out) { loudest = std::max ({ loudest, std::abs (out.left), std::abs (out.right) }); });
    EXPECT_EQ (loudest, 0.0f) << "speed 0 is silent";
}

TEST (MemoryQorv, RepeatRestartCrossfadesOverSixMillisecondsWhileTheOldHeadRunsOn)
{
    // Backwards at speed 1: each cycle ends at its window's start and the next begins at the
    // next window's end, a jump. The old head goes on backwards one frame per sample. The fade
    // leaves and reaches its ends flat, and the two gains always add up to 1.
    constexpr double back = 2048 + guard;
    Rig rig;
    rig.set (param::qorvFocus, 1.0f);
    rig.set (param::qorvSpeed, -1.0f);
    prefillThen (rig, start, QorvMode::repeat);
    rig.run (start + cycle - rig.sample);

    for (int restart = 0; restart < 3; ++restart)
    {
        const auto cycleStart = rig.sample;
        const double newHead = (double) cycleStart - back;               // window end
        const double oldHead = (double) cycleStart - back - 2.0 * 1024.0 + 1.0; // where the last cycle ended
        float progress = 0.0f;
        int k = 0, fading = 0;
        rig.run (cycle, [&] (StereoFrame out)
        {
            if (k < 40)
            {
                const float newGain = fadeCurve (progress);
                const float oldGain = 1.0f - newGain;
                progress = std::min (1.0f, progress + xfStep);
                const float expectedLeft = newGain * rampValue (newHead - k) + oldGain * rampValue (oldHead - 1 - k);
                EXPECT_NEAR (out.right, 1.0f, 1.0e-6f) << "sample " << k;
                EXPECT_NEAR (out.left, expectedLeft, 2.0e-6f) << "sample " << k;
                if (oldGain > 0.0f)
                    ++fading;
            }
            ++k;
        });
        EXPECT_EQ (fading, (int) std::ceil (0.006 * rate)) << "the crossfade lasts 6 ms";
    }
}

TEST (MemoryQorv, RepeatJumpsCloserThanTheCrossfadeLetEveryHeadFadeOutWhole)
{
    // 1/32 at 400 bpm plays a 64-frame window at rate 8: the head wraps every five samples or
    // so, much closer than the 13 samples of a 6 ms crossfade here. Each head still fades out
    // along its curve while the next fade runs, so the gains keep adding up to 1: the right
    // channel, 1.0 in every frame, never moves.
    Rig rig;
    rig.bpm = 400.0;
    rig.set (param::qorvFocus, 1.0f);
    rig.set (param::qorvLength, 0.0f);
    rig.set (param::qorvSpeed, 2.0f);
    rig.set (param::qorvPitch, 24.0f);
    prefillThen (rig, start, QorvMode::repeat);

    float lowest = 2.0f, highest = 0.0f;
    int mostHeads = 0;
    rig.run (4096, [&] (StereoFrame out)
    {
        if (rig.sample < start + 32)
            return; // fading in
        lowest = std::min (lowest, out.right);
        highest = std::max (highest, out.right);
        mostHeads = std::max (mostHeads, 1 + rig.qorv.fadingHeads());
    });
    EXPECT_NEAR (lowest, 1.0f, 1.0e-5f);
    EXPECT_NEAR (highest, 1.0f, 1.0e-5f);
    EXPECT_GE (mostHeads, 3) << "the fades overlap";
    EXPECT_LE (mostHeads, MemoryQorv::maxRepeatHeads);
}

TEST (MemoryQorv, FarReachIsHeldWhereTheWriterCannotReachTheWindowWithinACycle)
{
    // BARS AGO 64 at 20 bpm is 768 s, far beyond the memory: the window is held back. Played
    // backwards, the head reaches the window's oldest frame at the end of the cycle; by then
    // the writer has moved on by a whole cycle and must still be behind it.
    const struct { const char* name; int length; } cases[] { { "1/4", 8 }, { "4 BARS", 13 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.bpm = 20.0;
        rig.set (param::qorvReach, 1.0f);
        rig.set (param::qorvBarsAgo, 64.0f);
        rig.set (param::qorvLength, (float) c.length);
        rig.set (param::qorvSpeed, -1.0f);
        prefillThen (rig, start, QorvMode::repeat);

        const double noteLength = noteLengthChoices[c.length].value * rig.spb();
        const auto capacity = rig.store->capacity;
        int failures = 0;
        double windowAge = 0.0, lastWindow = 0.0;
        float fadingBefore = 0.0f;
        rig.run ((std::int64_t) (1.3 * noteLength), [&] (StereoFrame out)
        {
            if (rig.qorv.windowStart() != lastWindow)
                windowAge = std::max (windowAge, (double) rig.sample - rig.qorv.windowStart());
            lastWindow = rig.qorv.windowStart();
            const bool fading = fadingBefore > 0.0f || rig.qorv.fadingGain() > 0.0f;
            fadingBefore = rig.qorv.fadingGain();
            if (fading || rig.qorv.headGain() < 1.0f || rig.qorv.modeFade() < 1.0f)
                return;
            if (! readsFrame (out, rig.qorv.readPosition()) && failures++ < 3)
                ADD_FAILURE() << "sample " << rig.sample - start << ": "
                              << readsFrame (out, rig.qorv.readPosition()).message();
        });
        EXPECT_EQ (failures, 0);
        EXPECT_EQ (rig.qorv.windowLength(), std::min (noteLength, 32.0 * rate)) << "at most 32 s";
        EXPECT_LE (windowAge + noteLength, capacity - 4 * maxBlock) << "the writer never reaches the window";
        EXPECT_GT (windowAge, capacity - 2.2 * noteLength - 1000.0) << "held near the limit";
    }
}

//==============================================================================
namespace
{
    /** Checks every read the memory qorv takes in one sample: nothing the writer has
        overwritten and nothing younger than 8 frames before "now". Keeps the first fault. */
    struct ReadWatch
    {
        int ages[MemoryQorv::numVoices] {};
        float fadingGainBefore = 0.0f;
        std::string fault;
        long reads = 0;
        long contentChecks = 0;

        void note (const char* what, double frame, const Rig& rig)
        {
            if (! fault.empty())
                return;
            std::ostringstream s;
            s << what << " at sample " << rig.sample << ": frame " << frame << ", now " << rig.reader.now()
              << ", readable " << rig.reader.oldestReadable() << ".." << rig.reader.newestReadable();
            fault = s.str();
        }

        void check (const Rig& rig, StereoFrame out, double headRate)
        {
            const auto& q = rig.qorv;
            const double youngest = (double) rig.reader.now() - guard + 1.0e-6;
            const bool played = q.activeMode() != QorvMode::off && q.songBarStatus() == SongBarStatus::usable;

            if (played && q.activeMode() == QorvMode::repeat)
            {
                ++reads;
                if (! rig.reader.canRead (q.readPosition()) || q.readPosition() > youngest)
                    note ("REPEAT head", q.readPosition(), rig);
                if (fadingGainBefore > 0.0f || q.fadingGain() > 0.0f)
                {
                    // The fading heads may run on past the window's end, but a frame the writer
                    // has overwritten they must not reach (a frame not yet written reads silent).
                    for (int k = 0; k < q.fadingHeads(); ++k)
                    {
                        ++reads;
                        if (! rig.reader.canRead (q.fadingPosition (k)) && q.fadingPosition (k) < youngest)
                            note ("fading REPEAT head", q.fadingPosition (k), rig);
                    }
                }
                else if (q.headGain() >= 1.0f && q.modeFade() >= 1.0f && std::abs (headRate) >= 0.08)
                {
                    ++contentChecks;
                    if (! readsFrame (out, q.readPosition()))
                        note (("REPEAT played another frame: " + std::string (readsFrame (out, q.readPosition()).message())).c_str(),
                              q.readPosition(), rig);
                }
            }
            fadingGainBefore = q.fadingGain();

            for (int v = 0; v < MemoryQorv::numVoices; ++v)
            {
                const auto& pool = q.voicePool();
                if (q.voiceAge (v) == ages[v])
                    continue; // not played in this sample
                ages[v] = q.voiceAge (v);
                ++reads;
                const double frame = pool.position[v] - pool.increment[v];
                if (! rig.reader.canRead (frame) || frame > youngest)
                    note ("voice", frame, rig);
            }
        }
    };
} // namespace

/** Every shards-th case from the shard's own first: each case fills the whole memory first, so
    the shards run side by side under ctest. */
struct NoReadEver : ::testing::TestWithParam<int>
{
    static constexpr int shards = 4;
};

TEST_P (NoReadEver, TakesAFrameTheWriterOverwroteOrOneYoungerThanItsAim)
{
    enum Reach { now = 0, barsAgo = 1, oldSongBar = 2 };
    struct Case
    {
        const char* name;
        QorvMode mode;
        Reach reach;
        float focus;
        int length;
        double bpm;
        float speed, pitch, blur;
        bool reverse = false;
        bool capture = false;
        float density = 0.5f;
        float size = 120.0f;
    };
    const Case cases[] {
        { "REPEAT 64 bars ago, 20 bpm, 4 BARS", QorvMode::repeat, barsAgo, 0, 13, 20, 1, 0, 0 },
        { "REPEAT 64 bars ago, 20 bpm, 1/4 backwards", QorvMode::repeat, barsAgo, 0, 8, 20, -1, 0, 0 },
        { "REPEAT 64 bars ago, 20 bpm, 4 BARS slow, blurred", QorvMode::repeat, barsAgo, 0, 13, 20, 0.25f, 0, 1 },
        { "REPEAT 64 bars ago, 20 bpm, 2 BARS at rate 8", QorvMode::repeat, barsAgo, 0, 12, 20, 2, 24, 0 },
        { "REPEAT 64 bars ago, 20 bpm, REVERSE at -2 down two octaves", QorvMode::repeat, barsAgo, 0, 13, 20, -2, -24, 0.3f, true },
        { "REPEAT 60 s back, 20 bpm, 4 BARS backwards", QorvMode::repeat, now, 60, 13, 20, -1, 0, 0.5f },
        { "REPEAT old song bar, 120 bpm, 4 BARS backwards", QorvMode::repeat, oldSongBar, 0, 13, 120, -1, 0, 0 },
        { "REPEAT old song bar, 20 bpm, 4 BARS half speed, blurred", QorvMode::repeat, oldSongBar, 0, 13, 20, 0.5f, 0, 1 },
        { "REPEAT 64 bars ago, 400 bpm, 1 BAR", QorvMode::repeat, barsAgo, 0, 11, 400, -0.7f, 5, 0.2f },
        { "REPEAT now, 400 bpm, 1/32 at rate 8", QorvMode::repeat, now, 0, 0, 400, 2, 24, 0 },
        { "REPEAT now, 120 bpm, 1/32 odd speed", QorvMode::repeat, now, 0, 0, 120, 1.3f, 7, 1 },
        { "GRAIN 64 bars ago, 20 bpm, up two octaves", QorvMode::grain, barsAgo, 0, 13, 20, 1, 24, 1, false, false, 1, 1000 },
        { "GRAIN now, up two octaves", QorvMode::grain, now, 0, 8, 120, 1, 24, 1, false, false, 1, 1000 },
        { "GRAIN 64 bars ago, backwards down two octaves", QorvMode::grain, barsAgo, 0, 13, 20, -2, -24, 1, true, false, 1, 1000 },
        { "GRAIN now under CAPTURE, up two octaves", QorvMode::grain, now, 0, 8, 120, 1, 24, 1, false, true, 1, 1000 },
        { "GRAIN old song bar, backwards", QorvMode::grain, oldSongBar, 0, 13, 20, 1, 0, 1, true, false, 1, 1000 },
        { "PULSE 64 bars ago, 20 bpm, fast", QorvMode::pulse, barsAgo, 0, 8, 20, 2, 24, 1, false, false, 1, 1000 },
        { "PULSE now, backwards", QorvMode::pulse, now, 0, 5, 120, -2, 0, 1, false, false, 1, 1000 },
        { "PULSE now under CAPTURE, fast", QorvMode::pulse, now, 0, 5, 120, 2, 24, 1, false, true, 1, 1000 },
    };

    for (size_t i = (size_t) GetParam(); i < std::size (cases); i += NoReadEver::shards)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.bpm = c.bpm;
        rig.set (param::qorvReach, c.reach == oldSongBar ? 2.0f : (float) c.reach);
        rig.set (param::qorvBarsAgo, 64.0f);
        rig.set (param::qorvFocus, c.focus);
        rig.set (param::qorvLength, (float) c.length);
        rig.set (param::qorvSpeed, c.speed);
        rig.set (param::qorvPitch, c.pitch);
        rig.set (param::qorvBlur, c.blur);
        rig.set (param::qorvReverse, c.reverse ? 1.0f : 0.0f);
        rig.set (param::qorvDensity, c.density);
        rig.set (param::qorvSize, c.size);

        const auto capacity = rig.store->capacity;
        rig.run (capacity + 4096);
        if (c.reach == oldSongBar)
        {
            // A bar 60 % of the memory back: playable now, but it ages during the test.
            int bar = 0;
            while (bar + 1 < MemoryStore::numBarStarts
                   && rig.writer.framesWritten() - rig.store->barStart[bar + 1].load() > 0.6 * capacity)
                ++bar;
            rig.set (param::qorvSongBar, (float) (bar + 1));
        }
        rig.set (param::qorvCapture, c.capture ? 1.0f : 0.0f);
        rig.set (param::qorvMode, (float) c.mode);

        const double noteLength = noteLengthChoices[c.length].value * rig.spb();
        const double headRate = (c.reverse ? -1.0 : 1.0) * c.speed * std::exp2 (c.pitch / 12.0);
        ReadWatch watch;
        bool sounded = false;
        rig.run ((std::int64_t) std::max (20000.0, 1.25 * noteLength + 4096.0), [&] (StereoFrame out)
        {
            sounded = sounded || std::abs (out.left) > 0.0f;
            watch.check (rig, out, headRate);
        });
        EXPECT_EQ (watch.fault, "");
        EXPECT_TRUE (sounded);
        EXPECT_GT (watch.reads, 4000);
        if (c.mode == QorvMode::repeat && c.blur == 0.0f && c.reach != oldSongBar && noteLength >= 1024.0)
        {
            EXPECT_GT (watch.contentChecks, 5000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (MemoryQorv, NoReadEver, ::testing::Range (0, NoReadEver::shards));

//==============================================================================
TEST (MemoryQorv, SongBarPlaysFromItsFirstFrameWhileTheMemoryHoldsIt)
{
    Rig rig;
    rig.hostPlays = false;
    rig.set (param::qorvReach, 2.0f);
    rig.set (param::qorvSongBar, 2.0f);
    prefillThen (rig, 10000, QorvMode::repeat);

    // Before the host ever played: not in memory, silent.
    float loudest = 0.0f;
    rig.run (2000, [&] (StereoFrame out) { loudest = std::max (loudest, std::abs (out.right)); });
    EXPECT_EQ (rig.qorv.songBarStatus(), SongBarStatus::notInMemory);
    EXPECT_EQ (loudest, 0.0f);

    // The host plays from beat 0: bar 2 begins 4096 frames later and loops from 8 frames before.
    rig.hostPlays = true;
    rig.clock = 0.0;
    const auto bar2 = rig.sample + 4096;
    rig.run (4096 + 2 * cycle);
    EXPECT_EQ (rig.store->barStart[1].load(), bar2);
    EXPECT_EQ (rig.qorv.songBarStatus(), SongBarStatus::usable);
    const auto clockStart = rig.sample - (std::int64_t) std::llround (rig.clock * 1024.0);
    int failures = 0;
    rig.run (3 * cycle, [&] (StereoFrame out)
    {
        const auto j = (rig.sample - clockStart) % cycle;
        if (j >= 16 && ! readsFrame (out, (double) (bar2 - guard + j)) && failures++ < 3)
            ADD_FAILURE() << "sample " << j << ": " << readsFrame (out, (double) (bar2 - guard + j)).message();
    });
    EXPECT_EQ (failures, 0);

    // Beyond bar 1024 nothing is dated.
    rig.set (param::qorvSongBar, 1030.0f);
    rig.run (64);
    EXPECT_EQ (rig.qorv.songBarStatus(), SongBarStatus::notInMemory);
}

TEST (MemoryQorv, SongBarTooOldReadsAsOverwrittenAndRepeatGivesUpBeforeItsWindowIsReached)
{
    const struct { QorvMode mode; double lastPlayableAge; } cases[] {
        // GRAIN plays a bar until it is 97 % of the memory old.
        { QorvMode::grain, std::floor (0.97 * MemoryStore::capacityFor (rate)) - 1.0 },
        // REPEAT holds the window from 8 frames before the bar for a cycle (4 BARS, 16384
        // samples): it stops while the writer is still that far, and its lead, behind.
        { QorvMode::repeat, MemoryStore::capacityFor (rate) - 16384.0 - guard - 4 * maxBlock },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.mode);
        Rig rig;
        rig.set (param::qorvReach, 2.0f);
        rig.set (param::qorvSongBar, 2.0f);
        rig.set (param::qorvLength, 13.0f);
        rig.set (param::qorvSpeed, -1.0f);
        const auto bar2 = 4096;
        prefillThen (rig, 300000, c.mode);

        std::int64_t firstOverwritten = -1;
        ReadWatch watch;
        rig.run (80000, [&] (StereoFrame out)
        {
            watch.check (rig, out, -1.0);
            if (firstOverwritten < 0 && rig.qorv.songBarStatus() == SongBarStatus::overwritten)
                firstOverwritten = rig.sample;
            if (firstOverwritten >= 0)
            {
                EXPECT_EQ (out.right, 0.0f);
            }
        });
        EXPECT_EQ (watch.fault, "");
        ASSERT_GE (firstOverwritten, 0);
        const double ageWhenDropped = (double) (firstOverwritten - bar2);
        if (c.mode == QorvMode::grain)
        {
            EXPECT_EQ (ageWhenDropped, c.lastPlayableAge + 1.0);
        }
        else
        {
            EXPECT_LE (ageWhenDropped, c.lastPlayableAge);
        }
        EXPECT_EQ (rig.qorv.songBarStatus(), SongBarStatus::overwritten);
    }
}

//==============================================================================
namespace
{
    /** Samples at which grains started: a voice that has played once started in this sample.
        `each` is called with the pool and the voice. */
    template <typename Each>
    std::vector<std::int64_t> grainStarts (Rig& rig, std::int64_t samples, Each&& each)
    {
        std::vector<std::int64_t> starts;
        starts.reserve (4096);
        rig.run (samples, [&] (StereoFrame out)
        {
            for (int v = 0; v < MemoryQorv::numVoices; ++v)
                if (rig.qorv.voicePool().sounds (v) && rig.qorv.voiceAge (v) == 1)
                {
                    starts.push_back (rig.sample);
                    each (rig.qorv.voicePool(), v);
                }
            (void) out;
        });
        return starts;
    }
} // namespace

TEST (MemoryQorv, GrainRateFollowsDensityAndBlurJittersIt)
{
    const struct { float density, blur; double perSecond; } cases[] {
        { 0.0f, 0.0f, 2.0 }, { 0.5f, 0.0f, 2.0 * std::sqrt (40.0) }, { 1.0f, 0.0f, 80.0 },
        { 0.0f, 1.0f, 2.0 }, { 1.0f, 1.0f, 80.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "density " << c.density << " blur " << c.blur);
        Rig rig;
        rig.set (param::qorvDensity, c.density);
        rig.set (param::qorvBlur, c.blur);
        rig.set (param::qorvSize, 10.0f);
        prefillThen (rig, 40000, QorvMode::grain);
        const double seconds = 60.0;
        const auto starts = grainStarts (rig, (std::int64_t) (seconds * rate), [] (const VoicePool&, int) {});

        EXPECT_NEAR ((double) starts.size(), c.perSecond * seconds, c.blur > 0.0f ? 0.08 * c.perSecond * seconds : 1.0);
        if (c.blur == 0.0f)
        {
            const double interval = rate / c.perSecond;
            for (size_t k = 2; k < starts.size(); ++k) // the first grain comes one sample early
            {
                const auto gap = (double) (starts[k] - starts[k - 1]);
                ASSERT_TRUE (gap == std::floor (interval) || gap == std::ceil (interval)) << gap;
            }
        }
    }
}

TEST (MemoryQorv, TwentyFourVoicesAtMostAndANewGrainTakesOverTheOldest)
{
    Rig rig;
    rig.set (param::qorvDensity, 1.0f); // 80 grains a second
    rig.set (param::qorvSize, 1000.0f); // 1 s each: far more than 24 would sound
    prefillThen (rig, 40000, QorvMode::grain);

    int oldestAge[MemoryQorv::numVoices] {};
    bool allBusy = false;
    int takenOver = 0, wrongVoice = 0, mostActive = 0;
    rig.run (4 * (std::int64_t) rate, [&] (StereoFrame)
    {
        mostActive = std::max (mostActive, rig.qorv.activeVoices());
        for (int v = 0; v < MemoryQorv::numVoices; ++v)
        {
            if (rig.qorv.voiceAge (v) != 1 || ! allBusy)
                continue;
            ++takenOver;
            const int oldest = (int) (std::max_element (std::begin (oldestAge), std::end (oldestAge)) - std::begin (oldestAge));
            if (v != oldest)
                ++wrongVoice;
        }
        allBusy = rig.qorv.activeVoices() == MemoryQorv::numVoices;
        for (int v = 0; v < MemoryQorv::numVoices; ++v)
            oldestAge[v] = rig.qorv.voiceAge (v);
    });
    EXPECT_EQ (mostActive, 24);
    EXPECT_GT (takenOver, 200);
    EXPECT_EQ (wrongVoice, 0);
}

TEST (MemoryQorv, GrainsEndBehindNowAndUnderCaptureBeforeIt)
{
    // Grains that would reach past the bound are held at it, so some end exactly there.
    const struct { bool capture; float pitch; float size; bool reverse; bool someAtTheBound; } cases[] {
        { true, 24.0f, 1000.0f, false, true },  { true, 12.0f, 10.0f, false, true },
        { true, 0.0f, 120.0f, false, true },    { true, -12.0f, 500.0f, true, false },
        { false, 24.0f, 1000.0f, false, true }, { false, 0.0f, 120.0f, false, false },
        { false, -7.0f, 1000.0f, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "capture " << c.capture << " pitch " << c.pitch << " size " << c.size);
        Rig rig;
        rig.set (param::qorvDensity, 1.0f);
        rig.set (param::qorvBlur, 1.0f); // grains anywhere in the window, up to its newest frame
        rig.set (param::qorvPitch, c.pitch);
        rig.set (param::qorvSize, c.size);
        rig.set (param::qorvReverse, c.reverse ? 1.0f : 0.0f);
        rig.set (param::qorvCapture, c.capture ? 1.0f : 0.0f);
        prefillThen (rig, 40000, QorvMode::grain);

        // Where a grain begins and ends against where "now" is at those times.
        double newest = -1.0e9;
        bool atTheBound = false;
        grainStarts (rig, 3 * (std::int64_t) rate, [&] (const VoicePool& pool, int v)
        {
            const double first = pool.position[v] - pool.increment[v];
            const double end = first + pool.length[v] * pool.increment[v];
            const auto now = (double) rig.reader.now();
            const double nowAtEnd = now + (c.capture ? 0.0 : (double) pool.length[v]);
            newest = std::max ({ newest, first - now, end - nowAtEnd });
            atTheBound = atTheBound || std::abs (end - (nowAtEnd - guard)) < 1.0e-6;
        });
        EXPECT_LE (newest, -guard + 1.0e-6);
        if (c.someAtTheBound)
        {
            EXPECT_TRUE (atTheBound) << "the newest grains end 8 frames before now";
        }
    }
}

namespace
{
    // GRAIN as a listener hears it: a 220 Hz sine at 0.25 in the memory at 48 kHz.
    constexpr double listeningRate = 48000.0;
    constexpr double sineHz = 220.0;

    StereoFrame sineFrame (std::int64_t k)
    {
        const double phase = 2.0 * 3.141592653589793 * sineHz * (double) k / listeningRate;
        return { 0.25f * (float) std::sin (phase), 0.25f * (float) std::cos (phase) };
    }

    /** dB by which the largest second difference of `out` in [from, to) exceeds that of a sine
        of `hz` (the sine as the grains play it) as loud as the loudest sample there. Grains of
        the sine, however many overlap, stay near 0 dB; a grain cut off in the middle of its
        window goes far above. */
    double clickDb (const qorv::test::Stereo& out, std::size_t from, std::size_t to, double hz)
    {
        double peak = 1.0e-9;
        for (std::size_t n = from; n < std::min (to, out.size()); ++n)
            peak = std::max ({ peak, (double) std::abs (out.left[n]), (double) std::abs (out.right[n]) });
        const double omega = 2.0 * 3.141592653589793 * hz / listeningRate;
        return 20.0 * std::log10 (qorv::test::largestSecondDifference (out, from, to) / (omega * omega * peak));
    }

    /** A rig at the listening rate with two seconds of the sine in its memory, playing GRAIN from
        its first sample on. */
    struct ListeningRig : Rig
    {
        ListeningRig() : Rig (listeningRate)
        {
            run (2 * (std::int64_t) listeningRate, sineFrame, [] (StereoFrame) {});
            set (param::qorvMode, (float) QorvMode::grain);
        }

        /** `seconds` more, the output recorded; `after` sees the rig after every sample n (what
            it sets takes effect with the next chunk). */
        template <typename After>
        qorv::test::Stereo record (double seconds, After&& after)
        {
            qorv::test::Stereo out ((std::size_t) (seconds * listeningRate));
            std::size_t n = 0;
            // The sine goes on in time while CAPTURE holds the count of frames written.
            run ((std::int64_t) out.size(), [this] (std::int64_t) { return sineFrame (sample); }, [&] (StereoFrame f)
            {
                out.left[n] = f.left;
                out.right[n] = f.right;
                after (n++);
            });
            return out;
        }
    };
} // namespace

TEST (MemoryQorv, DenseGrainsTakingOverVoicesSmearWithoutClicks)
{
    // About 80 grains a second of 400 ms or more want 32 or more voices: every new grain takes
    // over one of the 24 that still sounds.
    const struct { float size, blur; } cases[] { { 400.0f, 0.2f }, { 700.0f, 0.0f }, { 1000.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "size " << c.size << " blur " << c.blur);
        ListeningRig rig;
        rig.set (param::qorvDensity, 1.0f);
        rig.set (param::qorvSize, c.size);
        rig.set (param::qorvBlur, c.blur);

        int takeOvers = 0;
        bool allBusy = false;
        const auto out = rig.record (3.0, [&] (std::size_t)
        {
            if (allBusy)
                for (int v = 0; v < MemoryQorv::numVoices; ++v)
                    takeOvers += rig.qorv.voiceAge (v) == 1 ? 1 : 0;
            allBusy = rig.qorv.activeVoices() == MemoryQorv::numVoices;
        });
        EXPECT_GT (takeOvers, 100);
        // From the first take-over (24 grains in at 80 a second) on.
        const double db = clickDb (out, (std::size_t) (0.5 * listeningRate), out.size(), sineHz);
        EXPECT_LT (db, 6.0);
        RecordProperty ("dB at size " + std::to_string ((int) c.size), std::to_string (db));
    }
}

TEST (MemoryQorv, CaptureUnderGrainLetsTheGrainsAheadOfNowFadeOutWithoutAClick)
{
    // At +12 a grain reads twice as fast as the writer moves, so one that starts near now
    // counts on the writer staying ahead of it. CAPTURE holds "now" where it is: those grains
    // must be gone by the time they reach it. CAPTURE comes on eleven times, for 0.25 s each.
    const struct { const char* name; float length; } cases[] {
        { "1/2", 10.0f }, // grains anywhere in a second behind now
        { "1/16", 2.0f }, // all grains close to now
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ListeningRig rig;
        rig.set (param::qorvPitch, 12.0f);
        rig.set (param::qorvLength, c.length);
        rig.set (param::qorvBlur, 0.2f);
        const auto quarter = (std::size_t) (0.25 * listeningRate);
        // Chunks of 32 fit a quarter second, so each switch comes at its first sample.
        const auto out = rig.record (6.0, [&] (std::size_t n)
        {
            const std::size_t next = n + 1;
            if (next % quarter == 0)
                rig.set (param::qorvCapture, next >= 2 * quarter && (next / quarter) % 2 == 0 ? 1.0f : 0.0f);
        });
        double worst = -1.0e9;
        for (std::size_t on = 2 * quarter; on + quarter <= out.size(); on += 2 * quarter)
        {
            const double db = clickDb (out, on, on + quarter, 2.0 * sineHz);
            worst = std::max (worst, db);
            EXPECT_LT (db, 6.0) << "CAPTURE on at " << (double) on / listeningRate << " s";
        }
        RecordProperty (std::string ("worstDb ") + c.name, std::to_string (worst));
    }
}

TEST (MemoryQorv, PulseFiresOneSliceOnEveryGridStep)
{
    // 1/16 at 120 bpm: a 256-sample grid; 120 ms slices (245 samples) do not overlap.
    const struct { const char* name; float density, blur, speed; int expectedStarts; } cases[] {
        { "density 1 fires every step", 1.0f, 0.0f, 1.0f, 64 },
        { "density 0 never fires", 0.0f, 0.0f, 1.0f, 0 },
        { "speed 0.04 never fires", 1.0f, 0.0f, 0.04f, 0 },
        { "blur picks earlier slices", 1.0f, 1.0f, 1.0f, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.set (param::qorvLength, 2.0f);
        rig.set (param::qorvDensity, c.density);
        rig.set (param::qorvBlur, c.blur);
        rig.set (param::qorvSpeed, c.speed);
        prefillThen (rig, start, QorvMode::pulse);

        int starts = 0, offGrid = 0, notPrevious = 0, notOnSlice = 0, wrongFrames = 0, heard = 0;
        double sliceStart = 0.0;
        std::int64_t sliceSample = 0;
        rig.run (64 * 256, [&] (StereoFrame out)
        {
            for (int v = 0; v < MemoryQorv::numVoices; ++v)
            {
                const auto& pool = rig.qorv.voicePool();
                if (! pool.sounds (v) || rig.qorv.voiceAge (v) != 1)
                    continue;
                ++starts;
                if ((rig.sample - start) % 256 != 0)
                    ++offGrid;
                sliceStart = pool.position[v] - pool.increment[v];
                sliceSample = rig.sample;
                const double back = (double) rig.reader.now() - guard - sliceStart;
                if (c.blur == 0.0f && back != 256.0)
                    ++notPrevious;
                if (std::fmod (back, 256.0) != 0.0 || back < 256.0 || back > 16 * 256.0)
                    ++notOnSlice;
            }

            // One slice at a time, pan centred: the ramp shows which frames it plays.
            if (c.blur == 0.0f && out.right > 0.05f)
            {
                ++heard;
                if (! readsFrame ({ out.left / out.right, 1.0f }, sliceStart + (double) (rig.sample - sliceSample)))
                    ++wrongFrames;
            }
        });
        EXPECT_EQ (starts, c.expectedStarts);
        EXPECT_EQ (offGrid, 0);
        EXPECT_EQ (notPrevious, 0);
        EXPECT_EQ (notOnSlice, 0);
        EXPECT_EQ (wrongFrames, 0);
        if (c.blur == 0.0f && c.expectedStarts > 0)
        {
            EXPECT_GT (heard, 64 * 200);
        }
    }
}

//==============================================================================
TEST (MemoryQorv, ModeChangeFadesTheOldModeOutThenTheNewOneIn)
{
    Rig rig;
    rig.set (param::qorvDensity, 1.0f);
    prefillThen (rig, 40000, QorvMode::grain);
    rig.run (4000);
    ASSERT_GT (rig.qorv.activeVoices(), 0);

    rig.set (param::qorvMode, (float) QorvMode::repeat);
    std::vector<float> fades;
    std::vector<QorvMode> modes;
    std::vector<int> voices;
    rig.run (64, [&] (StereoFrame)
    {
        fades.push_back (rig.qorv.modeFade());
        modes.push_back (rig.qorv.activeMode());
        voices.push_back (rig.qorv.activeVoices());
    });

    const int steps = (int) std::ceil (1.0 / xfStep); // 6 ms
    for (int k = 0; k < steps - 1; ++k)
    {
        EXPECT_EQ (modes[(size_t) k], QorvMode::grain) << k;
        EXPECT_NEAR (fades[(size_t) k], 1.0f - (float) (k + 1) * xfStep, 1.0e-5f) << k;
        EXPECT_GT (voices[(size_t) k], 0) << "the voices sound on through the fade";
    }
    EXPECT_EQ (modes[(size_t) steps - 1], QorvMode::repeat);
    EXPECT_EQ (fades[(size_t) steps - 1], 0.0f);
    EXPECT_EQ (voices[(size_t) steps - 1], 0);
    EXPECT_NEAR (fades[(size_t) 2 * steps - 1], 1.0f, 1.0e-5f);

    rig.set (param::qorvMode, 0.0f);
    rig.run (64);
    EXPECT_EQ (rig.qorv.activeMode(), QorvMode::off);
    EXPECT_EQ (rig.qorv.windowStartFraction(), -1.0f);
    float heads[16];
    rig.qorv.playheads (heads, 16);
    EXPECT_TRUE (std::all_of (std::begin (heads), std::end (heads), [] (float h) { return h == -1.0f; }));
}

TEST (MemoryQorv, SwitchingFromKeepsTheHeadsTheSameDistanceBehindNow)
{
    Rig rig;
    rig.set (param::qorvFocus, 1.0f);
    prefillThen (rig, start, QorvMode::repeat);
    rig.run (cycle + 100);

    // Another instance's memory, written in step with ours but from another point of its song.
    auto other = MemoryStore::make (rate);
    MemoryWriter otherWriter;
    otherWriter.prepare (other.get());
    otherWriter.setSettings ({ 0.0f, 1.0f, false, 1024.0 });
    for (int k = 0; k < 250000; ++k)
        otherWriter.process (rampFrame (k + 5000), {}, 0.0, false);

    const double distance = (double) rig.reader.now() - rig.qorv.readPosition();
    EXPECT_EQ (distance, 2048.0 + guard + 1024.0);
    rig.from = other.get();
    int failures = 0, checked = 0;
    float fadingBefore = 0.0f;
    double farthestDrift = 0.0;
    rig.run (3 * cycle, [&] (StereoFrame out)
    {
        otherWriter.process (rampFrame (otherWriter.framesWritten() + 5000), {}, 0.0, false);
        ASSERT_TRUE (rig.reader.readingOther());
        const auto& q = rig.qorv;
        farthestDrift = std::max (farthestDrift, std::abs ((double) rig.reader.now() - q.readPosition() - distance));
        const bool single = fadingBefore == 0.0f && q.fadingGain() == 0.0f && q.headGain() == 1.0f;
        fadingBefore = q.fadingGain();
        if (! single)
            return;
        ++checked; // the other memory's frame k holds the ramp at k + 5000
        if (! readsFrame (out, q.readPosition() + 5000.0) && failures++ < 3)
            ADD_FAILURE() << readsFrame (out, q.readPosition() + 5000.0).message();
    });
    EXPECT_EQ (failures, 0);
    EXPECT_GT (checked, 2 * cycle);
    EXPECT_LE (farthestDrift, (double) maxBlock) << "another memory's now moves chunk by chunk";

    // FROM naming the own memory is the same as no FROM.
    Rig a, b;
    b.from = b.store.get();
    for (Rig* r : { &a, &b })
    {
        r->set (param::qorvDensity, 1.0f);
        r->set (param::qorvBlur, 0.7f);
        prefillThen (*r, 40000, QorvMode::grain);
    }
    std::vector<float> outA, outB;
    a.run (5000, [&] (StereoFrame out) { outA.push_back (out.left); });
    b.run (5000, [&] (StereoFrame out) { outB.push_back (out.left); });
    EXPECT_EQ (outA, outB);
}

//==============================================================================
TEST (MemoryQorv, RegenFeedbackStaysBoundedInEveryMode)
{
    for (const auto mode : { QorvMode::repeat, QorvMode::grain, QorvMode::pulse })
    {
        SCOPED_TRACE ((int) mode);
        Rig rig;
        rig.set (param::qorvRegen, 1.2f);
        rig.set (param::qorvDensity, 1.0f);
        rig.set (param::qorvSize, 1000.0f);
        rig.set (param::qorvLength, 0.0f);
        rig.set (param::qorvMode, (float) mode);
        juce::Random noise (3);
        float loudest = 0.0f;
        bool finite = true;
        rig.run (
            40 * (std::int64_t) rate,
            [&] (std::int64_t) { return StereoFrame { 2.0f * noise.nextFloat() - 1.0f, 2.0f * noise.nextFloat() - 1.0f }; },
            [&] (StereoFrame out)
            {
                finite = finite && std::isfinite (out.left) && std::isfinite (out.right);
                loudest = std::max ({ loudest, std::abs (out.left), std::abs (out.right) });
            });
        EXPECT_TRUE (finite);
        EXPECT_LT (loudest, 24.0f * 1.21f) << "at most 24 voices of what the memory holds";
        const auto largestStored = std::max (*std::max_element (rig.store->left.begin(), rig.store->left.end()),
                                             (std::int16_t) -*std::min_element (rig.store->left.begin(), rig.store->left.end()));
        EXPECT_LE (largestStored, (std::int16_t) std::ceil (1.2 * 16384.0));
        EXPECT_GT (largestStored, (std::int16_t) (1.0 * 16384.0)) << "REGEN adds to the input";
    }
}

TEST (MemoryQorv, ExtremeSettingsGiveFiniteOutputWithoutAllocating)
{
    juce::Random pick (11);
    const auto any = [&] (std::initializer_list<float> values) { return *(values.begin() + pick.nextInt ((int) values.size())); };

    for (int trial = 0; trial < 40; ++trial)
    {
        Rig rig;
        rig.bpm = any ({ 0.0f, 10.0f, 20.0f, 400.0f, 999.0f });
        rig.run (20000);
        rig.set (param::qorvMode, any ({ 1.0f, 2.0f, 3.0f, 7.0f }));
        rig.set (param::qorvFocus, any ({ 0.0f, 60.0f, 1.0e6f, -5.0f }));
        rig.set (param::qorvLength, any ({ 0.0f, 13.0f, 40.0f }));
        rig.set (param::qorvSpeed, any ({ -2.0f, 0.0f, 0.01f, 2.0f, 50.0f }));
        rig.set (param::qorvPitch, any ({ -24.0f, 0.0f, 24.0f, 200.0f }));
        rig.set (param::qorvSize, any ({ 10.0f, 1000.0f, 0.0f, 1.0e7f }));
        rig.set (param::qorvBlur, any ({ 0.0f, 1.0f, 3.0f }));
        rig.set (param::qorvDensity, any ({ 0.0f, 1.0f, 9.0f }));
        rig.set (param::qorvRegen, any ({ 0.0f, 1.2f }));
        rig.set (param::qorvCapture, any ({ 0.0f, 1.0f }));
        rig.set (param::qorvReverse, any ({ 0.0f, 1.0f }));
        rig.set (param::qorvReach, any ({ 0.0f, 1.0f, 2.0f, 9.0f }));
        rig.set (param::qorvBarsAgo, any ({ 1.0f, 64.0f, 5000.0f }));
        rig.set (param::qorvSongBar, any ({ 1.0f, 3.0f, 999.0f, -4.0f }));
        rig.qorvGain = any ({ 0.0f, 1.0f });

        juce::Random noise (trial);
        float loudest = 0.0f;
        bool finite = true;
        std::size_t allocations = 0;
        {
            const qorv::test::ScopedAllocationCount counter;
            rig.run (
                8192,
                [&] (std::int64_t) { return StereoFrame { 4.0f * noise.nextFloat() - 2.0f, 1.0e9f * (noise.nextFloat() - 0.5f) }; },
                [&] (StereoFrame out)
                {
                    finite = finite && std::isfinite (out.left) && std::isfinite (out.right);
                    loudest = std::max ({ loudest, std::abs (out.left), std::abs (out.right) });
                });
            allocations = counter.count();
        }
        EXPECT_TRUE (finite) << trial;
        EXPECT_LT (loudest, 24.0f * 2.1f) << trial;
        EXPECT_EQ (allocations, 0u) << trial;
    }
}

//==============================================================================
namespace
{
    /** Plays `count` samples the way the engine does: runs of processRun in chunks whose lengths
        come from `chunks` in turn, the run's frames written after it. */
    std::vector<StereoFrame> playInRuns (Rig& rig, std::int64_t count, const std::vector<int>& chunks)
    {
        std::vector<StereoFrame> outs;
        outs.reserve ((size_t) count);
        size_t nextChunk = 0;
        while ((std::int64_t) outs.size() < count)
        {
            const int n = (int) std::min<std::int64_t> (chunks[nextChunk++ % chunks.size()], count - (std::int64_t) outs.size());
            rig.reader.chooseMemory (rig.from, rate, false, rig.writer);
            rig.writer.setSettings ({ rig.mod[param::qorvRegen], rig.qorvGain, false, rig.spb() });
            auto settings = rig.map.qorv (rig.mod);
            settings.chunkClock = rig.clock;
            settings.samplesPerBeat = rig.spb();
            rig.qorv.setSettings (settings, rig.reader);
            for (int i = 0; i < n;)
            {
                rig.reader.beginSample (rig.writer);
                StereoFrame played[MemoryQorv::maxRun];
                const int run = rig.qorv.processRun (i, n - i, rig.reader, rig.random, played);
                for (int k = 0; k < run; ++k)
                {
                    // The chunk's last frame is written with the reader at its sample.
                    if (i + k == n - 1 && k > 0)
                        rig.reader.beginSample (rig.writer);
                    rig.writer.process (rampFrame (rig.writer.framesWritten()), played[k], rig.clock + (i + k) / rig.spb(), rig.hostPlays);
                    outs.push_back (played[k]);
                }
                i += run;
            }
            rig.clock += n / rig.spb();
            rig.sample += n;
        }
        return outs;
    }

    /** Lets the kernels run at their full width again after a test that narrowed them. */
    struct WideSimdAllowed : ::testing::Test
    {
        void SetUp() override
        {
            simd::setWidest (simd::Width::eight); // whatever an earlier test left
        }
        void TearDown() override { simd::setWidest (simd::Width::eight); }
    };
} // namespace

TEST_F (WideSimdAllowed, GrainRunsPlayTheSameBitsOneFourAndEightLanesAtATime)
{
    // Many voices and few, long grains and short ones (voices ending cut the runs, and quads
    // go quiet between sounding ones), both directions, reads near "now" (quads that are not
    // steady) and across the ring's end, and chunks of many lengths.
    const int capacity = MemoryStore::capacityFor (rate);
    // Half way through, the density moves to `then`: from many voices to few, the sounding ones
    // are left scattered over the quads.
    const struct { float density, then, size, pitch, blur; bool reverse; std::int64_t from, samples; } cases[] {
        { 1.0f, 1.0f, 1000.0f, 24.0f, 0.0f, false, 40000, 12000 },
        { 1.0f, 0.9f, 400.0f, 7.0f, 0.5f, true, capacity - 3000, 9000 },
        { 0.3f, 0.5f, 120.0f, 0.0f, 0.2f, false, 40000, 16000 },
        { 0.6f, 0.6f, 10.0f, -12.0f, 1.0f, true, 40000, 8000 },
        { 0.8f, 0.8f, 250.0f, 24.0f, 1.0f, false, capacity - 1500, 9000 },
        { 0.45f, 0.45f, 600.0f, -5.0f, 0.7f, false, 40000, 16000 },
        { 1.0f, 0.0f, 1000.0f, 3.0f, 0.3f, false, 40000, 16000 },
        { 1.0f, 0.2f, 1000.0f, -24.0f, 1.0f, true, 40000, 16000 },
        { 0.9f, 0.1f, 700.0f, 12.0f, 0.0f, false, 40000, 16000 },
    };
    const std::vector<int> chunks { 32, 1, 17, 5, 32, 2, 29, 32, 11, 3 };
    // The plain voice kernels first, the reference the wider ones must match.
    std::vector<simd::Width> widths { simd::Width::plain, simd::Width::four };
    if (simd::widestBuilt() == simd::Width::eight)
        widths.push_back (simd::Width::eight);
    else
        std::printf ("eight lanes not heard: this processor has no AVX2\n");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "density " << c.density << " size " << c.size << " pitch " << c.pitch
                                           << " from " << c.from);
        std::vector<StereoFrame> outs[3];
        for (size_t wide = 0; wide < widths.size(); ++wide)
        {
            simd::setWidest (widths[wide]);
            Rig rig;
            rig.set (param::qorvDensity, c.density);
            rig.set (param::qorvSize, c.size);
            rig.set (param::qorvPitch, c.pitch);
            rig.set (param::qorvBlur, c.blur);
            rig.set (param::qorvReverse, c.reverse ? 1.0f : 0.0f);
            prefillThen (rig, c.from, QorvMode::grain);
            outs[wide] = playInRuns (rig, c.samples / 2, chunks);
            rig.set (param::qorvDensity, c.then);
            const auto after = playInRuns (rig, c.samples - c.samples / 2, chunks);
            outs[wide].insert (outs[wide].end(), after.begin(), after.end());
        }
        for (size_t wide = 1; wide < widths.size(); ++wide)
        {
            ASSERT_EQ (outs[0].size(), outs[wide].size());
            size_t firstDifferent = outs[0].size();
            for (size_t k = 0; k < outs[0].size() && firstDifferent == outs[0].size(); ++k)
                if (std::memcmp (&outs[0][k], &outs[wide][k], sizeof (StereoFrame)) != 0)
                    firstDifferent = k;
            EXPECT_EQ (firstDifferent, outs[0].size()) << "first sample where " << (int) widths[wide] << " lanes differ";
        }
        float loudest = 0.0f;
        for (const auto& f : outs[0])
            loudest = std::max (loudest, std::abs (f.left));
        EXPECT_GT (loudest, 0.0f) << "the grains sound";
    }
}

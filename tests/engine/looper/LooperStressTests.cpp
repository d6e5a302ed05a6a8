// The looper's cross-thread hand-overs under load. Built twice: into the unit-test program, and
// alone with the looper under the thread sanitizer (qorv_looper_tsan). Plain C++: no framework.

#include "AllocationCounter.h"
#include "LoopPasses.h"

#include "dsp/DspShared.h"
#include "engine/looper/Looper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

using namespace qorv::kyt;

namespace
{
    constexpr double rate = 4000.0;
    constexpr double spb = 2000.0; // 120 bpm at 4000 Hz

    ParamVector loopDefaults()
    {
        ParamVector v {};
        v[param::loopLevel] = 1.0f;
        v[param::loopSpeed] = 1.0f;  // 1x
        v[param::loopSync] = 0.0f;
        v[param::loopEnd] = 1.0f;
        return v;
    }

    /** The content of loop `id`: every frame different, so a frame of another loop shows. */
    float patternSample (int id, int channel, int frame)
    {
        return (float) ((id * 131 + frame * 7 + channel * 3) % 1000) / 1000.0f - 0.5f;
    }

    void processChunk (Looper& looper, const ParamVector& settings, double& ppq)
    {
        looper.beginChunk (loopSettingsFrom (settings), ppq, spb);
        for (int i = 0; i < 32; ++i)
        {
            float l = 0.0f, r = 0.0f;
            looper.processSample (0.0f, 0.0f, l, r, LoopClock { ppq + i / spb, spb, true, true });
        }
        ppq += 32.0 / spb;
    }

    /** Small generator that allocates nothing. */
    struct Dice
    {
        std::uint32_t state;
        int roll (int sides) { return (int) ((state = state * 1664525u + 1013904223u) >> 8) % sides; }
    };
} // namespace

TEST (LooperStress, HandOversRacingUndoRedoEndWithTheLastLoopActive)
{
    constexpr int maxLoops = 4000;
    constexpr int longest = 20000;
    constexpr int minTakes = 5;

    LoopTelemetry shown;
    Looper looper { shown };
    looper.prepare (rate);
    const ParamVector settings = loopDefaults();
    const int shortest = 2 * looper.readout().crossfade; // read before the audio thread starts

    // With silent input and no FADE every layer holds some handed-over loop exactly: an overdub
    // adds nothing, the UNDO copy is that loop, and anything else is a half-written layer.
    std::vector<int> lengthOf ((size_t) maxLoops, 0); // written before each hand-over
    std::atomic<int> lastId { -1 };
    std::atomic<int> audioFaults { 0 }, messageFaults { 0 }, takes { 0 }, saves { 0 };
    std::atomic<bool> audioDone { false };

    const auto matches = [&] (auto&& sample, int id, int frames)
    {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
                if (sample (c, f) != patternSample (id, c, f))
                    return false;
        return true;
    };

    const auto handOver = [&] (int id, std::vector<float>& left, std::vector<float>& right, int frames)
    {
        for (int f = 0; f < frames; ++f)
        {
            left[(size_t) f] = patternSample (id, 0, f);
            right[(size_t) f] = patternSample (id, 1, f);
        }
        lengthOf[(size_t) id] = frames;
        LoopSnapshot d;
        d.state = (int) (id % 5 == 0 ? LoopState::Stopped : LoopState::Playing);
        d.startBeat = id; // names the loop
        d.layers = 1 + id % 3;
        return looper.handOverLoop (left.data(), right.data(), frames, rate, d);
    };

    {
        std::vector<float> left ((size_t) longest), right ((size_t) longest);
        ASSERT_TRUE (handOver (0, left, right, 5000));
        double ppq = 0.0;
        processChunk (looper, settings, ppq);
    }

    std::thread audio ([&]
    {
        Dice dice { 12345u };
        double ppq = 0.0;
        int seenId = 0, seenLayer = -1;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (std::chrono::steady_clock::now() < giveUp)
        {
            const int last = lastId.load (std::memory_order_acquire);
            if (last < 0)
            {
                constexpr int choices[] { LoopCommand::loop, LoopCommand::undo, LoopCommand::redo, LoopCommand::stop,
                                          LoopCommand::loop | LoopCommand::undo, LoopCommand::undo | LoopCommand::redo };
                if (dice.roll (3) == 0)
                    looper.post (choices[dice.roll (6)]);
            }
            processChunk (looper, settings, ppq);

            const auto now = looper.readout();
            const int id = (int) now.startBeat;
            const int layer = now.activeLayer;
            if (id != seenId || layer != seenLayer)
            {
                if (id != seenId)
                    takes.fetch_add (1);
                const bool whole = now.length == lengthOf[(size_t) id]
                                   && matches ([&] (int c, int f) { return looper.bufferSample (layer, c, f); }, id,
                                               now.length);
                if (! whole)
                    audioFaults.fetch_add (1);
                seenId = id;
                seenLayer = layer;
            }
            if (last >= 0 && id == last)
                break;
        }
        audioDone.store (true);
    });

    std::thread message ([&]
    {
        Dice dice { 777u };
        std::vector<float> left ((size_t) longest), right ((size_t) longest);
        LoopAudio saved;
        // Races for at least 400 ms, and on a loaded machine until the audio thread has taken
        // enough loops to have raced at all (with a backstop, so a hang still ends).
        const auto start = std::chrono::steady_clock::now();
        const auto racing = [&]
        {
            const auto now = std::chrono::steady_clock::now();
            return now < start + std::chrono::seconds (10)
                   && (now < start + std::chrono::milliseconds (400) || takes.load() <= minTakes);
        };
        int id = 1;
        for (; id < maxLoops - 1 && racing(); ++id)
        {
            if (! handOver (id, left, right, shortest + dice.roll (longest - shortest)))
                messageFaults.fetch_add (1);

            if (id % 3 == 0 && looper.copyLoop (saved))
            {
                const int savedId = (int) saved.description.startBeat;
                const bool whole = savedId >= 0 && savedId <= id && saved.description.length == lengthOf[(size_t) savedId]
                                   && matches ([&] (int c, int f) { return (c == 0 ? saved.left : saved.right)[(size_t) f]; },
                                               savedId, saved.description.length);
                if (! whole)
                    messageFaults.fetch_add (1);
                saves.fetch_add (1);
            }
            if (dice.roll (4) == 0)
                std::this_thread::yield();
        }
        if (! handOver (id, left, right, 3000 + id % 1000))
            messageFaults.fetch_add (1);
        lastId.store (id, std::memory_order_release);
    });

    message.join();
    audio.join();

    EXPECT_EQ (audioFaults.load(), 0) << "the audio thread played a half-written or mixed-up layer";
    EXPECT_EQ (messageFaults.load(), 0) << "a save returned a half-written or mixed-up layer";
    EXPECT_GT (takes.load(), minTakes);
    EXPECT_GT (saves.load(), 0);

    const int last = lastId.load();
    const auto end = looper.readout();
    ASSERT_EQ ((int) end.startBeat, last) << "the last loop handed over was not taken";
    EXPECT_EQ (end.length, lengthOf[(size_t) last]);
    const auto played = [&] (int c, int f) { return looper.bufferSample (end.activeLayer, c, f); };
    EXPECT_TRUE (matches (played, last, end.length));
}

TEST (LooperStress, SavesWhileLoopsAreClearedAndRecordedOverNeverMixTwoLoops)
{
    // The audio thread records loop after loop into the same layer, each of one constant value
    // and of a length that goes with it; a save holding two values, or a length that does not
    // go with its value, copied a layer while it was being recorded over.
    LoopTelemetry shown;
    Looper looper { shown };
    looper.prepare (rate);
    const ParamVector settings = loopDefaults();
    const auto valueOf = [] (int k) { return (float) (k % 200 + 1) / 256.0f; };
    const auto chunksOf = [] (int k) { return 10 + k % 40; };

    std::atomic<bool> stop { false };
    std::atomic<int> recordings { 0 };

    std::thread audio ([&]
    {
        double ppq = 0.0;
        const auto run = [&] (int chunks, float in)
        {
            for (int n = 0; n < chunks; ++n)
            {
                looper.beginChunk (loopSettingsFrom (settings), ppq, spb);
                for (int i = 0; i < 32; ++i)
                {
                    float l = 0.0f, r = 0.0f;
                    looper.processSample (in, in, l, r, LoopClock { ppq + i / spb, spb, true, true });
                }
                ppq += 32.0 / spb;
            }
        };
        for (int k = 0; ! stop.load(); ++k)
        {
            looper.post (LoopCommand::loop);
            run (chunksOf (k), valueOf (k));
            looper.post (LoopCommand::loop);
            run (4, valueOf (k)); // closed, seam done
            looper.post (LoopCommand::clear);
            run (1, 0.0f);
            recordings.fetch_add (1);
        }
    });

    int saves = 0, mixed = 0;
    LoopAudio saved;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
    while (std::chrono::steady_clock::now() < deadline || saves == 0)
    {
        if (! looper.copyLoop (saved))
            continue;
        ++saves;
        const float value = saved.right.back();
        const int k = (int) std::lround (value * 256.0f) - 1;
        bool whole = k >= 0 && saved.description.length == 32 * chunksOf (k);
        for (size_t i = 0; whole && i < saved.left.size(); ++i)
            whole = std::abs (saved.left[i] - value) < 1.0e-6f && std::abs (saved.right[i] - value) < 1.0e-6f;
        mixed += whole ? 0 : 1;
    }
    stop.store (true);
    audio.join();

    EXPECT_EQ (mixed, 0) << "of " << saves << " saves";
    EXPECT_GT (recordings.load(), 10);
}

TEST (LooperStress, ProcessingAllocatesNothingUnderAnyCommand)
{
    LoopTelemetry shown;
    Looper looper { shown };
    looper.prepare (rate);
    ParamVector settings = loopDefaults();

    const struct Setting
    {
        int index;
        float value;
    } changes[] {
        { param::loopSync, 1.0f },  { param::loopBars, 2.0f },   { param::loopReverse, 1.0f },
        { param::loopSpeed, 2.0f }, { param::loopPitch, 7.0f },  { param::loopTempo, 1.0f },
        { param::loopFade, 0.5f },  { param::loopStart, 0.3f },  { param::loopSync, 0.0f },
    };

    std::vector<float> audio (6000, 0.25f);
    double ppq = 0.0;
    int nonFinite = 0;
    const qorv::test::ScopedAllocationCount counter;

    for (const auto& change : changes)
    {
        settings[(size_t) change.index] = change.value;
        for (int bits = 0; bits < 32; ++bits)
        {
            looper.post (bits);
            for (int chunk = 0; chunk < 40; ++chunk)
            {
                looper.beginChunk (loopSettingsFrom (settings), ppq, spb);
                for (int i = 0; i < 32; ++i)
                {
                    float l = 0.0f, r = 0.0f;
                    const float in = (float) std::sin (0.05 * i);
                    looper.processSample (in, in, l, r, LoopClock { ppq + i / spb, spb, true, chunk % 7 != 0 });
                    nonFinite += std::isfinite (l) && std::isfinite (r) ? 0 : 1;
                }
                ppq += 32.0 / spb;
            }
        }
    }

    EXPECT_EQ (counter.count(), 0u) << "beginChunk or processSample allocated";
    EXPECT_EQ (nonFinite, 0);

    // A loop handed over is taken without allocating either.
    ASSERT_TRUE (looper.handOverLoop (audio.data(), nullptr, (int) audio.size(), rate, LoopSnapshot {}));
    {
        const qorv::test::ScopedAllocationCount taking;
        looper.beginChunk (loopSettingsFrom (settings), ppq, spb);
        EXPECT_EQ (taking.count(), 0u);
    }
    EXPECT_EQ (looper.readout().length, 6000);
}

TEST (LooperStress, CopiesWhileItDubsOrFadesHoldTheLoopOfOneInstant)
{
    // The audio thread plays a known loop and rewrites it pass after pass as fast as it can; the
    // message thread copies it meanwhile, again and again. Every frame of the loop is a multiple
    // of the overdub's step, so the passes add exactly, and none is 0, so FADE's passes show.
    // Long enough that a copy takes several chunks, short enough that the thread sanitizer's
    // cost of every sample's release store leaves a loaded machine within the copy's patience.
    constexpr int frames = 25000;          // 6.25 s at 4 kHz
    constexpr float each = 1.0f / 65536.0f; // what the overdub adds per pass
    constexpr float fade = 0.002f;          // FADE keeps 1 - fade / 2 per pass
    constexpr int copies = 24;
    // Long chunks: the part of the loop rewritten while a copy is handed over, chunk by chunk, is
    // then a good share of it, where a copy that let the overdub write ahead of it would show two
    // moments.
    constexpr int chunk = 1024;

    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    for (int f = 0; f < frames; ++f)
    {
        left[(size_t) f] = (float) (16384 + (f * 37) % 16384) / 65536.0f;
        right[(size_t) f] = -(float) (16384 + (f * 101) % 16384) / 65536.0f;
    }

    const struct Case
    {
        const char* what;
        bool dub;
        float speed;   // loop_speed: 0 = 1/2x, 1 = 1x
        bool reverse;
    } cases[] {
        { "DUB", true, 1.0f, false },
        { "DUB reversed at half speed", true, 0.0f, true },
        { "FADE while it plays", false, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        LoopTelemetry shown;
        Looper looper { shown };
        looper.prepare (rate);
        ParamVector settings = loopDefaults();
        settings[param::loopFade] = c.dub ? 0.0f : fade;
        settings[param::loopSpeed] = c.speed;
        settings[param::loopReverse] = c.reverse ? 1.0f : 0.0f;
        LoopSnapshot description;
        description.state = (int) LoopState::Playing;
        ASSERT_TRUE (looper.handOverLoop (left.data(), right.data(), frames, rate, description));
        if (c.dub)
            looper.post (LoopCommand::loop);

        std::atomic<bool> stop { false };
        std::atomic<long> samples { 0 };
        std::atomic<std::size_t> allocations { 0 };
        std::thread audio ([&]
        {
            const std::vector<float> in ((size_t) chunk, c.dub ? each : 0.0f);
            std::vector<float> outL ((size_t) chunk), outR ((size_t) chunk);
            double ppq = 0.0;
            const qorv::test::ScopedAllocationCount counter;
            while (! stop.load())
            {
                looper.beginChunk (loopSettingsFrom (settings), ppq, spb);
                looper.process (in.data(), in.data(), outL.data(), outR.data(), chunk, LoopClockRun { ppq, 1.0 / spb, true, spb, true, true });
                ppq += chunk / spb;
                samples.fetch_add (chunk);
            }
            allocations.store (counter.count());
        });

        // Two passes first, so that every copy shows the loop rewritten.
        const double framesPerSample = c.speed > 0.5f ? 1.0 : 0.5;
        while ((double) samples.load() * framesPerSample < 2.0 * frames)
            std::this_thread::yield();
        int mixed = 0;
        double fewest = 1.0e9;
        for (int i = 0; i < copies; ++i)
        {
            LoopAudio copy;
            const bool copied = looper.copyLoopAtOneInstant (copy);
            EXPECT_TRUE (copied) << c.what;
            EXPECT_EQ (copy.description.length, copied ? frames : 0) << c.what;
            if (! copied || copy.description.length != frames)
                break; // the audio thread is still to be stopped
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto& taken = channel == 0 ? copy.left : copy.right;
                const auto& before = channel == 0 ? left : right;
                const auto passes = c.dub ? qorv::test::readPasses (taken, before, qorv::test::dubbedBy (each))
                                          : qorv::test::readPasses (taken, before, qorv::test::fadedBy (1.0f - 0.5f * fade));
                mixed += passes.fromOneInstant() ? 0 : 1;
                fewest = std::min (fewest, passes.most);
            }
        }
        stop.store (true);
        audio.join();

        EXPECT_EQ (mixed, 0) << c.what << ": copies holding the loop of more than one moment, of " << 2 * copies;
        EXPECT_GE (fewest, 1.5) << c.what << ": the loop was being rewritten";
        EXPECT_EQ (allocations.load(), 0u) << c.what << ": the audio thread allocated";
    }
}

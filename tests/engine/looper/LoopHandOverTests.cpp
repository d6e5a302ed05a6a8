// The hand-over of loops between the message thread and the audio thread. Built twice: into the
// unit-test program, and with the looper under the thread sanitizer (qorv_looper_tsan).

#include "engine/Telemetry.h"
#include "engine/looper/LoopHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace qorv::kyt;

namespace
{
    /** The content of loop `id`: every frame different, so a frame of another loop shows. */
    float patternSample (int id, int channel, int frame)
    {
        // The id term shifts each loop's content, so frames from different loops differ. Values
        // lie in [-0.5, 0.499]; for example id 2, channel 0, frame 1 gives (262 + 7) % 1000 = 269,
        // so -0.231.
        return (float) ((id * 131 + frame * 7 + channel * 3) % 1000) / 1000.0f - 0.5f;
    }

    // The loop's id is carried in startBeat and read back with (int) startBeat on both threads.
    LoopSnapshot named (int id, int state = (int) LoopState::Playing)
    {
        LoopSnapshot d;
        d.state = state;
        d.startBeat = id; // names the loop
        d.layers = 1;
        return d;
    }

    struct Pattern
    {
        std::vector<float> left, right;

        Pattern (int id, int frames) : left ((size_t) frames), right ((size_t) frames)
        {
            for (int f = 0; f < frames; ++f)
            {
                left[(size_t) f] = patternSample (id, 0, f);
                right[(size_t) f] = patternSample (id, 1, f);
            }
        }
    };

    // Calls sample(channel, frame) for both channels up to frames and stops at the first value
    // that differs from the pattern of id.
    template <typename Sample>
    bool holds (Sample&& sample, int id, int frames)
    {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
                if (sample (c, f) != patternSample (id, c, f))
                    return false;
        return true;
    }
} // namespace

TEST (LoopHandOver, OfferedLoopWaitsIsReplacedAndIsTakenWithItsDescription)
{
    LoopBuffers buffers;
    buffers.prepare (1000);
    LoopHandOver handOver (buffers);
    handOver.reset();

    int buffer = -1;
    LoopSnapshot d;
    EXPECT_FALSE (handOver.take (1, buffer, d)) << "nothing offered";

    const Pattern one (1, 500);
    // The 16 is the tail past the loop's frames; the checks further down show that the take fills
    // it with silence.
    handOver.offer (one.left.data(), one.right.data(), 500, 16, named (1));
    // A description with NaN beats, an infinite start, a negative samplesPerBeat, zero layers and
    // a wrong length; the take turns it into length 900, zero beats, no lock, start 0, 24000
    // samples per beat and one layer.
    LoopSnapshot odd = named (2, (int) LoopState::Stopped);
    odd.loopBeats = std::numeric_limits<double>::quiet_NaN();
    odd.locked = true;
    odd.startBeat = std::numeric_limits<double>::infinity();
    odd.samplesPerBeat = -3.0;
    odd.layers = 0;
    odd.length = 12345;
    const Pattern two (2, 900);
    handOver.offer (two.left.data(), two.right.data(), 900, 16, odd);

    LoopAudio waiting;
    // Before the audio thread takes an offered loop, copyOut returns that loop.
    ASSERT_TRUE (handOver.copyOut (waiting, 1000)) << "a loop not taken yet is the current one";
    EXPECT_EQ (waiting.left, two.left) << "the second offer replaced the first";

    // The first argument is the buffer given back; here 1 goes back and the first spare, buffer 2,
    // comes in.
    ASSERT_TRUE (handOver.take (1, buffer, d));
    EXPECT_EQ (buffer, 2) << "the first spare";
    EXPECT_EQ (d.state, (int) LoopState::Stopped);
    EXPECT_EQ (d.length, 900) << "the frames written, whatever the description said";
    EXPECT_EQ (d.loopBeats, 0.0);
    EXPECT_FALSE (d.locked) << "no beats, no lock";
    EXPECT_EQ (d.startBeat, 0.0);
    EXPECT_EQ (d.samplesPerBeat, 24000.0);
    EXPECT_EQ (d.layers, 1);
    EXPECT_TRUE (holds ([&] (int c, int f) { return buffers.sample (2, c, f); }, 2, 900));
    // Frames 900 to 915 are the 16-frame tail.
    for (int f = 900; f < 916; ++f)
        EXPECT_EQ (buffers.sample (2, 0, f), 0.0f) << "the seam tail reads as silence, frame " << f;
    EXPECT_FALSE (handOver.take (1, buffer, d)) << "taken once";

    // The buffer given back is the next spare.
    const Pattern three (3, 700);
    handOver.offer (three.left.data(), three.right.data(), 700, 16, named (3));
    // Buffer 1, given back at the first take, now comes in while 0 goes back.
    ASSERT_TRUE (handOver.take (0, buffer, d));
    EXPECT_EQ (buffer, 1);

    handOver.offer (three.left.data(), three.right.data(), 700, 16, named (3));
    // A reset throws away a loop that was offered and not yet taken.
    handOver.reset();
    EXPECT_FALSE (handOver.take (0, buffer, d)) << "a reset drops a loop offered for the old buffers";
}

TEST (LoopHandOver, TheFirstSpareIsMadeByTheFirstLoopHandedInAndKept)
{
    LoopBuffers buffers;
    buffers.prepare (1000);
    LoopHandOver handOver (buffers);
    handOver.reset();
    // After a reset only buffers 0 and 1 exist; resizing makes no spare.
    EXPECT_TRUE (buffers.isMade (0));
    EXPECT_TRUE (buffers.isMade (1));
    EXPECT_FALSE (buffers.isMade (LoopBuffers::firstSpare)) << "no loop handed in: two buffers";
    buffers.prepare (1200);
    EXPECT_FALSE (buffers.isMade (LoopBuffers::firstSpare)) << "a new size makes no spare either";

    const Pattern five (5, 600);
    // The first offer creates the spare buffer.
    handOver.offer (five.left.data(), five.right.data(), 600, 16, named (5));
    ASSERT_TRUE (buffers.isMade (LoopBuffers::firstSpare));
    int buffer = -1;
    LoopSnapshot d;
    ASSERT_TRUE (handOver.take (0, buffer, d));
    ASSERT_EQ (buffer, LoopBuffers::firstSpare);
    EXPECT_TRUE (holds ([&] (int c, int f) { return buffers.sample (buffer, c, f); }, 5, 600));
    // Counts nonzero samples from the loop's end to the buffer's last frame, on both channels.
    int loud = 0;
    for (int c = 0; c < 2; ++c)
        for (int f = 600; f < buffers.frames(); ++f)
            loud += buffers.sample (buffer, c, f) != 0.0f ? 1 : 0;
    EXPECT_EQ (loud, 0) << "past the loop the made buffer holds silence, to its last frame";

    // Grows the buffers and then shrinks them; each one made so far must follow both sizes.
    for (const int frames : { 1200, 900 })
    {
        buffers.prepare (frames);
        for (int b = 0; b < LoopBuffers::numBuffers; ++b)
            EXPECT_TRUE (buffers.isMade (b)) << "once made, every buffer follows the size: " << frames << ", " << b;
    }
}

TEST (LoopHandOver, CopyOutFindsThePublishedLoopButNoRecording)
{
    LoopBuffers buffers;
    buffers.prepare (1000);
    LoopHandOver handOver (buffers);
    handOver.reset();
    const Pattern four (4, 800);
    // Writes loop 4 straight into buffer 1, as the audio thread would after playing it.
    for (int f = 0; f < 800; ++f)
    {
        buffers.channel (1, 0)[f].store (four.left[(size_t) f]);
        buffers.channel (1, 1)[f].store (four.right[(size_t) f]);
    }

    LoopAudio out;
    auto d = named (4);
    d.length = 800;
    d.state = (int) LoopState::Recording;
    // Publishing names the buffer in play and its description; copyOut reads from that buffer.
    handOver.publish (d, 1);
    EXPECT_FALSE (handOver.copyOut (out, 1000)) << "a recording is no loop yet";

    d.state = (int) LoopState::Dubbing;
    handOver.publish (d, 1);
    ASSERT_TRUE (handOver.copyOut (out, 1000));
    EXPECT_EQ (out.description.state, (int) LoopState::Dubbing);
    EXPECT_EQ (out.left, four.left);
    EXPECT_EQ (out.right, four.right);

    // The maximum passed to copyOut limits the frames returned: 300 of 800.
    ASSERT_TRUE (handOver.copyOut (out, 300));
    EXPECT_EQ ((int) out.left.size(), 300) << "never more than the longest loop";

    d.length = 0;
    handOver.publish (d, 1);
    EXPECT_FALSE (handOver.copyOut (out, 1000)) << "no loop";
}

TEST (LoopHandOver, TwoThreadsNeverSeeAHalfWrittenOrMixedUpLoop)
{
    // The buffers hold the longest loop plus its 16-frame tail.
    constexpr int longest = 6000;
    constexpr int tail = 16;
    constexpr int maxLoops = 100000;

    LoopBuffers buffers;
    buffers.prepare (longest + tail);
    LoopHandOver handOver (buffers);
    handOver.reset();

    // The audio thread reads an entry only for an id it has taken, and the entry was written
    // before that id was offered.
    std::vector<int> lengthOf ((size_t) maxLoops, 0); // written by the message thread before each offer
    // Stays -1 until the message thread has made its last offer; the audio thread ends once it
    // plays that id.
    std::atomic<int> lastId { -1 };
    std::atomic<int> audioFaults { 0 }, takes { 0 };
    int messageFaults = 0, saves = 0;

    // The audio thread plays one buffer and keeps another as its UNDO copy, as the looper does;
    // it takes offered loops, rewrites the frames it plays (as an overdub of silence would) and
    // publishes what it plays.
    std::thread audio ([&]
    {
        // id -1 means no loop has been taken yet.
        int active = 0, other = 1, id = -1;
        // A 90 s cap, so the thread ends even if the last loop is never taken.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (90);
        while (std::chrono::steady_clock::now() < giveUp)
        {
            const int last = lastId.load (std::memory_order_acquire);
            int taken = 0;
            LoopSnapshot d;
            // Gives back the UNDO buffer and takes the offered one; the buffer played until now
            // becomes the UNDO copy.
            if (handOver.take (other, taken, d))
            {
                other = active;
                active = taken;
                id = (int) d.startBeat;
                takes.fetch_add (1);
                // A fault if the length differs from the offer's or any frame differs from the
                // loop's pattern.
                if (d.length != lengthOf[(size_t) id]
                    || ! holds ([&] (int c, int f) { return buffers.sample (active, c, f); }, id, d.length))
                    audioFaults.fetch_add (1);
                handOver.publish (d, active);

                // Every 97th frame is rewritten with the value it already holds. These writes run
                // alongside copyOut on the other thread, but a copy still has to match the
                // pattern.
                for (int c = 0; c < 2; ++c)
                    for (int f = 0; f < d.length; f += 97)
                        buffers.channel (active, c)[f].store (patternSample (id, c, f), std::memory_order_release);
            }
            if (last >= 0 && id == last)
                break;
        }
    });

    // Counted in work, not in time, so a loaded machine or a sanitizer slows the test down but
    // never thins it out: loops are offered until the audio thread has taken enough of them
    // (and no fewer than a fixed number are offered). Only a hang runs into the safety limit.
    constexpr int offers = 2000;
    constexpr int wantedTakes = 20;
    std::vector<float> left (longest), right (longest);
    LoopAudio saved;
    const auto safetyLimit = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    bool ranOutOfTime = false;
    int id = 0;
    // Keeps offering until there are at least 2000 offers and 20 takes, bounded by maxLoops - 1
    // ids and the safety limit.
    for (; id < maxLoops - 1 && (id < offers || takes.load() < wantedTakes); ++id)
    {
        if (std::chrono::steady_clock::now() > safetyLimit)
        {
            ranOutOfTime = true;
            break;
        }
        // The length runs from 32 to 5999 frames and changes from one offer to the next; for
        // example id 1 gives 32 + 7919 % 5968 = 1983.
        const int frames = 32 + (id * 7919) % (longest - 32);
        for (int f = 0; f < frames; ++f)
        {
            left[(size_t) f] = patternSample (id, 0, f);
            right[(size_t) f] = patternSample (id, 1, f);
        }
        lengthOf[(size_t) id] = frames;
        // The next pass overwrites left and right, so a loop taken later holds its pattern only if
        // it did not depend on these vectors after the offer.
        handOver.offer (left.data(), right.data(), frames, tail, named (id));

        // On every third offer, copies out the loop being played, whichever one that is by then.
        if (id % 3 == 0 && handOver.copyOut (saved, longest))
        {
            const int savedId = (int) saved.description.startBeat;
            // A saved loop must be one already offered, with that loop's length and every frame of
            // that loop.
            const bool whole = savedId >= 0 && savedId <= id && saved.description.length == lengthOf[(size_t) savedId]
                               && holds ([&] (int c, int f) { return (c == 0 ? saved.left : saved.right)[(size_t) f]; },
                                         savedId, saved.description.length);
            messageFaults += whole ? 0 : 1;
            ++saves;
        }
    }
    // The id of the last offer, since the loop's increment went one past it.
    lastId.store (id - 1, std::memory_order_release);
    audio.join();

    EXPECT_FALSE (ranOutOfTime) << "after 60 s, " << id << " loops offered and " << takes.load() << " taken";

    EXPECT_EQ (audioFaults.load(), 0) << "the audio thread took a half-written or mixed-up loop";
    EXPECT_EQ (messageFaults, 0) << "a copy returned a half-written or mixed-up loop";
    EXPECT_GE (takes.load(), wantedTakes);
    EXPECT_GT (saves, 0);

    LoopAudio last;
    ASSERT_TRUE (handOver.copyOut (last, longest));
    // The last offer was taken and published before the audio thread stopped.
    EXPECT_EQ ((int) last.description.startBeat, id - 1) << "the last loop offered was taken and published";
}

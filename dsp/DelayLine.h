#pragma once

// A circular delay line of one or more channels that share a write index, with a reset that
// costs nothing: it does not touch the samples. Instead the line counts the samples written
// since its reset, and every read of an older slot gives silence, until the line has been
// written once round. The sound is that of a zeroed line; the cost is constant whatever its
// length, so the audio thread may reset it.
//
// Calling it, per sample: write() each channel at the write index, read or tap it, advance().
// A stage that reads its output back in (feedback) reads before it writes. Delays count samples
// behind the write index: a slot written this sample has age 0, the one written a sample ago
// age 1. Plain C++; prepare allocates, everything else is audio-thread safe.

#include "dsp/DspShared.h"
#include "dsp/StereoPair.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace qorv::kyt
{

/** How a read between two slots is worked out. */
enum class Interpolation
{
    linear, // two points
    cubic   // four points (Catmull-Rom): the slot before and the one after the next are read too
};

/** Where a read `delay` samples behind the write index `head` of a ring of `size` slots falls:
    the slot at or before it and the fraction beyond that slot. */
inline void ringPoint (int head, int size, double delay, int& index, float& t) noexcept
{
    double position = (double) head - delay;
    if (position < 0.0)
        position += (double) size;
    index = (int) position;
    t = (float) (position - (double) index);
    if (index >= size) // a position a hair below 0 rounds up to the whole length
        index -= size;
}

template <int numChannels = 1>
class DelayLine
{
public:
    static_assert (numChannels >= 1);

    /** Sizes every channel to `length` samples (at least 1), fills them with zeros and resets.
        Allocates: message thread, audio stopped. */
    void prepare (int length)
    {
        size = std::max (1, length);
        for (auto& channel : channels)
            channel.assign ((std::size_t) size, 0.0f);
        zeroFilled += (std::size_t) size * numChannels;
        reset();
    }

    /** Everything written so far reads as silence from now on. Constant cost. */
    void reset() noexcept
    {
        head = 0;
        fresh = 0;
    }

    bool isPrepared() const noexcept { return ! channels[0].empty(); }
    int length() const noexcept { return size; }
    int writeIndex() const noexcept { return head; }

    /** Samples the line has filled with zeros since it was made; only prepare fills. */
    std::size_t samplesZeroFilled() const noexcept { return zeroFilled; }

    /** Puts x into the slot at the write index. */
    void write (float x, int channel = 0) noexcept { channels[(std::size_t) channel][(std::size_t) head] = x; }

    /** Moves the write index on by one slot. */
    void advance() noexcept
    {
        head = head + 1 == size ? 0 : head + 1;
        if (fresh < size)
            ++fresh;
    }

    /** Moves the write index on by n slots (n >= 0) at once, as n advance() calls do. For a
        stage that works a run of samples at a time through samples(). */
    void advanceBy (int n) noexcept
    {
        head += n;
        if (head >= size)
            head = head - size < size ? head - size : head % size;
        fresh = std::min (fresh + n, size);
    }

    /** Every slot has been written since the reset: no read can fall on silence. */
    bool isFull() const noexcept { return fresh >= size; }

    /** Samples written since the reset, at most the length. */
    int freshCount() const noexcept { return fresh; }

    /** The raw slots of a channel, for a stage that works a run of samples at a time: slot i is
        `writeIndex() - i` behind (modulo the length); a slot more than freshCount() behind is
        silence however it reads. */
    float* samples (int channel = 0) noexcept { return channels[(std::size_t) channel].data(); }
    const float* samples (int channel = 0) const noexcept { return channels[(std::size_t) channel].data(); }

    /** The slot `delay` (0 .. length) whole samples behind the write index, as heard; `length`
        reads what the write index holds before it is written, the oldest sample. */
    float tap (int delay, int channel = 0) const noexcept
    {
        if (delay > fresh)
            return 0.0f;
        int index = head - delay;
        if (index < 0)
            index += size;
        return channels[(std::size_t) channel][(std::size_t) index];
    }

    /** A read `delay` samples behind the write index (0 .. length - 1; finite). With cubic
        interpolation the read takes the slot after the next one too: behind a slot written this
        sample the delay must be 2 or more. */
    template <Interpolation interpolation>
    float read (double delay, int channel = 0) const noexcept
    {
        int index;
        float t;
        ringPoint (head, size, delay, index, t);
        const int next = index + 1 == size ? 0 : index + 1;

        if constexpr (interpolation == Interpolation::linear)
        {
            const float y0 = heard (channel, index);
            const float y1 = heard (channel, next);
            return y0 + (y1 - y0) * t;
        }
        else
        {
            const int before = index == 0 ? size - 1 : index - 1;
            const int afterNext = next + 1 == size ? 0 : next + 1;
            return catmullRom (heard (channel, before), heard (channel, index), heard (channel, next),
                               heard (channel, afterNext), t);
        }
    }

    /** read<interpolation>() of every channel at the same delay into out[0 .. numChannels - 1]:
        the position, and which points are silence, are worked out once for all of them. */
    template <Interpolation interpolation>
    void readEveryChannel (double delay, float* out) const noexcept
    {
        constexpr int count = interpolation == Interpolation::linear ? 2 : 4;
        int points[count];
        bool silent[count];
        float t;
        pointsAround (delay, points, silent, t);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const float* samples = channels[(std::size_t) channel].data();
            float y[count];
            for (int k = 0; k < count; ++k)
                y[k] = silent[k] ? 0.0f : samples[points[k]];
            if constexpr (interpolation == Interpolation::linear)
                out[channel] = y[0] + (y[1] - y[0]) * t;
            else
                out[channel] = catmullRom (y[0], y[1], y[2], y[3], t);
        }
    }

private:
    /** The slots a read `delay` behind the write index takes (two: the one at or before it and
        the next; four: the one before those too, and the one after the next), which of them are
        silence, and where the read falls between the middle two. */
    template <int count>
    void pointsAround (double delay, int (&points)[count], bool (&silent)[count], float& t) const noexcept
    {
        static_assert (count == 2 || count == 4);
        int index;
        ringPoint (head, size, delay, index, t);
        const int next = index + 1 == size ? 0 : index + 1;
        if constexpr (count == 2)
        {
            points[0] = index;
            points[1] = next;
        }
        else
        {
            points[0] = index == 0 ? size - 1 : index - 1;
            points[1] = index;
            points[2] = next;
            points[3] = next + 1 == size ? 0 : next + 1;
        }
        for (int k = 0; k < count; ++k)
            silent[k] = false;
        if (fresh < size)
            for (int k = 0; k < count; ++k)
                silent[k] = ageOf (points[k]) > fresh;
    }

    /** How many samples ago the slot at `index` was written (0: at the write index). */
    int ageOf (int index) const noexcept
    {
        const int age = head - index;
        return age < 0 ? age + size : age;
    }

    /** The slot at `index`, or silence when it was written before the last reset. */
    float heard (int channel, int index) const noexcept
    {
        if (fresh < size)
        {
            int age = head - index;
            if (age < 0)
                age += size;
            if (age > fresh)
                return 0.0f;
        }
        return channels[(std::size_t) channel][(std::size_t) index];
    }

    std::array<std::vector<float>, (std::size_t) numChannels> channels;
    int size = 0;
    int head = 0;  // the write index
    int fresh = 0; // samples written since the reset, at most the length
    std::size_t zeroFilled = 0;
};

/** Two channels in one buffer, a frame (left, right) per slot, with the reset that costs nothing
    that DelayLine has. A cubic read of both channels then takes four neighbouring frames, eight
    floats in a row: the first frames are written a second time past the end, so those eight never
    wrap round, and at four lanes they come in two loads. The reads give the bits of
    DelayLine<2>::readEveryChannel<cubic> at every width.

    A stage that runs a block sample by sample may take the line's position into its locals with
    beginRun(), work on the Run (its reads, writes and advances are the line's own), and hand it
    back with endRun(): the compiler then keeps the position in registers instead of storing and
    reloading it around every write of a sample. */
class StereoDelayLine
{
public:
    /** The line's slots and write position for a run of samples; see the class comment. Valid
        until endRun() or anything else that changes the line. */
    class Run
    {
    public:
        /** Puts the frame (a Stereo<W>) into the slot at the write index. */
        template <typename Frame>
        void write (Frame frame) noexcept
        {
            float* slot = frames + 2 * head;
            frame.store (slot);
            if (head < mirroredFrames)
                frame.store (slot + 2 * size);
        }

        /** Moves the write index on by one slot. */
        void advance() noexcept
        {
            head = head + 1 == size ? 0 : head + 1;
            if (fresh < size)
                ++fresh;
        }

        /** Both channels read `delay` samples behind the write index with cubic interpolation, as
            DelayLine's read<cubic>, at width W. The delay must lie in 2 .. length - 3 (finite): the
            newest point is then at most the slot about to be written (with weight 0), the oldest one
            younger than it. */
        template <int W>
        simd::Stereo<W> readCubic (double delay) const noexcept
        {
            int index;
            float t;
            ringPoint (head, size, delay, index, t);
            const int before = index == 0 ? size - 1 : index - 1;
            simd::StereoTwice<W> early, late;
            framesFrom (before, early, late);
            return catmullRom (first (early), second (early), first (late), second (late), t);
        }

        /** readCubic at the two delays of a pair (Pairs<W> in the SIMD vocabulary) at once, into a
            and b: where both reads fall, and their interpolations, are worked out in one set of
            operations. */
        template <int W>
        void readCubicTwice (typename simd::Pairs<W>::Type delays, simd::Stereo<W>& a, simd::Stereo<W>& b) const noexcept
        {
            using namespace simd;
            using Ints = IntPairs<W>;
            // ringPoint for both.
            auto position = Pairs<W>::all ((double) head) - delays;
            position = position + keepWhere (less (position, Pairs<W>::all (0.0)), Pairs<W>::all ((double) size));
            auto index = truncate (position);
            const auto t = framesOf (position - toDouble (index));
            index = index - keepWhere (greater (index, Ints::all (size - 1)), Ints::all (size));
            auto before = index - Ints::all (1);
            before = before + keepWhere (less (before, Ints::all (0)), Ints::all (size));

            StereoTwice<W> earlyA, lateA, earlyB, lateB;
            framesFrom<true> (low (before), earlyA, lateA);
            framesFrom<true> (high (before), earlyB, lateB);
            // The first frames read at delays.low, the second ones at delays.high.
            const auto both = catmullRom (firsts (earlyA, earlyB), seconds (earlyA, earlyB), firsts (lateA, lateB),
                                          seconds (lateA, lateB), t);
            a = first (both);
            b = second (both);
        }

    private:
        friend class StereoDelayLine;

        /** The four frames of a read from `before` on, as (before, index) and (next, afterNext),
            silence where older than the reset; `askFull` first asks whether the line is full,
            which spares a pair of reads the ages. */
        template <bool askFull = false, typename Frames>
        void framesFrom (int before, Frames& early, Frames& late) const noexcept
        {
            const float* p = frames + 2 * before;
            early = Frames::loadTwo (p);
            late = Frames::loadTwo (p + 4);
            if (askFull && fresh >= size)
                return;
            int age = head - before;
            if (age < 0)
                age += size;
            if (age > fresh)
            {
                early = keepNoOlderThan (early, age, fresh);
                late = keepNoOlderThan (late, age - 2, fresh);
            }
        }

        float* frames = nullptr; // left, right of slot 0, then slot 1 ...; then the mirrored frames
        int size = 0;
        int head = 0;  // the write index
        int fresh = 0; // samples written since the reset, at most the length
    };

    /** Sizes the line to `length` frames (at least 4), fills it with zeros and resets. Allocates:
        message thread, audio stopped. */
    void prepare (int length)
    {
        line.size = std::max (minLength, length);
        frames.assign ((std::size_t) (line.size + mirroredFrames) * 2, 0.0f);
        zeroFilled += (std::size_t) line.size * 2;
        reset();
    }

    /** Everything written so far reads as silence from now on. Constant cost. */
    void reset() noexcept
    {
        line.head = 0;
        line.fresh = 0;
    }

    bool isPrepared() const noexcept { return ! frames.empty(); }
    int length() const noexcept { return line.size; }
    int writeIndex() const noexcept { return line.head; }
    std::size_t samplesZeroFilled() const noexcept { return zeroFilled; }

    /** The line's position for a run of samples in the caller's locals; endRun() hands it back. */
    Run beginRun() noexcept
    {
        Run run = line;
        run.frames = frames.data(); // taken afresh: the line may have moved since prepare
        return run;
    }
    /** Takes back the position of a run begun with beginRun() on this line. */
    void endRun (const Run& run) noexcept
    {
        line.head = run.head;
        line.fresh = run.fresh;
    }

private:
    static constexpr int minLength = 4;
    static constexpr int mirroredFrames = 3; // a read starting at the last frame takes three more

    std::vector<float> frames;
    Run line; // its frames pointer unused: beginRun() takes the vector's
    std::size_t zeroFilled = 0;
};

} // namespace qorv::kyt

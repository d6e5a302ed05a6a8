#pragma once

// The looper's audio: three buffers of two channels, each sample an atomic float so that the
// message thread may copy a loop out (or hand one in) while the audio thread plays another
// buffer. Which buffer plays, which holds the UNDO/REDO copy and which is the spare of the
// hand-over is the looper's business; this only holds the frames.
//
// The first spare is only needed once a loop is handed in, which most instances never see: it
// is made then, on the message thread, zero-filled before the audio thread can reach it, and
// kept from then on. Until then an instance holds two buffers instead of three.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace qorv::kyt
{

/** x modulo m in 0 .. m (m > 0); 0 where rounding would give m itself. */
inline double floorMod (double x, double m) noexcept
{
    // The loop's reads and the shifter's delay are at most one m out of range: a step back in
    // costs less than the division and the floor, and gives what they give (x - m x -1 is x + m).
    // Only where x / m would round up to the next whole number could the division give 0 instead.
    double r;
    if (x >= 0.0 && x < m)
        return x;
    if (x < 0.0 && x >= -m)
        r = x + m;
    else if (x >= m && x < 2.0 * m)
        r = x - m;
    else
        r = x - m * std::floor (x / m);
    return r >= m || r < 0.0 ? 0.0 : r;
}

/** One channel of a loop, `length` frames long (length >= 1), read around its end. */
struct LoopChannel
{
    const std::atomic<float>* frames = nullptr;
    int length = 1;

    /** Where a read between two frames falls: the frame before, the one after and how far
        between them. Both channels of a loop share it, so it is worked out once for the pair. */
    struct Point
    {
        int frame = 0, next = 0;
        float fraction = 0.0f;
    };

    float at (int frame) const noexcept { return frames[frame].load (std::memory_order_relaxed); }

    /** The point of a position in frames taken modulo the length; past the last frame it runs
        on into frame 0. */
    Point pointAt (double position) const noexcept
    {
        const double wrapped = floorMod (position, (double) length);
        const int i = std::clamp ((int) wrapped, 0, length - 1);
        return { i, i + 1 < length ? i + 1 : 0, (float) (wrapped - i) };
    }

    /** The point of a position within the loop (0 <= position < length). */
    Point pointWithin (double position) const noexcept
    {
        const int i = (int) position;
        return { i, i + 1 < length ? i + 1 : 0, (float) (position - i) };
    }

    /** pointAt of two positions at once. Where both fall within the loop, as a play run's reads
        nearly always do, without the wrap and the clamp, which change nothing there; the same
        points as pointAt. */
    void pointsAt (double first, double second, Point& atFirst, Point& atSecond) const noexcept
    {
        const auto end = (double) length;
        if (first >= 0.0 && first < end && second >= 0.0 && second < end)
        {
            atFirst = pointWithin (first);
            atSecond = pointWithin (second);
            return;
        }
        atFirst = pointAt (first);
        atSecond = pointAt (second);
    }

    /** Linear interpolation at a point of this loop's length. */
    float readAt (Point point) const noexcept
    {
        const float a = at (point.frame);
        const float b = at (point.next);
        return a + (b - a) * point.fraction;
    }

};

class LoopBuffers
{
public:
    static constexpr int numBuffers = 3;
    static constexpr int numChannels = 2;
    /** The hand-over's spare after a preparation; not made until make() asks for it. */
    static constexpr int firstSpare = numBuffers - 1;

    /** Sizes every channel of every made buffer to `frames` and fills it with 0; the first spare
        stays unmade until make() made it once. Message thread, while no other thread touches the
        buffers. Allocates only when the size changes. */
    void prepare (int frames);

    /** Makes a buffer that prepare left unmade (`frames()` frames per channel, all 0); nothing for
        one that is made. Message thread, while no other thread touches that buffer. */
    void make (int buffer);

    /** Whether the buffer holds its frames (prepare made it, or make did). */
    bool isMade (int buffer) const noexcept { return ! data[buffer][0].empty(); }

    /** Frames per channel; 0 before the first prepare. */
    int frames() const noexcept { return size; }

    /** The frames of one channel, for loads and stores with the order each caller documents. */
    std::atomic<float>* channel (int buffer, int channel) noexcept { return data[buffer][channel].data(); }
    const std::atomic<float>* channel (int buffer, int channel) const noexcept { return data[buffer][channel].data(); }

    /** One sample; relaxed load, any thread. */
    float sample (int buffer, int channel, int frame) const noexcept
    {
        return data[buffer][channel][(size_t) frame].load (std::memory_order_relaxed);
    }

    /** One channel of a buffer read as a loop of `length` frames. */
    LoopChannel loop (int buffer, int channel, int length) const noexcept
    {
        return { data[buffer][channel].data(), length };
    }

private:
    std::vector<std::atomic<float>> data[numBuffers][numChannels];
    int size = 0;
};

} // namespace qorv::kyt

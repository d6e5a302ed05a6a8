#pragma once

// The loop's pitch shifter: two read heads trail the play position by a delay that sweeps through
// a 50 ms window, half a window apart, cross-faded by a triangle so that each is silent while its
// delay wraps. A delay that shrinks by (1 - ratio) frames per frame played raises the pitch by
// `ratio` without changing where the loop is. Audio thread only, apart from prepare.

#include "engine/looper/LoopBuffers.h"

#include <cmath>

namespace qorv::kyt
{

class PitchShifter
{
public:
    /** A ratio this close to 1 is played without the shifter. */
    static bool shifts (double ratio) noexcept { return std::abs (ratio - 1.0) > 1.0e-6; }

    /** Sizes the window for a rate: max (64, 0.05 s) frames. Message thread, audio stopped. */
    void prepare (double rate) noexcept;

    /** The first head back at no delay. */
    void reset() noexcept { phase = 0.0; }

    /** One sample of `loop` heard at play position `position` (frames) moving in `direction`
        (1 forward, -1 reversed). */
    float read (const LoopChannel& loop, double position, double direction) const noexcept;

    /** read() of both channels of a loop (of one length) at once: the heads' points and gains
        are worked out once for the pair. */
    void readPair (const LoopChannel& left, const LoopChannel& right, double position, double direction,
                   float& outLeft, float& outRight) const noexcept
    {
        readPairAt (phase, left, right, position, direction, outLeft, outRight);
    }

    /** readPair with the first head at delay `headDelay` instead of the shifter's own, for a
        caller that keeps the delay in a local through a run of samples. */
    void readPairAt (double headDelay, const LoopChannel& left, const LoopChannel& right, double position,
                     double direction, float& outLeft, float& outRight) const noexcept
    {
        // The second head is half a window behind or ahead of the first, within the window.
        const double half = 0.5 * window;
        const double second = headDelay < half ? headDelay + half : headDelay - half;
        LoopChannel::Point point1, point2;
        left.pointsAt (position - headDelay * direction, position - second * direction, point1, point2);
        const auto gain1 = (float) (1.0 - std::abs (headDelay * twoOverWindow - 1.0));
        outLeft = left.readAt (point1) * gain1 + left.readAt (point2) * (1.0f - gain1);
        outRight = right.readAt (point1) * gain1 + right.readAt (point2) * (1.0f - gain1);
    }

    /** After a sample was read at every channel: the delay moves on for a play position that
        advanced `rate` frames and a pitch ratio `ratio`. */
    void advance (double rate, double ratio) noexcept { phase = phaseAfter (phase, rate, ratio); }

    /** The delay after `from` moved on as advance() moves it. */
    double phaseAfter (double from, double rate, double ratio) const noexcept
    {
        return floorMod (from + rate * (1.0 - ratio), (double) window);
    }

    double phaseNow() const noexcept { return phase; }
    void setPhase (double newPhase) noexcept { phase = newPhase; }

    int windowFrames() const noexcept { return window; }

private:
    int window = 2400;     // frames the delay sweeps through
    double twoOverWindow = 2.0 / 2400;
    double phase = 0.0;    // delay of the first head, 0 .. window frames
};

} // namespace qorv::kyt

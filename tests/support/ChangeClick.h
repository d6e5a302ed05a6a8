#pragma once

// How loud a change of type or kind clicks: the largest second difference of the output in a
// window after the change, against the same window of renders that stayed in the old state and
// that were in the new state from the start. A step or a kink in the waveform makes a second
// difference far above that of the sound on either side of the change; a clean crossfade stays
// within them. Plain C++, no framework.

#include "BlockUnitSignals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace qorv::test
{

/** The largest |x[n] - 2 x[n - 1] + x[n - 2]| of either channel for n in [from, to). */
inline double largestSecondDifference (const Stereo& s, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    to = std::min (to, s.size());
    for (const auto* channel : { &s.left, &s.right })
    {
        const auto& x = *channel;
        for (std::size_t n = std::max<std::size_t> (from, 2); n < to; ++n)
            largest = std::max (largest, (double) std::abs (x[n] - 2.0f * x[n - 1] + x[n - 2]));
    }
    return largest;
}

/** A render the change is held against, over [from, until): the sound on one side of the change. */
struct SteadyWindow
{
    const Stereo* render;
    std::size_t until;
};

/** dB by which the largest second difference of `changed` in [from, to) exceeds the largest one of
    the steady renders in their windows (the old state kept, over the time it may still be heard
    fading out; the new state from the start; the input, which several states pass as it is). A
    floor keeps a window of near silence from dividing by nothing. */
inline double changeClickDb (const Stereo& changed, std::size_t from, std::size_t to,
                             std::initializer_list<SteadyWindow> steady, double floor = 1.0e-4)
{
    double reference = floor;
    for (const auto& window : steady)
        reference = std::max (reference, largestSecondDifference (*window.render, from, window.until));
    return 20.0 * std::log10 (std::max (largestSecondDifference (changed, from, to), 1.0e-12) / reference);
}

/** Largest |a - b| of either channel for n in [from, to). */
inline double largestDifference (const Stereo& a, const Stereo& b, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    to = std::min ({ to, a.size(), b.size() });
    for (std::size_t n = from; n < to; ++n)
        largest = std::max ({ largest, (double) std::abs (a.left[n] - b.left[n]), (double) std::abs (a.right[n] - b.right[n]) });
    return largest;
}

/** A sine of `hz` at `amplitude`, the right channel a quarter cycle later. It fades in over its
    first 10 ms, so that its own start, echoed later, is no click. */
inline Stereo sineSignal (std::size_t n, double rate, double hz, float amplitude)
{
    Stereo s (n);
    constexpr double pi = 3.141592653589793;
    const double fadeIn = 0.01 * rate;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double gain = (double) i < fadeIn ? 0.5 - 0.5 * std::cos (pi * (double) i / fadeIn) : 1.0;
        s.left[i] = amplitude * (float) (gain * std::sin (2.0 * pi * hz * (double) i / rate));
        s.right[i] = amplitude * (float) (gain * std::cos (2.0 * pi * hz * (double) i / rate));
    }
    return s;
}

/** A drum-like burst from sample `onset` on: a body whose pitch falls from 160 to 50 Hz as it
    decays over about 0.1 s, and a noisy attack of a few milliseconds; silence before it. */
inline Stereo drumSignal (std::size_t n, double rate, std::size_t onset, float amplitude)
{
    Stereo s (n);
    constexpr double twoPi = 6.283185307179586;
    unsigned state = 12345u;
    double phase = 0.0;
    for (std::size_t i = onset; i < n; ++i)
    {
        const double t = (double) (i - onset) / rate;
        phase += (50.0 + 110.0 * std::exp (-t / 0.03)) / rate;
        state = state * 1664525u + 1013904223u;
        const double noise = (double) (state >> 8) / 8388608.0 - 1.0;
        const double body = std::sin (twoPi * phase) * std::exp (-t / 0.1);
        const double attack = noise * std::exp (-t / 0.004) * 0.5;
        s.left[i] = amplitude * (float) (body + attack);
        s.right[i] = amplitude * (float) (body - 0.5 * attack);
    }
    return s;
}

} // namespace qorv::test

#pragma once

// Smoothing: the one-pole step every stage uses, a smoothed value with its target, a glide
// across a chunk, and a phase that wraps. Plain C++, audio thread.

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

/** One step of a one-pole smoother: `state` moves the share `coef` (0..1) of the way to
    `target`. Every follower, smoother and one-pole filter of the engine steps with it. */
template <typename T>
constexpr T follow (T state, T target, T coef) noexcept
{
    return state + (target - state) * coef;
}

/** A value and the target it glides to, one `follow` step at a time. */
struct Smoother
{
    float value = 0.0f;
    float target = 0.0f;

    /** At rest on v. */
    void settleAt (float v) noexcept { value = target = v; }

    /** One step that arrives: in float the steps stall some millionths short of the target (where
        a step is below half a unit of the last place), so where a step no longer moves the value
        it takes the target. A settled mix is then exactly unity. */
    void step (float coef) noexcept
    {
        const float next = follow (value, target, coef);
        value = next == value ? target : next;
    }

    /** One step that arrives once within `arrival` of the target, instead of creeping on through
        the denormals (so a stage switched off can sleep). */
    void stepWithin (float coef, float arrival) noexcept
    {
        value = follow (value, target, coef);
        if (std::abs (target - value) < arrival)
            value = target;
    }
};

/** A value that moves in a straight line across a chunk, from where the last chunk left it to
    the new chunk's target. */
struct ChunkGlide
{
    float from = 0.0f;
    float to = 0.0f;

    /** The next chunk's target; `jump` starts the chunk at it (the first chunk after a reset). */
    void moveTo (float target, bool jump) noexcept
    {
        from = jump ? target : to;
        to = target;
    }

    /** The value at `progress` (0 start .. 1 end of the chunk). */
    float at (float progress) const noexcept { return from + (to - from) * progress; }

    bool isZero() const noexcept { return from <= 0.0f && to <= 0.0f; }
};

/** How far the samples of a chunk have got: 1/n after the first of n, 1 after the last (and
    beyond it, should more samples come). */
struct ChunkProgress
{
    int length = 1;
    int sample = 0;
    float inverse = 1.0f;

    void begin (int numSamples) noexcept
    {
        length = std::max (1, numSamples);
        inverse = 1.0f / (float) length;
        sample = 0;
    }

    /** The progress at the next sample. */
    float next() noexcept
    {
        if (sample < length)
            ++sample;
        return (float) sample * inverse;
    }
};

/** Moves a phase in cycles on by `cycles` and keeps it in [0, 1] by taking away its whole part
    (an oscillator, an LFO). */
inline void advancePhase (double& phase, double cycles) noexcept
{
    phase += cycles;
    phase -= std::floor (phase);
}

} // namespace qorv::kyt

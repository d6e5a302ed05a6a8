#pragma once

// Smoothing: the one-pole step every stage uses, a smoothed value with its target, a glide
// across a chunk, and a phase that wraps. Plain C++, audio thread.

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

/** Four smoothers stepped side by side over `count` samples, smoother k with coefs[k]:
    Smoother::step of each, in its operations, so the same bits; out[k][i] takes smoother k's value
    after sample i. On x86-64 the four go in the lanes of one SSE register. Four that have arrived
    give their targets throughout without a step: a step from the target lands on it, as the
    stall below makes it, so the bits are the same. */
inline void stepFour (Smoother* const (&smoothers)[4], const float (&coefs)[4], float* const (&out)[4], int count) noexcept
{
    bool arrived = true;
    for (int k = 0; k < 4; ++k)
        arrived = arrived && smoothers[k]->value == smoothers[k]->target && std::isfinite (coefs[k]);
    if (arrived)
    {
        for (int k = 0; k < 4; ++k)
        {
            smoothers[k]->value = smoothers[k]->target;
            std::fill (out[k], out[k] + count, smoothers[k]->target);
        }
        return;
    }

#if defined(__SSE2__)
    __m128 value = _mm_setr_ps (smoothers[0]->value, smoothers[1]->value, smoothers[2]->value, smoothers[3]->value);
    const __m128 target = _mm_setr_ps (smoothers[0]->target, smoothers[1]->target, smoothers[2]->target, smoothers[3]->target);
    const __m128 coef = _mm_loadu_ps (coefs);
    auto step = [&]
    {
        const __m128 next = _mm_add_ps (value, _mm_mul_ps (_mm_sub_ps (target, value), coef));
        const __m128 stalled = _mm_cmpeq_ps (next, value);
        value = _mm_or_ps (_mm_and_ps (stalled, target), _mm_andnot_ps (stalled, next));
        return value;
    };

    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // Four samples of the four smoothers, turned from a row per sample into a row per smoother.
        __m128 r0 = step(), r1 = step(), r2 = step(), r3 = step();
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _mm_storeu_ps (out[0] + i, r0);
        _mm_storeu_ps (out[1] + i, r1);
        _mm_storeu_ps (out[2] + i, r2);
        _mm_storeu_ps (out[3] + i, r3);
    }
    for (; i < count; ++i)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, step());
        for (int k = 0; k < 4; ++k)
            out[k][i] = lanes[k];
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, value);
    for (int k = 0; k < 4; ++k)
        smoothers[k]->value = lanes[k];
#else
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < count; ++i)
        {
            smoothers[k]->step (coefs[k]);
            out[k][i] = smoothers[k]->value;
        }
#endif
}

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

#pragma once

// Smoothing: the one-pole step every stage uses, a smoothed value with its target, a glide
// across a chunk, and a phase that wraps. Plain C++, audio thread.

#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"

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

template <int W>
void stepFourAt (Smoother* const (&smoothers)[4], const float (&coefs)[4], float* const (&out)[4], int count) noexcept;

/** Four smoothers stepped side by side over `count` samples, smoother k with coefs[k]:
    Smoother::step of each, in its operations, so the same bits; out[k][i] takes smoother k's value
    after sample i, at the base width (one register of four on x86-64). Four that have arrived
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

    stepFourAt<simd::baseWidth> (smoothers, coefs, out, count);
}

/** stepFour's steps, the four smoothers side by side W at a time: each lane steps as
    Smoother::step does (a step that leaves the value where it was lands on the target). */
template <int W>
inline void stepFourAt (Smoother* const (&smoothers)[4], const float (&coefs)[4], float* const (&out)[4], int count) noexcept
{
    using L = simd::Load<W>;
    for (int g = 0; g < 4; g += W)
    {
        alignas (16) float values[W], targets[W];
        for (int k = 0; k < W; ++k)
        {
            values[k] = smoothers[g + k]->value;
            targets[k] = smoothers[g + k]->target;
        }
        auto value = L::at (values);
        const auto target = L::at (targets), coef = L::at (coefs + g);
        const auto step = [&]() noexcept
        {
            const auto next = value + (target - value) * coef;
            value = simd::select (simd::equal (next, value), target, next);
            return value;
        };

        const int rest = simd::overBatches<W> (0, count, [&] (auto, int i) noexcept
        {
            // W samples of the W smoothers, turned from a row per sample into a row per smoother.
            simd::Floats<W> rows[W];
            for (auto& row : rows)
                row = step();
            simd::transpose (rows);
            for (int k = 0; k < W; ++k)
                simd::store (out[g + k] + i, rows[k]);
        });
        // A sample left still steps all W smoothers: its lanes are smoothers, not samples.
        for (int i = rest; i < count; ++i)
        {
            alignas (16) float lanes[W];
            simd::store (lanes, step());
            for (int k = 0; k < W; ++k)
                out[g + k][i] = lanes[k];
        }

        simd::store (values, value);
        for (int k = 0; k < W; ++k)
            smoothers[g + k]->value = values[k];
    }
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

#pragma once

// The three tanh curves of the engine, and which serves where:
// - padeTanh, a cheap saturator shaped like tanh (never more than 0.025 from it, exactly +-1 from
//   +-3): where the curve is part of a sound's character and runs in a feedback path every sample
//   (ECHO's drive, SPACE's shimmer, the slot effects' drive and resonators). Cheapest, and its
//   hard knee at +-3 keeps a loop bounded.
// - closeTanh, tanh to within 4.2e-7: where the curve must be tanh itself because a level is
//   matched against it (FILTER's drive, AGE's saturation), run over a chunk at a time.
// - std::tanh, in DspShared's softClip: only above a limiter's knee, so rarely that the library
//   call costs nothing worth saving, and exact where a loud peak is shaped.
// Audio-thread safe.

#include "dsp/simd/Batch.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace closeTanhParts
{
    /** Beyond this, tanh is 1 to within float's resolution. */
    constexpr float edge = 7.90531110763549805f;

    /** The odd rational function of degree 13 over 6, for x within +-edge. */
    inline float rational (float x) noexcept
    {
        const float x2 = x * x;
        float p = -2.76076847742355e-16f;
        p = p * x2 + 2.00018790482477e-13f;
        p = p * x2 - 8.60467152213735e-11f;
        p = p * x2 + 5.12229709037114e-08f;
        p = p * x2 + 1.48572235717979e-05f;
        p = p * x2 + 6.37261928875436e-04f;
        p = p * x2 + 4.89352455891786e-03f;

        float q = 1.19825839466702e-06f;
        q = q * x2 + 1.18534705686654e-04f;
        q = q * x2 + 2.26843463243900e-03f;
        q = q * x2 + 4.89352518554385e-03f;
        return x * (p / q);
    }

    inline float held (float x) noexcept { return std::min (edge, std::max (-edge, x)); }
} // namespace closeTanhParts

/** tanh (x) within 3.5 times float's epsilon of its value (4.2e-7 at most) for every
    float: an odd rational function held at +-7.905, where tanh has reached 1 to within float's
    resolution. Exactly odd, never outside -1..1; a NaN gives -1. */
inline float closeTanh (float x) noexcept
{
    return closeTanhParts::rational (closeTanhParts::held (x));
}

/** closeTanh of `count` values in place, bit for bit. In two passes: the compiler does not run a
    loop four values at a time where the clamp and the division share it. */
inline void closeTanh (float* values, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        values[i] = closeTanhParts::held (values[i]);
    for (int i = 0; i < count; ++i)
        values[i] = closeTanhParts::rational (values[i]);
}

/** x held to lo .. hi: std::clamp at width 1 (a NaN stays NaN), the instructions' min and max wider
    (a NaN gives lo). The saturators never see a NaN: their inputs are made safe upstream. */
QORV_SIMD_INLINE float clampTo (float x, float lo, float hi) noexcept
{
    return std::clamp (x, lo, hi);
}
template <typename F>
QORV_SIMD_INLINE F clampTo (F x, F lo, F hi) noexcept
{
    return simd::min (simd::max (x, lo), hi);
}

/** A cheap saturator close to tanh: x (27 + x^2) / (27 + 9 x^2) with x held to +-3, where the
    curve reaches exactly +-1 with zero slope, so the result never leaves -1..1. Slope 1 at 0;
    never more than 0.025 from tanh. At any width, in the same operations. */
template <typename F>
QORV_SIMD_INLINE F padeTanh (F x) noexcept
{
    constexpr int width = sizeof (F) / sizeof (float);
    using L = simd::Load<width>;
    x = clampTo (x, L::all (-3.0f), L::all (3.0f));
    const F x2 = x * x;
    return x * (x2 + L::all (27.0f)) / (L::all (9.0f) * x2 + L::all (27.0f));
}

} // namespace qorv::kyt

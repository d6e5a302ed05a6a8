#pragma once

// A tanh for saturators that run on every sample: no library call, one division, and plain
// arithmetic without branches, so a loop over a chunk runs it four samples at a time. Plain C++,
// audio-thread safe.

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

} // namespace qorv::kyt

#pragma once

// Keeping DC out of a feedback path: a one-pole high-pass with its corner far below hearing. A
// loop whose gain at 0 Hz is close to 1 would otherwise pile up whatever offset its input carries
// into one many times larger. Plain C++, audio thread.

#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Stereo.h"

#include <type_traits>

namespace qorv::kyt
{

/** The corner of a DC blocker in a feedback path: low enough that a loop that rings for seconds
    keeps its lows, high enough that an offset is gone within a fraction of a second. A loop
    whose gain is close to 1 at its lowest notes takes a lower one (see its own notes). */
inline constexpr double dcBlockHz = 5.0;

/** One step of a DC blocker: x less `share` (1, the default: a high-pass) of a one-pole low-pass
    of it, stepped by `follow`. `low` is the low-pass's state (one per channel, or a frame of two), `coef` its
    one-pole coefficient (onePoleFromHz of the corner). A loop of gain g at 0 Hz fed through a
    blocker with a share of g passes DC as it would without its feedback, (1 - g) / (1 - g), and a
    loop without feedback hears its input untouched. The state is flushed as every recirculating
    value is, so a loop that falls silent never reaches the denormals. A frame does the same
    operations in the same order as each of its channels alone. */
template <typename T>
QORV_SIMD_INLINE T blockDc (T& low, T x, float coef, float share = 1.0f) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        low = flushTiny (follow (low, x, coef));
    else
        low = flushTinyEach (follow (low, x, T::all (coef)), recirculationFloor);
    return x - low * share;
}

/** A run of samples through a DC blocker (a high-pass, share 1), in place. The state is flushed
    once, at the run's end: within a run of a block's length it cannot fall from the flush floor
    to the denormals, and each sample is left one chain of three operations. */
inline void blockDcRun (float& low, float* x, int n, float coef) noexcept
{
    float state = low;
    for (int t = 0; t < n; ++t)
    {
        state = follow (state, x[t], coef);
        x[t] -= state;
    }
    low = flushTiny (state);
}

} // namespace qorv::kyt

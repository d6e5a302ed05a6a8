#pragma once

// The one input cleaner, for a stage with memory: NaN reads as silence and anything beyond +-1e6
// is held there, so one bad sample cannot poison its lines for good. Written once over the lanes;
// a sample at a time is its width 1, and a buffer goes a batch at a time for the stages that take
// their input a run at a time (the engine's input from the host, ECHO's and SPACE's input). Plain
// C++ over the SIMD vocabulary, forced inline like it; audio thread.

#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"

#include <algorithm>
#include <limits>

namespace qorv::kyt
{

/** What cleaning input makes of an infinity: the limit with its sign (a stage's input, where it
    is only the loudest of samples), or silence (the host's input, where it is a fault like a NaN
    and nothing of it should be heard). */
enum class Infinities
{
    heldAtLimit,
    silenced
};

/** The cleaner over a batch, lane by lane (`Spread::all` fills one with a constant:
    simd::Load<W>). A NaN becomes +0 first, as the only value unequal to itself; the clamps then
    hold everything else, infinities included, at the limit; -0 and denormals pass. Silenced, the
    infinities become +0 as well. */
template <typename Spread, Infinities infinities = Infinities::heldAtLimit, typename V>
QORV_SIMD_INLINE V safeInputLanes (V x) noexcept
{
    constexpr float limit = 1.0e6f;
    const V held = simd::min (simd::max (simd::keepWhere (simd::equal (x, x), x), Spread::all (-limit)), Spread::all (limit));
    if constexpr (infinities == Infinities::silenced)
        return simd::keepWhere (simd::less (simd::abs (x), Spread::all (std::numeric_limits<float>::infinity())), held);
    else
        return held;
}

/** One sample made safe, infinities held at the limit. */
inline float safeInput (float x) noexcept
{
    return safeInputLanes<simd::Load<1>> (x);
}

/** Sample i of an input buffer made safe as above; a missing buffer is silence. */
inline float safeInput (const float* buffer, int i) noexcept
{
    return buffer == nullptr ? 0.0f : safeInput (buffer[i]);
}

/** safeInputLanes of samples 0 .. n - 1 of `in` into `out`, W at a time and then one by one; a
    missing input is silence. */
template <int W, Infinities infinities = Infinities::heldAtLimit>
QORV_SIMD_INLINE void safeInputs (const float* in, float* out, int n) noexcept
{
    if (in == nullptr)
    {
        std::fill (out, out + n, 0.0f);
        return;
    }
    simd::overSamples<W> (0, n, [in, out] (auto lanes, int i) noexcept
    {
        using L = simd::Load<decltype (lanes)::value>;
        simd::store (out + i, safeInputLanes<L, infinities> (L::at (in + i)));
    });
}

} // namespace qorv::kyt

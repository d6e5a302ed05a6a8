#pragma once

// A left and a right sample taken as one value, for a stereo stage that does the same arithmetic
// on both channels: the two-channel batch of the SIMD vocabulary (dsp/simd/Stereo.h) at the
// width every processor this build runs on has, one SSE register on x86-64, two floats in a build
// with SIMD off. Every operation is the IEEE float operation of the plain per-channel code, lane by
// lane, so either form gives the bits that code gives. The stage maths over it (the four-point
// interpolation, the one-pole follower, the saturator) is written here once for every width's
// frames. Plain C++ otherwise; audio thread.

#include "dsp/DspShared.h"
#include "dsp/simd/Stereo.h"

namespace qorv::kyt
{

using StereoPair = simd::Stereo<simd::baseWidth>;

/** catmullRom (DspShared.h) of each channel of a frame or of two frames, with each lane's own
    position. */
template <typename S, typename = std::enable_if_t<simd::isStereo<S>>>
QORV_SIMD_INLINE S catmullRom (S ym1, S y0, S y1, S y2, S t) noexcept
{
    return catmullRomLanes<S> (ym1, y0, y1, y2, t);
}
/** catmullRom of each channel at one position. */
template <typename S, typename = std::enable_if_t<simd::isStereo<S>>>
QORV_SIMD_INLINE S catmullRom (S ym1, S y0, S y1, S y2, float t) noexcept
{
    return catmullRom (ym1, y0, y1, y2, S::all (t));
}

/** One step of a one-pole follower of each channel (follow in Smoother.h). */
template <typename S, typename = std::enable_if_t<simd::isStereo<S>>>
QORV_SIMD_INLINE S followEach (S state, S target, float coef) noexcept
{
    return state + (target - state) * coef;
}

/** padeTanh of each channel (Tanh.h; a NaN stays NaN), in the same operations and order. */
template <typename S, typename = std::enable_if_t<simd::isStereo<S>>>
QORV_SIMD_INLINE S padeTanhEach (S x) noexcept
{
    x = clampEach (x, -3.0f, 3.0f);
    const S x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

} // namespace qorv::kyt

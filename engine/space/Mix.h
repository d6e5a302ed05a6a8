#pragma once

// The one mix of SPACE's lines, at any width (lane by lane): the eight readings through the
// orthonormal 8 x 8 Hadamard matrix, with the input fed to every line, alternating in sign.
// Audio-thread safe.

#include "dsp/DspShared.h"
#include "dsp/simd/Batch.h"

namespace qorv::kyt::spaceParts
{

inline constexpr float hadamardNorm = 0.35355338f; // 1 / sqrt 8: the 8 x 8 Hadamard matrix becomes orthonormal
inline constexpr float inputGain = 0.35f;          // diffused input into each line, alternating sign
inline constexpr float outputGain = 0.3f;          // the lines' sums into the outputs

/** The readings v of the eight lines (any width) replaced by what goes back into them: the mix,
    plus inputGain x the input y (its sign flipped, exactly, for the odd lines), flushed. */
template <typename F>
QORV_SIMD_INLINE void mixLines (F (&v)[8], F y) noexcept
{
    constexpr int width = sizeof (F) / sizeof (float);
    using L = simd::Load<width>;
    simd::hadamard8 (v);
    const F fed = L::all (inputGain) * y;
    const F fedOdd = simd::negate (fed);
    for (int k = 0; k < 8; ++k)
        v[k] = simd::flushBelow (v[k] * L::all (hadamardNorm) + ((k & 1) == 0 ? fed : fedOdd), L::all (recirculationFloor));
}

/** The outputs of W samples from the eight lines' readings (any width): the even lines to the
    left, the odd ones to the right, each sum in line order. */
template <typename F>
QORV_SIMD_INLINE void sumLines (const F (&v)[8], F& left, F& right) noexcept
{
    constexpr int width = sizeof (F) / sizeof (float);
    using L = simd::Load<width>;
    left = L::all (outputGain) * (((v[0] + v[2]) + v[4]) + v[6]);
    right = L::all (outputGain) * (((v[1] + v[3]) + v[5]) + v[7]);
}

} // namespace qorv::kyt::spaceParts

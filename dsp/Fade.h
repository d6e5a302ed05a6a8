#pragma once

// The shape of a short crossfade. Plain C++, audio thread.

#include <algorithm>

namespace qorv::kyt
{

/** A fade from 0 to 1 as `progress` goes from 0 to 1 (held there outside), 3p² − 2p³. It leaves
    and reaches its ends with zero slope: a straight fade turns the signal at a corner, and over a
    few milliseconds that corner is heard as a click. fadeCurve (p) + fadeCurve (1 − p) = 1, so two
    sounds crossfaded with it keep their sum. */
inline float fadeCurve (float progress) noexcept
{
    const float p = std::clamp (progress, 0.0f, 1.0f);
    return p * p * (3.0f - 2.0f * p);
}

} // namespace qorv::kyt

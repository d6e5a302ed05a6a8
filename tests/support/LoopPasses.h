#pragma once

// A copy of a loop that an overdub or FADE rewrites pass after pass, read as passes: how many
// times each frame was rewritten, from what it holds and what it held before the first pass. In
// the loop as it is at one instant the count changes at one place only, the play head (where the
// rewriting began it rises over the 5 ms fade-in of the overdub or of playback, never at once); a
// copy that holds parts of the loop from different moments changes it at more places, or by more
// than one pass. Plain C++: also built into the looper's thread-sanitizer tests.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qorv::test
{

struct LoopPasses
{
    int changes = 0;           // neighbouring frames (the last and the first too) a pass or more apart
    double largestStep = 0.0;  // in passes, between neighbouring frames
    double most = 0.0;         // passes of the frame rewritten most often

    bool fromOneInstant() const { return changes <= 1 && largestStep < 1.5; }
};

/** passesOf (now, before): how many passes turn the sample `before` into `now`. */
template <typename PassesOf>
LoopPasses readPasses (const std::vector<float>& copy, const std::vector<float>& before, PassesOf passesOf)
{
    LoopPasses read;
    const size_t n = std::min (copy.size(), before.size());
    if (n == 0)
        return read;
    double previous = passesOf (copy[n - 1], before[n - 1]);
    for (size_t f = 0; f < n; ++f)
    {
        const double passes = passesOf (copy[f], before[f]);
        const double step = std::abs (passes - previous);
        read.changes += step > 0.5 ? 1 : 0;
        read.largestStep = std::max (read.largestStep, step);
        read.most = std::max (read.most, passes);
        previous = passes;
    }
    return read;
}

/** The passes of an overdub that adds `each` to every frame per pass. */
inline auto dubbedBy (float each)
{
    return [each] (float now, float before) { return ((double) now - (double) before) / each; };
}

/** The passes of FADE that keeps `keep` of every frame per pass (frames that are not 0). */
inline auto fadedBy (float keep)
{
    return [keep] (float now, float before) { return std::log ((double) now / (double) before) / std::log ((double) keep); };
}

} // namespace qorv::test

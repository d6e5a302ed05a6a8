#pragma once

// Walking a buffer a batch at a time: W samples a step while a whole batch fits, and then, where
// the body can take any width, the rest one sample at a time through the same body. One body for
// both keeps the last samples' bits those of the batches (the vocabulary's width 1 is the
// reference every width matches). The body takes (lanes, i): lanes is Lanes<W> or Lanes<1>, whose
// value names the batch (Load<decltype (lanes)::value>), and i the first sample of the step.
// Forced inline like the vocabulary, so nothing built for AVX2 is shared with other objects.
// Audio-thread safe.

#include "dsp/simd/Batch.h"

#include <type_traits>

namespace qorv::kyt::simd
{

/** The width of one step, as a type a body can read its batch from. */
template <int W>
using Lanes = std::integral_constant<int, W>;

/** body (Lanes<W>(), i) for i = from, from + W, ... while a whole batch fits below n; returns
    the first sample it left (the rest is the caller's). */
template <int W, typename Body>
QORV_SIMD_INLINE int overBatches (int from, int n, Body&& body) noexcept
{
    int i = from;
    for (; i + W <= n; i += W)
        body (Lanes<W>(), i);
    return i;
}

/** overBatches for a walk that may stop early: body (Lanes<W>(), i) returns whether to go on.
    Returns the first sample of the batch that stopped it, or the first sample left after the
    whole batches (the rest is the caller's). */
template <int W, typename Body>
QORV_SIMD_INLINE int overBatchesWhile (int from, int n, Body&& body) noexcept
{
    int i = from;
    while (i + W <= n && body (Lanes<W>(), i))
        i += W;
    return i;
}

/** overBatches, then body (Lanes<1>(), i) for each sample left before n. */
template <int W, typename Body>
QORV_SIMD_INLINE void overSamples (int from, int n, Body&& body) noexcept
{
    for (int i = overBatches<W> (from, n, body); i < n; ++i)
        body (Lanes<1>(), i);
}

} // namespace qorv::kyt::simd

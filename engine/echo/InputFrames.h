#pragma once

// What ECHO's sample loop takes from its input, a piece of samples at a time and a batch of W
// samples at a time (W at most the base width: this loop is too short to be worth a call into a
// per-width file); what it gives to its outputs is RingingUnit's output stage. The piece's
// buffers are aligned to 16 bytes.

#include "dsp/DspShared.h"
#include "dsp/simd/Stereo.h"
#include "dsp/simd/Steps.h"

namespace qorv::kyt::echo
{

/** The input part of what each sample writes, as frames (left, right): the input's own channels,
    or with ping-pong their mean into the left line and nothing into the right. The bits of the
    sample loop's (inL + inR) * 0.5f and 1 * in. */
template <int W>
void takeInputFrames (const float* left, const float* right, bool pingPong, float* frames, int n) noexcept
{
    const auto framed = [=] (auto lanes, int i) noexcept
    {
        using L = simd::Load<decltype (lanes)::value>;
        const auto l = L::aligned (left + i), r = L::aligned (right + i);
        simd::storeZipped (frames + 2 * i, pingPong ? (l + r) * L::all (0.5f) : l, pingPong ? L::all (0.0f) : r);
    };
    simd::overSamples<W> (0, n, framed);
}

} // namespace qorv::kyt::echo

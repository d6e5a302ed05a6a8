#pragma once

// The voice kernels: the loops that play the sounding GRAIN voices over a run of samples, one
// build of them for each register width. Every width does the same floating-point operations on
// the same values in the same order, lane by lane, so they give the same bits; the plain one, a
// voice at a time, is the reference the others are tested against. The bits rest on the
// compiler not fusing multiply-adds, which the build pins with -ffp-contract=off.

#include "dsp/simd/Width.h"
#include "engine/memory/VoicePool.h"

#include <cstdint>

namespace qorv::kyt::voiceKernels
{

/** Whether this build has the four-lane voice loop (x86-64, SIMD on). Without it the voices play
    one at a time through the store's own read, and GRAIN plays no runs of samples. */
#if ! defined(QORV_SIMD_PLAIN) && defined(__SSE2__) && defined(__x86_64__)
inline constexpr bool ringLoopBuilt = true;
#else
inline constexpr bool ringLoopBuilt = false;
#endif

/** A run of samples in which every sounding quad is steady: each of its four voices (silent ones
    included) reads readable frames side by side in the ring, at the lifted whole frame plus the
    quad's ringOffset and the sample's number, for the whole run. */
struct SteadyRun
{
    const std::int16_t* ringLeft = nullptr;
    const std::int16_t* ringRight = nullptr;
    double liftFirst = 0.0;   // capacity - now of the run's first sample: lifts a position to a whole ring index
    int count = 1;            // samples, at least 1
    std::int64_t tick = 0;    // the count of voice calls at the run's first sample
    const std::uint32_t* anchorDue = nullptr; // voices whose window is worked out afresh, by tick modulo anchorSlots
    int anchorSlots = 32;     // a power of two
    std::uint32_t activeMask = 0; // bit v: voice v sounds
    const int* quads = nullptr;   // the quads with a sounding voice, in order
    int numQuads = 0;
};

/** Plays the run's samples into sums[0 .. count): the windows turn, the positions step on and
    the due anchors are taken, as sample by sample. Built for each width W in its own file
    (VoiceKernelsPlain.cpp, VoiceKernelsSse2.cpp, VoiceKernelsAvx2.cpp). */
template <int W>
void steadyRun (VoicePool& pool, const SteadyRun& run, StereoFrame* sums) noexcept;
// Each width is built in its own file only, for its own instruction set.
extern template void steadyRun<1> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;
extern template void steadyRun<4> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;
extern template void steadyRun<8> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;

/** The steady run at the width the kernels run at in this process call. */
inline void playSteadyRun (VoicePool& pool, const SteadyRun& run, StereoFrame* sums) noexcept
{
    simd::atWidth (simd::widest(), [&] (auto width) { steadyRun<decltype (width)::value> (pool, run, sums); });
}

} // namespace qorv::kyt::voiceKernels

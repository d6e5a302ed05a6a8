#pragma once

// The voice kernels: the loops that play the sounding GRAIN and PULSE voices over a run of
// samples, one build of them for each register width. Every width does the same floating-point operations on
// the same values in the same order, lane by lane, so they give the same bits; the plain one, a
// voice at a time, is the reference the others are tested against. The bits rest on the
// compiler not fusing multiply-adds, which the build pins with -ffp-contract=off.

#include "dsp/simd/Width.h"
#include "engine/player/VoicePool.h"

#include <cstdint>

namespace qorv::kyt::voiceKernels
{

/** What every voice kernel is given: the run's samples, the voices that sound in them and when
    their windows are worked out afresh. */
struct VoiceRun
{
    int count = 1;            // samples, at least 1
    std::int64_t tick = 0;    // the count of voice calls at the run's first sample
    const std::uint32_t* anchorDue = nullptr; // voices whose window is worked out afresh, by tick modulo anchorSlots
    int anchorSlots = 32;     // a power of two
    std::uint32_t activeMask = 0; // bit v: voice v sounds
};

/** A run of samples in which every sounding quad is steady: each of its four voices (silent ones
    included) reads readable frames side by side in the ring, at the lifted whole frame plus the
    quad's ringOffset and the sample's number, for the whole run. */
struct SteadyRun : VoiceRun
{
    const std::int16_t* ringLeft = nullptr;
    const std::int16_t* ringRight = nullptr;
    double liftFirst = 0.0;   // capacity - now of the run's first sample: lifts a position to a whole ring index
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

/** A run of samples for the general voice loop, which plays whatever is not a steady run: single
    samples, quads that are not steady, PULSE's trapezoids. Its unit is the quad, at every width:
    when any of a quad's four voices reads frames that straddle a ring end, or lie past it, all
    four read through the store's own read (which rounds otherwise), as at four lanes. */
struct RingRun : VoiceRun
{
    MemoryReader::RingSpan span; // of the run's first sample; "now" moves a frame a sample
    std::uint32_t trapezoids = 0;  // the sounding voices shaped as trapezoids (none in a steady run's samples)
    std::uint32_t steady = 0;      // bit 4n: quad n reads side by side all run, at its ringOffset
    float trapezoidEdge = 1.0f;    // samples
};

/** Plays the run's samples into sums[0 .. count): the windows turn, the positions step on and the
    due anchors are taken, as sample by sample. A quad at a time, so built for one lane (four
    passes over a quad) and four lanes; eight lanes run it at four. inRun: processRun's runs,
    where steady quads may play among the others and no trapezoid sounds. */
template <int W, bool inRun>
void ringRun (VoicePool& pool, const RingRun& run, StereoFrame* sums) noexcept;
extern template void ringRun<1, false> (VoicePool&, const RingRun&, StereoFrame*) noexcept;
extern template void ringRun<1, true> (VoicePool&, const RingRun&, StereoFrame*) noexcept;
extern template void ringRun<4, false> (VoicePool&, const RingRun&, StereoFrame*) noexcept;
extern template void ringRun<4, true> (VoicePool&, const RingRun&, StereoFrame*) noexcept;

/** The general loop at the width the kernels run at in this process call, four lanes at most. */
template <bool inRun>
inline void playRingRun (VoicePool& pool, const RingRun& run, StereoFrame* sums) noexcept
{
    simd::atWidth (simd::widest(), [&] (auto width) {
        constexpr int lanes = decltype (width)::value < 4 ? decltype (width)::value : 4;
        ringRun<lanes, inRun> (pool, run, sums);
    });
}

/** The quads with a voice of `activeMask` whose four voices (silent ones included) read readable
    frames side by side in the ring in every one of `count` samples from the span's, as bit 4n for
    quad n: their ringOffset is set so that a voice reads at its lifted whole frame plus the offset
    and the sample's number. */
std::uint32_t steadyQuads (VoicePool& pool, const MemoryReader::RingSpan& span, int count, std::uint32_t activeMask) noexcept;

/** Whether a sounding voice of `activeMask` comes too close to the writer within `count` samples:
    every read must lie before "now" of the first sample, its highest frame included, with room
    for the roundings of the steps. */
bool nearsTheWriter (const VoicePool& pool, std::uint32_t activeMask, double now, int count) noexcept;

} // namespace qorv::kyt::voiceKernels

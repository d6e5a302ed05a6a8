// Where the voice kernels' width is picked.

#include "engine/memory/VoiceKernels.h"

#include "dsp/WideSimd.h"

#include <atomic>

namespace qorv::kyt::voiceKernels
{

namespace
{
    // Constant-initialised, so reading it never waits on a guard.
    std::atomic<int> mostLanes { 8 };
} // namespace

void limitLanes (int lanes) noexcept
{
    mostLanes.store (lanes, std::memory_order_relaxed);
}

void playSteadyRun (VoicePool& pool, const SteadyRun& run, StereoFrame* sums) noexcept
{
    const int lanes = mostLanes.load (std::memory_order_relaxed);
#if defined(__x86_64__)
    if (lanes >= 8 && wideSimd::enabled())
        return steadyRunAvx2 (pool, run, sums);
    if (lanes >= 4)
        return steadyRunSse2 (pool, run, sums);
#endif
    steadyRunPlain (pool, run, sums);
}

} // namespace qorv::kyt::voiceKernels

// The voice kernels a voice at a time, in plain floats and doubles: the reference width, and the
// one a build without SIMD plays (the general loop a quad's four voices in turn).

#include "engine/memory/RingRun.h"

namespace qorv::kyt::voiceKernels
{

template <>
struct VoiceLanes<1> : VoiceGroups<1>
{
    using Sums = QuadSums<float[4]>;

    static QORV_SIMD_INLINE float load (const float* field, int a, int) noexcept { return field[a]; }
    static QORV_SIMD_INLINE double load (const double* field, int a, int) noexcept { return field[a]; }
    static QORV_SIMD_INLINE int load (const int* field, int a, int) noexcept { return field[a]; }
    static QORV_SIMD_INLINE void store (float* field, int a, int, float x) noexcept { field[a] = x; }
    static QORV_SIMD_INLINE void store (double* field, int a, int, double x) noexcept { field[a] = x; }
    static QORV_SIMD_INLINE float pick (float x, const float* anchors, std::uint32_t anchored, int a, int) noexcept
    {
        return (anchored >> a & 1u) != 0 ? anchors[a] : x;
    }

    static QORV_SIMD_INLINE bool between (int low, int x, int high) noexcept { return low < x && x < high; }
    static QORV_SIMD_INLINE float keepWhere (bool mask, float x) noexcept { return mask ? x : 0.0f; }
    static QORV_SIMD_INLINE bool all (bool mask) noexcept { return mask; }

    static QORV_SIMD_INLINE void addInto (Sums& sums, float partL, float partR, int lane, bool) noexcept
    {
        sums.left[lane] += partL;
        sums.right[lane] += partR;
    }
};

template void steadyRun<1> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;
template void ringRun<1, false> (VoicePool&, const RingRun&, StereoFrame*) noexcept;
template void ringRun<1, true> (VoicePool&, const RingRun&, StereoFrame*) noexcept;

} // namespace qorv::kyt::voiceKernels

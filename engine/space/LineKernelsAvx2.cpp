// The line kernels at width 8.
#include "engine/space/LineKernels.inl"

namespace qorv::kyt::spaceParts
{
// Explicit instantiations at W = 8: LineNetwork.h only declares these templates, so
// LineNetwork::read and mixIn, which reach them through simd::atWidth, link against this copy.
template void readSideBySide<8> (LineNetwork&, int, float (*)[numLines], bool, bool, bool) noexcept;
template void readSettled<8> (LineNetwork&, int, float (*)[numLines]) noexcept;
template int mixIntoLines<8> (float* const*, const float (*)[maxRun], const float*, int, int) noexcept;
template void turnAndSum<8> (const float (*)[numLines], float (*)[maxRun], float*, float*, int) noexcept;
} // namespace qorv::kyt::spaceParts

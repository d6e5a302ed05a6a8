// The line kernels at width 1.
#include "engine/space/LineKernels.inl"

namespace qorv::kyt::spaceParts
{
// The same four kernels at W = 1, one sample at a time; each signature must match its declaration
// in LineNetwork.h, or the instantiation does not compile.
template void readSideBySide<1> (LineNetwork&, int, float (*)[numLines], bool, bool, bool) noexcept;
template void readSettled<1> (LineNetwork&, int, float (*)[numLines]) noexcept;
template int mixIntoLines<1> (float* const*, const float (*)[maxRun], const float*, int, int) noexcept;
template void turnAndSum<1> (const float (*)[numLines], float (*)[maxRun], float*, float*, int) noexcept;
} // namespace qorv::kyt::spaceParts

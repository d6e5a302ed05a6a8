/*
 * Instantiates AGE's four kernels at eight lanes from their shared template bodies; each signature
 * here has to match its declaration in AgeKernels.h for the eight-lane callers to link.
 */
#include "engine/age/AgeKernels.inl"

namespace qorv::kyt::ageKernels
{
template void moves<8> (const Glides&, const float*, float*, int) noexcept;
template void delays<8> (const Glides&, const DelayShape&, const float*, const double*, const double*, const double*,
                         const float*, float*, int) noexcept;
template void readPoints<8> (int, int, const float*, int*, int*, int*, float*, int) noexcept;
template void lossImage<8> (const float*, const float*, const float*, const float*, const float*, float*, float*, int) noexcept;
} // namespace qorv::kyt::ageKernels

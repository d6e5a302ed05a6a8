// The voice kernels eight lanes at a time (AVX2): two quads to a register, the low half one quad,
// the high half the next, so that every four-lane operation becomes one eight-lane one (AVX2
// works per 128-bit half). An odd last quad is doubled into the high half, which is worked out
// alike but left out of the sums. Each quad's part still adds to the four-lane sums in the order
// of the quads, so every lane adds the same values in the same order as at four lanes.
// Built for AVX2 (as every *Avx2.cpp), it runs only where the width picker finds the processor has it.

#include "engine/player/SteadyRun.h"

#if ! defined(QORV_SIMD_PLAIN) && defined(__AVX2__) && defined(__x86_64__)

namespace qorv::kyt::voiceKernels
{

template void steadyRun<8> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;

} // namespace qorv::kyt::voiceKernels
#endif

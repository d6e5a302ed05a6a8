// The voice kernels four lanes at a time (SSE2): a quad to a register, for the steady runs and
// the general loop. A voice's position is a double (a grain reads for up to a second at up to
// eight frames a sample, and only doubles keep its fraction exact over that), so a quad's
// positions take two registers.

#include "engine/player/RingRun.h"

#if ! defined(QORV_SIMD_PLAIN) && defined(__SSE2__) && defined(__x86_64__)

namespace qorv::kyt::voiceKernels
{

template void steadyRun<4> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;
template void ringRun<4, false> (VoicePool&, const RingRun&, StereoFrame*) noexcept;
template void ringRun<4, true> (VoicePool&, const RingRun&, StereoFrame*) noexcept;

} // namespace qorv::kyt::voiceKernels
#endif

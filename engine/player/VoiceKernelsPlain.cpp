// The voice kernels a voice at a time, in plain floats and doubles: the reference width, and the
// one a build without SIMD plays (the general loop a quad's four voices in turn).

#include "engine/player/RingRun.h"

namespace qorv::kyt::voiceKernels
{

template void steadyRun<1> (VoicePool&, const SteadyRun&, StereoFrame*) noexcept;
template void ringRun<1, false> (VoicePool&, const RingRun&, StereoFrame*) noexcept;
template void ringRun<1, true> (VoicePool&, const RingRun&, StereoFrame*) noexcept;

} // namespace qorv::kyt::voiceKernels

/*
 * Builds the width-1 stereo batch run, and StereoResult's constructor and destructor here.
 */
#include "StereoVocabulary.inl"

namespace qorv::kyt::test
{
StereoResult::StereoResult() = default;
StereoResult::~StereoResult() = default;
template StereoResult runStereoVocabulary<1> (const StereoProbe&);
} // namespace qorv::kyt::test

#include "StereoVocabulary.inl"

namespace qorv::kyt::test
{
template StereoResult runStereoVocabulary<1> (const StereoProbe&);
} // namespace qorv::kyt::test

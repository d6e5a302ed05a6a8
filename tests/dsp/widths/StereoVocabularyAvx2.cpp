/*
 * Instantiates the stereo batch run at width 8, for this file's instruction set.
 */
#include "StereoVocabulary.inl"

namespace qorv::kyt::test
{
template StereoResult runStereoVocabulary<8> (const StereoProbe&);
} // namespace qorv::kyt::test

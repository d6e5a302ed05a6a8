/*
 * Builds the width-1 vocabulary run, and VocabularyResult's constructor and destructor here.
 */
#include "Vocabulary.inl"

namespace qorv::kyt::test
{
VocabularyResult::VocabularyResult() = default;
VocabularyResult::~VocabularyResult() = default;
template VocabularyResult runVocabulary<1> (const VocabularyProbe&);
} // namespace qorv::kyt::test

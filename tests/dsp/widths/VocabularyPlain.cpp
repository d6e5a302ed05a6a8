#include "Vocabulary.inl"

namespace qorv::kyt::test
{
template VocabularyResult runVocabulary<1> (const VocabularyProbe&);
} // namespace qorv::kyt::test

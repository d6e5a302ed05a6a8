/*
 * Instantiates the vocabulary run at width 4, for this file's instruction set.
 */
#include "Vocabulary.inl"

namespace qorv::kyt::test
{
template VocabularyResult runVocabulary<4> (const VocabularyProbe&);
} // namespace qorv::kyt::test

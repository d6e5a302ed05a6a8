/*
 * Instantiates the vocabulary run at width 8, for this file's instruction set.
 */
#include "Vocabulary.inl"

namespace qorv::kyt::test
{
template VocabularyResult runVocabulary<8> (const VocabularyProbe&);
} // namespace qorv::kyt::test

/*
 * Instantiates the rotor run at width 8, for this file's instruction set.
 */
#include "RotorWidths.inl"

namespace qorv::kyt::test
{
template RotorResult runRotors<8> (const RotorProbe&);
} // namespace qorv::kyt::test

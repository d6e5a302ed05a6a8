/*
 * Instantiates the rotor run at width 4, for this file's instruction set.
 */
#include "RotorWidths.inl"

namespace qorv::kyt::test
{
template RotorResult runRotors<4> (const RotorProbe&);
} // namespace qorv::kyt::test

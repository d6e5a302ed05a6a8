/*
 * Builds the width-1 rotor run, and RotorResult's constructor and destructor here.
 */
#include "RotorWidths.inl"

namespace qorv::kyt::test
{
RotorResult::RotorResult() = default;
RotorResult::~RotorResult() = default;
template RotorResult runRotors<1> (const RotorProbe&);
} // namespace qorv::kyt::test

#include "RotorWidths.inl"

namespace qorv::kyt::test
{
template RotorResult runRotors<1> (const RotorProbe&);
} // namespace qorv::kyt::test

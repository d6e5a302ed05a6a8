#pragma once

#include <juce_core/juce_core.h>

namespace qorv::kyt
{

/** The help sentence of a parameter, shown as the tooltip of its control; empty for an index
    outside 0..194. */
juce::String helpText (int parameterIndex);

} // namespace qorv::kyt

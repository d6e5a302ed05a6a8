#pragma once

#include <juce_core/juce_core.h>

namespace qorv::kyt
{

/** The help sentence of a parameter (its row's), shown as the tooltip of its control; empty for
    an index outside 0..194. */
juce::String helpText (int parameterIndex);

/** What the editor writes beside a parameter's control (its row's caption, "CUTOFF"); empty for
    an index outside 0..194 and for a parameter whose control has none. */
juce::String captionOf (int parameterIndex);

} // namespace qorv::kyt

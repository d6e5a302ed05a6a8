#pragma once

#include <juce_core/juce_core.h>

namespace qorv::kyt
{

/** An undo step's name: the label, U+001F, then the time of the edit in ms since 1970. */
juce::String makeUndoName (const juce::String& label);

/** The label of an undo step's name; "CHANGE" when it has none. */
juce::String undoLabel (const juce::String& undoName);

} // namespace qorv::kyt

/*
 * Joins an undo label to the current time in milliseconds with U+001F between them, and recovers
 * the label by cutting at that separator.
 */
#include "core/UndoNames.h"

namespace qorv::kyt
{

namespace
{
    constexpr juce::juce_wchar unitSeparator = 0x1f;
}

juce::String makeUndoName (const juce::String& label)
{
    return label + juce::String::charToString (unitSeparator) + juce::String (juce::Time::currentTimeMillis());
}

juce::String undoLabel (const juce::String& undoName)
{
    const auto separator = undoName.indexOfChar (unitSeparator);
    // A name without the separator is taken whole as its label.
    const auto label = separator < 0 ? undoName : undoName.substring (0, separator);
    return label.isEmpty() ? juce::String ("CHANGE") : label;
}

} // namespace qorv::kyt

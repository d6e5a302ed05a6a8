/*
 * Returns a parameter's help or caption text from the spec table, or an empty string for an index
 * outside 0..numParams - 1.
 */
#include "ui/look/HelpTexts.h"

#include "model/ParamSpec.h"

namespace qorv::kyt
{

juce::String helpText (int index)
{
    if (index < 0 || index >= numParams)
        return {};
    return juce::String::fromUTF8 (paramSpecs()[(size_t) index].help.c_str());
}

juce::String captionOf (int index)
{
    if (index < 0 || index >= numParams)
        return {};
    return juce::String::fromUTF8 (paramSpecs()[(size_t) index].caption.c_str());
}

} // namespace qorv::kyt

#pragma once

// Finding one entry of a named list (factory presets, DIP templates, step patterns) by its name.

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace qorv::test
{

/** Where the entry called name stands in list. A name the list lacks is a fault in the test:
    it throws, which fails the test that asked. */
template <typename List> int indexByName (const List& list, const juce::String& name)
{
    for (size_t n = 0; n < list.size(); ++n)
        if (list[n].name == name)
            return (int)n;
    throw std::runtime_error (name.toStdString());
}

/** The entry called name; throws, failing the test, when there is none. */
template <typename List> const auto& byName (const List& list, const juce::String& name)
{
    return list[(size_t)indexByName (list, name)];
}

} // namespace qorv::test

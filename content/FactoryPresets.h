#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace qorv::kyt
{

/** A factory preset: a name, a category and the values it lays over the defaults, as
    (parameter index, plain value) pairs applied in list order. */
struct FactoryPreset
{
    juce::String name;
    juce::String category;
    std::vector<std::pair<int, float>> values;
};

/** The host's program list, built on first use. */
const std::vector<FactoryPreset>& factoryPresets();

} // namespace qorv::kyt

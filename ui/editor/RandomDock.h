#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace qorv::kyt::ui
{

/** Interim RANDOM / RESET dock: what the editor's frame reads of it (its toggles, for the
    layout, and the roll state) until the dock itself arrives. */
class RandomDock : public juce::Component
{
public:
    struct ChipToggle
    {
        std::unique_ptr<juce::TextButton> button;
        juce::String key;
    };

    void setRollState (bool, bool) {}

    std::vector<ChipToggle> chipToggles;
};

} // namespace qorv::kyt::ui

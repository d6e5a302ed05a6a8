#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qorv::kyt::ui
{

/** Interim HISTORY panel: a place in the frame's layout until the panel arrives. */
class HistoryPanel : public juce::Component
{
};

} // namespace qorv::kyt::ui

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Interim LOOP page: an empty page behind its tab until its controls arrive. */
class LoopPage : public juce::Component
{
public:
    explicit LoopPage (QorvKytProcessor&) {}
};

} // namespace qorv::kyt::ui

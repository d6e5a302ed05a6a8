#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Interim PLAY page: an empty page behind its tab until its controls arrive. */
class PlayPage : public juce::Component
{
public:
    explicit PlayPage (QorvKytProcessor&) {}
};

} // namespace qorv::kyt::ui

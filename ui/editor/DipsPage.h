#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Interim DIPS page: an empty page behind its tab until its controls arrive. */
class DipsPage : public juce::Component
{
public:
    explicit DipsPage (QorvKytProcessor&) {}
};

} // namespace qorv::kyt::ui

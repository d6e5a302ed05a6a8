#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Interim FX page: an empty page behind its tab until its controls arrive. */
class FxPage : public juce::Component
{
public:
    explicit FxPage (QorvKytProcessor&) {}
};

} // namespace qorv::kyt::ui

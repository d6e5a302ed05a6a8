#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** The RAMP section's live trace: the last 96 values of the RAMP modulator as a scrolling line,
    the newest at the right with a dot and its value in per cent, or a hint while RAMP is OFF.
    Polls the published RAMP value every 33 ms (about 3.2 s of history). Transparent to the
    mouse. Message thread only. */
class RampDisplay : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::Timer
{
public:
    explicit RampDisplay (QorvKytProcessor& processor);
    ~RampDisplay() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    static constexpr int historySize = 96;
    static constexpr int pollMs = 33;

    QorvKytProcessor& processor;
    /** Ring of RAMP values, oldest overwritten first; a negative entry is no value (RAMP OFF). */
    std::array<float, historySize> history;
    int writeIndex = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (RampDisplay)
};

} // namespace qorv::kyt::ui

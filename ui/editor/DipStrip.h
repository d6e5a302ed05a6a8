#pragma once

#include "ui/look/LearnableControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** One strip of the DIP BANK: DIP j (0..15) pushes its fixed target up or down by its depth,
    moved by RAMP, STEPS or ENV. The strip shows the DIP's number (1..16), its on switch, the
    target's name (the knob names of the effect loaded in COLOR or MOTION for DIPs 8 to 11), the
    depth in per cent with a depth slider, and a three-way source picker. A click on the picker
    picks the source under it; a click anywhere above the slider switches the DIP; each is one
    undo step. A right-click names the parameter under the mouse for MIDI learn: the source on
    the picker, the depth on the slider, the switch elsewhere. Message thread only. */
class Dip : public juce::Component,
            public MidiTargetAt,
            public juce::TooltipClient
{
public:
    Dip (QorvKytProcessor& processor, int index);
    ~Dip() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    int targetAt (juce::Point<int> point) override;
    /** The help of the parameter under the mouse: the source's on the picker, else the switch's. */
    juce::String getTooltip() override;
    juce::String tooltipAt (juce::Point<int> point) const;

    /** The source segment (0 RAMP, 1 STEPS, 2 ENV) of a click at x, strip coordinates. */
    int sourceSegmentAt (int x) const noexcept;

    /** The depth as the strip writes it: the prefix and two blanks when there is one, then the
        signed per cent ("+35%", "-20%", "0%"). */
    static juce::String depthText (float depth, const juce::String& prefix);

    enum DipSource
    {
        rampSource = 0,
        stepsSource = 1,
        envSource = 2
    };

    QorvKytProcessor& processor;
    juce::ParameterAttachment onAttachment;
    juce::ParameterAttachment sourceAttachment;
    LearnableSlider depthSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;
    const int index;
    bool on = false;
    int source = rampSource;
    juce::Rectangle<int> switchArea;
    juce::Rectangle<int> sourceArea;

private:
    void onChanged (float value);
    void sourceChanged (float value);
    /** The picker with the 2 px around it that still count as a click on it. */
    bool onPicker (juce::Point<int> point) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (Dip)
};

} // namespace qorv::kyt::ui

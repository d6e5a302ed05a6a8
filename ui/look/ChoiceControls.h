#pragma once

#include "ui/look/LearnableControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

// Four small controls bound to one parameter each. All of them leave the right button to the
// MIDI learn menu, carry "midiTarget" = their parameter index and the parameter's help text as
// tooltip, never take the keyboard focus, and make each click or menu choice one undo step.
// Message thread only.

/** An on/off button for a bool parameter ("style" "acid" lights it in accent2). */
class Pill : public LearnableButton
{
public:
    Pill (QorvKytProcessor& processor, int parameterIndex, const juce::String& text, bool acid);
    ~Pill() override;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};

/** A one-line box showing a choice parameter's text; a click opens the menu of its texts. */
class Chip : public juce::Component,
             public juce::SettableTooltipClient
{
public:
    Chip (QorvKytProcessor& processor, int parameterIndex, int width);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The menu a click opens: one item per choice (id = choice + 1), the current one ticked. */
    juce::PopupMenu buildMenu() const;
    /** A menu result: id >= 1 picks choice id - 1 as one undo step; 0 (dismissed) does nothing. */
    void menuChosen (int id);

    juce::RangedAudioParameter* parameter;
    juce::ParameterAttachment attachment;
    int index = 0;
    juce::StringArray choices;
};

/** The texts of a choice parameter side by side; a click picks the segment under it. */
class Segmented : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    Segmented (QorvKytProcessor& processor, int parameterIndex, int width);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The segment under x (0 .. number of texts - 1). */
    int segmentAt (int x) const noexcept;

    juce::ParameterAttachment attachment;
    juce::StringArray labels;
    int index = 0;
};

/** A large round stomp switch with an LED, for a bool parameter. It switches at mouse-down. */
class Footswitch : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    Footswitch (QorvKytProcessor& processor, int parameterIndex, const juce::String& label,
                const juce::String& subLabel, bool accent2Led);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The cap's square for the current size and press. */
    juce::Rectangle<float> capBounds() const noexcept;

    juce::ParameterAttachment attachment;
    juce::String label;
    juce::String subLabel;
    bool on = false;
    bool pressed = false;
    bool accent2Led = false;
};

/** The plain value of a choice or whole-number parameter as the editor reads it: rounded to the
    nearest integer, halves away from zero. */
int roundedChoice (float plainValue) noexcept;

} // namespace qorv::kyt::ui

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qorv::kyt::ui
{

/** A slider that leaves the right mouse button to the editor's MIDI learn menu. */
class LearnableSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
};

/** A text button that leaves the right mouse button to the editor's MIDI learn menu. */
class LearnableButton : public juce::TextButton
{
public:
    explicit LearnableButton (const juce::String& name) : juce::TextButton (name) {}

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
};

} // namespace qorv::kyt::ui

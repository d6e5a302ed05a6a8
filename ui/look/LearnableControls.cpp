#include "ui/look/LearnableControls.h"

namespace qorv::kyt::ui
{

void LearnableSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Slider::mouseDown (e);
}

void LearnableSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Slider::mouseDrag (e);
}

void LearnableSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Slider::mouseUp (e);
}

void LearnableSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Slider::mouseDoubleClick (e);
}

void LearnableButton::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::TextButton::mouseDown (e);
}

void LearnableButton::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::TextButton::mouseUp (e);
}

} // namespace qorv::kyt::ui

/*
 * Provides the right-button and undo plumbing shared by the editor's controls, plus the rotary
 * Knob. midiTargetOf walks up from a clicked component to find a learn target, and beginGestureAt
 * and nameGestureAt find the nearest GestureNamer parent the same way and forward to it.
 * LearnableSlider drops right-button events and brackets the writes that fall outside the editor's
 * own mouse-down to mouse-up window. Knob builds such a slider bound to the value tree state and
 * paints its caption and CC badge from the processor's MIDI map.
 */
#include "ui/look/LearnableControls.h"

#include "core/QorvKytProcessor.h"
#include "ui/look/HelpTexts.h"
#include "ui/look/Palette.h"

namespace qorv::kyt::ui
{

const juce::Identifier midiTargetProperty ("midiTarget");

namespace
{
    const juce::Identifier bipolarProperty ("bipolar");

    constexpr float rotaryStart = 1.25f * juce::MathConstants<float>::pi;
    constexpr float rotaryEnd = 2.75f * juce::MathConstants<float>::pi;
    constexpr int largestKnob = 58;
    constexpr int captionHeight = 18;

    GestureNamer* namerAbove (juce::Component& c)
    {
        // The walk starts at c itself, so the control can be its own namer.
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (auto* namer = dynamic_cast<GestureNamer*> (p))
                return namer;
        return nullptr;
    }

    const ParamSpec& specAt (int index)
    {
        // Clamped, so an out-of-range index reads the first or last spec.
        return paramSpecs()[(size_t) juce::jlimit (0, numParams - 1, index)];
    }
} // namespace

//==============================================================================
int midiTargetOf (juce::Component* clicked, juce::Point<float> positionInClicked)
{
    for (auto* c = clicked; c != nullptr; c = c->getParentComponent())
    {
        if (auto* targets = dynamic_cast<MidiTargetAt*> (c))
        {
            // Converted into c's own coordinates, which targetAt expects.
            const auto p = c->getLocalPoint (clicked, positionInClicked).roundToInt();
            const int target = targets->targetAt (p);
            // A negative answer falls through to c's own property and then to its parents.
            if (target >= 0)
                return target;
        }

        if (const auto* value = c->getProperties().getVarPointer (midiTargetProperty))
        {
            // A negative property stops the walk, so a container can hide targets from its
            // parents.
            const int target = (int) *value;
            return target >= 0 ? target : -1;
        }
    }
    return -1;
}

void beginGestureAt (juce::Component& c)
{
    if (auto* namer = namerAbove (c))
        namer->beginGesture();
}

void nameGestureAt (juce::Component& c)
{
    if (auto* namer = namerAbove (c))
        namer->nameGesture();
}

void neverTakeFocus (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
}

//==============================================================================
void LearnableSlider::mouseDown (const juce::MouseEvent& e)
{
    if (isRightClick (e))
        return;

    // An alt-click writes the default right here, before the editor hears the mouse-down.
    beginGestureAt (*this);
    juce::Slider::mouseDown (e);
}

void LearnableSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isRightClick (e))
        juce::Slider::mouseDrag (e);
}

void LearnableSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! isRightClick (e))
        juce::Slider::mouseUp (e);
}

void LearnableSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isRightClick (e))
        return;

    // The framework calls this after the second click's mouse-up: a gesture of its own.
    beginGestureAt (*this);
    juce::Slider::mouseDoubleClick (e);
    nameGestureAt (*this);
}

void LearnableSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // With a namer the turn runs inside wheelGesture, which groups turns into one undo step;
    // without one the slider scrolls directly.
    if (auto* namer = namerAbove (*this))
        namer->wheelGesture (*this, [&] { juce::Slider::mouseWheelMove (e, wheel); });
    else
        juce::Slider::mouseWheelMove (e, wheel);
}

void LearnableSlider::endOpenDrag (juce::AudioProcessorParameter& parameter)
{
    // A thumb index of 0 or more means a drag is under way; otherwise no gesture is open.
    if (getThumbBeingDragged() >= 0)
        parameter.endChangeGesture();
}

//==============================================================================
LearnableButton::LearnableButton (const juce::String& name)
    : LeftClickButton (name)
{
    neverTakeFocus (*this);
}

//==============================================================================
Knob::Knob (QorvKytProcessor& p, int parameterIndex, const juce::String& caption)
    : processor (p), parameter (p.params[(size_t) juce::jlimit (0, numParams - 1, parameterIndex)]),
      index (parameterIndex), label (caption)
{
    const auto& spec = specAt (parameterIndex);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // 1.25 pi to 2.75 pi is a 270 degree sweep from lower left over the top to lower right; true
    // stops at both ends instead of wrapping.
    slider.setRotaryParameters (rotaryStart, rotaryEnd, true);
    slider.setMouseDragSensitivity (dragPixels);
    neverTakeFocus (slider);

    // The output level runs below zero but reads from its bottom like any level.
    slider.getProperties().set (bipolarProperty, spec.minValue < 0.0f && parameterIndex != param::outputGain);
    slider.onValueChange = [this] { repaint(); };
    // The slider repaints only itself on hover; the caption under it is the knob's.
    slider.addMouseListener (this, false);
    addAndMakeVisible (slider);

    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.valueTreeState, juce::String (spec.id), slider);

    slider.setDoubleClickReturnValue (true, (double) spec.defaultValue, juce::ModifierKeys::altModifier);
    slider.setTooltip (helpText (parameterIndex));
    // The target sits on the Knob, not the slider, so midiTargetOf finds it by walking up from the
    // slider.
    getProperties().set (midiTargetProperty, parameterIndex);
}

Knob::~Knob()
{
    slider.endOpenDrag (*parameter);
    attachment.reset();
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void Knob::setLabel (const juce::String& newLabel)
{
    if (newLabel == label)
        return;
    label = newLabel;
    repaint();
}

void Knob::resized()
{
    const int w = getWidth(), h = getHeight();
    // Width 70 and height 90 give d = min(60, 66, 58) = 58, placed at (6, 7) so the 18 px caption
    // fits below.
    const int d = std::min ({ w - 10, h - 24, largestKnob });
    slider.setBounds (w / 2 - d / 2, (h - captionHeight - d) / 2, d, d);
}

juce::String ccBadgeText (const QorvKytProcessor& processor, int parameterIndex)
{
    const auto& slots = processor.midiMap->slots;
    for (size_t s = 0; s < slots.size(); ++s)
        if (slots[s].load (std::memory_order_relaxed) - 1 == parameterIndex)
            return "CC" + juce::String ((int) s & (MidiMap::numControllers - 1));
    return {};
}

void Knob::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const int w = getWidth(), h = getHeight();

    juce::String caption = label;
    juce::Colour colour = p.dimText;
    // The learn prompt takes priority over the hover value, so a waiting knob reads MOVE A CONTROL
    // even under the mouse.
    if (processor.midiMap->learnTarget.load() == index)
    {
        caption = "MOVE A CONTROL";
        colour = p.accent;
    }
    else if (slider.isMouseOverOrDragging())
    {
        caption = parameter->getCurrentValueAsText();
        colour = p.text;
    }

    g.setFont (plainFont (13.0f));
    g.setColour (colour);
    g.drawFittedText (caption, { 0, slider.getBottom() + 1, w, 16 }, juce::Justification::centredTop, 1, 0.8f);

    const auto badge = ccBadgeText (processor, index);
    if (badge.isNotEmpty())
    {
        const int bw = std::min (w, 34);
        g.setFont (plainFont (10.0f));
        g.setColour (withAlphaByte (p.accent, 0xCC));
        g.drawText (badge, juce::Rectangle<float> ((float) (w - bw), 0.0f, (float) bw, (float) std::min (h, 12)),
                    juce::Justification::centredRight, true);
    }
}

} // namespace qorv::kyt::ui

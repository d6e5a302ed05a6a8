#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

//==============================================================================
// MIDI learn targets. A target is an int: 0..194 a parameter index, 100000 + n MIDI action n,
// negative none. A component with one target carries it in its property "midiTarget"; a
// component with several answers by position through MidiTargetAt.

/** The component property that holds a control's MIDI target. */
extern const juce::Identifier midiTargetProperty;

/** A component that has a different MIDI target at different points. */
struct MidiTargetAt
{
    virtual ~MidiTargetAt() = default;

    /** The target under a point in the component's own coordinates; negative when none. */
    virtual int targetAt (juce::Point<int> point) = 0;
};

/** The MIDI target of a right-click at a position of the clicked component: from there up
    through its parents, the first component that answers a target (MidiTargetAt) or carries
    "midiTarget" decides; a negative "midiTarget" ends the search without a target. -1 when
    nothing decides. */
int midiTargetOf (juce::Component* clicked, juce::Point<float> positionInClicked);

//==============================================================================
/** The one that names undo steps (the editor). It names a mouse gesture from the values before
    its mouse-down and after its mouse-up. A control that writes before the editor hears the
    mouse-down (in its own mouse-down handler) or after the mouse-up (a menu choice) tells it
    first, so the step still compares against the values from before the write. */
struct GestureNamer
{
    virtual ~GestureNamer() = default;

    /** Takes the values and starts a new undo step; the mouse-down the editor hears next (if any)
        belongs to this gesture. */
    virtual void beginGesture() = 0;

    /** Names the current undo step from what changed since beginGesture (a step that already has
        a name keeps it). */
    virtual void nameGesture() = 0;

    /** One turn of the mouse wheel over source: a run of turns on one control, with no click
        between them, is one undo step, named afresh after each turn. */
    virtual void wheelGesture (juce::Component& source, const std::function<void()>& turn) = 0;
};

/** beginGesture / nameGesture of the first parent of c that names gestures; nothing when c is not
    inside one (a control shown on its own). */
void beginGestureAt (juce::Component& c);
void nameGestureAt (juce::Component& c);

//==============================================================================
/** A slider that leaves the right mouse button to the editor's MIDI learn menu. A reset to the
    default (alt-click, double-click) and a turn of the wheel are each one named undo step. */
class LearnableSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** Closes the change gesture a press opened on parameter, when the slider's owner goes while
        the mouse is still down (a window closed mid-drag never sends the release). Called before
        the attachment goes: the slider's own end of the drag reaches only a live attachment. */
    void endOpenDrag (juce::AudioProcessorParameter& parameter);
};

/** Whether a mouse event belongs to the right button (the MIDI learn menu's). */
inline bool isRightClick (const juce::MouseEvent& e) noexcept
{
    return e.mods.isRightButtonDown();
}

/** A button of any kind that leaves the right mouse button to the editor's MIDI learn menu: a
    right press neither presses nor clicks it. */
template <typename ButtonType>
class LeftClickButton : public ButtonType
{
public:
    using ButtonType::ButtonType;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! isRightClick (e))
            ButtonType::mouseDown (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! isRightClick (e))
            ButtonType::mouseUp (e);
    }
};

/** A text button that leaves the right mouse button to the editor's MIDI learn menu. It never
    takes the keyboard focus, so the editor keeps its keys. */
class LearnableButton : public LeftClickButton<juce::TextButton>
{
public:
    explicit LearnableButton (const juce::String& name);
};

/** Keeps a control from taking the keyboard focus, so RETURN and ESC reach the editor. */
void neverTakeFocus (juce::Component& c);

//==============================================================================
/** A rotary knob bound to one parameter, with a caption under it (the value while the mouse is
    on it, "MOVE A CONTROL" while MIDI learn waits for it) and a "CC" badge once a controller is
    learned onto it. Double-click or alt-click sets the default. Message thread only. */
class Knob : public juce::Component
{
public:
    Knob (QorvKytProcessor& processor, int parameterIndex, const juce::String& caption);
    ~Knob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** The slider's: the caption follows the mouse onto and off the knob. */
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    /** The caption; a page that relabels the knob sets it and repaints. */
    void setLabel (const juce::String& newLabel);
    const juce::String& getLabel() const noexcept { return label; }

    QorvKytProcessor& processor;
    LearnableSlider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;
    const int index;

    /** Drag sensitivity: pixels for the whole range. */
    static constexpr int dragPixels = 220;

private:
    juce::String label;

    JUCE_DECLARE_NON_COPYABLE (Knob)
};

/** The text of the CC badge of a parameter: "CC" and the controller number of the first link (in
    slot order) onto it; empty when none. */
juce::String ccBadgeText (const QorvKytProcessor& processor, int parameterIndex);

} // namespace qorv::kyt::ui

#pragma once

#include "ui/look/LearnableControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** The 64 STEPS drawn with the mouse. It shows 16, 32 or 64 bars, as many as the pattern's
    length needs, dims the steps past the length and lights the step that plays. A press sets
    the step under it from the height of the press; a drag sets every step it crosses along a
    straight line, so a fast drag leaves no holes. One draw, from press to release, is one undo
    step: all 64 steps are inside a change gesture for its whole length. A right-click names
    the step under the mouse for MIDI learn. Message thread only. */
class StepEditor : public juce::Component,
                   public MidiTargetAt,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    explicit StepEditor (QorvKytProcessor& processor);
    /** Ends the gestures of a draw still under way, so none stays open in the host. */
    ~StepEditor() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    int targetAt (juce::Point<int> point) override;

    /** Sets every step from the column under a to the column under b along the line a-b. */
    void drawTo (juce::Point<float> a, juce::Point<float> b);

    /** The parameter of step i (0..63). */
    static int stepParameterIndex (int step) noexcept;
    /** The bars shown for a pattern of length steps: 16, 32 or 64. */
    static int visibleSteps (int length) noexcept;

    /** The steps that play, 1..64, from "seq_length". */
    int playingLength() const noexcept;
    /** The column (0..count - 1) under x for count columns. */
    int columnAt (float x, int count) const noexcept;
    /** The step value (0..1) of a height: 1 at the top of the plot, 0 at its bottom and below. */
    float valueAt (float y) const noexcept;

    static constexpr int plotLeft = 10, plotTop = 10;
    static constexpr int numberStrip = 12; // under the plot: the step numbers
    static constexpr int pollMs = 33;

    QorvKytProcessor& processor;
    juce::Point<float> lastPoint;
    bool drawing = false;

private:
    float plotWidth() const noexcept;
    float plotHeight() const noexcept;
    void setStep (int step, float value);
    /** Ends a draw: the change gestures of all 64 steps close. */
    void finishDrawing();

    JUCE_DECLARE_NON_COPYABLE (StepEditor)
};

} // namespace qorv::kyt::ui

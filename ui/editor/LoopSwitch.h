#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** The display name of a looper state ("LOOP", "ARMED", "REC", "PLAY", "DUB", "STOPPED"); empty
    for a value that is no state. */
juce::String loopStateName (int state);

/** The colour of a looper state in the current skin; a value that is no state has Empty's. */
juce::Colour loopStateColour (int state);

/** What the next press of the loop key does, in a state, with or without SYNC. */
juce::String loopKeyHint (int state, bool sync);

/** Whether the loop key's LED is lit in a state at a millisecond count: never while Empty,
    every other 250 ms while Armed (it blinks at 2 Hz), always otherwise. */
bool loopKeyLit (int state, juce::uint32 milliseconds) noexcept;

/** The round key that drives the looper: a press posts LOOP at once (on the press, not on the
    release); its LED, outline and name show the looper's state and a line under it what the
    next press does. A large one sits on the LOOP page, a small one among the PLAY page's
    footswitches. It repaints every 83 ms. Message thread only. */
class LoopSwitch : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    LoopSwitch (QorvKytProcessor& processor, bool large);
    ~LoopSwitch() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** The body's drawn square for the current size and press. */
    juce::Rectangle<float> bodyBounds() const noexcept;

    /** The looper's state as the key shows it. */
    int shownState() const noexcept;

    QorvKytProcessor& processor;
    const bool large;
    bool pressed = false;

    static constexpr int pollMs = 83;

private:
    JUCE_DECLARE_NON_COPYABLE (LoopSwitch)
};

} // namespace qorv::kyt::ui

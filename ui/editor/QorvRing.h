#pragma once

#include "engine/Telemetry.h"
#include "ui/look/LearnableControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class QorvKytProcessor;

namespace qorv::kyt
{
class MemoryStore;
}

namespace qorv::kyt::ui
{

/** The memory as a clock face: the newest moment is a hand (the sun) that turns clockwise as the
    memory is written, the last `span` seconds lie counter-clockwise behind it, the qorv window
    is a lit arc and the qorv's read heads are dots. Dragging on the ring aims the memory qorv
    into the past (FOCUS seconds, BARS AGO or the SONG BAR, as REACH says); clicking its centre
    switches CAPTURE. Polls the engine every 33 ms. Message thread only.

    Geometry at size w x h: centre C = ((w - 12) / 2 + 6, (h - 12) / 2 + 6), radius
    R = min(w - 12, h - 12) / 2, centre button radius r0 = 0.4 R. Angles run clockwise from
    12 o'clock; a moment t seconds back lies at angle hand - 2 pi t / span. */
class QorvRing : public juce::Component,
                 public MidiTargetAt,
                 public juce::TooltipClient,
                 public juce::Timer
{
public:
    explicit QorvRing (QorvKytProcessor& processor);
    /** Ends the gesture of an aim still under way, so none stays open in the host. */
    ~QorvRing() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    int targetAt (juce::Point<int> p) override;
    juce::String getTooltip() override;
    void timerCallback() override;

    /** Sets the aim parameter from a point of the ring (inside the gesture mouse-down began).
        Refused (nothing written) while there is no recorded memory to aim into. */
    void aimAt (juce::Point<float> p);

    /** The aim parameter of a REACH (0 NOW, 1 BARS AGO, 2 SONG BAR): FOCUS, BARS AGO or BAR. */
    static int aimParameterFor (int reach) noexcept;

    /** The value an aim gives: for FOCUS seconds back (limited to 0..focusMax), for BARS AGO the
        bars back (1..64), for the SONG BAR the bar (1..999) counted back from sourceBar. */
    static float aimValue (int aimParameter, float secondsBack, double bpm, int sourceBar, float focusMax) noexcept;

    juce::Point<float> centre() const noexcept;
    float radius() const noexcept;
    bool inCentre (juce::Point<float> p) const noexcept;

    /** The span the ring eases towards: 30 s while the qorv is off or its window is near, else
        1.2 times the window's distance plus 2 s, at most the whole memory. */
    static float spanTarget (float windowStart, float nowPosition, float memorySeconds) noexcept;

    void parameterChanged (float newValue);

    /** The memory the qorv reads, taken afresh by every call that needs it and held no longer
        than that call; seconds is what it holds (0 without one: never prepared). */
    struct ReadMemory
    {
        std::shared_ptr<const MemoryStore> store;
        double seconds = 0.0;
        bool hasFrames() const noexcept;
    };
    ReadMemory readMemory() const;

    QorvKytProcessor& processor;
    const Telemetry& published;
    juce::ParameterAttachment focusAttachment;
    float focusValue = 0.0f;
    bool dragging = false;
    float span = 30.0f;
    int aimParam = -1;

    static constexpr float minSpan = 30.0f;
    static constexpr int pollMs = 33;

private:
    int reach() const noexcept;
    /** Ends an aim: the aim parameter's change gesture closes. */
    void finishAiming();
    /** Where the hand points now, as a turn fraction 0..1; 0 without a memory. */
    double handTurn (double memorySeconds) const noexcept;

    void paintMarks (juce::Graphics& g, juce::Point<float> c, float r, float hand, int reachMode) const;
    void paintWindow (juce::Graphics& g, juce::Point<float> c, float r, float r0, float hand, double capSec,
                      juce::Colour ring) const;
    void paintSpokes (juce::Graphics& g, juce::Point<float> c, float r, float hand, const ReadMemory& memory) const;
    void paintPlayheads (juce::Graphics& g, juce::Point<float> c, float r, float hand, double capSec) const;
    void paintTexts (juce::Graphics& g, juce::Point<float> c, float r0, bool captured) const;

    JUCE_DECLARE_NON_COPYABLE (QorvRing)
};

} // namespace qorv::kyt::ui

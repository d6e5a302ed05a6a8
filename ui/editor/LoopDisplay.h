#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** The tape of the LOOP page: the looper's state and length, the loop as a bar graph of its
    display peaks (or the recording as it grows, or a hint while there is none), the beat and bar
    grid, the SECTION that plays with its two handles, and the play position. Dragging across the
    tape chooses a new SECTION, dragging a handle moves one end, a double-click makes it the
    whole loop; ZOOM spreads the SECTION over the whole width. The badge at the bottom right
    drags the loop out as a WAV file. It reads the looper only through the published telemetry
    and changes only "loop_start" and "loop_end". Repaints every 33 ms. Message thread only. */
class LoopDisplay : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::Timer
{
public:
    explicit LoopDisplay (QorvKytProcessor& processor);
    /** Ends the gestures of a SECTION drag still under way, so none stays open in the host. */
    ~LoopDisplay() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** Between loop positions (0..1) and x on the tape of the last paint; the visible span is the
        whole loop, or the SECTION while zoomed. */
    float positionToX (float position) const noexcept;
    float xToPosition (float x) const noexcept;

    /** A loop position moved onto the nearest sixteenth note of a loop with beats. */
    float snapped (float position) const noexcept;

    // The texts the tape shows.
    /** The header: the state, whether the host stops a synced loop, the seconds of a recording. */
    static juce::String headerText (int state, bool waiting, double seconds);
    /** The length line: seconds, bars (from the loop's beats, else from the tempo) and layers. */
    static juce::String lengthText (double seconds, double loopBeats, double bpm, int layers);
    /** What the tape says while there is no loop. */
    static juce::String emptyHint (int state, bool sync);
    /** The bottom strip: where the loop sits, and whether it is locked to the bars. */
    static juce::String stripText (int place, bool locked, bool hasPpq);
    /** The SECTION in per cent, left of the badge. */
    static juce::String sectionText (float lo, float hi);

    /** WHOLE LOOP: the SECTION becomes the whole loop as one undo step, and the tape unzooms. */
    void wholeLoop();

    /** What a press does. */
    enum Gesture
    {
        noGesture = 0,
        dragOutGesture = 1,
        startHandleGesture = 2,
        endHandleGesture = 3,
        newSectionGesture = 4
    };

    QorvKytProcessor& processor;
    bool dragStarted = false;
    bool zoomed = false;
    int gesture = noGesture;
    float anchor = 0.0f;
    /** The span the tape showed when the current SECTION gesture began; the mouse maps through it
        until the gesture ends. */
    juce::Range<float> pressSpan { 0.0f, 1.0f };
    juce::Rectangle<float> waveArea;
    juce::Rectangle<float> badgeArea;

    /** Called when the tape unzooms itself (a double-click), so the page's ZOOM key follows. */
    std::function<void()> onUnzoomed;
    /** Shows a text on the editor's status line (a drag-out that could not write its file). */
    std::function<void (const juce::String&)> onStatus;
    /** Hands the written file (as URL texts) to the system's drag and drop; true when a drag
        began. Tests replace it. */
    std::function<bool (const juce::StringArray&)> startExternalDrag;

    /** The file of the last drag-out of this display; File() before the first. */
    juce::File lastLoopFile;

    static constexpr int pollMs = 33;
    static constexpr int dragOutDistance = 6;     // pixels from the press before a drag-out starts
    static constexpr int sectionDragDistance = 5; // pixels before a new SECTION is drawn
    static constexpr float handleReach = 7.0f;    // pixels either side of a SECTION end that grab it

private:
    float sectionStart() const noexcept;
    float sectionEnd() const noexcept;
    juce::Range<float> visibleSpan() const noexcept;
    /** Ends the current press: a SECTION gesture closes the change gestures of both ends. */
    void finishGesture();
    void dragLoopOut (const juce::MouseEvent& e);

    // The paint's stages, in the order they draw.
    struct Frame;
    /** The looper, the SECTION and the layout, read once for one paint. */
    Frame readFrame() const;
    void paintHeader (juce::Graphics& g, const Frame& f) const;
    void paintLength (juce::Graphics& g, const Frame& f) const;
    void paintCentreLine (juce::Graphics& g, const Frame& f) const;
    void paintEmptyHint (juce::Graphics& g, const Frame& f) const;
    void paintRecording (juce::Graphics& g, const Frame& f) const;
    void paintSectionTint (juce::Graphics& g, const Frame& f) const;
    void paintBars (juce::Graphics& g, const Frame& f) const;
    void paintGrid (juce::Graphics& g, const Frame& f) const;
    void paintHandles (juce::Graphics& g, const Frame& f) const;
    void paintPlayPosition (juce::Graphics& g, const Frame& f) const;
    void paintStrip (juce::Graphics& g, const Frame& f) const;
    /** Also places badgeArea, which the mouse asks about between paints. */
    void paintBadge (juce::Graphics& g, const Frame& f);

    JUCE_DECLARE_NON_COPYABLE (LoopDisplay)
};

} // namespace qorv::kyt::ui

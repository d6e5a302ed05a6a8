#pragma once

#include "ui/editor/LoopDisplay.h"
#include "ui/editor/LoopSwitch.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Page 1: the looper. LOOPER holds the loop display with ZOOM and WHOLE LOOP; TRANSPORT the
    large loop key and STOP, UNDO, REDO, CLEAR (the looper's own undo of its last overdub, not
    the editor's); PLAYBACK the parameters that shape how the loop plays back. The page owns no
    loop audio: it posts looper commands and sets parameters, and a 125 ms timer enables the
    transport keys as the looper's published state says. Message thread only. */
class LoopPage : public juce::Component,
                 public juce::Timer
{
public:
    explicit LoopPage (QorvKytProcessor& processor);
    ~LoopPage() override;

    void resized() override;
    void timerCallback() override;

    /** ESC: unzooms a zoomed tape (true), otherwise changes nothing (false). */
    bool cancelZoom();

    // The keys' clicks.
    void stopLoop();
    void undoLayer();
    void redoLayer();
    void clearLoop();
    void toggleZoom();
    void wholeLoop();

    QorvKytProcessor& processor;
    Section looperSection { "LOOPER" };
    Section transportSection { "TRANSPORT" };
    Section playbackSection { "PLAYBACK" };
    LoopDisplay display;
    LoopSwitch loopButton;
    juce::TextButton* zoomButton = nullptr;
    juce::TextButton* wholeLoopButton = nullptr;
    LearnableButton stopButton { "STOP" };
    LearnableButton undoButton { "UNDO" };
    LearnableButton redoButton { "REDO" };
    LearnableButton clearButton { "CLEAR" };
    juce::Component playbackSide;
    Segmented speedChoice;
    Segmented tempoChoice;
    Pill reverseButton;

    static constexpr int pollMs = 125;

private:
    JUCE_DECLARE_NON_COPYABLE (LoopPage)
};

} // namespace qorv::kyt::ui

#pragma once

#include "ui/editor/BandChip.h"
#include "ui/editor/LoopSwitch.h"
#include "ui/editor/QorvRing.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/Section.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** Page 0: the memory and the memory qorv. MEMORY QORV holds the ring with the MODE segments
    and the two band chips; QORV the REACH segments, the LENGTH chip and the sound knobs (the
    FOCUS cell shows FOCUS, BARS AGO or BAR as REACH says); FOOTSWITCHES the four stomp switches
    and the small loop key; OUTPUT the mix and level. A 125 ms timer follows REACH
    and MODE. Message thread only. */
class PlayPage : public juce::Component,
                 public juce::Timer
{
public:
    explicit PlayPage (QorvKytProcessor& processor);
    ~PlayPage() override;

    void resized() override;
    void timerCallback() override;

    /** What RESET of either qorv panel restores: MODE to REVERSE, REACH, BARS AGO, SONG BAR. */
    static std::vector<int> memoryResetList();

    QorvKytProcessor& processor;
    Section memorySection { "MEMORY QORV" };
    Section qorvSection { "QORV" };
    Section footswitchSection { "FOOTSWITCHES" };
    Section outputSection { "OUTPUT" };
    QorvRing ring;
    Footswitch captureSwitch;
    Footswitch reverseSwitch;
    Footswitch freezeSwitch;
    Footswitch bypassSwitch;
    LoopSwitch loopSwitch;
    BandChip fromChip;
    BandChip trackChip;
    Knob* sizeKnob = nullptr;
    Knob* densityKnob = nullptr;
    Knob* speedKnob = nullptr;
    Knob* focusKnob = nullptr;
    std::unique_ptr<Knob> barsAgoKnob;
    std::unique_ptr<Knob> songBarKnob;

    static constexpr int pollMs = 125;

private:
    JUCE_DECLARE_NON_COPYABLE (PlayPage)
};

} // namespace qorv::kyt::ui

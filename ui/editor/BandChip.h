#pragma once

#include "ui/editor/BandView.h"
#include "ui/editor/TextDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** A chip under the memory ring. Kind 0, FROM: whose memory the qorv reads; a click opens THE
    BAND menu to choose it. Kind 1, THIS TRACK: this instance's name in the band; a click opens
    a dialog to rename it. Both poll the processor every 250 ms. Message thread only. */
class BandChip : public juce::Component,
                 public juce::SettableTooltipClient,
                 public juce::Timer
{
public:
    enum Kind
    {
        fromChip = 0,
        trackChip = 1
    };

    BandChip (QorvKytProcessor& processor, int kind);
    ~BandChip() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** THE BAND menu (builder and result handler, split so that both can be checked without a
        display). keysOut receives the keys of the listed other members: item 100 + i is key i. */
    juce::PopupMenu buildBandMenu (juce::StringArray& keysOut) const;
    void bandMenuChosen (int result, const juce::StringArray& keys);

    /** Opens the rename dialog; its result goes to renameChosen with the typed text. */
    void rename();
    void renameChosen (int result, const juce::String& typed);

    QorvKytProcessor& processor;
    const int kind;
    juce::String text;
    /** The rename dialog; taken down with the chip, so with the editor. */
    TextDialog renameDialog;

    static constexpr int pollMs = 250;
    static constexpr int maxNameLength = 16;

private:
    JUCE_DECLARE_NON_COPYABLE (BandChip)
};

} // namespace qorv::kyt::ui

#pragma once

#include "ui/look/LearnableControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The keys of the editor's header. None of them takes the keyboard focus, so RETURN and ESC
// stay with the editor; none of them reacts to the right button (the MIDI learn menu's).

namespace qorv::kyt::ui
{

/** A header key drawn as an icon; the text is its name and its tooltip. */
class IconKey : public LeftClickButton<juce::Button>
{
public:
    IconKey (const juce::String& keyText, int iconKind);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    enum Icon
    {
        randomIcon = 0, // a die
        undoIcon,       // a curved arrow
        redoIcon,       // the same, mirrored
        historyIcon,    // a clock
        midiIcon,       // a five-pin socket
        resetIcon       // a knob turned to its start
    };

    /** The 14 by 14 icon of a kind with its top-left corner at origin, in the current colour;
        any other kind draws nothing. */
    static void drawIcon (juce::Graphics& g, int iconKind, juce::Point<float> origin);

    int kind = 0; // an Icon
};

} // namespace qorv::kyt::ui

/** The ON / OFF key of the whole effect, bound to BYPASS without the undo manager. */
class KytPowerKey : public qorv::kyt::ui::LeftClickButton<juce::Button>
{
public:
    explicit KytPowerKey (juce::RangedAudioParameter& bypassParameter);
    ~KytPowerKey() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool bypassed = false;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

/** The half-moon key that opens the view menu. */
class KytSkinButton : public juce::Button
{
public:
    KytSkinButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

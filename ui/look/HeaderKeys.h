#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Interim header keys: they hold what the editor wires (names, tooltips, kinds, the BYPASS
// binding) and draw a plain face until their full drawings arrive.

namespace qorv::kyt::ui
{

/** A header key drawn as an icon; the text is its name and its tooltip. */
class IconKey : public juce::Button
{
public:
    IconKey (const juce::String& keyText, int iconKind);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    int kind = 0; // 0 RANDOM, 1 UNDO, 2 REDO, 3 HISTORY, 4 MIDI, 5 RESET
};

} // namespace qorv::kyt::ui

/** The ON / OFF key of the whole effect, bound to BYPASS without the undo manager. */
class KytPowerKey : public juce::Button
{
public:
    explicit KytPowerKey (juce::RangedAudioParameter& bypassParameter);
    ~KytPowerKey() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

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

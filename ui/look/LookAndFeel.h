#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qorv::kyt
{

/** The editor's look: the embedded Saira Condensed SemiBold as the default typeface, the
    framework colours of the current skin, and the skin's buttons, menus, tooltips and sliders.
    Buttons pick their look by the component property "style": "tab", "preset", "icon",
    "acid", or anything else (and nothing) for "pill". Message thread only. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    /** Sets the framework colour IDs (menus, tooltips, alerts, text editors, buttons) from the
        current palette. Sends no change message and repaints nothing. */
    void applySkin();

    /** Plain fonts resolve to the embedded Saira, and Syncopate fonts to the embedded
        Syncopate, so no text depends on the fonts installed on the machine. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    juce::Typeface::Ptr saira;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

/** A tooltip's text laid out in lines of balanced length no wider than maxWidth. */
juce::TextLayout makeTooltipLayout (const juce::String& text, float maxWidth);

/** The "style" property of a button; "pill" when it has none. */
juce::String buttonStyle (const juce::Component& button);

} // namespace qorv::kyt

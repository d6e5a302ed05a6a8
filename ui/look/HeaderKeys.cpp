#include "ui/look/HeaderKeys.h"

#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

namespace qorv::kyt::ui
{

namespace
{
    constexpr float iconSize = 14.0f;

    juce::Rectangle<float> iconBox (const juce::Component& c) noexcept
    {
        return { ((float) c.getWidth() - iconSize) / 2.0f, ((float) c.getHeight() - iconSize) / 2.0f, iconSize,
                 iconSize };
    }
} // namespace

IconKey::IconKey (const juce::String& keyText, int iconKind)
    : juce::Button (keyText), kind (iconKind)
{
    setTooltip (keyText);
}

void IconKey::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto& p = currentPalette();
    const bool on = getToggleState();

    if (isDown || on)
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        g.setColour (withAlphaByte (p.accent, p.space ? 0x24 : 0x33));
        g.fillRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f),
                                p.space ? 3.0f : h / 2.0f);
    }

    const auto colour = ! isEnabled() ? withAlphaByte (p.dimText, 0x59)
                                      : (on ? p.accent : (isHighlighted ? p.text : p.dimText));
    g.setColour (colour);
    g.drawEllipse (iconBox (*this), 1.3f);
}

void IconKey::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Button::mouseDown (e);
}

void IconKey::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Button::mouseUp (e);
}

} // namespace qorv::kyt::ui

//==============================================================================
KytPowerKey::KytPowerKey (juce::RangedAudioParameter& bypassParameter)
    : juce::Button ("on / off")
{
    setTooltip ("ON / OFF: the whole of ZEMBROVA. OFF = only your dry sound; the echoes and reverb ring out for a "
                "moment and stop. Every setting stays. (The same switch as the BYPASS footswitch.)");

    attachment = std::make_unique<juce::ParameterAttachment> (bypassParameter, [this] (float plain)
    {
        bypassed = plain >= 0.5f;
        repaint();
    });

    onClick = [this] { attachment->setValueAsCompleteGesture (bypassed ? 0.0f : 1.0f); };
    attachment->sendInitialUpdate();
}

KytPowerKey::~KytPowerKey()
{
    attachment.reset();
}

void KytPowerKey::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    qorv::kyt::drawOnOffPill (g,
                              { 2.0f, 2.0f, std::max ((float) getWidth() - 4.0f, 0.0f),
                                std::max ((float) getHeight() - 4.0f, 0.0f) },
                              ! bypassed, isHighlighted);
}

void KytPowerKey::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Button::mouseDown (e);
}

void KytPowerKey::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Button::mouseUp (e);
}

//==============================================================================
KytSkinButton::KytSkinButton()
    : juce::Button ("skin")
{
    setTooltip ("SKIN (SPACE / QORV) and SIZE (70 to 175 %). You can also drag the bottom-right corner.");
}

void KytSkinButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const auto& p = qorv::kyt::currentPalette();
    const juce::Rectangle<float> box (((float) getWidth() - 14.0f) / 2.0f, ((float) getHeight() - 14.0f) / 2.0f,
                                      14.0f, 14.0f);
    g.setColour (isHighlighted ? p.text : p.dimText);
    g.drawEllipse (box, 1.3f);

    juce::Path half;
    half.addPieSegment (box, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}

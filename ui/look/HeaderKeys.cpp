/*
 * Paints the editor's header keys: icon keys drawn from simple paths, a power key tied to the
 * bypass parameter and the skin key's half-filled circle. IconKey fills a tinted background when
 * down or toggled on, picks a colour from its state and hands the drawing to the static drawIcon,
 * which draws in whatever colour is current. The power key keeps a bypassed flag that its
 * ParameterAttachment updates, and each click writes the opposite value without an undo manager.
 */
#include "ui/look/HeaderKeys.h"

#include "ui/look/LearnableControls.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

namespace qorv::kyt::ui
{

namespace
{
    constexpr float iconSize = 14.0f;

    juce::Rectangle<float> iconBox (const juce::Component& c) noexcept
    {
        // Centres the 14 px icon: a 30 by 24 key puts its corner at (8, 5).
        return { ((float) c.getWidth() - iconSize) / 2.0f, ((float) c.getHeight() - iconSize) / 2.0f, iconSize,
                 iconSize };
    }
} // namespace

IconKey::IconKey (const juce::String& keyText, int iconKind)
    : LeftClickButton (keyText), kind (iconKind)
{
    setTooltip (keyText);
    neverTakeFocus (*this);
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

    // isEnabled is false too when a parent is disabled.
    const auto colour = ! isEnabled() ? withAlphaByte (p.dimText, 0x59)
                                      : (on ? p.accent : (isHighlighted ? p.text : p.dimText));
    // Disabled wins, then toggled on (accent), then hover (text), else dim.
    g.setColour (colour);
    drawIcon (g, kind, iconBox (*this).getTopLeft());
}

void IconKey::drawIcon (juce::Graphics& g, int iconKind, juce::Point<float> origin)
{
    const float x = origin.x, y = origin.y;
    // at and dot take coordinates relative to the icon's top-left, so each case works in 0..14 box
    // units.
    const auto at = [x, y] (float px, float py) { return juce::Point<float> (x + px, y + py); };
    const auto dot = [&] (float cx, float cy, float diameter)
    { g.fillEllipse (x + cx - diameter / 2.0f, y + cy - diameter / 2.0f, diameter, diameter); };
    const juce::Rectangle<float> box (x, y, iconSize, iconSize);
    constexpr float pi = juce::MathConstants<float>::pi;

    switch (iconKind)
    {
        case randomIcon:
        {
            g.drawRoundedRectangle (box, 2.5f, 1.3f);
            // The five pips of a die face: four corners at 28 % and 72 % of 14, plus the centre.
            for (const auto& [px, py] : { std::pair { 3.92f, 3.92f }, { 10.08f, 3.92f }, { 7.0f, 7.0f },
                                          { 3.92f, 10.08f }, { 10.08f, 10.08f } })
                dot (px, py, 2.4f);
            break;
        }
        case undoIcon:
        case redoIcon:
        {
            // A curved arrow; REDO is UNDO mirrored.
            const float s = iconKind == undoIcon ? 1.0f : -1.0f;
            // addCentredArc angles are radians clockwise from twelve o'clock; undo runs from 1.2
            // through the top to -1.9, and redo negates both, mirroring the arc about x 7.
            const float from = 1.2f * s, to = -1.9f * s;
            juce::Path arc;
            arc.addCentredArc (x + 7.0f, y + 8.5f, 5.5f, 5.0f, 0.0f, from, to, true);
            g.strokePath (arc, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

            // The arc's end point, from the same sine and cosine form that addCentredArc uses with
            // radii 5.5 and 5, so the head sits on the end of the stroke.
            const auto e = at (7.0f + 5.5f * std::sin (to), 8.5f - 5.0f * std::cos (to));
            juce::Path head;
            head.addTriangle (e + juce::Point<float> (-3.2f * s, -2.6f), e + juce::Point<float> (1.2f * s, 1.4f),
                              e + juce::Point<float> (-3.4f * s, 2.4f));
            g.fillPath (head);
            break;
        }
        case historyIcon:
        {
            g.drawEllipse (box, 1.3f);
            g.drawLine ({ at (7.0f, 7.0f), at (7.0f, 3.0f) }, 1.3f);
            g.drawLine ({ at (7.0f, 7.0f), at (10.5f, 8.5f) }, 1.3f);
            break;
        }
        case midiIcon:
        {
            g.drawEllipse (box, 1.3f);
            // Five pins on a radius-4 circle, 1.1 radians apart and centred on pi (the bottom): pi
            // gives (7, 11) and pi - 2.2 about (10.2, 4.6), so the arc of pins is open at the top,
            // where the small rectangle is drawn.
            for (const float a : { pi - 2.2f, pi - 1.1f, pi, pi + 1.1f, pi + 2.2f })
                dot (7.0f + 4.0f * std::sin (a), 7.0f - 4.0f * std::cos (a), 2.2f);
            g.fillRect (x + 5.7f, y + 0.6f, 2.6f, 2.0f);
            break;
        }
        case resetIcon:
        {
            // -2.4 radians points to the lower left: the pointer ends near (4.3, 9.9) and the dot,
            // at radius 7.4 just outside the ring, near (2.0, 12.5).
            constexpr float a = -2.4f;
            g.drawEllipse (x + 2.0f, y + 2.0f, 10.0f, 10.0f, 1.3f);
            g.drawLine ({ at (7.0f, 7.0f), at (7.0f + 4.0f * std::sin (a), 7.0f - 4.0f * std::cos (a)) }, 1.4f);
            dot (7.0f + 7.4f * std::sin (a), 7.0f - 7.4f * std::cos (a), 2.2f);
            break;
        }
        default:
            break;
    }
}

} // namespace qorv::kyt::ui

//==============================================================================
KytPowerKey::KytPowerKey (juce::RangedAudioParameter& bypassParameter)
    : LeftClickButton ("on / off")
{
    qorv::kyt::ui::neverTakeFocus (*this);
    setTooltip ("ON / OFF: the whole of ZEMBROVA. OFF = only your dry sound; the echoes and reverb ring out for a "
                "moment and stop. Every setting stays. (The same switch as the BYPASS footswitch.)");

    // With no undo manager, on/off never enters the undo history; the callback keeps bypassed in
    // step with any other writer of the parameter.
    attachment = std::make_unique<juce::ParameterAttachment> (bypassParameter, [this] (float plain)
    {
        bypassed = plain >= 0.5f;
        repaint();
    });

    // Writes the opposite of the cached flag rather than the button's toggle state: bypassed gives
    // 0, otherwise 1.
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

//==============================================================================
KytSkinButton::KytSkinButton()
    : juce::Button ("skin")
{
    qorv::kyt::ui::neverTakeFocus (*this);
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
    // Angles run clockwise from twelve o'clock, so 0 to pi fills the right half; inner proportion
    // 0 makes it a solid half-disc.
    half.addPieSegment (box, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}

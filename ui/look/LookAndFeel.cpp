/*
 * Draws the editor's buttons, popup menus, rotary and linear sliders and tooltips in the skin that
 * currentPalette() reports, choosing between QORV and SPACE shapes by the palette's space flag on
 * every paint call. Framework colour IDs are copied from the palette only when applySkin runs,
 * which the constructor does once. After a skin change, applySkin must be called again, or those
 * IDs keep the old skin. Buttons take their look from the "style" property through buttonStyle,
 * and knobs read the "bipolar" property. Tooltip sizing and drawing both build their text through
 * makeTooltipLayout, so the measured text wraps the same way as the drawn text.
 */
#include "ui/look/LookAndFeel.h"

#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace qorv::kyt
{

namespace
{
    // Component property keys: a button's "style" picks a branch in drawButtonBackground and
    // drawButtonText, and a true "bipolar" on a slider makes its value arc grow from the middle of
    // the sweep.
    const juce::Identifier styleProperty ("style");
    const juce::Identifier bipolarProperty ("bipolar");

    // Pixels kept around the items of a popup menu, returned by getPopupMenuBorderSize.
    constexpr int popupMenuBorder = 4;
    // Widest tooltip text before it wraps; the padding below is added outside it, so a full-width
    // tooltip is 300 + 22 = 322 px wide.
    constexpr float tooltipMaxWidth = 300.0f;
    constexpr int tooltipPadX = 11;  // each side
    constexpr int tooltipPadY = 8;   // top and bottom

    // The component's bounds moved in by half a pixel and shrunk by one, clamped at zero, so a 1
    // px outline drawn on it lands on whole pixels; a 40x20 button gives (0.5, 0.5, 39, 19).
    juce::Rectangle<float> buttonFace (const juce::Component& c) noexcept
    {
        return { 0.5f, 0.5f, std::max ((float) c.getWidth() - 1.0f, 0.0f),
                 std::max ((float) c.getHeight() - 1.0f, 0.0f) };
    }

    /** A point at a rotary angle (0 at twelve o'clock, clockwise) and a radius. */
    juce::Point<float> onCircle (float cx, float cy, float angle, float radius) noexcept
    {
        // Sine for x and minus cosine for y because screen y grows downwards: angle 0 is straight
        // above the centre, pi/2 is to its right.
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    juce::Path arc (float cx, float cy, float radius, float from, float to)
    {
        juce::Path p;
        // Uses the same angle convention as onCircle, so arcs line up with the ticks, dot and
        // pointer; the final true starts a new subpath.
        p.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        return p;
    }

    // Sizes for one knob scale. The SPACE branch of drawRotarySlider uses ticks through
    // dotDiameter, and the QORV branch uses arcStroke and pointerStroke.
    struct KnobSizes
    {
        int ticks;
        float arcInset, glowStroke, valueStroke, bodyInset, dotDiameter, arcStroke, pointerStroke;
    };

    // Compared with the knob's square side (the smaller of width and height, less 4), so a 60x60
    // slider (side 56) still uses smallKnob.
    constexpr float bigKnobFrom = 56.0f; // a knob larger than this is big
    constexpr KnobSizes smallKnob { 24, 9.0f, 7.0f, 2.0f, 6.0f, 4.0f, 2.0f, 1.8f };
    constexpr KnobSizes bigKnob { 36, 11.0f, 9.0f, 2.5f, 8.0f, 5.0f, 3.0f, 2.5f };
} // namespace

juce::String buttonStyle (const juce::Component& button)
{
    // Any value other than the styles the drawing methods test for falls through to their pill
    // branches.
    return button.getProperties().getWithDefault (styleProperty, "pill").toString();
}

//==============================================================================
LookAndFeel::LookAndFeel()
    : saira (makeSairaTypeface())
{
    // The embedded Saira becomes the default sans-serif face, so fonts built from a height alone,
    // as plainFont makes them, resolve to it.
    setDefaultSansSerifTypeface (saira);
    // Colour IDs follow the skin that is current at construction until applySkin is called again.
    applySkin();
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::applySkin()
{
    // Pairs each framework colour ID with a palette role; the loop below writes every pair, so a
    // new ID needs only a new row.
    const auto& p = currentPalette();
    const std::pair<int, juce::Colour> skinColours[] {
        { juce::ResizableWindow::backgroundColourId, p.background },
        { juce::PopupMenu::backgroundColourId, p.well },
        { juce::PopupMenu::textColourId, p.text },
        { juce::PopupMenu::headerTextColourId, p.dimText },
        { juce::PopupMenu::highlightedBackgroundColourId, p.accent },
        { juce::PopupMenu::highlightedTextColourId, p.well },
        { juce::TooltipWindow::backgroundColourId, p.well },
        { juce::TooltipWindow::textColourId, p.text },
        { juce::AlertWindow::backgroundColourId, p.panel },
        { juce::AlertWindow::textColourId, p.text },
        { juce::TextEditor::backgroundColourId, p.well },
        { juce::TextEditor::textColourId, p.text },
        { juce::TextEditor::outlineColourId, p.track },
        { juce::TextEditor::focusedOutlineColourId, p.accent },
        { juce::TextButton::buttonColourId, p.surface },
        { juce::TextButton::textColourOffId, p.text },
        { juce::BubbleComponent::backgroundColourId, p.well },
        { juce::BubbleComponent::outlineColourId, p.line },
    };

    for (const auto& [id, colour] : skinColours)
        setColour (id, colour);
}

juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // A Syncopate font carries its typeface, but a copy whose typeface was dropped is looked up
    // by name; the machine may not have it installed.
    if (font.getTypefaceName().containsIgnoreCase ("Syncopate"))
        return syncopateTypeface();

    // All other fonts go to the base class, which gives fonts that name no typeface the default
    // sans-serif face set in the constructor.
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool isHighlighted, bool isDown)
{
    // The backgroundColour argument is ignored; every fill comes from the current palette and the
    // button's style.
    const auto& p = currentPalette();
    const auto style = buttonStyle (button);
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto face = buttonFace (button);

    // A tab draws only an underline, and only when toggled on, centred near the bottom edge:
    // 18x2.5 px in QORV, or in SPACE a 24x1.5 bar over a 32x5 translucent glow.
    if (style == "tab")
    {
        if (! button.getToggleState())
            return;
        if (p.space)
        {
            g.setColour (withAlphaByte (p.accent, 0x40));
            g.fillRoundedRectangle (w / 2.0f - 16.0f, h - 5.5f, 32.0f, 5.0f, 2.5f);
        }
        g.setColour (p.accent);
        if (p.space)
            g.fillRoundedRectangle (w / 2.0f - 12.0f, h - 3.5f, 24.0f, 1.5f, 1.0f);
        else
            g.fillRoundedRectangle (w / 2.0f - 9.0f, h - 3.5f, 18.0f, 2.5f, 1.0f);
        return;
    }

    // Presets have no background; drawButtonText marks their hover by colour alone.
    if (style == "preset")
        return;

    if (style == "icon")
    {
        // Icons get a background only while hovered or pressed; a corner of half the face height
        // gives it round ends.
        if (isHighlighted || isDown)
        {
            g.setColour (p.space ? withAlphaByte (p.accent, 0x1F) : p.surface);
            g.fillRoundedRectangle (face, (h - 1.0f) / 2.0f);
        }
        return;
    }

    // Every remaining style is a pill; "acid" only swaps in the second accent.
    const auto c = style == "acid" ? p.accent2 : p.accent;
    // QORV pills are capsules (corner 9.5 for a 20 px button); SPACE uses a fixed 3 px corner.
    const float corner = p.space ? 3.0f : (h - 1.0f) / 2.0f;

    // An unlit pill is drawn as a well, the same face used for chips and segmented choices.
    if (! button.getToggleState())
    {
        drawWell (g, face, isHighlighted);
        return;
    }

    // Lit in SPACE: a translucent fill with a 1.2 px accent outline. Lit in QORV: a solid accent
    // fill, which is why drawButtonText uses the well colour for the text there.
    if (p.space)
    {
        g.setColour (withAlphaByte (c, 0x2E));
        g.fillRoundedRectangle (face, corner);
        g.setColour (c);
        g.drawRoundedRectangle (face, corner, 1.2f);
    }
    else
    {
        g.setColour (c);
        g.fillRoundedRectangle (face, corner);
    }
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool)
{
    const auto& p = currentPalette();
    const auto style = buttonStyle (button);
    // Each style picks a text colour and font; the text is then centred on the whole button and
    // ends in an ellipsis when it does not fit.
    const bool on = button.getToggleState();

    juce::Colour colour;
    juce::Font font;

    if (style == "tab")
    {
        // Tab text is full text colour when on, 0xCC alpha text when hovered and dim otherwise; in
        // SPACE, panelFont turns 12.5 into 9.0 px Syncopate.
        colour = on ? p.text : (isHighlighted ? withAlphaByte (p.text, 0xCC) : p.dimText);
        font = panelFont (p.space ? 12.5f : 15.0f);
    }
    else if (style == "icon")
    {
        colour = isHighlighted ? p.text : p.dimText;
        font = plainFont (16.0f);
    }
    else if (style == "preset")
    {
        colour = isHighlighted ? p.accent : p.text;
        font = plainFont (16.5f);
    }
    else
    {
        // Lit pill text contrasts with its background: the well colour on QORV's solid accent, the
        // accent itself over SPACE's translucent fill.
        if (on)
            colour = p.space ? (style == "acid" ? p.accent2 : p.accent) : p.well;
        else
            colour = isHighlighted ? p.text : p.dimText;
        font = plainFont (12.5f);
    }

    g.setColour (colour);
    g.setFont (font);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& p = currentPalette();
    g.fillAll (p.well);
    // SPACE outlines the menu in the accent at 0x4C alpha and QORV in the line colour; the 1 px
    // border sits inside the given size.
    g.setColour (p.space ? withAlphaByte (p.accent, 0x4C) : p.line);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return plainFont (15.0f);
}

int LookAndFeel::getPopupMenuBorderSize()
{
    return popupMenuBorder;
}

//==============================================================================
void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& p = currentPalette();

    // Keeps 2 px clear on each side, clamped so the radius never goes negative: a 60x50 slider
    // gives wq 56, hq 46, radius 23 and centre (x + 30, y + 25).
    const float wq = (float) std::max (width - 4, 0), hq = (float) std::max (height - 4, 0);
    const float size = std::min (wq, hq);
    const float r = size / 2.0f;
    const float cx = (float) x + 2.0f + wq / 2.0f, cy = (float) y + 2.0f + hq / 2.0f;

    // Interpolates the current angle between the two ends: start -2.4, end 2.4 and proportion 0.25
    // give a = -1.2.
    const float a = startAngle + proportion * (endAngle - startAngle);
    const bool bipolar = (bool) slider.getProperties().getWithDefault (bipolarProperty, false);
    // The value arc starts from the middle of the sweep for bipolar knobs and from the start
    // otherwise; with the numbers above and bipolar set, o = 0, so the arc runs from lo -1.2 up to
    // twelve o'clock.
    const float o = bipolar ? (startAngle + endAngle) / 2.0f : startAngle;
    const bool enabled = slider.isEnabled(); // false too when a parent is disabled
    const auto v = enabled ? p.accent : p.dimText;
    const bool hovered = slider.isMouseOverOrDragging();
    // Within 0.01 rad of the origin no value arc is drawn, so a knob resting at its origin shows
    // only the track.
    const bool hasValueArc = std::abs (a - o) > 0.01f;
    const float lo = std::min (a, o), hi = std::max (a, o);
    const auto& k = size > bigKnobFrom ? bigKnob : smallKnob;

    if (p.space)
    {
        // Draws ticks + 1 marks so both ends get one, with every sixth mark longer (5 long marks
        // on the 24-tick scale); the 0.001 slack lets a mark exactly at lo or hi light despite
        // rounding.
        for (int i = 0; i <= k.ticks; ++i)
        {
            const float theta = startAngle + (float) i * (endAngle - startAngle) / (float) k.ticks;
            const float len = i % 6 == 0 ? 6.0f : 4.0f;
            const bool lit = enabled && theta >= lo - 0.001f && theta <= hi + 0.001f;
            g.setColour (lit ? withAlphaByte (p.accent, 0xE6) : p.track.brighter (0.25f));
            g.drawLine ({ onCircle (cx, cy, theta, r - 1.0f), onCircle (cx, cy, theta, r - len) }, 1.2f);
        }

        // Track, value arc and body nest inward: with radius 23 and smallKnob, the arc sits at 14,
        // the body at 8 and the dot 6.4 from the centre.
        const float arcR = r - k.arcInset;
        g.setColour (p.track);
        g.strokePath (arc (cx, cy, arcR, startAngle, endAngle),
                      juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        if (hasValueArc)
        {
            const auto valueArc = arc (cx, cy, arcR, lo, hi);
            // A wide faint stroke under the narrow value stroke forms the glow.
            g.setColour (withAlphaByte (v, 0x2E));
            g.strokePath (valueArc, juce::PathStrokeType (k.glowStroke, juce::PathStrokeType::curved,
                                                          juce::PathStrokeType::rounded));
            g.setColour (v);
            g.strokePath (valueArc, juce::PathStrokeType (k.valueStroke, juce::PathStrokeType::curved,
                                                          juce::PathStrokeType::rounded));
        }

        const float bodyR = arcR - k.bodyInset;
        const juce::Rectangle<float> body (cx - bodyR, cy - bodyR, 2.0f * bodyR, 2.0f * bodyR);
        g.setColour (withAlphaByte (p.well, 0xE6));
        g.fillEllipse (body);
        g.setColour (withAlphaByte (p.accent, hovered ? 0x99 : 0x40));
        g.drawEllipse (body, 1.0f);

        const auto dot = onCircle (cx, cy, a, 0.8f * bodyR);
        g.setColour (enabled ? p.text : withAlphaByte (p.text, 0x66));
        g.fillEllipse (juce::Rectangle<float> (k.dotDiameter, k.dotDiameter).withCentre (dot));
        return;
    }

    // Track and value share one stroke, so the value exactly covers the track; the body leaves a 4
    // px gap inside the stroke, 23 - 2 - 4 = 17 for a small knob.
    const float arcR = r - 1.5f;
    const juce::PathStrokeType arcStroke (k.arcStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (p.track);
    g.strokePath (arc (cx, cy, arcR, startAngle, endAngle), arcStroke);

    if (hasValueArc)
    {
        g.setColour (v);
        g.strokePath (arc (cx, cy, arcR, lo, hi), arcStroke);
    }

    const float rb = r - k.arcStroke - 4.0f;
    // Vertical gradient from a brightened surface at the top of the body to the well at its
    // bottom, a little brighter while hovered or dragged.
    g.setGradientFill (juce::ColourGradient (p.surface.brighter (hovered ? 0.18f : 0.1f), cx - rb, cy - rb, p.well,
                                             cx - rb, cy + rb, false));
    g.fillEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);
    g.setColour (p.line.brighter (0.15f));
    // The outline is moved in half a pixel and made one pixel smaller so its 1 px stroke lands on
    // whole pixels, and it is clamped at 0 for tiny knobs.
    const float outline = std::max (2.0f * rb - 1.0f, 0.0f);
    g.drawEllipse (cx - rb + 0.5f, cy - rb + 0.5f, outline, outline, 1.0f);

    g.setColour (withAlphaByte (p.text, enabled ? 0xF2 : 0x66));
    // The pointer runs from 35% to 85% of the body radius along the current angle.
    g.drawLine ({ onCircle (cx, cy, a, 0.35f * rb), onCircle (cx, cy, a, 0.85f * rb) }, k.pointerStroke);
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float, float,
                                    const juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto& p = currentPalette();
    const float t = p.space ? 2.0f : 3.0f;
    // Draws a horizontal track centred vertically in the area; the slider style and the min/max
    // positions are not used.
    const float cy = (float) y + (float) height / 2.0f;

    g.setColour (p.track);
    g.fillRoundedRectangle ((float) x, cy - t / 2.0f, (float) width, t, t / 2.0f);

    // A range that reaches below zero fills from the track's middle, not its left end: with x 0,
    // width 100 and pos 30, the bar spans 30 to 50.
    const bool fromCentre = slider.getMinimum() < 0.0;
    const float ox = fromCentre ? (float) x + (float) width / 2.0f : (float) x;
    const float barX = std::min (pos, ox), barWidth = std::abs (pos - ox);

    if (p.space)
    {
        // SPACE adds a taller translucent halo under the bar and, for centred ranges, a 10 px dim
        // mark at the origin.
        g.setColour (withAlphaByte (p.accent, 0x33));
        g.fillRoundedRectangle (barX, cy - t / 2.0f - 3.0f, barWidth, t + 6.0f, 3.0f);
        if (fromCentre)
        {
            g.setColour (p.dimText);
            g.fillRect (ox - 0.5f, cy - 5.0f, 1.0f, 10.0f);
        }
    }

    g.setColour (p.accent);
    g.fillRoundedRectangle (barX, cy - t / 2.0f, barWidth, t, t / 2.0f);

    // The thumb is a 3x12 bar in SPACE and a 9 px circle in QORV, both centred on pos.
    g.setColour (p.text);
    if (p.space)
        g.fillRect (pos - 1.5f, cy - 6.0f, 3.0f, 12.0f);
    else
        g.fillEllipse (pos - 4.5f, cy - 4.5f, 9.0f, 9.0f);
}

//==============================================================================
juce::TextLayout makeTooltipLayout (const juce::String& text, float maxWidth)
{
    // Top-left, word-wrapped, no extra line spacing, one font and colour throughout;
    // getTooltipBounds and drawTooltip both call this, so measured and drawn layouts agree.
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::WordWrap::byWord);
    s.setLineSpacing (0.0f);
    s.append (text, plainFont (13.5f), currentPalette().text);

    juce::TextLayout layout;
    // Balanced lines spread the words evenly over the lines needed, instead of filling each line
    // up to maxWidth.
    layout.createLayoutWithBalancedLineLengths (s, maxWidth);
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto layout = makeTooltipLayout (tipText, tooltipMaxWidth);
    // Layout size rounded up, plus padding: a 200.4 x 17.2 layout gives a 223 x 34 tooltip.
    const int w = (int) std::ceil (layout.getWidth()) + 2 * tooltipPadX;
    const int h = (int) std::ceil (layout.getHeight()) + 2 * tooltipPadY;

    // The tip opens away from the cursor's half of the area: to the left of a cursor in the right
    // half and to the right otherwise, above a cursor in the lower half and below otherwise.
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 16;
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 8 : screenPos.y + 20;

    // constrainedWithin moves the box back inside parentArea, keeping its size where it fits.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& p = currentPalette();
    const float corner = p.space ? 3.0f : 6.0f;
    const float w = (float) width, h = (float) height;

    // Near-opaque well fill and a half-pixel-inset outline: corner 3 and a half-alpha accent
    // outline in SPACE, corner 6 and a brightened line colour in QORV.
    g.setColour (withAlphaByte (p.well, 0xF7));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, corner);
    g.setColour (p.space ? withAlphaByte (p.accent, 0x80) : p.line.brighter (0.2f));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), corner, 1.0f);

    // The text box is the tooltip less the same padding getTooltipBounds added, so the text wraps
    // as it did when measured.
    const float textWidth = std::max (w - 2.0f * tooltipPadX, 0.0f);
    makeTooltipLayout (text, w - 2.0f * tooltipPadX)
        .draw (g, { (float) tooltipPadX, (float) tooltipPadY, textWidth, std::max (h - 2.0f * tooltipPadY, 0.0f) });
}

} // namespace qorv::kyt

/*
 * Paints the shared pieces of the editor: panel frames with optional titles and ON lights, ON/OFF
 * pills, wells, insets and footswitches. Each painter reads currentPalette() on every call and
 * branches on its space flag to draw SPACE's gradients, fixed 3 px corners and corner brackets.
 * drawPanelFrame draws its title through drawTitle, which draws an ON/OFF pill as the title's
 * light. Several painters draw their 1 px outlines on halfPixelInset so they land on whole pixels.
 */
#include "ui/look/Painters.h"

#include "ui/look/Palette.h"

#include <algorithm>

namespace qorv::kyt
{

namespace
{
    // Corner radius of every SPACE shape here, whatever corner the caller asks for.
    constexpr float spaceCorner = 3.0f;
    constexpr float titleInset = 16.0f;     // title strip starts this far right of the panel's edge
    constexpr float titleTop = 10.0f;
    constexpr float titleHeight = 22.0f;
    // Light and text together fit in this width; in QORV the text starts 42 past the title's left
    // edge and gets 218.
    constexpr float titleSpan = 260.0f;     // room of the title strip, light included
    constexpr float bracketArm = 12.0f;

    // onState -1 draws no light, 0 draws an unlit light and dims the title, and any other value
    // draws a lit light.
    void drawTitle (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& title, int onState)
    {
        const auto& p = currentPalette();
        const float l = bounds.getX() + titleInset;
        const float m = bounds.getY() + titleTop;
        const bool hasLight = onState >= 0;

        if (hasLight)
            drawOnOffPill (g, { l, bounds.getY() + 12.0f, 34.0f, 18.0f }, onState != 0, false);

        // Text offset after the light (31 in SPACE, 42 in QORV) and the width left in titleSpan;
        // SPACE adds 11 more below, so it too starts at l + 42 with 229 - 11 = 218, ending 260
        // past l.
        const float d = hasLight ? l + (p.space ? 31.0f : 42.0f) : l;
        const float c = hasLight ? std::max (l + titleSpan - d, 0.0f) : titleSpan;

        juce::Rectangle<float> box;
        if (! p.space)
        {
            g.setColour (onState == 0 ? withAlphaByte (p.dimText, 0x80) : p.dimText);
            g.setFont (plainFont (13.5f));
            box = { d, m, c, titleHeight };
        }
        else
        {
            // Without a light, SPACE marks the title with a 4 px accent square at l, and the text
            // starts 11 px to its right.
            if (! hasLight)
            {
                g.setColour (p.accent);
                g.fillRect (l, bounds.getY() + 19.0f, 4.0f, 4.0f);
            }
            g.setColour (withAlphaByte (p.text, onState == 0 ? 0x66 : 0xBF));
            g.setFont (panelFont (11.0f));
            box = { d + 11.0f, m, std::max (c - 11.0f, 0.0f), titleHeight };
        }

        g.drawText (title, box, juce::Justification::centredLeft, true);
    }
} // namespace

juce::Rectangle<float> halfPixelInset (juce::Rectangle<float> bounds) noexcept
{
    return { bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (bounds.getWidth() - 1.0f, 0.0f),
             std::max (bounds.getHeight() - 1.0f, 0.0f) };
}

void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize, const juce::String& title,
                     int onState)
{
    const auto& p = currentPalette();
    const auto inner = halfPixelInset (bounds);

    // QORV fills the full bounds and outlines the inset rectangle, both with the caller's corner.
    if (! p.space)
    {
        g.setColour (p.panel);
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (p.line);
        g.drawRoundedRectangle (inner, cornerSize, 1.0f);
    }
    else
    {
        // SPACE ignores cornerSize: a top-to-bottom gradient from a brightened panel colour to the
        // well, both slightly translucent, under a faint accent outline.
        g.setGradientFill (juce::ColourGradient (withAlphaByte (p.panel.brighter (0.06f), 0xEB), bounds.getX(),
                                                 bounds.getY(), withAlphaByte (p.well, 0xEB), bounds.getX(),
                                                 bounds.getBottom(), false));
        g.fillRoundedRectangle (bounds, spaceCorner);
        g.setColour (withAlphaByte (p.accent, 0x24));
        g.drawRoundedRectangle (inner, spaceCorner, 1.0f);

        // Four L-shaped subpaths, one per corner, each with 12 px arms along the inset edges and
        // stroked brighter than the outline; mitered joins keep the corners square.
        const float l = inner.getX(), t = inner.getY(), r = inner.getRight(), b = inner.getBottom();
        juce::Path brackets;
        brackets.startNewSubPath (l, t + bracketArm);
        brackets.lineTo (l, t);
        brackets.lineTo (l + bracketArm, t);
        brackets.startNewSubPath (r - bracketArm, t);
        brackets.lineTo (r, t);
        brackets.lineTo (r, t + bracketArm);
        brackets.startNewSubPath (l, b - bracketArm);
        brackets.lineTo (l, b);
        brackets.lineTo (l + bracketArm, b);
        brackets.startNewSubPath (r, b - bracketArm);
        brackets.lineTo (r, b);
        brackets.lineTo (r - bracketArm, b);
        g.setColour (withAlphaByte (p.accent, 0xA6));
        g.strokePath (brackets, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // An empty title skips drawTitle, so onState has no effect.
    if (title.isNotEmpty())
        drawTitle (g, bounds, title, onState);
}

void drawOnOffPill (juce::Graphics& g, juce::Rectangle<float> bounds, bool isOn, bool isHighlighted)
{
    const auto& p = currentPalette();
    // Corner is 3 in SPACE and half the height in QORV, which gives the pill round ends.
    const float k = p.space ? spaceCorner : bounds.getHeight() * 0.5f;
    juce::Colour label;

    if (isOn)
    {
        // A lit pill gets a translucent halo 2 px wider, whose corner grows by 2 to stay
        // concentric, then a solid accent fill; the well colour is used for its label so it stands
        // out.
        g.setColour (withAlphaByte (p.accent, 0x40));
        g.fillRoundedRectangle (bounds.expanded (2.0f), k + 2.0f);
        g.setColour (p.accent);
        g.fillRoundedRectangle (bounds, k);
        label = p.well;
    }
    else
    {
        // Unlit: a well fill and an outline in the label colour, which brightens to the text
        // colour on hover.
        g.setColour (p.well);
        g.fillRoundedRectangle (bounds, k);
        label = isHighlighted ? p.text : p.dimText;
        g.setColour (label);
        g.drawRoundedRectangle (halfPixelInset (bounds), k, 1.2f);
    }

    const float h = bounds.getHeight();
    // Label size follows the pill height up to a cap: an 18 px pill gets 10.44 in SPACE (0.58 x
    // 18) and 12.96 in QORV (0.72 x 18).
    g.setFont (p.space ? panelFont (std::min (0.58f * h, 10.5f)) : plainFont (std::min (0.72f * h, 14.0f)));
    g.setColour (label);
    g.drawText (isOn ? "ON" : "OFF", bounds, juce::Justification::centred, true);
}

void drawFootswitchBody (juce::Graphics& g, float x, float y, float size)
{
    const auto& p = currentPalette();
    // Vertical gradient from the raised colour at 0xE6 alpha at the top of the square to the well
    // at its bottom.
    g.setGradientFill (juce::ColourGradient (withAlphaByte (p.raised, 0xE6), x, y, p.well, x, y + size, false));
    g.fillEllipse (x, y, size, size);
}

void drawFootswitchFace (juce::Graphics& g, float x, float y, float size, float faceInset)
{
    const auto& p = currentPalette();
    const float i = faceInset;
    // The face is inset by faceInset on each side: size 60 with inset 6 gives a 48 px face at (x +
    // 6, y + 6), clamped at 0 when the inset exceeds half the size.
    const float f = std::max (size - 2.0f * i, 0.0f);
    // Diagonal gradient across the face from its top-left to its bottom-right, then a 1 px outline
    // in the line colour.
    g.setGradientFill (juce::ColourGradient (p.surface.brighter (0.25f), x + i, y + i, p.well.brighter (0.1f),
                                             x + i + f, y + i + f, false));
    g.fillEllipse (x + i, y + i, f, f);
    g.setColour (p.line);
    g.drawEllipse (x + i, y + i, f, f, 1.0f);
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> bounds, bool isHighlighted)
{
    const auto& p = currentPalette();

    if (p.space)
    {
        // SPACE: a translucent well, more opaque and with a stronger accent outline when
        // highlighted.
        g.setColour (withAlphaByte (p.well, isHighlighted ? 0xF2 : 0xB2));
        g.fillRoundedRectangle (bounds, spaceCorner);
        g.setColour (withAlphaByte (p.accent, isHighlighted ? 0x80 : 0x40));
        g.drawRoundedRectangle (bounds, spaceCorner, 1.0f);
        return;
    }

    // QORV wells are capsules with a corner of half the height; the outline sits on bounds itself,
    // and drawButtonBackground passes its half-pixel face for that reason.
    const float corner = bounds.getHeight() * 0.5f;
    g.setColour (isHighlighted ? p.surface.brighter (0.08f) : p.surface);
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (p.line.brighter (0.1f));
    g.drawRoundedRectangle (bounds, corner, 1.0f);
}

void drawInset (juce::Graphics& g, juce::Rectangle<float> bounds, bool isHighlighted)
{
    const auto& p = currentPalette();

    if (p.space)
    {
        // SPACE draws insets exactly as wells.
        drawWell (g, bounds, isHighlighted);
        return;
    }

    // QORV insets keep a fixed 8 px corner at any size, unlike the capsule wells.
    constexpr float corner = 8.0f;
    g.setColour (isHighlighted ? p.surface.brighter (0.08f) : p.well);
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (p.line.brighter (0.1f));
    g.drawRoundedRectangle (halfPixelInset (bounds), corner, 1.0f);
}

} // namespace qorv::kyt

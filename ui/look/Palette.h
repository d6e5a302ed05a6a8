#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qorv::kyt
{

/** The colours of one skin and its drawing style. Constant for the life of the process. */
struct Palette
{
    juce::Colour background; // window and editor background
    juce::Colour panel;      // panel frames, alert windows
    juce::Colour line;       // outlines of frames, wells, insets, tooltips, menus
    juce::Colour well;       // menu, tooltip and inset backgrounds; text on a lit accent
    juce::Colour surface;    // button and control faces
    juce::Colour raised;     // raised bodies (footswitch, loop key)
    juce::Colour track;      // slider and knob tracks, unlit marks, grids
    juce::Colour dimText;    // captions, secondary and inactive text
    juce::Colour text;       // main text, pointers, thumbs
    juce::Colour accent;     // values, lit keys, selections
    juce::Colour accent2;    // the second accent
    bool space = false;      // SPACE style: gradients, corner 3, Syncopate titles, tick knobs, glows
};

inline constexpr int qorvSkin = 0;
inline constexpr int spaceSkin = 1;

/** The skin every editor of the process paints with: 0 QORV, anything else SPACE.
    Message thread only; written by an editor when it opens and by its skin menu. */
extern int currentSkin;

/** The palette of a skin number (0 QORV, anything else SPACE). */
const Palette& paletteFor (int skin) noexcept;

/** The palette of currentSkin; paints call it afresh so a repaint follows a skin change. */
const Palette& currentPalette() noexcept;

/** The font of titles, tabs and labels that change face with the skin: the default typeface
    at height in QORV, Syncopate Bold at 0.72 x height with wide tracking in SPACE. */
juce::Font panelFont (float height);

/** The common text font: the default typeface (Saira Condensed SemiBold while an editor's
    look is the default look) with the editor's usual tracking. */
juce::Font plainFont (float height);

/** The embedded typefaces, made from the font files compiled into the program. */
juce::Typeface::Ptr makeSairaTypeface();
juce::Typeface::Ptr syncopateTypeface();

/** The colour with its alpha byte replaced. */
inline juce::Colour withAlphaByte (juce::Colour c, juce::uint8 alpha) noexcept
{
    return juce::Colour (c.getRed(), c.getGreen(), c.getBlue(), alpha);
}

} // namespace qorv::kyt

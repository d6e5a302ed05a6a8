/*
 * Holds the process-wide skin number, maps it to one of two constant palettes and builds the fonts
 * that change with the skin. currentPalette reads currentSkin on every call, so painters pick up a
 * skin change on their next paint. panelFont switches between the plain font and the embedded
 * Syncopate by the current palette's space flag.
 */
#include "ui/look/Palette.h"

#include "QorvFonts.h"

namespace qorv::kyt
{

// Starts on SPACE until an editor writes another value.
int currentSkin = spaceSkin;

namespace
{
    // Extra kerning as a fraction of the font height; Syncopate gets three times the plain font's
    // tracking.
    constexpr float plainKerning = 0.06f;
    constexpr float syncopateKerning = 0.18f;
    // Syncopate's capitals are much wider than Saira's; drawn smaller they take the same room.
    constexpr float syncopateHeightFactor = 0.72f;

    const Palette& qorvPalette() noexcept
    {
        // Values follow Palette's member order from background to accent2, then the space flag;
        // built on the first call and kept until the process ends.
        static const Palette p { juce::Colour (0xFF1A1917), juce::Colour (0xFF201F1C), juce::Colour (0xFF2C2B27),
                                 juce::Colour (0xFF131211), juce::Colour (0xFF242320), juce::Colour (0xFF504F49),
                                 juce::Colour (0xFF3A3934), juce::Colour (0xFF77756B), juce::Colour (0xFFEFEEE9),
                                 juce::Colour (0xFFE55C2B), juce::Colour (0xFFC8DB45), false };
        return p;
    }

    const Palette& spacePalette() noexcept
    {
        // Same member order as the QORV palette, with space set true.
        static const Palette p { juce::Colour (0xFF08070E), juce::Colour (0xFF100C17), juce::Colour (0xFF2F2335),
                                 juce::Colour (0xFF05040A), juce::Colour (0xFF18121F), juce::Colour (0xFF3B2D40),
                                 juce::Colour (0xFF251C2B), juce::Colour (0xFF8F7889), juce::Colour (0xFFFFF0E0),
                                 juce::Colour (0xFFFFAB4F), juce::Colour (0xFFFF6482), true };
        return p;
    }
} // namespace

const Palette& paletteFor (int skin) noexcept
{
    // Only qorvSkin maps to QORV; every other number, including out-of-range ones, gets SPACE.
    return skin != qorvSkin ? spacePalette() : qorvPalette();
}

const Palette& currentPalette() noexcept
{
    return paletteFor (currentSkin);
}

juce::Typeface::Ptr makeSairaTypeface()
{
    // Builds a typeface from the font bytes compiled into the program; each LookAndFeel makes its
    // own when constructed.
    return juce::Typeface::createSystemTypefaceFor (QorvFonts::SairaCondensedSemiBold_ttf,
                                                    (size_t) QorvFonts::SairaCondensedSemiBold_ttfSize);
}

juce::Typeface::Ptr syncopateTypeface()
{
    // Made once, on the first SPACE title, and kept until the process ends.
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        QorvFonts::SyncopateBold_ttf, (size_t) QorvFonts::SyncopateBold_ttfSize);
    return face;
}

juce::Font plainFont (float height)
{
    // A font built from a height alone names no typeface, so it renders in the default sans-serif
    // face of the look in use.
    return juce::Font (height).withExtraKerningFactor (plainKerning);
}

juce::Font panelFont (float height)
{
    if (! currentPalette().space)
        return plainFont (height);

    // SPACE: Syncopate at 0.72 of the height (15 becomes 10.8), with wider tracking.
    return juce::Font (syncopateTypeface())
        .withHeight (syncopateHeightFactor * height)
        .withExtraKerningFactor (syncopateKerning);
}

} // namespace qorv::kyt

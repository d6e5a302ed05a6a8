/*
 * Checks how the look-and-feel and the painters draw, and what the help texts say, by painting
 * into images and reading pixels back. Each image starts filled with `untouched`, so a pixel that
 * still holds it was not painted; components are drawn with the fixture's look set only for that
 * one draw. The skin is chosen first, by useSkin or by setting currentSkin, and only then is
 * currentPalette() read for the colours an assertion expects. Knob tests turn rotary angles into
 * pixel positions around the knob centre. The help-text tests cover every parameter index and the
 * indices just outside the range.
 */
#include "EditorHarness.h"

#include "model/ParamSpec.h"
#include "ui/look/HelpTexts.h"
#include "ui/look/LookAndFeel.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qorv::kyt;
using qorv::test::colourDistance;

namespace
{
    // An opaque colour no painter uses: a pixel that keeps it was not painted.
    const juce::Colour untouched (0xFF00FF00);

    // Compares two distances instead of asking for an exact colour, because antialiased edges,
    // halos and dimming blend colours; the test only needs to know which of the two candidates a
    // pixel is nearer.
    bool closerTo (juce::Colour c, juce::Colour wanted, juce::Colour other)
    {
        return colourDistance (c, wanted) < colourDistance (c, other);
    }

    /** The look as a host sees it: the editor's look-and-feel is the default one, which is how
        plain fonts reach the embedded typeface. Restores the skin and the default afterwards. */
    struct LookFixture : qorv::test::PartHarness
    {
        template <typename Paint>
        juce::Image paintInto (int w, int h, Paint&& paint)
        {
            // The last argument clears the image; the fill that follows then overwrites every
            // pixel with `untouched`, so only what paint draws differs from it.
            juce::Image image (juce::Image::ARGB, w, h, true);
            juce::Graphics g (image);
            g.fillAll (untouched);
            paint (g);
            return image;
        }

        juce::Image snapshot (juce::Component& c)
        {
            // The look is set only for this draw and reset to the default right after, so the
            // component does not keep pointing at the fixture's look once the snapshot is taken.
            c.setLookAndFeel (look.get());
            auto image = qorv::test::drawnOver (c, untouched);
            c.setLookAndFeel (nullptr);
            return image;
        }

        /** A panel filling a w by h image, asked for corner 10. */
        juce::Image panel (const juce::String& title, int onState, int w = 300, int h = 60)
        {
            // onState as the tests use it: -1 draws no light, 0 an unlit pill, 1 a lit pill; the
            // title may be empty.
            return paintInto (w, h, [&] (juce::Graphics& g)
                              { drawPanelFrame (g, { (float) w, (float) h }, 10.0f, title, onState); });
        }

        juce::Image well (int w, int h)
        {
            return paintInto (w, h, [&] (juce::Graphics& g) { drawWell (g, { (float) w, (float) h }, false); });
        }

        juce::Image pill (bool isOn)
        {
            // The pill sits at (5, 5) with size 44 by 18 inside a 60 by 30 image, which leaves 5
            // px all round, so a halo just outside it (for example at y 3) lands inside the image
            // and can be seen.
            return paintInto (60, 30, [&] (juce::Graphics& g) { drawOnOffPill (g, { 5, 5, 44, 18 }, isOn, false); });
        }

        // Tolerance 40 by default; tests lower it to 0, 10 or 30 where a colour must match
        // closely, or raise it to 90 where antialiased text drifts.
        static int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
        {
            return qorv::test::countNear (image, area, colour, tolerance);
        }
    };
} // namespace

//==============================================================================
TEST_F (LookFixture, SkinNumbersPickTheirPalettes)
{
    // One skin number with the background ARGB and the space flag its palette is expected to have.
    struct Case
    {
        int skin;
        juce::uint32 background;
        bool space;
    };
    // In these cases 1, 2 and -1 all give the same palette, so only 0 picks the first one here; an
    // out-of-range number does not fail.
    for (const auto& c : { Case { 0, 0xFF1A1917, false }, Case { 1, 0xFF08070E, true }, Case { 2, 0xFF08070E, true },
                           Case { -1, 0xFF08070E, true } })
    {
        // The palette is looked up from currentSkin on each call, so setting the number is enough
        // for currentPalette() without applySkin.
        currentSkin = c.skin;
        EXPECT_EQ (currentPalette().background.getARGB(), c.background) << c.skin;
        EXPECT_EQ (currentPalette().space, c.space) << c.skin;
    }
}

TEST_F (LookFixture, ApplySkinSetsTheFrameworkColoursOfTheSkin)
{
    useSkin (qorvSkin);
    EXPECT_EQ (look->findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xFFE55C2Bu);
    EXPECT_EQ (look->findColour (juce::TooltipWindow::backgroundColourId).getARGB(), 0xFF131211u);

    // The skin number alone changes no framework colour; applySkin does.
    currentSkin = spaceSkin;
    EXPECT_EQ (look->findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xFFE55C2Bu);
    // applySkin reads currentSkin at the time of the call and copies the skin's colours into the
    // look, which is why the highlight colour changes only here.
    look->applySkin();
    EXPECT_EQ (look->findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xFFFFAB4Fu);
    EXPECT_EQ (look->findColour (juce::BubbleComponent::outlineColourId).getARGB(), 0xFF2F2335u);
}

TEST_F (LookFixture, TextUsesTheEmbeddedFontsInBothSkins)
{
    const auto sairaName = makeSairaTypeface()->getName();
    EXPECT_TRUE (sairaName.containsIgnoreCase ("Saira")) << sairaName;
    // A plain font and a bold one both resolve to the embedded typeface, because the default
    // look-and-feel hands it out for fonts that name no typeface.
    EXPECT_EQ (juce::Font (12.0f).getTypefacePtr()->getName(), sairaName);
    EXPECT_EQ (juce::Font (12.0f, juce::Font::bold).getTypefacePtr()->getName(), sairaName);

    useSkin (qorvSkin);
    auto qorvTitle = panelFont (11.0f);
    EXPECT_FLOAT_EQ (qorvTitle.getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (qorvTitle.getExtraKerningFactor(), 0.06f);
    EXPECT_EQ (qorvTitle.getTypefacePtr()->getName(), sairaName);

    useSkin (spaceSkin);
    auto spaceTitle = panelFont (11.0f);
    // The space skin shrinks the title height: 11 asked gives 7.92, i.e. 0.72 of the height, with
    // a wider kerning factor than QORV's.
    EXPECT_NEAR (spaceTitle.getHeight(), 7.92f, 1.0e-5f);
    EXPECT_FLOAT_EQ (spaceTitle.getExtraKerningFactor(), 0.18f);
    EXPECT_TRUE (spaceTitle.getTypefacePtr()->getName().containsIgnoreCase ("Syncopate"));

    // A Syncopate font found again by its name, as a copy without its typeface would be.
    juce::Font byName (spaceTitle.getTypefaceName(), spaceTitle.getTypefaceStyle(), 10.0f);
    // A font rebuilt from just its typeface name and style must still lead the look back to the
    // embedded Syncopate, and measuring text with it must give a real width.
    EXPECT_EQ (look->getTypefaceForFont (byName)->getName(), spaceTitle.getTypefacePtr()->getName());
    EXPECT_GT (spaceTitle.getStringWidthFloat ("ZEMBROVA"), 0.0f);
}

//==============================================================================
TEST_F (LookFixture, PanelWithoutTitleDrawsOnlyItsFrame)
{
    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        // With an empty title the light must not be drawn: the lit and bare panels are compared
        // pixel by pixel over the whole 300 by 60 image.
        const auto withLight = panel ({}, 1);
        const auto bare = panel ({}, -1);

        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 300; ++x)
                ASSERT_EQ (withLight.getPixelAt (x, y), bare.getPixelAt (x, y)) << skin << " " << x << "," << y;
        // This box is where a lit pill sits in the titled panel, so no accent pixels may appear
        // there on an untitled panel.
        EXPECT_EQ (countNear (bare, { 16, 12, 34, 18 }, currentPalette().accent, 10), 0) << skin;
    }
}

TEST_F (LookFixture, PanelTitlesSitAfterTheLightOrTheSpaceSquare)
{
    useSkin (spaceSkin);
    const auto& p = currentPalette();
    const auto bare = panel ("ECHO", -1);
    EXPECT_EQ (bare.getPixelAt (17, 20), p.accent); // the 4 px square at (16, 19)
    // The title's text pixels are looked for to the right of the square, from x 27.
    EXPECT_GT (countNear (bare, { 27, 10, 60, 22 }, p.text, 90), 0);

    const auto lit = panel ("ECHO", 1);
    EXPECT_EQ (lit.getPixelAt (20, 21), p.accent); // inside the lit pill at (16, 12, 34, 18)
    EXPECT_EQ (countNear (lit, { 52, 10, 6, 22 }, p.text, 90), 0); // the title starts at x 58
    EXPECT_GT (countNear (lit, { 58, 10, 60, 22 }, p.text, 90), 0);

    useSkin (qorvSkin);
    const auto off = panel ("ECHO", 0);
    // In the QORV skin an unlit panel (onState 0) still draws its pill, filled with the well
    // colour.
    EXPECT_EQ (off.getPixelAt (20, 21), currentPalette().well); // the unlit pill
}

TEST_F (LookFixture, LongPanelTitleEndsInAnEllipsis)
{
    useSkin (qorvSkin);
    // 60 repeats of "ECHO " make a title far wider than the 600 px panel, so it must be cut short.
    const juce::String longTitle = juce::String::repeatedString ("ECHO ", 60);
    const auto img = panel (longTitle, 1, 600);
    // With a light the title box ends at 16 + 260 = 276: nothing is written beyond it.
    EXPECT_GT (countNear (img, { 200, 10, 70, 22 }, currentPalette().dimText, 30), 0);
    EXPECT_EQ (countNear (img, { 280, 10, 300, 22 }, currentPalette().dimText, 30), 0);
}

TEST_F (LookFixture, SpaceCornersStayAtThreeWhateverIsAsked)
{
    // Pixel (1, 1) lies outside a corner of 10 or 11 but inside a corner of 3.
    useSkin (spaceSkin);
    const auto frame = panel ({}, -1, 100);
    EXPECT_NE (frame.getPixelAt (2, 2), untouched);
    const auto spaceWell = well (100, 22);
    EXPECT_NE (spaceWell.getPixelAt (1, 1), untouched);

    useSkin (qorvSkin);
    const auto qorvFrame = panel ({}, -1, 100);
    EXPECT_EQ (qorvFrame.getPixelAt (1, 1), untouched);
    const auto qorvWell = well (100, 22);
    EXPECT_EQ (qorvWell.getPixelAt (1, 1), untouched); // semicircular ends, corner 11
    // The middle of a QORV well is filled with the surface colour.
    EXPECT_EQ (qorvWell.getPixelAt (50, 11), currentPalette().surface);
}

TEST_F (LookFixture, OnOffPillsLightInAccent)
{
    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        const auto& p = currentPalette();
        const auto on = pill (true);
        const auto off = pill (false);
        // (11, 14) lies inside the pill's rectangle from (5, 5) to (49, 23), so it shows the fill
        // colour.
        EXPECT_EQ (on.getPixelAt (11, 14), p.accent) << skin;
        EXPECT_EQ (off.getPixelAt (11, 14), p.well) << skin;
        // The halo reaches 2 px outside a lit pill only.
        EXPECT_NE (on.getPixelAt (27, 3), untouched) << skin;
        EXPECT_EQ (off.getPixelAt (27, 3), untouched) << skin;
        // Labelled: text pixels in the middle.
        EXPECT_GT (countNear (on, { 15, 7, 30, 14 }, p.well, 30), 0) << skin;
        EXPECT_GT (countNear (off, { 15, 7, 30, 14 }, p.dimText, 30), 0) << skin;
    }
}

TEST_F (LookFixture, TinyRectanglesDrawNothingNegative)
{
    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        // Half a pixel is taken off each side and the size never goes below zero: x 3 becomes 3.5,
        // y 4 becomes 4.5, and widths of 0.5 and 0.2 less 1 leave 0 by 0.
        EXPECT_EQ (halfPixelInset ({ 3, 4, 0.5f, 0.2f }), juce::Rectangle<float> (3.5f, 4.5f, 0, 0));
        // There is no pixel check here: the case passes when the painters run on rectangles
        // smaller than a pixel, or of zero size, without failing.
        paintInto (10, 10, [] (juce::Graphics& g)
        {
            drawPanelFrame (g, { 1, 1, 0.5f, 0.5f }, 10.0f, "X", 1);
            drawInset (g, { 1, 1, 0.0f, 0.0f }, true);
            drawWell (g, { 1, 1, 0.3f, 0.9f }, false);
        });
    }
}

//==============================================================================
namespace
{
    // A TextButton styled through its "style" property, sized 80 by 30 so the pixel checks can use
    // fixed coordinates such as the middle (40, 15).
    struct StyledButton
    {
        juce::TextButton button;

        StyledButton (const char* style, bool toggled, const juce::String& text = {})
        {
            // A null style leaves the property unset, which the test below expects to draw like a
            // pill.
            if (style != nullptr)
                button.getProperties().set ("style", style);
            button.setButtonText (text);
            button.setToggleState (toggled, juce::dontSendNotification);
            button.setBounds (0, 0, 80, 30);
        }
    };
} // namespace

TEST_F (LookFixture, ButtonsDrawByTheirStyle)
{
    useSkin (qorvSkin);
    const auto& p = currentPalette();

    // Untoggled tabs, the preset box and resting icon keys draw no background at all.
    for (const char* style : { "tab", "preset", "icon" })
    {
        StyledButton b (style, false);
        const auto img = snapshot (b.button);
        // Tolerance 0 over the whole button: all 2400 pixels must still be exactly `untouched`.
        EXPECT_EQ (countNear (img, { 0, 0, 80, 30 }, untouched, 0), 80 * 30) << style;
    }

    // A lit pill in QORV is a solid accent capsule; an unknown style and no style are pills too.
    for (const char* style : { "pill", "whatever", (const char*) nullptr })
    {
        StyledButton b (style, true);
        EXPECT_EQ (snapshot (b.button).getPixelAt (40, 15), p.accent) << (style ? style : "none");
    }

    StyledButton acid ("acid", true);
    // A lit "acid" button is filled with the palette's second accent instead of the first.
    EXPECT_EQ (snapshot (acid.button).getPixelAt (40, 15), p.accent2);

    StyledButton restingPill ("pill", false);
    // A resting pill keeps a surface-coloured body, unlike the styles above that draw nothing when
    // not toggled.
    EXPECT_EQ (snapshot (restingPill.button).getPixelAt (40, 15), p.surface);

    StyledButton tab ("tab", true);
    const auto tabImg = snapshot (tab.button);
    EXPECT_EQ (tabImg.getPixelAt (40, 27), p.accent);    // the bar under the tab
    EXPECT_EQ (tabImg.getPixelAt (40, 10), untouched);

    useSkin (spaceSkin);
    const auto& s = currentPalette();
    StyledButton litSpace ("pill", true, "ON");
    const auto spaceImg = snapshot (litSpace.button);
    // The left edge column is only partly covered by the thin outline, so the pixel is only
    // compared for being nearer the accent than the background.
    EXPECT_TRUE (closerTo (spaceImg.getPixelAt (0, 15), s.accent, untouched)); // the 1.2 px outline
    EXPECT_GT (countNear (spaceImg, { 20, 5, 40, 20 }, s.accent, 40), 0); // accent text
}

TEST_F (LookFixture, PopupMenusHaveAFourPixelBorderAndTheSkinFont)
{
    EXPECT_EQ (look->getPopupMenuBorderSize(), 4);
    EXPECT_FLOAT_EQ (look->getPopupMenuFont().getHeight(), 15.0f);
}

TEST_F (LookFixture, TooltipsOpenAwayFromTheFarSideAndStayInside)
{
    const juce::Rectangle<int> parent (0, 0, 1000, 640);
    const juce::String word ("CAPTURE");

    const auto left = look->getTooltipBounds (word, { 100, 100 }, parent);
    // Away from the far edges the tip opens below and to the right of the cursor, at an offset of
    // 16 by 20, and is 22 px wider than its text.
    EXPECT_EQ (left.getPosition(), juce::Point<int> (116, 120));
    const int wordWidth = (int) std::ceil (plainFont (13.5f).getStringWidthFloat (word));
    EXPECT_NEAR (left.getWidth(), wordWidth + 22, 1);

    // Near the bottom-right corner it flips: its right edge ends 12 px left of the cursor and its
    // bottom 8 px above it.
    const auto right = look->getTooltipBounds (word, { 900, 600 }, parent);
    EXPECT_EQ (right.getRight(), 900 - 12);
    EXPECT_EQ (right.getBottom(), 600 - 8);

    const auto nearEdge = look->getTooltipBounds (word, { 495, 630 }, parent);
    EXPECT_TRUE (parent.contains (nearEdge));

    // A long help text wraps at a width of 300 plus the 22 px padding, giving a tip over twice the
    // height of a one-line tip.
    const auto longTip = look->getTooltipBounds (helpText (param::spaceType), { 10, 10 }, parent);
    EXPECT_LE (longTip.getWidth(), 300 + 22);
    EXPECT_GT (longTip.getHeight(), left.getHeight() * 2); // wrapped onto several lines
}

//==============================================================================
namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    struct KnobRender
    {
        juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };

        // Range -1 to 1 swept clockwise from 1.25π to 2.75π, so the middle of the range, 0, points
        // straight up at 2π, and each unit of value is 0.75π of angle.
        KnobRender (double value, bool bipolar)
        {
            slider.setRange (-1.0, 1.0);
            slider.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
            slider.setValue (value, juce::dontSendNotification);
            slider.getProperties().set ("bipolar", bipolar);
            slider.setBounds (0, 0, 104, 104);
        }
    };

    /** The pixel of a knob image at a rotary angle and radius; the box is 104, so the centre is 52. */
    juce::Colour pixelAt (const juce::Image& image, float angle, float radius)
    {
        // Angles run clockwise from straight up: x = 52 + r·sin(a), y = 52 − r·cos(a). At a = 2π
        // and r 48.5 this reads pixel (52, 4).
        return image.getPixelAt (juce::roundToInt (52.0f + radius * std::sin (angle)),
                                 juce::roundToInt (52.0f - radius * std::cos (angle)));
    }
} // namespace

TEST_F (LookFixture, BipolarKnobsDrawTheirValueFromTheCentre)
{
    struct Case
    {
        int skin;
        float arcRadius;
    };
    // QORV: arc at r - 1.5; SPACE (big knob): r - 11.
    for (const auto& c : { Case { qorvSkin, 48.5f }, Case { spaceSkin, 39.0f } })
    {
        useSkin (c.skin);
        const auto& p = currentPalette();
        // -0.5 is a quarter of the 1.5π sweep below the centre: 2π − 0.375π = 1.625π.
        const float centre = 2.0f * pi, value = centre - 0.25f * 1.5f * pi; // -0.5 of the range

        KnobRender bipolar (-0.5, true);
        const auto img = snapshot (bipolar.slider);
        // Between the value and the top the bipolar arc is lit; just past the value and on the
        // other side of the top it is not.
        const auto between = pixelAt (img, value + 0.3f, c.arcRadius);
        const auto beyond = pixelAt (img, value - 0.3f, c.arcRadius);
        const auto otherSide = pixelAt (img, centre + 0.4f, c.arcRadius);
        EXPECT_TRUE (closerTo (between, p.accent, p.track)) << c.skin;
        EXPECT_TRUE (closerTo (beyond, p.track, p.accent)) << c.skin;
        EXPECT_TRUE (closerTo (otherSide, p.track, p.accent)) << c.skin;

        // The same value on a plain knob fills from the start of the sweep instead.
        KnobRender plain (-0.5, false);
        const auto plainImg = snapshot (plain.slider);
        // A plain knob lights from the start of the sweep at 1.25π up to 1.625π, so just after the
        // start is lit and just before the top is not.
        EXPECT_TRUE (closerTo (pixelAt (plainImg, 1.25f * pi + 0.2f, c.arcRadius), p.accent, p.track)) << c.skin;
        EXPECT_TRUE (closerTo (pixelAt (plainImg, centre - 0.2f, c.arcRadius), p.track, p.accent)) << c.skin;
    }
}

TEST_F (LookFixture, KnobAtItsOriginHasNoValueArcAndDisabledKnobsDim)
{
    useSkin (qorvSkin);
    const auto& p = currentPalette();

    KnobRender centred (0.0, true);
    const auto img = snapshot (centred.slider);
    // At value 0 a bipolar arc has no length: points on both sides of the top, near and far, all
    // show the track colour.
    for (float angle : { 1.5f * pi, 1.9f * pi, 2.1f * pi, 2.5f * pi })
        EXPECT_TRUE (closerTo (pixelAt (img, angle, 48.5f), p.track, p.accent)) << angle;

    KnobRender disabled (0.5, true);
    disabled.slider.setEnabled (false);
    const auto dim = snapshot (disabled.slider);
    // A disabled knob at 0.5 still draws its arc clockwise from the top, but nearer dimText than
    // the accent.
    EXPECT_TRUE (closerTo (pixelAt (dim, 2.0f * pi + 0.3f, 48.5f), p.dimText, p.accent));
}

TEST_F (LookFixture, SpaceKnobsSwitchToFineTicksAboveFiftySix)
{
    useSkin (spaceSkin);
    const auto& p = currentPalette();
    // A full-range knob lights every tick. Drawn eight times enlarged, the ticks are wide and far
    // apart, so walking the rim counts them one by one.
    constexpr float zoom = 8.0f;
    auto litTicks = [&] (int box)
    {
        juce::Slider s (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        s.setRange (0.0, 1.0);
        s.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
        s.setValue (1.0, juce::dontSendNotification);
        s.setBounds (0, 0, box, box);
        s.setLookAndFeel (look.get());
        // The cast applies to zoom only, so the image side is 8 × box, e.g. 480 for box 60.
        const int size = (int) zoom * box;
        const auto img = paintInto (size, size, [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (zoom));
            s.paintEntireComponent (g, false);
        });
        s.setLookAndFeel (nullptr);

        // For box 60: r = 8 × 56 / 2 = 224 and c = 240; the walk samples at r − 20 = 204 px from
        // the centre.
        const float r = zoom * (float) (box - 4) / 2.0f, c = zoom * (float) box / 2.0f;
        int ticks = 0;
        bool inTick = false;
        // 6001 samples cover the 1.5π sweep; a tick is counted each time a lit sample follows an
        // unlit one, so each tick is counted once however many samples it spans.
        for (int i = 0; i <= 6000; ++i)
        {
            const float a = 1.25f * pi + 1.5f * pi * (float) i / 6000.0f;
            const auto px = img.getPixelAt (juce::roundToInt (c + (r - 2.5f * zoom) * std::sin (a)),
                                            juce::roundToInt (c - (r - 2.5f * zoom) * std::cos (a)));
            const bool lit = colourDistance (px, p.accent) < 60;
            if (lit && ! inTick)
                ++ticks;
            inTick = lit;
        }
        return ticks;
    };
    // The knob size is the box less 4, so boxes 60 and 61 test the sizes 56 and 57 just either
    // side of the switch.
    EXPECT_EQ (litTicks (60), 25); // size 56: 24 divisions, 25 ticks
    EXPECT_EQ (litTicks (61), 37); // size 57: 36 divisions
}

TEST_F (LookFixture, LinearSlidersBelowZeroGrowFromTheMiddle)
{
    for (int skin : { qorvSkin, spaceSkin })
    {
        useSkin (skin);
        const auto& p = currentPalette();
        juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        s.setRange (-1.0, 1.0);
        s.setValue (-0.5, juce::dontSendNotification);
        s.setBounds (0, 0, 200, 20);
        const auto img = snapshot (s);

        // Find the bar: accent pixels on the middle row.
        int first = -1, last = -1;
        for (int x = 0; x < 200; ++x)
            if (img.getPixelAt (x, 10) == p.accent)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        ASSERT_GE (first, 0) << skin;
        EXPECT_NEAR (last, 100, 3) << skin;        // ends at the middle
        EXPECT_LT (first, 90) << skin;             // starts left of it, at the thumb
        // Right of the middle, at x 150, only the track shows, since the value lies left of the
        // middle.
        EXPECT_TRUE (closerTo (img.getPixelAt (150, 10), p.track, p.accent)) << skin;
    }
}

//==============================================================================
TEST (LookHelpTexts, EveryParameterHasOneAndNothingElseDoes)
{
    // Indices 0 to numParams − 1 each need a text; the two neighbours outside the range must give
    // an empty one.
    for (int i = 0; i < numParams; ++i)
        EXPECT_TRUE (helpText (i).isNotEmpty()) << paramSpecs()[(size_t) i].id;
    EXPECT_TRUE (helpText (-1).isEmpty());
    EXPECT_TRUE (helpText (numParams).isEmpty());
}

TEST (LookHelpTexts, FamiliesReadWithTheirNumbersAndTargets)
{
    struct Case
    {
        int index;
        const char* text;
    };
    const Case cases[] {
        { 42, "DIP 1: on, the RAMP (or STEPS) moves FOCUS. Click the switch." },
        { 54, "DIP 7: on, the RAMP (or STEPS) moves QORV MIX. Click the switch." },
        { 56, "DIP 8: on, the RAMP (or STEPS) moves COLOR A. Click the switch." },
        { 72, "DIP 16: on, the RAMP (or STEPS) moves MIX. Click the switch." },
        { 43, "DEPTH: how far the RAMP or STEPS pushes FOCUS, up (+) or down (-). Double-click: 0." },
        { 73, "DEPTH: how far the RAMP or STEPS pushes MIX, up (+) or down (-). Double-click: 0." },
        { 0, "The MEMORY QORV: what it does with the memory. REPEAT plays a window of it as a loop in time, GRAIN "
             "turns it into a cloud of grains, PULSE re-slices it on the beat. OFF: just the effects." },
        { 194, "What kind of SPACE. HALL: a big room. ROOM: walls close by. PLATE: a bright metal sheet, dense at "
               "once. SPRING: the boing of an amp's springs. SHIMMER: rises an octave as it rings. CLOUD: a long "
               "smeared wash (it lingers past its DECAY)." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (helpText (c.index), juce::String (c.text)) << c.index;

    const juce::String stepText ("A STEP: draw it with the mouse. Every DIP set to STEPS follows these values, one "
                                 "step at a time.");
    // Every step parameter shares the same text, whatever its number.
    for (int k = 0; k < param::numSteps; ++k)
        EXPECT_EQ (helpText (param::step (k)), stepText) << k;
    EXPECT_EQ (helpText (93), helpText (110));

    // Each DIP's source help opens the same way, so only its beginning is checked.
    for (int j = 0; j < param::numDips; ++j)
        EXPECT_TRUE (helpText (param::dipSource (j)).startsWith ("What moves this DIP: RAMP (a sweep)")) << j;
    // The module switch range is inclusive at both ends and every switch shares one text.
    for (int i = param::firstModuleSwitch; i <= param::lastModuleSwitch; ++i)
        EXPECT_EQ (helpText (i), "ON / OFF: off, it is not there; every setting stays for when you switch it back on.");
}

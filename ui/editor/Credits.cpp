/*
 * A thank-you page that covers the editor's canvas, with a clickable spot that opens it. On resize
 * the page lays out the credit table into rows, shrinking the base font size step by step until
 * the content fits or the smallest size is reached, and it packs names into centred lines. A timer
 * advances the elapsed time, which drives each row's staggered fade-in and a drifting light that
 * paint reads. Scrolling clamps to the laid-out height. A click or one of the close keys runs
 * onClose, which by default only hides the page, so showOver can reuse it.
 */
#include "ui/editor/Credits.h"

#include <cmath>

namespace qorv::thanks
{

namespace
{
    // The timer ticks every 33 ms at first and every 66 ms once the fade-in is over.
    constexpr int fastPeriodMs = 33, slowPeriodMs = 66;
    constexpr float fastSeconds = 3.0f;
    // The layout tries base sizes from 17 down to 11 in 0.5 steps, which is at most 13 tries.
    constexpr float largestSize = 17.0f, smallestSize = 11.0f, sizeStep = 0.5f;
    constexpr float footerRoom = 30.0f; // kept free under the content for the footer
    // Scroll distances in pixels: one whole wheel unit, one arrow press and one page key.
    constexpr float wheelPixels = 160.0f;
    constexpr float arrowPixels = 120.0f, pagePixels = 500.0f;
    constexpr float noteWidth = 600.0f;
    // A note shorter than this gets a 20 px row; a longer one gets 38 px.
    constexpr int longNote = 91; // code points from which a dedication note takes two lines

    const juce::Colour backgroundTop (0xFF161615), backgroundBottom (0xFF0C0C0B);
    const juce::Colour lightCentre (0x12FFF4DC);
    const juce::Colour grooveDark (0x59000000), grooveLight (0x06FFFFFF);
    const juce::Colour ruleColour (0xFF56544E);

    // Names and large lines share the default colour. Headings use the same colour as the rules
    // beside them.
    juce::Colour baseColour (int kind)
    {
        switch (kind)
        {
        case CreditRow::note:
            return juce::Colour (0xFF8A877E);
        case CreditRow::heading:
            return juce::Colour (0xFF56544E);
        default:
            return juce::Colour (0xFFDCD8CC);
        }
    }

    juce::Font plain (float height, float kerning)
    {
        return juce::Font (height).withExtraKerningFactor (kerning);
    }

    // The credit table holds UTF-8 bytes, so they are converted explicitly rather than read as
    // plain characters.
    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }
} // namespace

//==============================================================================
const std::vector<CreditEntry>& creditEntries()
{
    // Built on the first call and kept from then on. A kind 1 entry is a name that belongs to the
    // kind 0 heading before it; resized reads the entries in this order.
    static const std::vector<CreditEntry> entries{
        { 4, "for everyone who keeps listening",
          "To the ones who leave the recorder running, loop the mistake and keep it, and hear a song in the "
          "room tone." },

        { 0, "made by", "" },
        { 1, "Pia Kestrel", "" },
        { 1, "Otto Marlow", "" },
        { 1, "Una Quist", "" },
        { 1, "Cyra Hallorann", "" },
        { 1, "Ada Nightingale", "" },
        { 1, "Yara Voss", "" },
        { 1, "Greta Solberg", "" },
        { 1, "Nils Nyberg", "" },
        { 1, "Otto Pellham", "" },
        { 1, "Rune Farrow", "" },
        { 1, "Vito Almquist", "" },
        { 1, "Edda Farrow", "" },

        { 0, "sound and listening", "" },
        { 1, "Dag Ravensdale", "" },
        { 1, "Cyra Quist", "" },
        { 1, "Elin Pemberton", "" },
        { 1, "Yara Eskola", "" },
        { 1, "Rosa Birkeland", "" },
        { 1, "Zeno Birkeland", "" },
        { 1, "Mira Pellham", "" },
        { 1, "Nils Lindqvist", "" },
        { 1, "Rosa Vantongeren", "" },
        { 1, "Fenna Thorne", "" },
        { 1, "Lior Hallorann", "" },
        { 1, "Ada Dunmore", "" },
        { 1, "Una Gillard", "" },
        { 1, "Saga Almquist", "" },
        { 1, "Ivo Pellham", "" },
        { 1, "Pia Lockwood", "" },
        { 1, "Hugo Eskola", "" },
        { 1, "Zeno Gillard", "" },
        { 1, "Lotta Marlow", "" },
        { 1, "Timo Pemberton", "" },

        { 0, "the first players", "" },
        { 1, "Gus Dahlberg", "" },
        { 1, "Zora Tillman", "" },
        { 1, "Dag Grauman", "" },
        { 1, "Ulla Osterhout", "" },
        { 1, "Dario Fairweather", "" },
        { 1, "Hugo Osterhout", "" },
        { 1, "Nora Almquist", "" },
        { 1, "Tove Brenner", "" },
        { 1, "Mira Whitlow", "" },
        { 1, "Edda Brenner", "" },
        { 1, "Zeno Nightingale", "" },
        { 1, "Nils Almquist", "" },
        { 1, "Nils Mossberg", "" },
        { 1, "Fenna Juhl", "" },
        { 1, "Sten Zellweg", "" },
        { 1, "Alba Holm", "" },
        { 1, "Bram Eskola", "" },
        { 1, "Tove Jarvik", "" },
        { 1, "Gus Calloway", "" },
        { 1, "Ada Orrin", "" },
        { 1, "Lior Tillman", "" },
        { 1, "Otto Solberg", "" },
        { 1, "Cleo Nightingale", "" },
        { 1, "Nora Lindqvist", "" },
        { 1, "Alba Ravensdale", "" },
        { 1, "Pia Orrin", "" },

        { 0, "and with thanks to", "" },
        { 1, "Ulla Dahlberg", "" },
        { 1, "Jonas Farrow", "" },
        { 1, "Finn Almquist", "" },
        { 1, "Juno Nyberg", "" },
        { 1, "Yara Holm", "" },
        { 1, "Rosa Mossberg", "" },
        { 1, "Vito Solberg", "" },
        { 1, "Cyra Kornblum", "" },
        { 1, "Jonas Marlow", "" },
        { 1, "Dario Calloway", "" },
        { 1, "Kai Gillard", "" },
        { 1, "Zora Ingvar", "" },
        { 1, "Zeno Dahlberg", "" },
        { 1, "Milo Brenner", "" },
        { 1, "Zora Elmhurst", "" },
        { 1, "Edda Lockwood", "" },

        { 3, "thank you for playing", "Every sound you make with it is yours." },
    };
    return entries;
}

//==============================================================================
NameSpot::NameSpot()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("THANK YOU: the people behind this");
}

void NameSpot::mouseUp (const juce::MouseEvent& e)
{
    // A right-button release is ignored.
    if (e.mods.isRightButtonDown())
        return;
    // A release after the mouse was dragged off the spot does not count as a click.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

//==============================================================================
Page::Page (const juce::String& product) : productName (product)
{
    setWantsKeyboardFocus (true);
}

Page::~Page()
{
    stopTimer();
}

void Page::showOver (juce::Component& canvas)
{
    // The page is added only once; later calls reuse it where it already sits.
    if (getParentComponent() != &canvas)
        canvas.addChildComponent (this);
    // The default onClose just hides the page; a holder may set its own before the first show.
    if (!onClose)
        onClose = [this] { close(); };

    setBounds (canvas.getLocalBounds());
    setVisible (true);
    // Resetting elapsed restarts the fade-in from row 0 and puts the light back at its starting
    // place.
    scroll = 0.0f;
    elapsed = 0.0f;
    startTimer (fastPeriodMs);
    // toFront (false) raises the page without taking focus; focus is asked for just below.
    toFront (false);
    if (isShowing()) // a canvas that is not on the screen yet has no keys to give
        grabKeyboardFocus();
}

void Page::close()
{
    // Stopping the timer keeps a hidden page from ticking and repainting.
    stopTimer();
    setVisible (false);
}

void Page::closeFromUser()
{
    stopTimer();
    if (onClose)
        onClose();
}

void Page::timerCallback()
{
    // At 33 ms, elapsed passes 3 s on the 91st tick (91 × 0.033 = 3.003), and the timer drops to
    // 66 ms. The period < 60 test keeps it from restarting once it is already slow.
    const int period = getTimerInterval();
    elapsed += (float)period / 1000.0f;
    if (elapsed > fastSeconds && period < 60)
        startTimer (slowPeriodMs);
    repaint();
}

//==============================================================================
void Page::addRow (const juce::String& text, const juce::Font& font, float height, int kind, float maximumWidth)
{
    CreditRow row;
    row.text = text;
    row.font = font;
    // A row is as wide as the column unless a positive, narrower width is asked for. A note asks
    // for 600 px: with a 920 px column on a 1000 px page, it spans x = 200 to 800.
    row.width = maximumWidth > 0.0f && maximumWidth < column ? maximumWidth : column;
    row.x = (layoutWidth - row.width) / 2.0f;
    row.y = y;
    row.height = height;
    row.kind = kind;
    // Each row takes the next order number, so each one starts to fade in 18 ms after the one
    // before it.
    row.order = nextOrder++;
    rows.push_back (row);
    y += height;
}

// The pending names are flushed as one centred line.
void Page::addNameLine()
{
    if (pendingNames.empty())
        return;

    // pendingWidth is the names' widths with the gaps between them.
    float x = columnLeft + (column - pendingWidth) / 2.0f;
    for (const auto& [text, width] : pendingNames)
    {
        CreditRow row;
        row.text = text;
        row.font = nameFont;
        // Each name's box reaches 2 px past the text on both sides, which gives the hover test and
        // the fitted text a little slack.
        row.x = x - 2.0f;
        row.y = y;
        row.width = width + 4.0f;
        row.height = nameLineHeight;
        row.kind = CreditRow::name;
        row.order = nextOrder++;
        rows.push_back (row);
        // The next name starts after this one's width and the gap.
        x += width + nameGap;
    }
    y += nameLineHeight;
    pendingNames.clear();
    pendingWidth = 0.0f;
}

void Page::resized()
{
    const float w = (float)getWidth(), h = (float)getHeight();
    // A page with no size keeps its previous layout.
    if (w < 1.0f || h < 1.0f)
        return;

    layoutWidth = w;
    // A 40 px margin on each side, with the column never wider than 1100 px; at 1000 px it is 920
    // px wide and starts at x = 40.
    column = std::min (w - 80.0f, 1100.0f);
    columnLeft = (w - column) / 2.0f;
    const float available = h - footerRoom;

    for (float s = largestSize;; s -= sizeStep)
    {
        // t scales the vertical spacing with the size tried: 1 at 17 and about 0.65 at 11.
        const float t = s / largestSize;
        rows.clear();
        y = 34.0f * t;
        // The rows are rebuilt from scratch on every try, with order numbering restarting at 0.
        nextOrder = 0.0f;

        addRow ("THANK YOU", plain (12.0f, 0.5f), 18.0f, CreditRow::heading, 0.0f);
        addRow (productName + " would not sound the way it does without the people on this page.", plain (11.5f, 0.05f),
                18.0f, CreditRow::note, 0.0f);
        y += 22.0f * t;

        nameFont = plain (s, 0.1f);
        nameGap = 30.0f * t;
        nameLineHeight = 1.75f * s;
        pendingNames.clear();
        pendingWidth = 0.0f;

        for (const auto& entry : creditEntries())
        {
            const auto text = utf8 (entry.text);
            const auto note = utf8 (entry.note);

            if (entry.kind == 1)
            {
                const auto name = text.toUpperCase();
                const float n = nameFont.getStringWidthFloat (name);
                // A name that would overflow the column starts a new line. With a 920 px column, a
                // 30 px gap and 850 px already pending, a 60 px name gives 940, so the line is
                // flushed first. The first name on a line is never wrapped, however wide it is.
                if (!pendingNames.empty() && nameGap + pendingWidth + n > column)
                    addNameLine();
                // The gap is counted only between names, never before the first one.
                pendingWidth += n + (pendingNames.empty() ? 0.0f : nameGap);
                pendingNames.emplace_back (name, n);
                continue;
            }

            // Any entry other than a name ends the names gathered before it.
            addNameLine();
            if (entry.kind == 4)
            {
                addRow (text.toUpperCase(), plain (2.1f * s, 0.22f), 2.6f * s, CreditRow::large, 0.0f);
                // The dedication's note gets 20 px for one line or 38 px for two, depending on its
                // length.
                addRow (note, plain (13.0f, 0.0f), note.length() < longNote ? 20.0f : 38.0f, CreditRow::note,
                        noteWidth);
            }
            else if (entry.kind == 0)
            {
                y += 18.0f * t;
                addRow (text, plain (10.5f, 0.6f), 20.0f, CreditRow::heading, 0.0f);
                y += 8.0f * t;
            }
            else
            {
                y += 34.0f * t;
                addRow (text.toUpperCase(), plain (1.15f * s, 0.16f), 1.9f * s, CreditRow::large, 0.0f);
                addRow (note, plain (13.0f, 0.0f), 20.0f, CreditRow::note, noteWidth);
            }
        }

        // The names left over after the last entry are flushed.
        addNameLine();
        contentHeight = y + 24.0f * t;
        baseSize = s;

        // The loop stops at the first size that fits. If even size 11 does not fit, that layout
        // stays and the page scrolls.
        if (s <= smallestSize || contentHeight <= available)
            break;
    }

    // Content shorter than the page is shifted down by half the spare height, which centres it
    // above the footer.
    if (contentHeight < available)
        for (auto& row : rows)
            row.y += (available - contentHeight) / 2.0f;

    // The old scroll is kept but clamped to the new content height.
    scroll = juce::jlimit (0.0f, maxScroll(), scroll);
}

float Page::maxScroll() const
{
    // The visible area is the page minus the footer room; content that fits gives 0.
    return std::max (contentHeight - ((float)getHeight() - footerRoom), 0.0f);
}

juce::String Page::footerText() const
{
    return contentHeight > (float)getHeight() - footerRoom ? "SCROLL = MOVE   CLICK OR ESC = CLOSE"
                                                           : "CLICK OR ESC = CLOSE";
}

//==============================================================================
void Page::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const float T = elapsed;

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, h, false));
    g.fillAll();

    // The light's centre swings between 8 % and 92 % of the width, with a period of about 90 s (2π
    // / 0.07).
    const float gx = (std::sin (0.07f * T) * 0.42f + 0.5f) * w;
    g.setGradientFill (juce::ColourGradient (lightCentre, gx, 0.35f * h, lightCentre.withAlpha ((juce::uint8)0),
                                             gx + 0.55f * w, 0.35f * h, true));
    g.fillAll();

    for (int i = 1; i <= 3; ++i)
    {
        // Three faint vertical grooves at quarter widths, each a dark pixel beside a light one.
        const int x = juce::roundToInt ((float)i * w / 4.0f);
        g.setColour (grooveDark);
        g.fillRect (x, 0, 1, (int)h);
        g.setColour (grooveLight);
        g.fillRect (x + 1, 0, 1, (int)h);
    }

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& row = rows[r];
        const float top = row.y - scroll;
        // Rows wholly above or below the view are skipped.
        if (top + row.height < 0.0f || top > h)
            continue;

        // Row 10 starts fading in at 0.43 s and is fully drawn at 1.03 s.
        const float fade = juce::jlimit (0.0f, 1.0f, (T - 0.25f - 0.018f * row.order) / 0.6f);
        if (fade <= 0.0f)
            continue;

        const float centreX = row.x + row.width / 2.0f;
        float light;
        // A hovered name is drawn brightest at 1.25. Other rows range from 0.86, at half the width
        // or more from the light, up to 1.06 directly under it.
        if (row.kind == CreditRow::name && (int)r == hovered)
            light = 1.25f;
        else
            light = 0.86f + 0.2f * std::max (0.0f, 1.0f - std::abs (centreX - gx) / (0.5f * w));
        const auto lit = baseColour (row.kind).withMultipliedBrightness (light);

        const auto box = [&] (float dy)
        { return juce::Rectangle<float> (row.x, top + dy, row.width, row.height).toNearestInt(); };
        g.setFont (row.font);
        // A dark copy 1 px up, a faint light copy 1 px down, then the row itself, so the text
        // looks pressed into the sheet.
        const std::pair<juce::Colour, float> passes[]{ { juce::Colours::black.withAlpha (0.75f * fade), -1.0f },
                                                       { juce::Colours::white.withAlpha (0.05f * fade), 1.0f },
                                                       { lit.withAlpha (fade), 0.0f } };
        for (const auto& [colour, dy] : passes)
        {
            g.setColour (colour);
            g.drawFittedText (row.text, box (dy), juce::Justification::centred, 3, 0.9f);
        }

        if (row.kind == CreditRow::heading)
        {
            const float tw = row.font.getStringWidthFloat (row.text);
            const float ruleY = top + row.height / 2.0f;
            g.setColour (ruleColour.withAlpha (0.6f * fade));
            // Each rule is 56 px long and sits 18 px from its side of the text.
            g.fillRect (centreX - tw / 2.0f - 74.0f, ruleY, 56.0f, 1.0f);
            g.fillRect (centreX + tw / 2.0f + 18.0f, ruleY, 56.0f, 1.0f);
        }
    }

    g.setFont (plain (10.0f, 0.0f));
    // The footer appears after 1.5 s and reaches its full 0.8 alpha at 2.3 s.
    g.setColour (ruleColour.withAlpha (juce::jlimit (0.0f, 0.8f, T - 1.5f)));
    g.drawText (footerText(), juce::Rectangle<float> (0.0f, h - 24.0f, w, 16.0f), juce::Justification::centred, true);
}

//==============================================================================
void Page::mouseMove (const juce::MouseEvent& e)
{
    int now = -1;
    // Only name rows are hit-tested, and where boxes overlap the last one wins.
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& row = rows[r];
        if (row.kind == CreditRow::name &&
            juce::Rectangle<float> (row.x, row.y - scroll, row.width, row.height).contains (e.position))
            now = (int)r;
    }
    // The page repaints only when the hovered row changes.
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void Page::mouseExit (const juce::MouseEvent&)
{
    if (hovered < 0)
        return;
    hovered = -1;
    repaint();
}

void Page::mouseUp (const juce::MouseEvent&)
{
    // A release of any button closes the page.
    closeFromUser();
}

void Page::scrollBy (float delta)
{
    scroll = juce::jlimit (0.0f, maxScroll(), scroll + delta);
    repaint();
}

void Page::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A wheel turned up gives a positive deltaY and scrolls back toward the top; a deltaY of 0.25
    // moves 40 px.
    scrollBy (-wheel.deltaY * wheelPixels);
}

bool Page::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // With a modifier held the key is not handled, so other shortcuts still work.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey || code == juce::KeyPress::returnKey || code == juce::KeyPress::spaceKey)
    {
        closeFromUser();
        return true;
    }

    const std::pair<int, float> scrolls[]{ { juce::KeyPress::downKey, arrowPixels },
                                           { juce::KeyPress::upKey, -arrowPixels },
                                           { juce::KeyPress::pageDownKey, pagePixels },
                                           { juce::KeyPress::pageUpKey, -pagePixels } };
    // Up and down move 120 px and the page keys 500 px; unknown keys return false.
    for (const auto& [scrollKey, delta] : scrolls)
        if (code == scrollKey)
        {
            scrollBy (delta);
            return true;
        }
    return false;
}

} // namespace qorv::thanks

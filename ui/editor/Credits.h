#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace qorv::thanks
{

/** The clickable product name: a pointing hand and a tooltip over the title the canvas paints. */
class NameSpot : public juce::Component, public juce::SettableTooltipClient
{
public:
    NameSpot();

    /** A left-button release inside the spot calls onClick. */
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onClick;
};

/** One line of the credits table: a section heading (kind 0), a name (1), a large line with a
    note under it (2 or 3) or the dedication (4). */
struct CreditEntry
{
    int kind;
    const char* text; // UTF-8
    const char* note; // UTF-8, may be empty
};

/** The 80 entries in display order: the dedication, four headings each followed by its names
    (74 in all), and a closing line. */
const std::vector<CreditEntry>& creditEntries();

/** One laid-out line of the page, in content coordinates (y before scrolling). */
struct CreditRow
{
    enum Kind
    {
        large = 1,   // the dedication, a group line
        note = 2,    // under a large line, and the subtitle
        heading = 3, // the title and the section headings, with a rule either side
        name = 4     // a name on a line of names; the only kind that reacts to the mouse
    };

    juce::String text;
    juce::Font font;
    float x = 0, y = 0, width = 0, height = 0;
    int kind = large;
    float order = 0; // place in the order of building: the rows fade in one after another
};

/** The credits: a dark sheet over the whole canvas on which the rows of thanks fade in one after
    another under a faint light drifting from side to side. The wheel and the arrow keys scroll; a
    click, ESC, RETURN or SPACE close it. It animates (33 ms for three seconds, then 66 ms) only
    while shown. Message thread only. */
class Page : public juce::Component, public juce::Timer
{
public:
    explicit Page (const juce::String& product);
    ~Page() override;

    /** Puts the page over the whole canvas (as its topmost child), scrolled to the top, and starts
        the fade-in from the first row. */
    void showOver (juce::Component& canvas);

    /** Stops the animation and hides the page; it stays a child of the canvas for the next time. */
    void close();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

    /** The footer text: with a scroll hint when the content is taller than the page. */
    juce::String footerText() const;

    /** The furthest the content scrolls. */
    float maxScroll() const;

    std::function<void()> onClose;
    juce::String productName;
    std::vector<CreditRow> rows;
    float scroll = 0.0f;
    float elapsed = 0.0f;
    float contentHeight = 0.0f;
    int hovered = -1;
    /** The base size the layout settled on (17 down to 11). */
    float baseSize = 17.0f;

private:
    void addRow (const juce::String& text, const juce::Font& font, float height, int kind, float maximumWidth);
    void addNameLine();
    void scrollBy (float delta);
    void closeFromUser();

    // The layout under way (resized).
    float layoutWidth = 0, column = 0, columnLeft = 0, y = 0, nameGap = 0, nameLineHeight = 0, nextOrder = 0;
    juce::Font nameFont;
    std::vector<std::pair<juce::String, float>> pendingNames;
    float pendingWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Page)
};

} // namespace qorv::thanks

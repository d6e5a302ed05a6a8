#include "ui/editor/RandomDock.h"

#include "content/NumberText.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    const juce::Identifier styleProperty ("style");

    constexpr int defaultAmount = 60;
    constexpr int margin = 16;
    constexpr int titleStrip = 38;
    constexpr int chipPitch = 78, chipGap = 6, rowHeight = 24;
    constexpr int quickPad = 22, quickMinWide = 66, quickMinNarrow = 56;
    constexpr int keyRow = 36; // from the bottom: 24 high, 12 clear below
    constexpr int actionWidth = 88, closeWidth = 76, originalWidth = 92, backToRandomWidth = 128;
    constexpr float textHeight = 12.5f;

    const char* const originalTip =
        "ORIGINAL: the sound you had before you rolled (one undo step). Click again: back to the roll";
    const char* const backToRandomTip = "BACK TO RANDOM: the last roll again (one undo step)";

    void makePill (juce::Component& c)
    {
        c.getProperties().set (styleProperty, "pill");
        // The dock keeps the keys: RETURN rolls and ESC closes wherever the click was.
        neverTakeFocus (c);
    }

    /** Leading blanks, an optional sign, then digits; anything else reads as 0. */
    int readWholeNumber (const juce::String& text)
    {
        constexpr juce::int64 enoughToClampFrom = 1000000;
        return (int) juce::jlimit (-enoughToClampFrom, enoughToClampFrom, (juce::int64) saturatedWholeFromText (text).value_or (0));
    }
} // namespace

RandomDock::RandomDock (std::vector<Chip> chips, std::vector<Quick> quicks, const juce::StringArray& ticked,
                        Words dockWords)
    : words (std::move (dockWords))
{
    jassert (!chips.empty());
    setWantsKeyboardFocus (true);

    for (const auto& chip : chips)
    {
        auto button = std::make_unique<juce::TextButton> (chip.key);
        button->setTooltip (chip.label);
        button->setClickingTogglesState (true);
        makePill (*button);
        button->onClick = [this]
        {
            updateActionKey();
            repaint();
        };
        addAndMakeVisible (*button);
        chipToggles.push_back ({ std::move (button), chip.key });
    }

    for (const auto& quick : quicks)
    {
        auto button = std::make_unique<juce::TextButton> (quick.name);
        makePill (*button);
        const bool everything = quick.keys.size() == (int)chips.size();
        button->setTooltip ("Tick " + (everything ? juce::String ("everything") : quick.keys.joinIntoString (", ")));
        button->onClick = [this, keys = quick.keys] { setTicked (keys); };
        addAndMakeVisible (*button);
        quickKeys.push_back ({ std::move (button), quick.keys });
    }

    amountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    amountSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    amountSlider.setRange (0.0, 100.0, 1.0);
    amountSlider.setValue (defaultAmount, juce::dontSendNotification);
    amountSlider.setDoubleClickReturnValue (true, defaultAmount);
    amountSlider.setTooltip ("AMOUNT: subtle (a nudge from where it is) .. wild (anything goes). Double-click = 60%");
    amountSlider.onValueChange = [this] { repaint(); };
    neverTakeFocus (amountSlider);
    addChildComponent (amountSlider);
    amountSlider.setVisible (words.hasAmount);

    makePill (actionKey);
    actionKey.setToggleState (true, juce::dontSendNotification); // drawn lit
    actionKey.setButtonText (words.action);
    actionKey.setTooltip (words.actionTip);
    actionKey.onClick = [this] { roll(); };

    makePill (closeKey);
    closeKey.setButtonText (words.close);
    closeKey.setTooltip (words.closeTip);
    closeKey.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    addAndMakeVisible (actionKey);
    addAndMakeVisible (closeKey);

    makePill (originalKey);
    originalKey.setButtonText ("ORIGINAL");
    originalKey.onClick = [this]
    {
        if (onOriginal)
            onOriginal();
    };
    addChildComponent (originalKey);

    setRollState (false, false);
    setTicked (ticked);
}

RandomDock::~RandomDock() = default;

//==============================================================================
void RandomDock::setRollState (bool hasRoll, bool showingOriginal)
{
    const int code = (showingOriginal ? 1 : 0) + (hasRoll ? 2 : 0);
    if (code == rollStateCode)
        return;
    rollStateCode = code;

    originalKey.setVisible (hasRoll);
    originalKey.setButtonText (showingOriginal ? "BACK TO RANDOM" : "ORIGINAL");
    originalKey.setToggleState (showingOriginal, juce::dontSendNotification);
    originalKey.setTooltip (showingOriginal ? backToRandomTip : originalTip);

    resized(); // the key's width follows its text
    repaint();
}

void RandomDock::setTicked (const juce::StringArray& keys)
{
    for (auto& chip : chipToggles)
        chip.button->setToggleState (keys.contains (chip.key), juce::dontSendNotification);
    updateActionKey();
    repaint();
}

juce::StringArray RandomDock::tickedKeys() const
{
    juce::StringArray keys;
    for (const auto& chip : chipToggles)
        if (chip.button->getToggleState())
            keys.add (chip.key);
    return keys;
}

void RandomDock::updateActionKey()
{
    actionKey.setEnabled (!tickedKeys().isEmpty());
}

void RandomDock::roll()
{
    const auto keys = tickedKeys();
    if (keys.isEmpty())
        return;
    if (onRoll)
        onRoll (keys, (float)amountSlider.getValue() / 100.0f);
}

juce::String RandomDock::getState() const
{
    return juce::String ((int)amountSlider.getValue()) + "|" + tickedKeys().joinIntoString (" ");
}

void RandomDock::setState (const juce::String& text)
{
    const int bar = text.indexOfChar ('|');
    if (bar < 0)
        return;

    const int amount = juce::jlimit (0, 100, readWholeNumber (text.substring (0, bar)));
    amountSlider.setValue (amount, juce::dontSendNotification);

    juce::StringArray keys;
    keys.addTokens (text.substring (bar + 1), " ", "");
    setTicked (keys);
}

juce::String RandomDock::amountWord (int amount)
{
    if (amount < 25)
        return "SUBTLE";
    if (amount < 50)
        return "MILD";
    if (amount < 80)
        return "BOLD";
    return "WILD";
}

//==============================================================================
bool RandomDock::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        roll();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

void RandomDock::resized()
{
    const int w = getWidth(), h = getHeight();
    const int innerW = std::max (0, w - 2 * margin);
    int heightLeft = std::max (0, h); // what the rows further down still have

    // Title strip.
    int y = std::min (heightLeft, titleStrip);
    heightLeft -= y;

    // Chip grid, filled row by row.
    const int n = (int)chipToggles.size();
    const int cols = juce::jlimit (1, std::max (n, 1), (innerW + chipGap) / chipPitch);
    const int rows = (n + cols - 1) / cols;
    const int cellW = (innerW + chipGap - chipGap * cols) / cols;
    int next = 0;
    for (int row = 0; row < rows; ++row)
    {
        const int rowH = std::min (heightLeft, rowHeight);
        int x = margin, avail = innerW;
        for (int col = 0; col < cols; ++col)
        {
            if (next < n)
            {
                const int cw = std::min (avail, cellW);
                chipToggles[(size_t)next++].button->setBounds (x, y, cw, rowH);
                x += cw;
                avail -= cw;
            }
            const int g = std::min (avail, chipGap);
            x += g;
            avail -= g;
        }
        y += rowH;
        heightLeft -= rowH;
        const int g = std::min (heightLeft, chipGap);
        y += g;
        heightLeft -= g;
    }

    // Quick picks and the AMOUNT.
    y += std::min (heightLeft, 4);
    const int qH = std::min (heightLeft, rowHeight);
    const int minQ = w >= wideWidth ? quickMinWide : quickMinNarrow;
    const auto font = plainFont (textHeight);
    int x = margin, avail = innerW;
    for (auto& quick : quickKeys)
    {
        const int qw =
            std::min (avail, std::max (font.getStringWidth (quick.button->getButtonText()) + quickPad, minQ));
        quick.button->setBounds (x, y, qw, qH);
        x += qw;
        avail -= qw;
        const int g = std::min (avail, chipGap);
        x += g;
        avail -= g;
    }

    wide = w >= wideWidth;
    const int sx = wide ? x + 70 : x + 4;
    amountSlider.setBounds (sx, y, std::min (w - sx - 96, 160), qH);

    // Keys, from the right end of the row.
    const int dockHeight = std::max (0, h);
    const int keyTop = dockHeight - std::min (dockHeight, keyRow);
    const int keyH = std::max (0, std::min (dockHeight, keyRow) - 12);
    int right = margin + innerW;
    avail = innerW;
    const auto place = [&] (juce::Component& key, int width)
    {
        const int kw = std::min (avail, width);
        key.setBounds (right - kw, keyTop, kw, keyH);
        right -= kw;
        avail -= kw;
        const int g = std::min (avail, chipGap);
        right -= g;
        avail -= g;
    };
    place (actionKey, actionWidth);
    place (closeKey, closeWidth);
    place (originalKey, originalKey.getToggleState() ? backToRandomWidth : originalWidth);
}

void RandomDock::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const auto bounds = getLocalBounds().toFloat();
    const int h = getHeight();

    g.setColour (withAlphaByte (p.background, 0xF0));
    g.fillRoundedRectangle (bounds, 3.0f);
    drawPanelFrame (g, bounds, 3.0f, words.title, -1);

    if (words.hasAmount)
    {
        g.setFont (plainFont (textHeight));
        const auto s = amountSlider.getBounds();
        if (wide)
        {
            g.setColour (p.dimText);
            g.drawText ("AMOUNT", juce::Rectangle<int> (s.getX() - 64, s.getY(), 58, s.getHeight()),
                        juce::Justification::centredRight, true);
        }
        const int v = (int)amountSlider.getValue();
        g.setColour (p.text);
        g.drawText (amountWord (v) + "  " + juce::String (v) + "%",
                    juce::Rectangle<int> (s.getRight() + 8, s.getY(), 90, s.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    // Beside the ORIGINAL key the line is short: what does not fit on it takes two lines of the
    // key row's height, broken between words, before anything is cut.
    const int keyX = originalKey.isVisible() ? originalKey.getX() : closeKey.getX();
    g.setColour (status.isNotEmpty() ? withAlphaByte (p.text, 0xCC) : p.dimText);
    g.setFont (plainFont (13.0f));
    g.drawFittedText (status.isNotEmpty() ? status : words.hint,
                      juce::Rectangle<int> (margin, h - keyRow, keyX - 28, 24), juce::Justification::centredLeft,
                      2, 1.0f);
}

} // namespace qorv::kyt::ui

/*
 * Builds four parameter-bound controls: a toggle button, a drop-down box, a segmented strip and a
 * stomp switch. Chip, Segmented and Footswitch each own a ParameterAttachment whose callback turns
 * the plain value into a cached field and repaints, so paint reads only that field.
 * sendInitialUpdate in each constructor fills the field before the first paint. Their writes go
 * through setValueAsCompleteGesture with the processor's undo manager, after beginGestureAt, so
 * the enclosing gesture namer compares against the values from before the write. Right-button
 * presses are ignored and left to the MIDI learn menu.
 */
#include "ui/look/ChoiceControls.h"

#include "core/QorvKytProcessor.h"
#include "ui/look/HelpTexts.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    const juce::Identifier styleProperty ("style");

    constexpr int controlHeight = 22;

    // Item i of the result is the text for plain value i; parameterIndex must be a valid spec
    // index.
    juce::StringArray choicesOf (int parameterIndex)
    {
        juce::StringArray texts;
        for (const auto& c : paramSpecs()[(size_t) parameterIndex].choices)
            texts.add (juce::String (c));
        return texts;
    }

    /** What every bound control does the same way: its MIDI target, tooltip and focus. */
    template <typename Control>
    void markAsLearnable (Control& c, int parameterIndex)
    {
        c.getProperties().set (midiTargetProperty, parameterIndex);
        c.setTooltip (helpText (parameterIndex));
        neverTakeFocus (c);
    }

    juce::Rectangle<float> face (const juce::Component& c) noexcept
    {
        // Half-pixel inset on each side, so width 100 gives x 0.5 to 99.5; the max keeps a
        // zero-size component from giving a negative rectangle.
        return { 0.5f, 0.5f, std::max ((float) c.getWidth() - 1.0f, 0.0f),
                 std::max ((float) c.getHeight() - 1.0f, 0.0f) };
    }
} // namespace

int roundedChoice (float plainValue) noexcept
{
    // std::lround rounds halves away from zero (2.5 gives 3, -0.5 gives -1); a NaN or infinite
    // value gives 0.
    return std::isfinite (plainValue) ? (int) std::lround (plainValue) : 0;
}

//==============================================================================
Pill::Pill (QorvKytProcessor& processor, int parameterIndex, const juce::String& buttonText, bool acid)
    : LearnableButton (buttonText)
{
    getProperties().set (midiTargetProperty, parameterIndex);
    setTooltip (helpText (parameterIndex));
    setClickingTogglesState (true);
    getProperties().set (styleProperty, acid ? "acid" : "pill");
    // The ButtonAttachment finds the parameter by its spec id and writes the button's toggle
    // state.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.valueTreeState, juce::String (paramSpecs()[(size_t) parameterIndex].id), *this);
}

Pill::~Pill()
{
    attachment.reset();
}

//==============================================================================
Chip::Chip (QorvKytProcessor& processor, int parameterIndex, int width)
    : parameter (processor.params[(size_t) parameterIndex]),
      attachment (*parameter,
                  [this] (float value)
                  {
                      // Runs for host and undo changes as well as this control's own writes, so
                      // the shown text and the menu tick follow the parameter.
                      index = roundedChoice (value);
                      repaint();
                  },
                  &processor.undoManager),
      choices (choicesOf (parameterIndex))
{
    setSize (width, controlHeight);
    attachment.sendInitialUpdate();
    markAsLearnable (*this, parameterIndex);
    setRepaintsOnMouseActivity (true); // the well lights while the mouse is over it
}

juce::PopupMenu Chip::buildMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < choices.size(); ++i)
        menu.addItem (i + 1, choices[i], true, i == index);
    return menu;
}

void Chip::menuChosen (int id)
{
    if (id < 1)
        return;

    // The choice comes after the click's mouse-up: a gesture of its own.
    beginGestureAt (*this);
    attachment.setValueAsCompleteGesture ((float) (id - 1));
    // Naming after the write lets the step compare the new choice with the values taken by
    // beginGestureAt.
    nameGestureAt (*this);
}

void Chip::mouseDown (const juce::MouseEvent& e)
{
    if (isRightClick (e))
        return;

    // The menu opens asynchronously and is at least as wide as the chip; the SafePointer makes the
    // result a no-op if the chip was deleted while the menu was open.
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                               [safe = juce::Component::SafePointer<Chip> (this)] (int id)
                               {
                                   if (safe != nullptr)
                                       safe->menuChosen (id);
                               });
}

void Chip::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const float w = (float) getWidth(), h = (float) getHeight();

    drawWell (g, face (*this), isMouseOver (false));

    g.setColour (p.text);
    g.setFont (plainFont (13.0f));
    // An index outside the choice list draws an empty box rather than reading out of range; the
    // text area starts at x 10 and stops 20 px short of the right edge, leaving room for the
    // arrow.
    g.drawText (juce::isPositiveAndBelow (index, choices.size()) ? choices[index] : juce::String(),
                juce::Rectangle<float> (10.0f, 0.0f, std::max (w - 30.0f, 0.0f), h), juce::Justification::centred, true);

    // For a 100 by 22 chip, cx = 80 + 7 = 87 and cy = 21 / 2 + 0.5 = 11, so the downward triangle
    // spans x 83.5 to 90.5 and y 9.5 to 13.5.
    const float cx = std::max (w - 20.0f, 0.0f) + 7.0f;
    const float cy = std::max (h - 1.0f, 0.0f) / 2.0f + 0.5f;
    juce::Path arrow;
    arrow.addTriangle (cx - 3.5f, cy - 1.5f, cx + 3.5f, cy - 1.5f, cx, cy + 2.5f);
    g.setColour (p.dimText);
    g.fillPath (arrow);
}

//==============================================================================
Segmented::Segmented (QorvKytProcessor& processor, int parameterIndex, int width)
    : attachment (*processor.params[(size_t) parameterIndex],
                  [this] (float value)
                  {
                      index = roundedChoice (value);
                      repaint();
                  },
                  &processor.undoManager),
      labels (choicesOf (parameterIndex))
{
    setSize (width, controlHeight);
    attachment.sendInitialUpdate();
    markAsLearnable (*this, parameterIndex);
}

int Segmented::segmentAt (int x) const noexcept
{
    const int n = labels.size();
    // Integer division maps x in proportion: width 120 with three labels turns x 50 into 150 / 120
    // = 1 and x 119 into 2; the max avoids dividing by zero before the first layout.
    const int i = (n * x) / std::max (getWidth(), 1);
    // A point at or past the right edge (x 120 gives 3) clamps to the last segment; an empty label
    // list gives 0.
    return juce::jlimit (0, std::max (n - 1, 0), i);
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    if (isRightClick (e))
        return;

    // The segment is picked here, before the editor hears the mouse-down.
    beginGestureAt (*this);
    // No nameGestureAt here: the value is written at mouse-down, and the editor names the step
    // after the mouse-up.
    attachment.setValueAsCompleteGesture ((float) segmentAt (e.getPosition().x));
}

void Segmented::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const auto a = face (*this);
    const int n = labels.size();
    // Segments split the inset face evenly: width 120 and three labels give s = 119 / 3, about
    // 39.7, so segment 1 starts at x 40.2.
    const float s = a.getWidth() / (float) std::max (n, 1);
    const juce::Rectangle<float> selected ((float) index * s + 0.5f, 0.5f, s, a.getHeight());

    if (p.space)
    {
        drawWell (g, a, false);
        g.setColour (withAlphaByte (p.accent, 0x2E));
        g.fillRoundedRectangle (selected, 3.0f);
        g.setColour (p.accent);
        g.drawRoundedRectangle (selected, 3.0f, 1.2f);
    }
    else
    {
        g.setColour (p.surface);
        g.fillRoundedRectangle (a, a.getHeight() / 2.0f);
        g.setColour (p.accent);
        g.fillRoundedRectangle (selected, a.getHeight() / 2.0f);
    }

    g.setFont (plainFont (12.5f));
    for (int i = 0; i < n; ++i)
    {
        // On the non-space skin the selected text uses the well colour so it stands out against
        // the solid accent fill.
        g.setColour (i == index ? (p.space ? p.accent : p.well) : p.dimText);
        g.drawText (labels[i], juce::Rectangle<float> ((float) i * s + 0.5f, 0.5f, s, a.getHeight()),
                    juce::Justification::centred, true);
    }
}

//==============================================================================
Footswitch::Footswitch (QorvKytProcessor& processor, int parameterIndex, const juce::String& mainLabel,
                        const juce::String& secondLabel, bool ledInAccent2)
    : attachment (*processor.params[(size_t) parameterIndex],
                  [this] (float value)
                  {
                      on = value >= 0.5f;
                      repaint();
                  },
                  &processor.undoManager),
      label (mainLabel), subLabel (secondLabel), accent2Led (ledInAccent2)
{
    attachment.sendInitialUpdate();
    markAsLearnable (*this, parameterIndex);
    setRepaintsOnMouseActivity (true); // the rim lights while the mouse is over it
}

void Footswitch::mouseDown (const juce::MouseEvent& e)
{
    if (isRightClick (e))
        return;

    // A stomp switch acts when it is pressed, before the editor hears the mouse-down.
    pressed = true;
    beginGestureAt (*this);
    attachment.setValueAsCompleteGesture (on ? 0.0f : 1.0f);
    repaint();
}

void Footswitch::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    repaint();
}

juce::Rectangle<float> Footswitch::capBounds() const noexcept
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Width 90 and height 140 give min(64, 74, 78) = 64 and x = 45 - 32 = 13; pressed, the cap
    // becomes 61 wide at (14.5, 33.5). On a very small switch c can be zero or negative, and paint
    // then skips the cap.
    const float c = std::min ({ 64.0f, w - 16.0f, h - 62.0f });
    const float x = w / 2.0f - c / 2.0f;
    if (! pressed)
        return { x, 32.0f, c, c };
    // Pressed, the cap sinks: 3 px smaller, still centred.
    return { x + 1.5f, 33.5f, std::max (c - 3.0f, 0.0f), std::max (c - 3.0f, 0.0f) };
}

void Footswitch::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto led = accent2Led ? p.accent2 : p.accent;
    const float cx = w / 2.0f;

    if (on)
    {
        g.setColour (withAlphaByte (led, 0x40));
        g.fillEllipse (cx - 10.5f, 1.5f, 21.0f, 21.0f);
        g.setColour (led);
    }
    else
    {
        g.setColour (p.track.brighter (0.2f));
    }
    g.fillEllipse (cx - 4.5f, 7.5f, 9.0f, 9.0f);

    // Recomputed unpressed, so the face detail size 0.2 * c stays the same while the cap sinks.
    const float c = std::min ({ 64.0f, w - 16.0f, h - 62.0f });
    const auto cap = capBounds();
    const float x = cap.getX(), y = cap.getY(), d = cap.getWidth();
    if (d > 0.0f)
    {
        drawFootswitchBody (g, x, y, d);

        g.setColour (isMouseOver (false) ? withAlphaByte (led, 0xCC) : p.line.brighter (0.3f));
        g.drawEllipse (x + 0.5f, y + 0.5f, std::max (d - 1.0f, 0.0f), std::max (d - 1.0f, 0.0f), 1.2f);

        drawFootswitchFace (g, x, y, d, 0.2f * c);
    }

    g.setColour (on ? p.text : p.dimText);
    g.setFont (panelFont (w < 80.0f ? 10.5f : 12.5f));
    // Both labels hang from the cap's actual bottom: with the cap at y 32 and d 64 the main label
    // starts at 104 and the sub-label at 121, and both rise 1.5 px while the cap is pressed.
    g.drawFittedText (label, { 4, juce::roundToInt (y + d + 8.0f), juce::roundToInt (std::max (w - 8.0f, 0.0f)), 16 },
                      juce::Justification::centred, 1, 0.6f);

    g.setColour (withAlphaByte (p.dimText, 0xCC));
    g.setFont (plainFont (11.5f));
    g.drawFittedText (subLabel, { 0, juce::roundToInt (y + d + 25.0f), juce::roundToInt (w), 14 },
                      juce::Justification::centred, 1, 0.75f);
}

} // namespace qorv::kyt::ui

/*
 * Draws one DIP strip and turns clicks on it into parameter writes. Two ParameterAttachments copy
 * the on and source parameters into `on` and `source` and repaint on each change. A
 * SliderAttachment ties the depth slider to its parameter by string id. resized computes
 * switchArea and sourceArea, and paint, mouseDown, targetAt and tooltipAt all read them, so hit
 * tests are only right after a layout pass. Each click write calls beginGestureAt first and then
 * sends one complete gesture.
 */
#include "ui/editor/DipStrip.h"

#include "content/DipWriter.h"
#include "core/QorvKytProcessor.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/HelpTexts.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    constexpr int switchWidth = 22, switchHeight = 40, switchY = 16;
    constexpr int sliderHeight = 22, sliderBottomMargin = 6;
    constexpr int pickerWidth = 108, pickerHeight = 15, pickerGap = 37;
    constexpr int pickerSlack = 2; // px around the picker that still pick a source
    constexpr int numSources = 3;

    // Ordered to match segment indexes 0..2 and the DipSource values, so `source` indexes this
    // array directly.
    const char* const sourceNames[numSources] { "RAMP", "STEPS", "ENV" };

    juce::String parameterId (int index)
    {
        // Looks up the parameter's string id in paramSpecs by index, because the SliderAttachment
        // takes an id while the other attachments take the parameter itself.
        return juce::String (paramSpecs()[(size_t) index].id);
    }
} // namespace

// Both attachments pass the processor's undo manager, so their writes land in its undo history.
Dip::Dip (QorvKytProcessor& p, int dipIndex)
    : processor (p),
      onAttachment (*p.params[(size_t) param::dipOn (dipIndex)], [this] (float v) { onChanged (v); }, &p.undoManager),
      sourceAttachment (*p.params[(size_t) param::dipSource (dipIndex)], [this] (float v) { sourceChanged (v); },
                        &p.undoManager),
      index (dipIndex)
{
    depthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    depthSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    depthSlider.onValueChange = [this] { repaint(); };
    neverTakeFocus (depthSlider);
    addAndMakeVisible (depthSlider);

    depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.valueTreeState, parameterId (param::dipDepth (index)), depthSlider);
    // An alt double-click sets the depth back to 0.
    depthSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);

    // Pushes the current parameter values through onChanged and sourceChanged, so `on`, the
    // slider's enabled state and `source` are right before the first paint.
    onAttachment.sendInitialUpdate();
    sourceAttachment.sendInitialUpdate();

    // A MIDI-learn target tag: the strip body names the on parameter and the slider names the
    // depth. The picker is resolved by position in targetAt.
    getProperties().set (midiTargetProperty, param::dipOn (index));
    depthSlider.getProperties().set (midiTargetProperty, param::dipDepth (index));
    setRepaintsOnMouseActivity (true);
    neverTakeFocus (*this);
}

Dip::~Dip()
{
    // Runs while depthAttachment still exists, and only then is the attachment released.
    depthSlider.endOpenDrag (*processor.params[(size_t) param::dipDepth (index)]);
    depthAttachment.reset();
}

void Dip::onChanged (float value)
{
    // 0.5 and above counts as on. The slider is disabled while the DIP is off.
    on = value >= 0.5f;
    depthSlider.setEnabled (on);
    repaint();
}

void Dip::sourceChanged (float value)
{
    source = roundedChoice (value);
    repaint();
}

//==============================================================================
void Dip::resized()
{
    const int w = getWidth(), h = getHeight();
    // Inner size after 8 px side margins and 12 px of vertical margin, clamped so tiny strips give
    // 0 rather than negatives.
    const int iw = std::max (0, w - 16), ih = std::max (0, h - 12);

    // Width 100 gives iw 84, x 39, span 39..61, centre 50: the switch is centred on the strip.
    switchArea = { iw / 2 - 3, switchY, switchWidth, switchHeight };

    const int sh = std::min (ih, sliderHeight);
    // Height 200 gives ih 188 and y 172, so the 22 px slider ends 6 px above the strip's bottom.
    depthSlider.setBounds (8, ih - sh + sliderBottomMargin, iw, sh);

    const int pw = std::min (iw, pickerWidth);
    // The picker is centred the same way and capped at 108 px. At width 100 it is 84 px wide at x
    // 8, with its top 37 px below the switch.
    sourceArea = { iw / 2 - pw / 2 + 8, switchArea.getBottom() + pickerGap, pw, pickerHeight };
}

bool Dip::onPicker (juce::Point<int> point) const noexcept
{
    return sourceArea.expanded (pickerSlack).contains (point);
}

int Dip::sourceSegmentAt (int x) const noexcept
{
    // Widths below 2 count as 1, so the division below never divides by zero.
    const int width = sourceArea.getWidth() >= 2 ? sourceArea.getWidth() : 1;
    // With x 8 and width 84, a click at x 50 gives 42 * 3 / 84 = 1, STEPS. The clamp maps the
    // slack pixels outside the picker to 0 or 2.
    return juce::jlimit (0, numSources - 1, (x - sourceArea.getX()) * numSources / width);
}

int Dip::targetAt (juce::Point<int> point)
{
    // -1 anywhere off the picker.
    return onPicker (point) ? param::dipSource (index) : -1;
}

juce::String Dip::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

juce::String Dip::tooltipAt (juce::Point<int> point) const
{
    return helpText (onPicker (point) ? param::dipSource (index) : param::dipOn (index));
}

void Dip::mouseDown (const juce::MouseEvent& e)
{
    if (isRightClick (e))
        return;

    const auto point = e.getPosition();
    if (onPicker (point))
    {
        // The strip writes before the editor hears the mouse-down: the step starts here.
        beginGestureAt (*this);
        // The segment index goes out as the raw source value.
        sourceAttachment.setValueAsCompleteGesture ((float) sourceSegmentAt (point.x));
        return;
    }

    // Clicks from 2 px above the slider's top downward do nothing here. Only the area above
    // toggles the switch.
    if (point.y < depthSlider.getY() - 2)
    {
        beginGestureAt (*this);
        // Writes the opposite of the cached state.
        onAttachment.setValueAsCompleteGesture (on ? 0.0f : 1.0f);
    }
}

//==============================================================================
juce::String Dip::depthText (float depth, const juce::String& prefix)
{
    // A non-finite depth shows as 0. Otherwise it rounds to the nearest percent: 0.354 gives 35,
    // and -0.004 gives 0, shown as "0%".
    const long pct = std::isfinite (depth) ? std::lround (depth * 100.0f) : 0;
    juce::String text;
    if (prefix.isNotEmpty())
        text << prefix << "  ";
    // Only positive values get a sign added. Negatives carry their own minus from the number.
    if (pct > 0)
        text << "+";
    return text << juce::String ((int) pct) << "%";
}

void Dip::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const int w = getWidth(), h = getHeight();

    drawInset (g, juce::Rectangle<int> (2, 2, w - 4, h - 4).toFloat(), isMouseOver (false));

    g.setColour (p.dimText);
    g.setFont (plainFont (11.5f));
    g.drawText (juce::String (index + 1), juce::Rectangle<int> (2, 4, w - 4, 14), juce::Justification::centred, true);

    // The switch: a body with a knob that sits up while on, down while off.
    const auto body = switchArea.toFloat();
    g.setColour (p.well);
    g.fillRoundedRectangle (body, 3.0f);
    g.setColour (on ? withAlphaByte (p.accent, 0xCC) : p.line.brighter (0.2f));
    g.drawRoundedRectangle (body, 3.0f, 1.0f);

    const float kw = body.getWidth() - 6.0f, kh = 0.45f * body.getHeight();
    // The knob's centre sits at 27 % of the body's height when on and 73 % when off. With y 16 and
    // height 40 that is 26.8 against 45.2.
    const float ky = body.getY() + (on ? 0.27f : 0.73f) * body.getHeight();
    const auto knob = juce::Rectangle<float> (kw, kh).withCentre ({ body.getCentreX(), ky });
    if (on)
    {
        const auto glow = knob.expanded (3.0f);
        g.setColour (withAlphaByte (p.accent, 0x4C));
        g.fillRoundedRectangle (glow.getX(), glow.getY(), std::max (glow.getWidth(), 0.0f),
                                std::max (glow.getHeight(), 0.0f), 3.0f);
    }
    g.setColour (on ? p.accent : p.dimText);
    g.fillRoundedRectangle (knob, 2.0f);

    const int below = switchArea.getBottom();
    juce::String prefix;
    // dipTargetName also fills prefix, which depthText then puts before the percent.
    const auto name = dipTargetName (processor.currentValues(), index, &prefix);
    g.setColour (on ? p.text : p.dimText);
    g.setFont (panelFont (11.0f));
    g.drawFittedText (name, { 2, below + 6, w - 4, 16 }, juce::Justification::centred, 1, 0.7f);

    g.setColour (on ? p.dimText : p.track.brighter (0.3f));
    g.setFont (plainFont (12.0f));
    // Reads the slider rather than the parameter, so the text follows a drag through the slider's
    // onValueChange repaint.
    g.drawText (depthText ((float) depthSlider.getValue(), prefix), juce::Rectangle<int> (2, below + 22, w - 4, 14),
                juce::Justification::centred, true);

    // The source picker.
    const auto picker = sourceArea.toFloat();
    g.setColour (p.well);
    g.fillRoundedRectangle (picker, 3.0f);
    g.setFont (plainFont (10.0f));
    // Segments are a third of the picker each, the same split sourceSegmentAt uses, so the drawn
    // and the clicked segments agree.
    const float sw = picker.getWidth() / (float) numSources;
    const juce::Colour segmentColours[numSources] { p.accent, p.accent2, p.text };
    for (int s = 0; s < numSources; ++s)
    {
        const juce::Rectangle<float> segment (picker.getX() + (float) s * sw, picker.getY(), std::max (sw, 0.0f),
                                              picker.getHeight());
        const auto colour = segmentColours[s];
        // Only the chosen source gets a tinted fill, fainter and with dim text while the DIP is
        // off.
        if (s == source)
        {
            g.setColour (withAlphaByte (colour, on ? 0x40 : 0x1A));
            g.fillRoundedRectangle (segment, 3.0f);
            g.setColour (on ? colour : p.dimText);
        }
        else
        {
            g.setColour (p.track.brighter (0.4f));
        }
        g.drawText (sourceNames[s], segment, juce::Justification::centred, true);
    }
}

} // namespace qorv::kyt::ui

#include "ui/editor/StepEditor.h"

#include "core/QorvKytProcessor.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    /** Gap per side of a bar for 16, 32 and 64 columns. */
    float barGap (int count) noexcept
    {
        return count <= 16 ? 2.0f : (count <= 32 ? 1.25f : 0.75f);
    }
} // namespace

StepEditor::StepEditor (QorvKytProcessor& p) : processor (p)
{
    setTooltip ("STEPS: draw the bars with the mouse (drag across to draw many). Every DIP set to STEPS follows them; "
                "GATE makes them open and close the sound.");
    neverTakeFocus (*this);
    startTimer (pollMs);
}

StepEditor::~StepEditor()
{
    stopTimer();
    // A window closed in the middle of a draw never sends the release.
    finishDrawing();
}

int StepEditor::stepParameterIndex (int step) noexcept
{
    return param::step (juce::jlimit (0, param::numSteps - 1, step));
}

int StepEditor::visibleSteps (int length) noexcept
{
    return length <= 16 ? 16 : (length <= 32 ? 32 : 64);
}

int StepEditor::playingLength() const noexcept
{
    auto* p = processor.params[(size_t) param::seqLength];
    return juce::jlimit (1, param::numSteps, roundedChoice (p->convertFrom0to1 (p->getValue())) + 1);
}

float StepEditor::plotWidth() const noexcept
{
    return (float) std::max (0, getWidth() - 2 * plotLeft);
}

float StepEditor::plotHeight() const noexcept
{
    return (float) std::max (0, std::max (0, getHeight() - 2 * plotTop) - numberStrip);
}

int StepEditor::columnAt (float x, int count) const noexcept
{
    const float cw = plotWidth() / (float) count;
    if (! (cw > 0.0f))
        return 0;
    const float column = std::trunc ((x - (float) plotLeft) / cw);
    return column < 0.0f ? 0 : (int) std::min (column, (float) (count - 1));
}

float StepEditor::valueAt (float y) const noexcept
{
    const float ph = plotHeight();
    // A plot without height (never laid out that small) has only a top and a bottom.
    if (! (ph > 0.0f))
        return y < (float) plotTop ? 1.0f : 0.0f;
    return juce::jlimit (0.0f, 1.0f, 1.0f - (y - (float) plotTop) / ph);
}

int StepEditor::targetAt (juce::Point<int> point)
{
    return stepParameterIndex (columnAt ((float) point.x, visibleSteps (playingLength())));
}

//==============================================================================
void StepEditor::setStep (int step, float value)
{
    auto* p = processor.params[(size_t) stepParameterIndex (step)];
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void StepEditor::drawTo (juce::Point<float> from, juce::Point<float> to)
{
    const int count = visibleSteps (playingLength());
    const int a = columnAt (from.x, count), b = columnAt (to.x, count);

    if (a == b)
    {
        setStep (a, valueAt (to.y));
        return;
    }

    for (int i = std::min (a, b); i <= std::max (a, b); ++i)
    {
        const float y = from.y + (float) (i - a) / (float) (b - a) * (to.y - from.y);
        setStep (i, valueAt (y));
    }
}

void StepEditor::mouseDown (const juce::MouseEvent& e)
{
    // A second button pressed during a draw ends the first draw.
    finishDrawing();

    if (isRightClick (e))
        return;

    // The first step is written before the editor hears the mouse-down: the undo step starts here.
    beginGestureAt (*this);
    processor.undoManager.beginNewTransaction();
    drawing = true;
    for (int i = 0; i < param::numSteps; ++i)
        processor.params[(size_t) stepParameterIndex (i)]->beginChangeGesture();

    lastPoint = e.position;
    drawTo (lastPoint, lastPoint);
}

void StepEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! drawing)
        return;

    drawTo (lastPoint, e.position);
    lastPoint = e.position;
}

void StepEditor::mouseUp (const juce::MouseEvent&)
{
    finishDrawing();
}

void StepEditor::finishDrawing()
{
    if (! std::exchange (drawing, false))
        return;

    for (int i = 0; i < param::numSteps; ++i)
        processor.params[(size_t) stepParameterIndex (i)]->endChangeGesture();
}

void StepEditor::timerCallback()
{
    repaint();
}

//==============================================================================
void StepEditor::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    drawInset (g, getLocalBounds().toFloat(), false);

    const int playing = processor.telemetry().stepIndex.load (std::memory_order_relaxed);
    const int length = playingLength();
    const int count = visibleSteps (length);
    const float cw = plotWidth() / (float) count;
    const float ph = plotHeight();
    const float bottom = (float) plotTop + ph;
    const float gap = barGap (count);
    const float bw = std::max (0.0f, cw - 2.0f * gap);

    g.setFont (plainFont (10.5f));
    for (int i = 0; i < count; ++i)
    {
        const float x = (float) plotLeft + (float) i * cw + gap;
        auto* parameter = processor.params[(size_t) stepParameterIndex (i)];
        const float v = juce::jlimit (0.0f, 1.0f, parameter->convertFrom0to1 (parameter->getValue()));
        const bool active = i < length;
        const bool lit = active && i == playing;

        g.setColour (withAlphaByte (p.track, active ? 0x99 : 0x40));
        g.fillRoundedRectangle (x, (float) plotTop, bw, ph, 2.0f);

        if (lit)
        {
            g.setColour (withAlphaByte (p.accent2, 0x40));
            g.fillRoundedRectangle (x - 2.0f, (float) plotTop - 2.0f, std::max (0.0f, bw + 4.0f),
                                    std::max (0.0f, ph + 4.0f), 3.0f);
        }

        const float top = (float) plotTop + (1.0f - v) * ph;
        g.setColour (lit ? p.accent2 : (active ? p.accent : withAlphaByte (p.dimText, 0x59)));
        g.fillRoundedRectangle (x, top, bw, std::max (0.0f, bottom - top), 2.0f);

        if (i % (count / 4) == 0)
        {
            g.setColour (p.dimText);
            g.drawText (juce::String (i + 1), juce::Rectangle<float> (x + bw / 2.0f - 15.0f, bottom + 1.0f, 30.0f, 11.0f),
                        juce::Justification::centred, true);
        }
    }
}

} // namespace qorv::kyt::ui

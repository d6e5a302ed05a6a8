/*
 * Shows the recent course of the published RAMP value as a scrolling trace. A timer samples the
 * telemetry on each tick into a fixed ring buffer, advances the write index and repaints. Paint
 * walks the buffer from oldest to newest across the plot, breaks the line wherever a sample was
 * off, and marks the current value with a dot and a percentage. A current value below zero
 * replaces the plot with an explanatory message.
 */
#include "ui/editor/RampDisplay.h"

#include "core/QorvKytProcessor.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace qorv::kyt::ui
{

namespace
{
    // The plot is inset 14 px on each side horizontally and 12 px top and bottom.
    constexpr int plotX = 14, plotY = 12;
    constexpr float traceGlowWidth = 6.0f, traceWidth = 1.8f, dotSize = 8.0f;

    /** The RAMP value as published; a value that is not a number reads as OFF. */
    float publishedRamp (const QorvKytProcessor& processor) noexcept
    {
        const float v = processor.telemetry().rampDisplayValue.load (std::memory_order_relaxed);
        // -1 is the off marker; paint treats any negative value as OFF.
        return std::isfinite (v) ? v : -1.0f;
    }
} // namespace

RampDisplay::RampDisplay (QorvKytProcessor& p) : processor (p)
{
    // Starting with every slot at -1 makes the whole buffer a gap, so the trace grows in from the
    // right.
    history.fill (-1.0f);
    // Clicks pass through to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
    startTimer (pollMs);
}

RampDisplay::~RampDisplay()
{
    stopTimer();
}

void RampDisplay::timerCallback()
{
    // writeIndex always names the oldest slot, so each sample overwrites the oldest one.
    history[(size_t) writeIndex] = publishedRamp (processor);
    writeIndex = (writeIndex + 1) % historySize;
    repaint();
}

void RampDisplay::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const int w = getWidth(), h = getHeight();

    drawInset (g, getLocalBounds().toFloat(), false);

    const int gw = std::max (0, w - 2 * plotX), gh = std::max (0, h - 2 * plotY);
    const int bottom = plotY + gh;

    if (gw > 0)
    {
        g.setColour (p.track);
        for (const int y : { bottom, bottom - gh / 2, bottom - gh })
            g.fillRect (plotX, y, gw, 1);
    }

    const float v = publishedRamp (processor);
    if (v < 0.0f)
    {
        g.setColour (p.dimText);
        g.setFont (plainFont (15.0f));
        g.drawFittedText ("RAMP OFF\npick a shape, then switch on the DIPs it should move",
                          { 12, plotY, std::max (0, w - 24), gh }, juce::Justification::centred, 2);
        return;
    }

    juce::Path trace;
    bool previousDrawn = false;
    for (int i = 0; i < historySize; ++i)
    {
        // Starting at writeIndex reads oldest first, so i 0 is the left edge and the newest sample
        // lands at the right.
        const float u = history[(size_t) ((writeIndex + i) % historySize)];
        // Off samples break the trace; the next drawn sample starts a new sub-path.
        if (u < 0.0f)
        {
            previousDrawn = false;
            continue;
        }

        // Spacing by historySize - 1 puts the last sample at plotX + gw.
        const float x = (float) plotX + (float) i * (float) gw / (float) (historySize - 1);
        // A value is a fraction of the plot height: 0 on the bottom line, 0.5 on the middle one, 1
        // on the top.
        const float y = (float) bottom - u * (float) gh;
        if (previousDrawn)
            trace.lineTo (x, y);
        else
            trace.startNewSubPath (x, y);
        previousDrawn = true;
    }

    const auto stroke = [&] (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };
    g.setColour (withAlphaByte (p.accent, 0x33));
    g.strokePath (trace, stroke (traceGlowWidth));
    g.setColour (p.accent);
    g.strokePath (trace, stroke (traceWidth));

    g.setColour (p.text);
    // The dot uses the value read now, which can be newer than the last stored sample.
    g.fillEllipse (juce::Rectangle<float> (dotSize, dotSize)
                       .withCentre ({ (float) (plotX + gw), (float) bottom - v * (float) gh }));

    g.setColour (p.dimText);
    g.setFont (plainFont (13.0f));
    // Rounded percentage: 0.456 shows as 46%.
    g.drawText (juce::String ((int) std::lround (v * 100.0f)) + "%", juce::Rectangle<int> (plotX, plotY, gw, 16),
                juce::Justification::topRight, true);
}

} // namespace qorv::kyt::ui

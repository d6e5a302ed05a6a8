#include "ui/editor/LoopDisplay.h"

#include "core/QorvKytProcessor.h"
#include "ui/editor/LoopExport.h"
#include "ui/editor/LoopSwitch.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <utility>

namespace qorv::kyt::ui
{

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    constexpr float margin = 14.0f;      // above the header and below the strip
    constexpr float tapeX = 16.0f;       // left edge of the header, tape and strip
    constexpr float wholeEdge = 0.001f;  // a SECTION this close to 0 and 1 is the whole loop
    constexpr float shortestSpan = 0.001f;
    constexpr float shortestSection = 0.01f;
    constexpr int columnsOfARecording = 160; // 8 s of 0.05 s columns fill the tape before it scrolls
    constexpr double sixteenthOfABeat = 0.25;
    constexpr double beatsPerBar = 4.0;
    constexpr int mostGridLines = 128;
    constexpr juce::uint32 blinkMs = 250;

    const char* const badgeLabel = "DRAG THE LOOP OUT";

    juce::String separator()
    {
        return juce::String (juce::CharPointer_UTF8 ("   \xc2\xb7   "));
    }

    /** A published peak as a bar height factor: square-rooted so quiet loops still show. */
    float barLevel (float peak) noexcept
    {
        return peak > 0.0f ? std::sqrt (std::min (peak, 1.0f)) : 0.0f; // NaN reads as silence
    }

    float plainOf (const QorvKytProcessor& p, int index) noexcept
    {
        auto* parameter = p.params[(size_t) index];
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    bool isWhole (float lo, float hi) noexcept
    {
        return lo <= wholeEdge && hi >= 1.0f - wholeEdge;
    }

    /** "4" for a whole number of bars (within 0.01), else one decimal. */
    juce::String barsText (double bars)
    {
        const double whole = std::round (bars);
        return std::abs (bars - whole) <= 0.01 ? juce::String ((int) whole) : juce::String (bars, 1);
    }
} // namespace

LoopDisplay::LoopDisplay (QorvKytProcessor& p)
    : processor (p)
{
    setTooltip ("The loop. Drag across it to choose the SECTION that plays (START to END, on the sixteenths when "
                "locked); drag its ends to move them; double-click: the whole loop. DRAG THE LOOP OUT (bottom "
                "right): a WAV, also kept in Music / Tolvaran / QORV ZEMBROVA / Loops.");
    neverTakeFocus (*this);
    startExternalDrag = [this] (const juce::StringArray& urls)
    { return juce::DragAndDropContainer::performExternalDragDropOfFiles (urls, false, this); };
    startTimer (pollMs);
}

LoopDisplay::~LoopDisplay()
{
    stopTimer();
    // A window closed in the middle of a SECTION drag never sends the release.
    finishGesture();
}

void LoopDisplay::timerCallback()
{
    repaint();
}

//==============================================================================
float LoopDisplay::sectionStart() const noexcept
{
    return plainOf (processor, param::loopStart);
}

float LoopDisplay::sectionEnd() const noexcept
{
    return plainOf (processor, param::loopEnd);
}

juce::Range<float> LoopDisplay::visibleSpan() const noexcept
{
    // A SECTION gesture maps the mouse through the span of its press: a zoomed tape that followed
    // the SECTION being dragged would run away under the mouse.
    if (gesture >= startHandleGesture)
        return pressSpan;
    if (! zoomed)
        return { 0.0f, 1.0f };
    const float a = sectionStart(), b = sectionEnd();
    return { std::min (a, b), std::max (a, b) };
}

float LoopDisplay::positionToX (float position) const noexcept
{
    const auto span = visibleSpan();
    return waveArea.getX()
         + (position - span.getStart()) / std::max (span.getLength(), shortestSpan) * waveArea.getWidth();
}

float LoopDisplay::xToPosition (float x) const noexcept
{
    const auto span = visibleSpan();
    const float p = (x - waveArea.getX()) / std::max (waveArea.getWidth(), 1.0f) * std::max (span.getLength(), shortestSpan)
                  + span.getStart();
    return juce::jlimit (0.0f, 1.0f, p);
}

float LoopDisplay::snapped (float position) const noexcept
{
    const double beats = processor.telemetry().looper.loopBeats.load (relaxed);
    if (! (beats > 0.0))
        return position; // a free loop has no sixteenths

    const double q = sixteenthOfABeat / beats;
    const double p = q * std::round (position / q);
    return juce::jlimit (0.0f, 1.0f, (float) p);
}

//==============================================================================
void LoopDisplay::mouseMove (const juce::MouseEvent& e)
{
    const float x = e.position.x;
    const bool nearEnd = std::abs (x - positionToX (sectionStart())) < handleReach
                      || std::abs (x - positionToX (sectionEnd())) < handleReach;
    auto shape = nearEnd ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::IBeamCursor;
    if (badgeArea.contains (e.position))
        shape = juce::MouseCursor::DraggingHandCursor;
    setMouseCursor (shape);
    repaint(); // the badge's hover look
}

void LoopDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragStarted = false;
    finishGesture();

    const auto& looper = processor.telemetry().looper;
    if (isRightClick (e) || looper.bins.load (relaxed) == 0
        || looper.state.load (relaxed) == (int) LoopState::Recording)
        return;

    if (badgeArea.contains (e.position))
    {
        gesture = dragOutGesture;
        return;
    }

    // Both ends stay inside one gesture until the mouse is up, so the drag is one undo step.
    processor.undoManager.beginNewTransaction();
    for (int i : { (int) param::loopStart, (int) param::loopEnd })
        processor.params[(size_t) i]->beginChangeGesture();

    pressSpan = visibleSpan();
    const float x = e.position.x;
    if (std::abs (x - positionToX (sectionStart())) < handleReach)
        gesture = startHandleGesture;
    else if (std::abs (x - positionToX (sectionEnd())) < handleReach)
        gesture = endHandleGesture;
    else
    {
        gesture = newSectionGesture;
        anchor = snapped (xToPosition (x));
    }
}

void LoopDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (gesture == dragOutGesture)
    {
        dragLoopOut (e);
        return;
    }
    if (gesture == noGesture)
        return;
    if (gesture == newSectionGesture && e.getDistanceFromDragStart() < sectionDragDistance)
        return;

    const float p = snapped (xToPosition (e.position.x));
    float start = sectionStart(), end = sectionEnd();
    switch (gesture)
    {
        case startHandleGesture: start = std::min (end - shortestSection, p); break;
        case endHandleGesture: end = std::max (start + shortestSection, p); break;
        default:
            start = std::min (p, anchor);
            end = std::max (std::max (p, anchor), start + shortestSection);
            break;
    }

    for (auto [index, value] : { std::pair<int, float> { param::loopStart, start }, { param::loopEnd, end } })
    {
        auto* parameter = processor.params[(size_t) index];
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

void LoopDisplay::mouseUp (const juce::MouseEvent&)
{
    finishGesture();
    repaint(); // a zoomed tape spreads the new SECTION
}

void LoopDisplay::finishGesture()
{
    if (std::exchange (gesture, (int) noGesture) >= startHandleGesture)
        for (int i : { (int) param::loopStart, (int) param::loopEnd })
            processor.params[(size_t) i]->endChangeGesture();
}

void LoopDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isRightClick (e) || badgeArea.contains (e.position))
        return;
    wholeLoop();
}

void LoopDisplay::wholeLoop()
{
    // The double-click arrives after the editor named the click's step: a step of its own.
    beginGestureAt (*this);
    processor.undoManager.beginNewTransaction();
    processor.setParameterWithGesture (param::loopStart, 0.0f);
    processor.setParameterWithGesture (param::loopEnd, 1.0f);
    nameGestureAt (*this);

    zoomed = false;
    if (onUnzoomed != nullptr)
        onUnzoomed();
    repaint();
}

//==============================================================================
void LoopDisplay::dragLoopOut (const juce::MouseEvent& e)
{
    // One drag-out per press, and only once the hand clearly drags.
    if (dragStarted || e.getDistanceFromDragStart() < dragOutDistance)
        return;
    dragStarted = true;

    // The loop as it is now, every frame from the same pass while an overdub or FADE rewrites it;
    // none while it is being recorded.
    LoopAudio loop;
    if (! processor.copyLoopForExport (loop) || loop.description.length <= 0)
        return;

    const int frames = std::min (loop.description.length, (int) std::min (loop.left.size(), loop.right.size()));
    const auto result = writeLoopFile (loop.left.data(), loop.right.data(), frames, loop.sampleRate, loopsFolder(),
                                       loopFileStem (processor.getName(), juce::Time::getCurrentTime()));
    if (! result.written())
    {
        if (onStatus != nullptr)
            onStatus ("LOOP  |  NOT DRAGGED OUT: " + result.problem);
        return;
    }

    lastLoopFile = result.file;
    // As a URL, so blanks and letters beyond ASCII in the path reach the drop target intact.
    if (result.file.existsAsFile() && startExternalDrag != nullptr)
        startExternalDrag ({ juce::URL (result.file).toString (false) });
}

//==============================================================================
juce::String LoopDisplay::headerText (int state, bool waiting, double seconds)
{
    const auto stopped = waiting ? separator() + "THE DAW IS STOPPED" : juce::String();
    switch (state)
    {
        case (int) LoopState::Empty: return "EMPTY";
        case (int) LoopState::Armed: return waiting ? "WAITING FOR THE DAW TO PLAY" : "WAITING FOR THE BAR";
        case (int) LoopState::Recording: return "REC" + stopped + "   " + juce::String (seconds, 1) + " S";
        default: return loopStateName (state) + stopped;
    }
}

juce::String LoopDisplay::lengthText (double seconds, double loopBeats, double bpm, int layers)
{
    const double bars = loopBeats > 0.0 ? loopBeats / beatsPerBar : seconds / (240.0 / std::max (bpm, 20.0));
    auto text = juce::String (seconds, 2) + " s" + separator() + barsText (bars)
              + (std::abs (bars - 1.0) <= 0.01 ? " BAR" : " BARS");
    if (layers > 0)
        text << separator() << layers << (layers == 1 ? " LAYER" : " LAYERS");
    return text;
}

juce::String LoopDisplay::emptyHint (int state, bool sync)
{
    if (state == (int) LoopState::Armed)
        return "it starts on the next bar line";
    return sync ? "press LOOP to record on purpose: it starts on the bar, closes on the bar"
                : "press LOOP to record on purpose: REC, press again: PLAY";
}

juce::String LoopDisplay::stripText (int place, bool locked, bool hasPpq)
{
    juce::String text = place == 0 ? "THROUGH FX: the loop plays back through the qorv and every effect"
                                   : "ON TOP: the loop is the finished sound (effects changed now don't touch it)";
    if (locked)
        text << separator() << "LOCKED TO THE " << (hasPpq ? "DAW'S BARS" : "BAR");
    return text;
}

juce::String LoopDisplay::sectionText (float lo, float hi)
{
    return "SECTION " + juce::String (juce::roundToInt (lo * 100.0f)) + "-" + juce::String (juce::roundToInt (hi * 100.0f))
         + " %   ";
}

//==============================================================================
void LoopDisplay::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const auto& looper = processor.telemetry().looper;
    const float w = (float) getWidth(), h = (float) getHeight();

    const int state = looper.state.load (relaxed);
    const auto sc = loopStateColour (state);
    const double seconds = looper.seconds.load (relaxed);
    const int bins = juce::jlimit (0, LoopTelemetry::numPeaks, looper.bins.load (relaxed));
    const double bpm = std::max (processor.telemetry().bpm.load (relaxed), 20.0);
    const double loopBeats = looper.loopBeats.load (relaxed);
    const bool waiting = looper.waiting.load (relaxed);
    const bool sync = plainOf (processor, param::loopSync) >= 0.5f;
    const bool blinkOn = (juce::Time::getMillisecondCounter() / blinkMs) % 2 == 0;

    // Layout, from the top: margin, header, tape, gap, strip, margin.
    const float inner = std::max (h - 2.0f * margin, 0.0f);
    const float hH = std::min (inner, 22.0f);
    const float rest = inner - hH;
    const float sH = std::min (rest, 16.0f);
    const float gap = std::min (rest - sH, 6.0f);
    const float tH = rest - sH - gap;
    const float W = std::max (w - 2.0f * tapeX, 0.0f);
    const float top = margin + hH;
    waveArea = { tapeX, top, W, tH };
    const float R = tapeX + W;
    const float centre = top + tH / 2.0f;
    const float sY = top + tH + gap;

    const float start = sectionStart(), end = sectionEnd();
    const float lo = std::min (start, end), hi = std::max (start, end);
    const bool whole = isWhole (lo, hi);

    // 1. Background.
    drawInset (g, getLocalBounds().toFloat(), false);

    // 2. Header.
    const juce::Rectangle<float> headerBox (tapeX, margin, W, hH);
    juce::Colour headerColour = sc;
    if (state == (int) LoopState::Empty || (state == (int) LoopState::Armed && ! blinkOn))
        headerColour = p.dimText;
    g.setColour (headerColour);
    g.setFont (panelFont (15.0f));
    g.drawText (headerText (state, waiting, seconds), headerBox, juce::Justification::centredLeft, true);

    // 3. Length line.
    if (state != (int) LoopState::Armed && seconds > 0.0)
    {
        g.setColour (p.dimText);
        g.setFont (plainFont (14.0f));
        g.drawText (lengthText (seconds, loopBeats, bpm, looper.layers.load (relaxed)), headerBox,
                    juce::Justification::centredRight, true);
    }

    // 4. Centre line.
    if (W > 0.0f)
    {
        g.setColour (withAlphaByte (p.track, 0x80));
        g.fillRect (tapeX, (float) (int) centre, W, 1.0f);
    }

    // 5. The tape.
    const auto peakAt = [&looper] (int i)
    { return looper.peaks[std::min (i, LoopTelemetry::numPeaks - 1)].load (relaxed); };

    if (state == (int) LoopState::Recording && bins > 0)
    {
        const float c = W / (float) std::max (bins, columnsOfARecording);
        const float b = std::max (c > 3.0f ? c - 1.0f : c, 1.0f);
        g.setColour (withAlphaByte (sc, 0xE6));
        for (int i = 0; i < bins; ++i)
        {
            const float half = std::max (barLevel (peakAt (i)) * tH * 0.5f, 1.0f);
            g.fillRect (tapeX + (float) i * c, centre - half, b, 2.0f * half);
        }
    }
    else if (bins > 0)
    {
        if (! whole)
        {
            const float left = std::max (positionToX (lo), tapeX);
            g.setColour (withAlphaByte (sc, 0x14));
            g.fillRect (left, top, std::min (positionToX (hi), R) - left, tH);
        }

        const float position = looper.position.load (relaxed);
        const juce::uint8 alpha = state == (int) LoopState::Stopped ? 0x66 : 0xE6;
        for (int i = 0; i < bins; ++i)
        {
            const float p0 = (float) i / (float) bins, p1 = (float) (i + 1) / (float) bins;
            const float x0 = positionToX (p0), x1 = positionToX (p1);
            if (x0 > R || x1 < tapeX)
                continue; // outside a zoomed span

            juce::Colour colour = sc;
            if (p1 <= lo || p0 >= hi)
                colour = p.dimText;
            else if (p0 > position || p0 < lo)
                colour = p.text;
            g.setColour (withAlphaByte (colour, alpha));

            const float half = std::max (barLevel (peakAt (i)) * tH * 0.5f, 1.0f);
            const float left = std::max (x0, tapeX);
            float width = std::min (x1, R) - left;
            if (width > 3.0f)
                width -= 1.0f;
            g.fillRect (left, centre - half, std::max (width, 1.0f), 2.0f * half);
        }

        // Grid: bars, or beats while zoomed on a short SECTION.
        const double beats = loopBeats > 0.0 ? loopBeats : seconds * 4.0 / (240.0 / bpm);
        const double step = zoomed && (double) (hi - lo) * beats <= 8.0 ? 1.0 : beatsPerBar;
        if (tH > 0.0f && beats >= 1.0 && beats / step <= mostGridLines)
        {
            for (double b = step; b < beats - 0.01; b += step)
            {
                const float x = positionToX ((float) (b / beats));
                if (x <= tapeX || x >= R)
                    continue;
                const bool onBar = std::fmod (b, beatsPerBar) < 0.01;
                g.setColour (withAlphaByte (p.dimText, onBar ? 0x66 : 0x33));
                g.fillRect ((float) (int) x, top, 1.0f, tH);
            }
        }

        if (! whole)
        {
            g.setColour (sc);
            for (float x : { positionToX (lo), positionToX (hi) })
            {
                if (x < tapeX - 1.0f || x > R + 1.0f)
                    continue;
                g.fillRect (x - 1.0f, top, 2.0f, tH);
                g.fillRoundedRectangle (x - 5.0f, top - 2.0f, 10.0f, 8.0f, 2.0f);
            }
        }

        const float x = positionToX (position);
        if (x >= tapeX && x <= R)
        {
            g.setColour (withAlphaByte (sc, 0x4C));
            g.fillRect (x - 2.0f, top, 5.0f, tH);
            g.setColour (p.text);
            g.fillRect (x - 0.5f, top, 1.5f, tH);
        }
    }
    else
    {
        g.setColour (p.dimText);
        g.setFont (plainFont (15.0f));
        g.drawText (emptyHint (state, sync), waveArea, juce::Justification::centred, true);
    }

    // 6. Bottom strip.
    const auto strip = plainFont (12.0f);
    g.setColour (withAlphaByte (p.dimText, 0xCC));
    g.setFont (strip);
    g.drawText (stripText (juce::roundToInt (plainOf (processor, param::loopPlace)), looper.locked.load (relaxed),
                          processor.telemetry().hasPpq.load (relaxed)),
                juce::Rectangle<float> (tapeX, sY, W, sH), juce::Justification::centredLeft, true);

    // 7. The drag-out badge, while there is a loop to drag.
    badgeArea = {};
    if (bins > 0 && state != (int) LoopState::Recording)
    {
        const float bw = std::min (W, strip.getStringWidthFloat (badgeLabel) + 18.0f);
        badgeArea = { R - bw, sY - 3.0f, std::max (bw, 0.0f), std::max (sH + 6.0f, 0.0f) };
        const auto mouse = getMouseXYRelative();
        const bool highlighted = isMouseOver (false)
                              && badgeArea.contains ((float) mouse.x, (float) mouse.y);
        drawWell (g, badgeArea, highlighted);
        g.setColour (withAlphaByte (p.text, 0xD9));
        g.drawText (badgeLabel, badgeArea, juce::Justification::centred, true);

        // 8. The SECTION in per cent, left of the badge.
        if (! whole)
        {
            g.setColour (p.dimText);
            g.drawText (sectionText (lo, hi), juce::Rectangle<float> (tapeX, sY, W - bw, sH), juce::Justification::centredRight, true);
        }
    }
}

} // namespace qorv::kyt::ui

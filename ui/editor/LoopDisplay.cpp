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
    constexpr int columnsOfARecording = 160; // 8 s of 0.05 s columns fill the tape before they narrow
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
// The paint, stage by stage. Every stage draws from one Frame: the looper's state, length,
// position and number of bins are read once, so the header, the bars and the play position agree
// even while the audio thread publishes between two stages (the peaks are read as they are drawn).

struct LoopDisplay::Frame
{
    // The looper as published.
    int state = (int) LoopState::Empty;
    juce::Colour stateColour;
    double seconds = 0.0;
    int bins = 0; // 0 while there is nothing to draw
    double bpm = 120.0;
    double loopBeats = 0.0; // 0 for a free loop
    int layers = 0;
    float position = 0.0f;
    bool waiting = false;
    bool locked = false;
    bool hasPpq = false;

    // The settings the tape shows.
    bool sync = false;
    int place = 0;
    float lo = 0.0f, hi = 1.0f; // the SECTION, its ends in order even while a drag crosses them
    bool whole = true;

    // Where things go, from the top: margin, header, tape, gap, strip, margin.
    juce::Rectangle<float> header, tape, strip; // the bars grow from the tape's middle
};

namespace
{
    /** The font of the bottom strip; the badge and the SECTION text share it. */
    juce::Font stripFont()
    {
        return plainFont (12.0f);
    }

    float peakAt (const LoopTelemetry& looper, int bin) noexcept
    {
        return looper.peaks[std::min (bin, LoopTelemetry::numPeaks - 1)].load (relaxed);
    }

    /** Half a bar's height: at least a pixel, so a silent bin still shows the loop runs there. */
    float halfBar (const LoopTelemetry& looper, int bin, float tapeHeight) noexcept
    {
        return std::max (barLevel (peakAt (looper, bin)) * tapeHeight * 0.5f, 1.0f);
    }
} // namespace

LoopDisplay::Frame LoopDisplay::readFrame() const
{
    const auto& looper = processor.telemetry().looper;
    Frame f;
    f.state = looper.state.load (relaxed);
    f.stateColour = loopStateColour (f.state);
    f.seconds = looper.seconds.load (relaxed);
    f.bins = juce::jlimit (0, LoopTelemetry::numPeaks, looper.bins.load (relaxed));
    f.bpm = std::max (processor.telemetry().bpm.load (relaxed), 20.0);
    f.loopBeats = looper.loopBeats.load (relaxed);
    f.layers = looper.layers.load (relaxed);
    f.position = looper.position.load (relaxed);
    f.waiting = looper.waiting.load (relaxed);
    f.locked = looper.locked.load (relaxed);
    f.hasPpq = processor.telemetry().hasPpq.load (relaxed);

    f.sync = plainOf (processor, param::loopSync) >= 0.5f;
    f.place = juce::roundToInt (plainOf (processor, param::loopPlace));
    const float start = sectionStart(), end = sectionEnd();
    f.lo = std::min (start, end);
    f.hi = std::max (start, end);
    f.whole = isWhole (f.lo, f.hi);

    // A display too short for everything keeps the header, then the strip, then the gap, and lets
    // the tape shrink first: the texts say what the looper does even where no bars fit.
    const float width = (float) getWidth(), height = (float) getHeight();
    const float inner = std::max (height - 2.0f * margin, 0.0f);
    const float headerHeight = std::min (inner, 22.0f);
    const float belowHeader = inner - headerHeight;
    const float stripHeight = std::min (belowHeader, 16.0f);
    const float gap = std::min (belowHeader - stripHeight, 6.0f);
    const float tapeHeight = belowHeader - stripHeight - gap;
    const float tapeWidth = std::max (width - 2.0f * tapeX, 0.0f);
    const float tapeTop = margin + headerHeight;

    f.header = { tapeX, margin, tapeWidth, headerHeight };
    f.tape = { tapeX, tapeTop, tapeWidth, tapeHeight };
    f.strip = { tapeX, tapeTop + tapeHeight + gap, tapeWidth, stripHeight };
    return f;
}

void LoopDisplay::paint (juce::Graphics& g)
{
    const auto frame = readFrame();
    waveArea = frame.tape; // the mouse maps through the tape of the last paint

    drawInset (g, getLocalBounds().toFloat(), false);
    paintHeader (g, frame);
    paintLength (g, frame);
    paintCentreLine (g, frame);

    if (frame.bins == 0)
        paintEmptyHint (g, frame);
    else if (frame.state == (int) LoopState::Recording)
        paintRecording (g, frame);
    else
    {
        // Back to front: the tint lies under the bars, the grid over them, and the handles and
        // the play position on top, where the hand looks for them.
        paintSectionTint (g, frame);
        paintBars (g, frame);
        paintGrid (g, frame);
        paintHandles (g, frame);
        paintPlayPosition (g, frame);
    }

    paintStrip (g, frame);
    paintBadge (g, frame);
}

void LoopDisplay::paintHeader (juce::Graphics& g, const Frame& f) const
{
    // An empty looper's name stays quiet; an armed one blinks, for it waits on something outside
    // the plug-in (the bar line or the DAW) and the eye should find it.
    const bool blinkOn = (juce::Time::getMillisecondCounter() / blinkMs) % 2 == 0;
    const bool dim = f.state == (int) LoopState::Empty || (f.state == (int) LoopState::Armed && ! blinkOn);
    g.setColour (dim ? currentPalette().dimText : f.stateColour);
    g.setFont (panelFont (15.0f));
    g.drawText (headerText (f.state, f.waiting, f.seconds), f.header, juce::Justification::centredLeft, true);
}

void LoopDisplay::paintLength (juce::Graphics& g, const Frame& f) const
{
    // An armed looper's seconds belong to no loop yet.
    if (f.state == (int) LoopState::Armed || ! (f.seconds > 0.0))
        return;
    g.setColour (currentPalette().dimText);
    g.setFont (plainFont (14.0f));
    g.drawText (lengthText (f.seconds, f.loopBeats, f.bpm, f.layers), f.header, juce::Justification::centredRight,
                true);
}

void LoopDisplay::paintCentreLine (juce::Graphics& g, const Frame& f) const
{
    // The line the bars grow from, on a whole pixel so it stays one crisp line at any height.
    if (! (f.tape.getWidth() > 0.0f))
        return;
    g.setColour (withAlphaByte (currentPalette().track, 0x80));
    g.fillRect (tapeX, (float) (int) f.tape.getCentreY(), f.tape.getWidth(), 1.0f);
}

void LoopDisplay::paintEmptyHint (juce::Graphics& g, const Frame& f) const
{
    g.setColour (currentPalette().dimText);
    g.setFont (plainFont (15.0f));
    g.drawText (emptyHint (f.state, f.sync), f.tape, juce::Justification::centred, true);
}

void LoopDisplay::paintRecording (juce::Graphics& g, const Frame& f) const
{
    // A recording has no length to spread over the tape yet: its columns keep one width, so it
    // visibly grows from the left, until it is longer than the tape holds and squeezes to fit.
    const auto& looper = processor.telemetry().looper;
    const float column = f.tape.getWidth() / (float) std::max (f.bins, columnsOfARecording);
    const float bar = std::max (column > 3.0f ? column - 1.0f : column, 1.0f); // a gap once there is room
    g.setColour (withAlphaByte (f.stateColour, 0xE6));
    for (int i = 0; i < f.bins; ++i)
    {
        const float half = halfBar (looper, i, f.tape.getHeight());
        g.fillRect (tapeX + (float) i * column, f.tape.getCentreY() - half, bar, 2.0f * half);
    }
}

void LoopDisplay::paintSectionTint (juce::Graphics& g, const Frame& f) const
{
    // A faint wash behind what plays, so the SECTION shows even over quiet stretches.
    if (f.whole)
        return;
    const float left = std::max (positionToX (f.lo), tapeX);
    g.setColour (withAlphaByte (f.stateColour, 0x14));
    g.fillRect (left, f.tape.getY(), std::min (positionToX (f.hi), f.tape.getRight()) - left, f.tape.getHeight());
}

void LoopDisplay::paintBars (juce::Graphics& g, const Frame& f) const
{
    // One bar per display bin. Its colour says where it lies: outside the SECTION dim, inside it
    // the state's colour once played and the text colour still to come. A stopped loop fades.
    const auto& p = currentPalette();
    const auto& looper = processor.telemetry().looper;
    const juce::uint8 alpha = f.state == (int) LoopState::Stopped ? 0x66 : 0xE6;
    for (int i = 0; i < f.bins; ++i)
    {
        const float p0 = (float) i / (float) f.bins, p1 = (float) (i + 1) / (float) f.bins;
        const float x0 = positionToX (p0), x1 = positionToX (p1);
        if (x0 > f.tape.getRight() || x1 < tapeX)
            continue; // outside a zoomed span

        juce::Colour colour = f.stateColour;
        if (p1 <= f.lo || p0 >= f.hi)
            colour = p.dimText;
        else if (p0 > f.position || p0 < f.lo)
            colour = p.text;
        g.setColour (withAlphaByte (colour, alpha));

        // Clipped to the tape; a pixel between bars once they are wide enough to spare it.
        const float half = halfBar (looper, i, f.tape.getHeight());
        const float left = std::max (x0, tapeX);
        float width = std::min (x1, f.tape.getRight()) - left;
        if (width > 3.0f)
            width -= 1.0f;
        g.fillRect (left, f.tape.getCentreY() - half, std::max (width, 1.0f), 2.0f * half);
    }
}

void LoopDisplay::paintGrid (juce::Graphics& g, const Frame& f) const
{
    // Bar lines, or beat lines while zoomed on a SECTION of 8 beats or fewer, which holds one bar
    // line or none. A free loop counts its beats from the tempo. Past mostGridLines the lines
    // would only grey the tape over.
    const double beats = f.loopBeats > 0.0 ? f.loopBeats : f.seconds * 4.0 / (240.0 / f.bpm);
    const double step = zoomed && (double) (f.hi - f.lo) * beats <= 8.0 ? 1.0 : beatsPerBar;
    if (! (f.tape.getHeight() > 0.0f && beats >= 1.0 && beats / step <= mostGridLines))
        return;

    const auto& p = currentPalette();
    for (double b = step; b < beats - 0.01; b += step)
    {
        const float x = positionToX ((float) (b / beats));
        if (x <= tapeX || x >= f.tape.getRight())
            continue; // the tape's own edges need no line
        const bool onBar = std::fmod (b, beatsPerBar) < 0.01;
        g.setColour (withAlphaByte (p.dimText, onBar ? 0x66 : 0x33));
        g.fillRect ((float) (int) x, f.tape.getY(), 1.0f, f.tape.getHeight());
    }
}

void LoopDisplay::paintHandles (juce::Graphics& g, const Frame& f) const
{
    // A line at each SECTION end and a tab that sticks out above the tape, to be grabbed. A
    // zoomed tape puts its ends on the edges; a pixel's slack keeps them drawn there.
    if (f.whole)
        return;
    g.setColour (f.stateColour);
    for (float x : { positionToX (f.lo), positionToX (f.hi) })
    {
        if (x < tapeX - 1.0f || x > f.tape.getRight() + 1.0f)
            continue;
        g.fillRect (x - 1.0f, f.tape.getY(), 2.0f, f.tape.getHeight());
        g.fillRoundedRectangle (x - 5.0f, f.tape.getY() - 2.0f, 10.0f, 8.0f, 2.0f);
    }
}

void LoopDisplay::paintPlayPosition (juce::Graphics& g, const Frame& f) const
{
    // A glow in the state's colour around a thin line: the line says where, the glow lets the
    // eye find it over bars of the same colour.
    const float x = positionToX (f.position);
    if (! (x >= tapeX && x <= f.tape.getRight()))
        return; // outside a zoomed span
    g.setColour (withAlphaByte (f.stateColour, 0x4C));
    g.fillRect (x - 2.0f, f.tape.getY(), 5.0f, f.tape.getHeight());
    g.setColour (currentPalette().text);
    g.fillRect (x - 0.5f, f.tape.getY(), 1.5f, f.tape.getHeight());
}

void LoopDisplay::paintStrip (juce::Graphics& g, const Frame& f) const
{
    g.setColour (withAlphaByte (currentPalette().dimText, 0xCC));
    g.setFont (stripFont());
    g.drawText (stripText (f.place, f.locked, f.hasPpq), f.strip, juce::Justification::centredLeft, true);
}

void LoopDisplay::paintBadge (juce::Graphics& g, const Frame& f)
{
    // Only a finished loop can be dragged out; a press finds no badge otherwise.
    badgeArea = {};
    if (f.bins == 0 || f.state == (int) LoopState::Recording)
        return;

    // The badge covers the strip's right end, a little taller than the strip so the well reads
    // as a key. Its hover look comes from the mouse as it is now: mouseMove repaints.
    const auto& p = currentPalette();
    const auto font = stripFont();
    const float badgeWidth = std::min (f.strip.getWidth(), font.getStringWidthFloat (badgeLabel) + 18.0f);
    badgeArea = { f.tape.getRight() - badgeWidth, f.strip.getY() - 3.0f, std::max (badgeWidth, 0.0f),
                  std::max (f.strip.getHeight() + 6.0f, 0.0f) };
    const auto mouse = getMouseXYRelative();
    const bool highlighted = isMouseOver (false) && badgeArea.contains ((float) mouse.x, (float) mouse.y);
    drawWell (g, badgeArea, highlighted);
    g.setColour (withAlphaByte (p.text, 0xD9));
    g.setFont (font);
    g.drawText (badgeLabel, badgeArea, juce::Justification::centred, true);

    // The SECTION in per cent, right-aligned against the badge; the whole loop needs no words.
    if (f.whole)
        return;
    g.setColour (p.dimText);
    g.drawText (sectionText (f.lo, f.hi), f.strip.withWidth (f.strip.getWidth() - badgeWidth),
                juce::Justification::centredRight, true);
}

} // namespace qorv::kyt::ui

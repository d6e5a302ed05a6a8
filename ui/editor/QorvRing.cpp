/*
 * Draws the processor's recording memory as a clock face and lets the mouse steer where the qorv
 * reads from. A timer eases the shown span towards a target taken from the published telemetry and
 * repaints. Paint derives the hand angle from the published now position and layers the ring,
 * marks, window arc, spokes, hand, read heads, centre button and texts. A press on the centre
 * flips capture; a press on the ring opens an undo transaction and a change gesture on the aim
 * parameter chosen by REACH, drags write it through aimAt, and release or destruction closes that
 * gesture once. Floats from the telemetry are loaded relaxed and guarded against non-finite values
 * where they feed geometry.
 */
#include "ui/editor/QorvRing.h"

#include "core/QorvKytProcessor.h"
#include "ui/editor/BandView.h"
#include "ui/look/ChoiceControls.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <utility>

namespace qorv::kyt::ui
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr float twoPiF = juce::MathConstants<float>::twoPi;

    // The centre button is the capture switch whatever REACH is; mouseDown and targetAt both map
    // the centre to it.
    constexpr int captureParam = param::qorvCapture;
    // The centre button's radius as a fraction of the ring radius R; inCentre, paint's hover test
    // and the drawn button all use this one proportion.
    constexpr float centreProportion = 0.4f;
    // Each timer tick closes this fraction of the gap between span and its target: from 30 s
    // towards 80 s the first tick gives 40 s, the next 48 s.
    constexpr float spanEase = 0.2f;
    // spanTarget stretches the window's distance by this factor and adds this many seconds, so the
    // window's far edge lands short of a full turn: a window 25 s back gives a 32 s span, putting
    // that edge 25/32 of a turn behind the hand.
    constexpr float spanStretch = 1.2f, spanMargin = 2.0f;
    // Spokes per full span; each covers span / 300 seconds, 0.1 s at the default 30 s span.
    constexpr int numSpokes = 300;
    // paintMarks doubles its tick unit until no more than this many ticks fit in the span.
    constexpr int maxMarks = 90;
    // The ranges aimValue clamps BARS AGO and the song bar to.
    constexpr int maxBarsAgo = 64, maxSongBar = 999;
    // Bar lengths assume four beats per bar; tempi below 20 BPM are raised to it, so a bar never
    // exceeds 12 s.
    constexpr double beatsPerBar = 4.0, slowestBpm = 20.0;

    // The age gradient of the spokes (the same in both skins).
    const juce::Colour pink (0xFFFF6482);
    const juce::Colour violet (0xFF6A4F8F);

    constexpr auto relaxed = std::memory_order_relaxed;

    /** A value the audio thread published, made safe to compute with. */
    float finiteOr (float value, float fallback) noexcept
    {
        // NaN or infinite values yield the fallback.
        return std::isfinite (value) ? value : fallback;
    }

    template <typename T>
    T frac (T x) noexcept
    {
        // Fractional part measured towards negative infinity, so negative inputs wrap into 0..1:
        // frac(-0.25) is 0.75. The ring relies on this to wrap positions of the circular memory.
        return x - std::floor (x);
    }

    /** A point at a radius and an angle (clockwise from 12 o'clock) around c. */
    juce::Point<float> polar (juce::Point<float> c, float radius, float angle) noexcept
    {
        // Sine for x and negative cosine for y because screen y grows downwards: angle 0 points
        // straight up, pi/2 points right.
        return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
    }

    // Seconds per four-beat bar; a non-finite tempo counts as 120 BPM, giving 2 s.
    double barSeconds (double bpm) noexcept
    {
        const double b = std::isfinite (bpm) ? std::max (bpm, slowestBpm) : 120.0;
        return 60.0 * beatsPerBar / b;
    }

    juce::Colour spokeColour (const Palette& p, float f) noexcept
    {
        // Age f is mapped through four segments between these stops. For f = 0.34 the loop stops
        // at k 1 and blends accent into pink halfway, (0.34 - 0.18) / 0.32. k never exceeds 3, so
        // colours[k + 1] stays in range; callers clamp f to 0..1.
        const float stops[] { 0.0f, 0.18f, 0.5f, 0.8f, 1.0f };
        const juce::Colour colours[] { p.text, p.accent, pink, violet, withAlphaByte (p.dimText, 0x99) };
        int k = 0;
        while (k < 3 && f > stops[k + 1])
            ++k;
        return colours[k].interpolatedWith (colours[k + 1], (f - stops[k]) / (stops[k + 1] - stops[k]));
    }

    float plainValueOf (const juce::RangedAudioParameter& p) noexcept
    {
        // getValue is the normalised 0..1 value; converting back gives the value in the
        // parameter's own range.
        return p.convertFrom0to1 (p.getValue());
    }
} // namespace

QorvRing::QorvRing (QorvKytProcessor& p)
    : processor (p), published (p.telemetry()),
      focusAttachment (*p.params[param::qorvFocus], [this] (float value) { parameterChanged (value); }, &p.undoManager)
{
    // sendInitialUpdate runs parameterChanged with the current FOCUS value now, so focusValue is
    // right before the first paint rather than waiting for a change.
    focusAttachment.sendInitialUpdate();
    getProperties().set (midiTargetProperty, (int) param::qorvFocus);
    setRepaintsOnMouseActivity (true);
    neverTakeFocus (*this);
    // The timer keeps the hand turning: each tick eases span and repaints.
    startTimer (pollMs);
}

QorvRing::~QorvRing()
{
    // A window closed in the middle of an aim never sends the release.
    finishAiming();
}

void QorvRing::parameterChanged (float newValue)
{
    // Called through focusAttachment on the message thread; only paintTexts reads focusValue.
    focusValue = newValue;
}

QorvRing::ReadMemory QorvRing::readMemory() const
{
    // The returned shared pointer keeps that store alive for as long as the caller holds the
    // ReadMemory.
    ReadMemory memory;
    memory.store = processor.readMemory();
    const double rate = processor.engineSampleRate();
    // seconds stays 0 without a store or a positive sample rate, which callers treat as no memory.
    // For example, 480000 frames of capacity at 48 kHz give 10 s.
    if (memory.store != nullptr && rate > 0.0)
        memory.seconds = (double) memory.store->capacity / rate;
    return memory;
}

bool QorvRing::ReadMemory::hasFrames() const noexcept
{
    // A store that exists but has never been written counts as empty, and aimAt refuses to aim
    // into it.
    return store != nullptr && store->totalWritten.load (relaxed) > 0;
}

//==============================================================================
juce::Point<float> QorvRing::centre() const noexcept
{
    // Keeps a 6 px margin on each side and clamps to zero on tiny sizes; at 200 x 150 the centre
    // is (100, 75).
    const float iw = (float) std::max (getWidth() - 12, 0), ih = (float) std::max (getHeight() - 12, 0);
    return { iw / 2.0f + 6.0f, ih / 2.0f + 6.0f };
}

float QorvRing::radius() const noexcept
{
    // Half the shorter inner side: 200 x 150 gives 138 / 2 = 69.
    return (float) std::min (std::max (getWidth() - 12, 0), std::max (getHeight() - 12, 0)) / 2.0f;
}

bool QorvRing::inCentre (juce::Point<float> p) const noexcept
{
    // Strictly inside 0.4 R: at R 69, a point 27.6 px or more away counts as the ring.
    return centreProportion * radius() > p.getDistanceFrom (centre());
}

int QorvRing::reach() const noexcept
{
    // REACH's plain value rounded to a choice index, read by aimParameterFor as 0, 1 or 2.
    return roundedChoice (plainValueOf (*processor.params[param::qorvReach]));
}

int QorvRing::aimParameterFor (int reachMode) noexcept
{
    // Any reach other than 1 or 2 falls back to FOCUS.
    switch (reachMode)
    {
        case 1: return param::qorvBarsAgo;
        case 2: return param::qorvSongBar;
        default: return param::qorvFocus;
    }
}

double QorvRing::handTurn (double memorySeconds) const noexcept
{
    // nowPosition is the write position as a fraction of the memory, so multiplying gives seconds
    // into the memory. A non-finite position or a zero memory leaves the hand at 12 o'clock.
    const double nowSec = (double) finiteOr (published.nowPosition.load (relaxed), 0.0f) * memorySeconds;
    // The hand makes one turn per span seconds of writing. With a 100 s memory at position 0.5 and
    // a span of 30, 50 / 30 gives turn 0.667, about 8 o'clock.
    return frac (nowSec / (double) span);
}

int QorvRing::targetAt (juce::Point<int> p)
{
    // The target follows the point: the centre gives capture, the ring gives whatever REACH aims
    // at this moment.
    return inCentre (p.toFloat()) ? captureParam : aimParameterFor (reach());
}

juce::String QorvRing::getTooltip()
{
    // Same centre test as mouseDown, so the tooltip matches what a click would do.
    if (inCentre (getMouseXYRelative().toFloat()))
        return "Click the centre: CAPTURE (the memory stops listening; the window becomes a loop).";
    return "The memory: what this track (or the one under FROM) heard, newest at the sun, older cooling to violet. "
           "The lit arc is the qorv window. Drag on the ring to aim it.";
}

//==============================================================================
void QorvRing::mouseDown (const juce::MouseEvent& e)
{
    // Right clicks start no gesture and write nothing.
    if (isRightClick (e))
        return;

    // Both the centre and an aim write right here, before the editor hears the mouse-down.
    beginGestureAt (*this);

    if (inCentre (e.position))
    {
        // The switch follows what the engine reports, not the parameter's own value.
        processor.setParameterWithGesture (captureParam, published.captureOn.load (relaxed) ? 0.0f : 1.0f);
        // A centre click leaves dragging false, so the following mouseUp closes no gesture.
        return;
    }

    // aimParam is fixed at the press, so a REACH change during the drag still writes and ends the
    // gesture on the same parameter.
    dragging = true;
    aimParam = aimParameterFor (reach());
    // A new undo transaction before the gesture opens keeps changes recorded during this drag
    // grouped apart from earlier ones.
    processor.undoManager.beginNewTransaction();
    // The gesture opens before the first aimAt, so the host sees the first written value inside
    // it.
    processor.params[(size_t) aimParam]->beginChangeGesture();
    // The press itself aims, so a click without a drag also moves the parameter.
    aimAt (e.position);
}

void QorvRing::mouseDrag (const juce::MouseEvent& e)
{
    // Only drags that began on the ring aim; drags from the centre or after a right click do
    // nothing.
    if (dragging)
        aimAt (e.position);
}

void QorvRing::mouseUp (const juce::MouseEvent&)
{
    finishAiming();
}

void QorvRing::finishAiming()
{
    // std::exchange clears dragging and returns its old value, so mouseUp and the destructor
    // together end the gesture at most once.
    if (std::exchange (dragging, false) && aimParam >= 0)
        processor.params[(size_t) aimParam]->endChangeGesture();
}

float QorvRing::aimValue (int aimParameter, float secondsBack, double bpm, int sourceBar, float focusMax) noexcept
{
    // At 120 BPM a bar is 2 s, so 7 s back is 3.5 bars.
    const auto barsBack = (float) ((double) secondsBack / barSeconds (bpm));

    if (aimParameter == param::qorvBarsAgo)
        return (float) juce::jlimit (1, maxBarsAgo, (int) std::round (barsBack));

    if (aimParameter == param::qorvSongBar)
    {
        // A source bar of 0 or less counts as bar 1, so song-bar aims then clamp to bar 1.
        const int current = std::max (sourceBar, 1);
        // From bar 10 and 3.5 bars back, 10 - 4 gives bar 6.
        return (float) juce::jlimit (1, maxSongBar, current - (int) std::round (barsBack));
    }

    // FOCUS takes the seconds directly, limited to 0..focusMax.
    return juce::jlimit (0.0f, focusMax, secondsBack);
}

void QorvRing::aimAt (juce::Point<float> p)
{
    // Nothing recorded, nothing to aim into (and no rate to turn an angle into seconds).
    const auto memory = readMemory();
    const double capSec = memory.seconds;
    if (! (capSec > 0.0) || ! memory.hasFrames() || aimParam < 0)
        return;

    // Half the size equals centre() whenever the component is at least 12 px each way.
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    // atan2(dx, -dy) measures clockwise from 12 o'clock to match polar; dividing by 2 pi and
    // wrapping gives t in 0..1.
    const float t = frac ((float) (std::atan2 (p.x - cx, -(p.y - cy)) / twoPi));
    const auto u = (float) handTurn (capSec);
    // How far the point lies behind the hand, as a turn fraction times span. With the hand at 0.25
    // (3 o'clock) and a span of 30, a point at 12 o'clock gives 7.5 s back; one at 6 o'clock gives
    // frac(-0.25) = 0.75, or 22.5 s.
    const float secondsBack = frac (u - t) * span;
    if (! std::isfinite (secondsBack))
        return;

    const float focusMax = paramSpecs()[(size_t) param::qorvFocus].maxValue;
    const float v = aimValue (aimParam, secondsBack, published.bpm.load (relaxed), published.sourceBar.load (relaxed), focusMax);

    auto* parameter = processor.params[(size_t) aimParam];
    // The plain value is normalised for setValueNotifyingHost, which also informs the host within
    // the open gesture.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
}

//==============================================================================
float QorvRing::spanTarget (float windowStart, float nowPosition, float memorySeconds) noexcept
{
    // A negative start means no window; non-finite input also falls back to minSpan.
    if (windowStart < 0.0f || ! std::isfinite (windowStart) || ! std::isfinite (nowPosition))
        return minSpan;
    // Seconds from window start to now, stretched and padded. With a 100 s memory, now at 0.5 and
    // start at 0.25, that is 25 s, and 25 * 1.2 + 2 = 32 s.
    const float x = frac (nowPosition - windowStart) * memorySeconds * spanStretch + spanMargin;
    // Below 30 s the result is 30 s even if the memory is shorter; above that, the memory length
    // caps it.
    return x < minSpan ? minSpan : std::min (memorySeconds, x);
}

void QorvRing::timerCallback()
{
    // With no memory capSec is 0, so x becomes 2 s and the target stays at 30 s.
    const auto capSec = (float) readMemory().seconds;
    const float target = spanTarget (published.windowStart.load (relaxed), published.nowPosition.load (relaxed), capSec);
    span += (target - span) * spanEase;
    // Guards against a NaN or collapsed span, since the angles divide by it.
    if (! std::isfinite (span) || span < 1.0f)
        span = minSpan;
    // Repaints on every tick, about 30 times a second.
    repaint();
}

//==============================================================================
void QorvRing::paintMarks (juce::Graphics& g, juce::Point<float> c, float r, float hand, int reachMode) const
{
    const auto& p = currentPalette();
    // Ticks are bars when aiming in bars; otherwise they are 1, 5 or 10 s by span, so 30 s gives 1
    // s ticks and 100 s gives 5 s ticks.
    double unit = reachMode != 0 ? barSeconds (published.bpm.load (relaxed)) : (span <= 40.0f ? 1.0 : (span <= 120.0f ? 5.0 : 10.0));
    // Bars of 2 s in a 200 s span give 100 ticks, so the unit doubles to 4 s and 50 ticks remain.
    while ((double) span / unit > maxMarks)
        unit *= 2.0;
    // Every fourth bar tick is major. Second ticks are major every 5 when 1 s apart and every 6
    // when 2 s or more apart, so 5 s ticks give a major every 30 s.
    const int period = reachMode != 0 ? 4 : (unit >= 2.0 ? 6 : 5);

    for (int i = 0; (double) i * unit < (double) span; ++i)
    {
        const bool major = i % period == 0;
        // Ticks run counter-clockwise from the hand, one per unit further back in time.
        const float angle = hand - twoPiF * (float) ((double) i * unit) / span;
        g.setColour (withAlphaByte (p.dimText, major ? 0xB2 : 0x59));
        g.drawLine ({ polar (c, 0.97f * r, angle), polar (c, (major ? 0.90f : 0.93f) * r, angle) }, 1.0f);
    }
}

void QorvRing::paintWindow (juce::Graphics& g, juce::Point<float> c, float r, float r0, float hand, double capSec,
                            juce::Colour ring) const
{
    const float start = published.windowStart.load (relaxed), length = published.windowLength.load (relaxed);
    // A negative or NaN start, or a zero, negative or NaN length, means there is no window to
    // draw.
    if (! (start >= 0.0f) || ! (length > 0.0f))
        return;

    // Seconds back to the window's start, wrapped across the memory's end.
    const float far = frac (finiteOr (published.nowPosition.load (relaxed), 0.0f) - start) * (float) capSec;
    // A window whose far end lies beyond the span is not drawn at all rather than clipped.
    if (! (far <= span))
        return;
    // The near end is length seconds closer, stopped at the hand. With a 100 s memory, now at 0.5,
    // start at 0.3 and length 0.1, far is 20 s and near is 10 s.
    const float near = std::max (far - length * (float) capSec, 0.0f);
    const float a1 = hand - twoPiF * far / span, a2 = hand - twoPiF * near / span;

    juce::Path fill;
    // The segment runs from r0 out to 0.92 R; addPieSegment takes the inner radius as a proportion
    // of the outer.
    fill.addPieSegment (juce::Rectangle<float> (1.84f * r, 1.84f * r).withCentre (c), a1, a2, r0 / (0.92f * r));
    g.setColour (withAlphaByte (ring, 0x1A));
    g.fillPath (fill);

    juce::Path arc;
    // The arc is drawn twice: a wide faint stroke as a glow, then a thin full-colour line.
    arc.addCentredArc (c.x, c.y, 0.95f * r, 0.95f * r, 0.0f, a1, a2, true);
    g.setColour (withAlphaByte (ring, 0x40));
    g.strokePath (arc, juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    g.setColour (ring);
    g.strokePath (arc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void QorvRing::paintSpokes (juce::Graphics& g, juce::Point<float> c, float r, float hand,
                            const ReadMemory& memory) const
{
    constexpr int numBins = MemoryStore::numOverviewBins;
    const auto& p = currentPalette();
    const double capSec = memory.seconds;
    const double now = (double) finiteOr (published.nowPosition.load (relaxed), 0.0f);
    // The overview bins split the whole memory evenly, each binSeconds long.
    const double binSeconds = capSec / numBins;

    for (int i = 0; i < numSpokes; ++i)
    {
        // Spoke i covers a..b seconds back; spokes past the memory's length end the loop, so a
        // short memory leaves the rest of the ring empty.
        const double a = (double) i * span / numSpokes;
        if (a >= capSec)
            break;
        const double b = (double) (i + 1) * span / numSpokes;

        float peak = 0.0f;
        // There is at least one sample because a < b, even when a bin is longer than the spoke.
        for (double t = a; t < b; t += binSeconds)
        {
            // Position t seconds back as a memory fraction, wrapped, scaled to a bin index and
            // clamped.
            const int bin = juce::jlimit (0, numBins - 1, (int) (frac (now - t / capSec) * numBins));
            peak = std::max (peak, finiteOr (memory.store->overview[bin].load (relaxed), 0.0f));
        }

        // The square root lifts quiet levels: a peak of 0.25 draws as 0.5.
        const float level = std::sqrt (std::min (peak, 1.0f));
        // The half-length is at most 0.11 R and never under 0.6 px, so silence still shows a short
        // tick.
        const float q = std::max (level * 0.22f * r * 0.5f, 0.6f);
        const float age = (float) (a / span);
        // Opacity fades with age, from round(0.9 * 255) = 230 at the hand to 64 at the span's end.
        const int alpha = juce::jlimit (0, 255, juce::roundToInt (((1.0f - age) * 0.65f + 0.25f) * 255.0f));
        g.setColour (withAlphaByte (spokeColour (p, juce::jlimit (0.0f, 1.0f, age)), (juce::uint8) alpha));

        const float angle = hand - twoPiF * (float) ((a + b) / 2.0) / span;
        // Spokes are centred on 0.68 R, the radius the read-head dots also use.
        g.drawLine ({ polar (c, 0.68f * r - q, angle), polar (c, 0.68f * r + q, angle) }, 1.6f);
    }
}

void QorvRing::paintPlayheads (juce::Graphics& g, juce::Point<float> c, float r, float hand, double capSec) const
{
    const auto& p = currentPalette();
    const float now = finiteOr (published.nowPosition.load (relaxed), 0.0f);

    for (const auto& playhead : published.playheads)
    {
        const float head = playhead.load (relaxed);
        // Negative or NaN heads are inactive and skipped.
        if (! (head >= 0.0f))
            continue;
        // Seconds behind now, wrapped across the memory's end; heads older than the span are not
        // drawn.
        const float age = frac (now - head) * (float) capSec;
        if (! (age <= span))
            continue;

        const auto q = polar (c, 0.68f * r, hand - twoPiF * age / span);
        g.setColour (withAlphaByte (p.text, 0x40));
        g.fillEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre (q));
        g.setColour (p.text);
        g.fillEllipse (juce::Rectangle<float> (5.5f, 5.5f).withCentre (q));
    }
}

void QorvRing::paintTexts (juce::Graphics& g, juce::Point<float> c, float r0, bool captured) const
{
    const auto& p = currentPalette();
    // Two text lines sit above the centre, each as wide as the button.
    const juce::Rectangle<float> line1 (c.x - r0, c.y - 31.0f, 2.0f * r0, 26.0f);
    const juce::Rectangle<float> line2 (c.x - r0, c.y - 3.0f, 2.0f * r0, 18.0f);

    g.setFont (panelFont (22.0f));
    g.setColour (p.text);
    g.drawText (processor.params[param::qorvMode]->getCurrentValueAsText(), line1, juce::Justification::centred, true);

    const int reachMode = reach();
    const int songBar = roundedChoice (plainValueOf (*processor.params[param::qorvSongBar]));
    juce::String aim;
    if (reachMode == 2)
    {
        aim = "FROM BAR " + juce::String (songBar);
    }
    else if (reachMode == 1)
    {
        const int n = roundedChoice (plainValueOf (*processor.params[param::qorvBarsAgo]));
        aim = juce::String (n) + (n == 1 ? " BAR AGO" : " BARS AGO");
    }
    else
    {
        // Two decimals below 10 s and one above: 3.5 shows as "3.50 s back", 12.34 as "12.3 s
        // back".
        aim = juce::String ((double) focusValue, focusValue < 10.0f ? 2 : 1) + " s back";
    }

    g.setFont (plainFont (14.0f));
    g.setColour (p.dimText);
    g.drawText (processor.params[param::qorvLength]->getCurrentValueAsText() + juce::String::fromUTF8 ("  \xc2\xb7  ")
                    + aim,
                line2, juce::Justification::centred, true);

    juce::String status ("LISTENING");
    auto colour = withAlphaByte (p.dimText, 0xCC);
    // Captured outranks reading another track.
    if (captured)
    {
        status = "CAPTURED";
        colour = p.accent2;
    }
    else if (published.readingOther.load (relaxed))
    {
        status = "FROM " + bandSourceName (processor);
        colour = p.accent;
    }

    const int songBarStatus = published.songBarStatus.load (relaxed);
    const int sourceBar = published.sourceBar.load (relaxed);
    // Song-bar statuses 1 and 2 override every other status, captured included.
    if (songBarStatus == 1 || songBarStatus == 2)
    {
        status = "BAR " + juce::String (songBar) + (songBarStatus == 1 ? " NOT PLAYED YET" : " IS GONE (OVER 3 MIN)");
        colour = p.accent2;
    }
    else if (! captured && sourceBar > 0)
    {
        // Otherwise the current source bar is appended, unless captured.
        status += juce::String::fromUTF8 ("  \xc2\xb7  BAR ") + juce::String (sourceBar);
    }

    g.setFont (panelFont (11.0f));
    g.setColour (colour);
    // One line, which may be squeezed horizontally to 70 % of its width before it is cut.
    g.drawFittedText (status,
                      { juce::roundToInt (c.x - 0.9f * r0), juce::roundToInt (c.y + 22.0f), juce::roundToInt (1.8f * r0),
                        16 },
                      juce::Justification::centred, 1, 0.7f);
}

void QorvRing::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    // The capture state also picks the ring colour: accent2 while captured, accent otherwise.
    const bool captured = published.captureOn.load (relaxed);
    const auto ring = captured ? p.accent2 : p.accent;
    const auto c = centre();
    const float r = radius(), r0 = centreProportion * r;
    const int reachMode = reach();

    // Before the first preparation there is no memory: no spokes, window or heads, and the hand
    // rests at 12 o'clock.
    const auto memory = readMemory();
    const double capSec = memory.seconds;
    const bool hasMemory = capSec > 0.0;
    const auto hand = (float) (twoPi * handTurn (capSec));

    g.setColour (p.track);
    // Each later step paints over the earlier ones, so the centre button covers the hand's inner
    // end and the texts sit on top.
    g.drawEllipse (juce::Rectangle<float> (1.94f * r, 1.94f * r).withCentre (c), 1.0f);
    g.drawEllipse (juce::Rectangle<float> (2.0f * r0, 2.0f * r0).withCentre (c), 1.0f);

    paintMarks (g, c, r, hand, reachMode);
    if (hasMemory)
        paintWindow (g, c, r, r0, hand, capSec, ring);

    // A soft glow at 0.8 R along the hand, a radial gradient fading out within 0.5 R.
    const auto glow = polar (c, 0.8f * r, hand);
    g.setGradientFill (juce::ColourGradient (withAlphaByte (ring, 0x24), glow, withAlphaByte (ring, 0x00),
                                             glow + juce::Point<float> (0.5f * r, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (r, r).withCentre (glow));

    if (hasMemory)
        paintSpokes (g, c, r, hand, memory);

    // The hand runs from the button's edge to just inside the rim, drawn as a faint wide stroke
    // under a thin bright one.
    const juce::Line<float> handLine (polar (c, r0, hand), polar (c, 0.99f * r, hand));
    g.setColour (withAlphaByte (ring, 0x40));
    g.drawLine (handLine, 4.0f);
    g.setColour (withAlphaByte (ring, 0xE6));
    g.drawLine (handLine, 1.2f);

    // The sun marks the newest moment, at the rim.
    const auto sun = polar (c, 0.99f * r, hand);
    g.setGradientFill (juce::ColourGradient (withAlphaByte (ring, 0x8C), sun, withAlphaByte (ring, 0x00),
                                             sun + juce::Point<float> (16.0f, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (32.0f, 32.0f).withCentre (sun));
    g.setColour (p.text);
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (sun));

    if (hasMemory)
        paintPlayheads (g, c, r, hand, capSec);

    // Hover uses the same centre and r0 as inCentre, so the button lights exactly where a click
    // would toggle capture.
    const bool hover = isMouseOver (false) && getMouseXYRelative().toFloat().getDistanceFrom (c) < r0;
    const auto button = juce::Rectangle<float> (1.9f * r0, 1.9f * r0).withCentre (c);
    g.setColour (withAlphaByte (p.well, 0xEB));
    g.fillEllipse (button);
    g.setColour (withAlphaByte (ring, hover ? 0xCC : 0x4C));
    g.drawEllipse (button, hover ? 1.6f : 1.0f);

    paintTexts (g, c, r0, captured);
}

} // namespace qorv::kyt::ui

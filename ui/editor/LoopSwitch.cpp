/*
 * Draws and drives the round loop key. A press posts the LOOP command to the processor, and each
 * paint reads the looper state from the processor's telemetry, so the key keeps no copy of that
 * state. The free functions turn a state number into its name, colour, next-press hint and LED
 * blink. paint combines them with one of two fixed geometries, picked by the large flag. The timer
 * only repaints, which keeps the Armed blink and any state change visible without a notification
 * from the audio side.
 */
#include "ui/editor/LoopSwitch.h"

#include "core/MidiMap.h"
#include "core/QorvKytProcessor.h"
#include "ui/look/LearnableControls.h"
#include "ui/look/Painters.h"
#include "ui/look/Palette.h"

namespace qorv::kyt::ui
{

namespace
{
    constexpr juce::uint32 recordRed = 0xFFFF4D4D;
    constexpr juce::uint32 dubOrange = 0xFFFFA53E;
    constexpr juce::uint32 blinkMs = 250;

    /** The two sizes of the key. */
    struct Geometry
    {
        // Pixel measures of one key size: the LED is centred at ledCentreY, the body's square
        // starts at bodyTop and is capped at bodyMax, and textRoom of the height is kept under it
        // for the name and the hint.
        float ledDiameter, ledCentreY, haloMargin, bodyTop, bodyMax, textRoom;
        float nameBoxHeight, hintHeight, hintTop;
    };

    constexpr Geometry largeKey { 13.0f, 16.0f, 9.0f, 42.0f, 118.0f, 80.0f, 20.0f, 13.0f, 30.0f };
    constexpr Geometry smallKey { 9.0f, 12.0f, 6.0f, 32.0f, 64.0f, 62.0f, 16.0f, 11.5f, 25.0f };

    bool syncIsOn (const QorvKytProcessor& p)
    {
        auto* sync = p.params[(size_t) param::loopSync];
        return sync->getValue() >= 0.5f;
    }
} // namespace

juce::String loopStateName (int state)
{
    switch (state)
    {
        case (int) LoopState::Empty: return "LOOP";
        case (int) LoopState::Armed: return "ARMED";
        case (int) LoopState::Recording: return "REC";
        case (int) LoopState::Playing: return "PLAY";
        case (int) LoopState::Dubbing: return "DUB";
        case (int) LoopState::Stopped: return "STOPPED";
        default: return {};
    }
}

juce::Colour loopStateColour (int state)
{
    const auto& p = currentPalette();
    switch (state)
    {
        case (int) LoopState::Armed:
        case (int) LoopState::Recording: return juce::Colour (recordRed);
        case (int) LoopState::Playing: return p.accent;
        case (int) LoopState::Dubbing: return juce::Colour (dubOrange);
        case (int) LoopState::Stopped: return p.dimText;
        default: return p.track.brighter (0.2f);
    }
}

juce::String loopKeyHint (int state, bool sync)
{
    switch (state)
    {
        case (int) LoopState::Empty: return sync ? "rec on the bar" : "rec";
        case (int) LoopState::Armed: return "waits for the bar";
        case (int) LoopState::Recording: return sync ? "play on the bar" : "play";
        case (int) LoopState::Playing: return "dub";
        case (int) LoopState::Dubbing:
        case (int) LoopState::Stopped: return "play";
        default: return {};
    }
}

bool loopKeyLit (int state, juce::uint32 milliseconds) noexcept
{
    if (state == (int) LoopState::Empty)
        return false;
    if (state == (int) LoopState::Armed)
        return (milliseconds / blinkMs) % 2 == 0;
    return true;
}

//==============================================================================
LoopSwitch::LoopSwitch (QorvKytProcessor& p, bool isLarge)
    : processor (p), large (isLarge)
{
    getProperties().set (midiTargetProperty, midiActionBase + (int) MidiAction::loop);
    setTooltip ("LOOP: REC, then PLAY, then DUB, then PLAY ...  With SYNC it starts and closes on the bar line.");
    neverTakeFocus (*this);
    // The timer only repaints; it must run for the Armed blink to animate, since the blink follows
    // the clock, not a state change.
    startTimer (pollMs);
}

LoopSwitch::~LoopSwitch()
{
    stopTimer();
}

int LoopSwitch::shownState() const noexcept
{
    // A relaxed load is enough: only this one integer is read, with no other data whose order it
    // must guard.
    return processor.telemetry().looper.state.load (std::memory_order_relaxed);
}

void LoopSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (isRightClick (e))
        return;

    // On the press, so a loop closes where the hand meant it to, not where it let go.
    pressed = true;
    processor.postLoopCommand (LoopCommand::loop);
    // The pressed flag shrinks the body in bodyBounds until mouseUp clears it and repaints.
    repaint();
}

void LoopSwitch::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    repaint();
}

void LoopSwitch::timerCallback()
{
    repaint();
}

juce::Rectangle<float> LoopSwitch::bodyBounds() const noexcept
{
    const auto& k = large ? largeKey : smallKey;
    const float w = (float) getWidth(), h = (float) getHeight();
    // The body is a square, the smallest of its cap, the height less the text room and the width
    // less 16 px. A large key in 200 x 240 gives min (118, 160, 184) = 118, centred at x0 = 41.
    const float d = std::min ({ k.bodyMax, h - k.textRoom, w - 16.0f });
    const float x0 = w / 2.0f - d / 2.0f;
    if (! pressed)
        return { x0, k.bodyTop, d, d };
    // Pressed, the body sinks: 3 px smaller about its centre.
    const float s = std::max (d - 3.0f, 0.0f);
    // Pressed, that key draws 115 px at (42.5, 43.5); max keeps a tiny key from going negative.
    return { x0 + 1.5f, k.bodyTop + 1.5f, s, s };
}

void LoopSwitch::paint (juce::Graphics& g)
{
    const auto& p = currentPalette();
    const auto& k = large ? largeKey : smallKey;
    const float w = (float) getWidth(), h = (float) getHeight();
    const int state = shownState();
    const auto sc = loopStateColour (state);
    const bool lit = loopKeyLit (state, juce::Time::getMillisecondCounter());

    // LED with its halo.
    const float cx = w / 2.0f;
    const float r = k.ledDiameter / 2.0f;
    if (lit)
    {
        const float hr = r + k.haloMargin;
        g.setColour (withAlphaByte (sc, 0x4C));
        g.fillEllipse (cx - hr, k.ledCentreY - hr, 2.0f * hr, 2.0f * hr);
        g.setColour (sc);
    }
    else
    {
        g.setColour (p.track.brighter (0.2f));
    }
    g.fillEllipse (cx - r, k.ledCentreY - r, k.ledDiameter, k.ledDiameter);

    // Body, outline and face.
    const float d = std::min ({ k.bodyMax, h - k.textRoom, w - 16.0f });
    const auto body = bodyBounds();
    const float x = body.getX(), y = body.getY(), s = body.getWidth();
    // A key squeezed to nothing draws no body, but the name and hint below are still placed from
    // y.
    if (s > 0.0f)
    {
        drawFootswitchBody (g, x, y, s);

        const float o = std::max (s - 1.0f, 0.0f);
        if (lit)
        {
            g.setColour (withAlphaByte (sc, 0xD9));
            g.drawEllipse (x + 0.5f, y + 0.5f, o, o, 2.0f);
        }
        else
        {
            g.setColour (isMouseOver (false) ? withAlphaByte (p.accent, 0xCC) : p.line.brighter (0.3f));
            g.drawEllipse (x + 0.5f, y + 0.5f, o, o, 1.2f);
        }

        drawFootswitchFace (g, x, y, s, 0.2f * d);
    }

    const float bottom = y + s;

    g.setColour (lit ? p.text : p.dimText);
    // The large key always uses height 15; the small one drops to 10.5 below 80 px width, so the
    // name fits a narrow footswitch cell.
    g.setFont (panelFont (large ? 15.0f : (w < 80.0f ? 10.5f : 12.5f)));
    g.drawFittedText (loopStateName (state),
                      { 4, juce::roundToInt (bottom + 8.0f), juce::roundToInt (std::max (w - 8.0f, 0.0f)),
                        (int) k.nameBoxHeight },
                      juce::Justification::centred, 1, 0.6f);

    g.setColour (withAlphaByte (p.dimText, 0xCC));
    g.setFont (plainFont (k.hintHeight));
    g.drawFittedText (loopKeyHint (state, syncIsOn (processor)),
                      { 0, juce::roundToInt (bottom + k.hintTop), juce::roundToInt (w), 14 },
                      juce::Justification::centred, 1, 0.75f);
}

} // namespace qorv::kyt::ui

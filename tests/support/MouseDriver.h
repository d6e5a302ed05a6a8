#pragma once

// Mouse and wheel events sent through a window's peer, so they take the framework's own road:
// the component under the mouse first, then its mouse listeners (the editor hears every child).
// Needs a display (run under Xvfb).

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace qorv::test
{

/** Lets the X server's errors about atoms without a window manager pass, as a standalone
    program does (XErrors.cpp). */
void ignoreXErrors();

class MouseDriver
{
public:
    /** Puts the window on the desktop (if it is not there yet) and drives its peer. */
    explicit MouseDriver (juce::Component& window) : top (window)
    {
        ignoreXErrors();
        if (! top.isOnDesktop())
            top.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar
                              | juce::ComponentPeer::windowHasDropShadow);
        top.setVisible (true);
    }

    ~MouseDriver()
    {
        // Leave the mouse up and away, so no later event counts as a second click of ours.
        move (top, { -50.0f, -50.0f });
        if (pointerBefore.has_value())
            juce::Desktop::setMousePosition (*pointerBefore);
    }

    using Mods = juce::ModifierKeys;

    /** A press through the X server also brings its window to the front and gives it the input
        focus, as the framework does with every button press it gets from there. Tests of the
        keyboard focus ask for that; others leave the focus alone. */
    bool focusOnPress = false;

    void press (juce::Component& c, juce::Point<float> at, Mods mods = {}, bool rightButton = false)
    {
        const auto button = rightButton ? Mods::rightButtonModifier : Mods::leftButtonModifier;
        held = mods.withFlags (button);
        if (focusOnPress)
            peer().toFront (true);
        send (c, at, held);
    }

    /** A move with the button held. The X server's motion events carry the buttons the framework
        holds down, not the ones under the finger: the same here. */
    void dragTo (juce::Component& c, juce::Point<float> at)
    {
        send (c, at, held.withoutMouseButtons().withFlags (Mods::currentModifiers.withOnlyMouseButtons().getRawFlags()));
    }

    void release (juce::Component& c, juce::Point<float> at)
    {
        send (c, at, held.withoutMouseButtons());
        held = {};
    }

    void click (juce::Component& c, juce::Point<float> at, Mods mods = {}, bool rightButton = false)
    {
        press (c, at, mods, rightButton);
        release (c, at);
        time += 1000; // the next click is a new one, not a double-click
    }

    void doubleClick (juce::Component& c, juce::Point<float> at)
    {
        press (c, at);
        release (c, at);
        time -= 400; // a quick second click at the same place
        press (c, at);
        release (c, at);
        time += 1000;
    }

    void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        press (c, from);
        for (int i = 1; i <= steps; ++i)
            dragTo (c, from + (to - from) * ((float) i / (float) steps));
        release (c, to);
        time += 1000;
    }

    void wheel (juce::Component& c, juce::Point<float> at, float deltaY)
    {
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        time += 100;
        peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toPeer (c, at), time, details);
    }

    void move (juce::Component& c, juce::Point<float> at) { send (c, at, {}); }

    /** A move that takes the system's pointer along (it goes back when the driver goes): for
        looks that ask where the pointer is, as isMouseOver does. */
    void hover (juce::Component& c, juce::Point<float> at)
    {
        if (! pointerBefore.has_value())
            pointerBefore = juce::Desktop::getMousePosition();
        juce::Desktop::setMousePosition (c.localPointToGlobal (at).roundToInt());
        move (c, at);
    }

    /** The centre of a component in its own coordinates. */
    static juce::Point<float> centreOf (const juce::Component& c)
    {
        return c.getLocalBounds().toFloat().getCentre();
    }

private:
    juce::ComponentPeer& peer() { return *top.getPeer(); }

    juce::Point<float> toPeer (juce::Component& c, juce::Point<float> at)
    {
        return top.getLocalPoint (&c, at);
    }

    void send (juce::Component& c, juce::Point<float> at, Mods mods)
    {
        time += 20;
        // The framework reads the keys held from here, and the buttons from the event.
        juce::ModifierKeys::currentModifiers = mods;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, toPeer (c, at), mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 time);
    }

    juce::Component& top;
    Mods held;
    std::optional<juce::Point<int>> pointerBefore;
    static inline juce::int64 time = juce::Time::currentTimeMillis();
};

} // namespace qorv::test

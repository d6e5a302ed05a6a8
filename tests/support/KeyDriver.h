#pragma once

// Keys as the X server hands them over: to the window that holds the input focus, and in it to
// the component the framework gives the keys (the window itself when none holds them). A key
// pressed while no window of this program has the input focus goes nowhere, as on a screen
// without a window manager where nobody gave a window the focus. Needs a display (run under
// Xvfb); a test that sends keys runs alone, since the input focus is the whole display's.

#include <juce_gui_basics/juce_gui_basics.h>

namespace qorv::test
{

/** The window of this program that holds the display's input focus; null when none does. */
inline juce::ComponentPeer* focusedWindow()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer->isFocused())
            return peer;
    return nullptr;
}

/** Presses a key with these modifiers through the focused window; false when the key went
    nowhere or nobody used it. The buttons the framework holds stay as they are. */
inline bool pressKey (int code, juce::ModifierKeys mods = {})
{
    auto* peer = focusedWindow();
    if (peer == nullptr)
        return false;

    const auto buttons = juce::ModifierKeys::currentModifiers.withOnlyMouseButtons();
    juce::ModifierKeys::currentModifiers = buttons.withFlags (mods.getRawFlags());
    const bool used = peer->handleKeyPress (juce::KeyPress (code, mods.withoutMouseButtons(), 0));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withOnlyMouseButtons();
    return used;
}

/** Types text through the focused window, one key per character, as a keyboard does; false
    when a character went nowhere or nobody used it. */
inline bool typeText (const juce::String& text)
{
    auto* peer = focusedWindow();
    if (peer == nullptr)
        return false;

    bool allUsed = true;
    for (const auto c : text)
        allUsed = peer->handleKeyPress (juce::KeyPress ((int) c, {}, c)) && allUsed;
    return allUsed;
}

} // namespace qorv::test

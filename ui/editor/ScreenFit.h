#pragma once

// How large a window may open on the screen it opens on. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace qorv::kyt::ui
{

/** What the windows around c add to its size on the screen, as far as they are known now: the
    borders and title bars of the windows it sits in, and what their contents show beside it
    (a bar above the editor), as width and height. */
juce::Point<int> frameAround (const juce::Component& c);

/** The user area (without task bars and docks) of the display that holds most of c's window;
    the main display's when c is on none. */
juce::Rectangle<int> userAreaFor (const juce::Component& c);

/** The largest scale, up to wanted, at which a canvas of canvasSize with frame around it fits
    area; never below smallest (a screen too small for that takes the smallest window). */
float scaleThatFits (float wanted, float smallest, juce::Point<int> canvasSize, juce::Point<int> frame,
                     juce::Rectangle<int> area);

/** Where a window at bounds (its frame outside them) stands whole in area: moved in from each
    edge it reaches past, its size kept; one larger than the area stands at the area's left or
    top edge. */
juce::Rectangle<int> placedWithin (juce::Rectangle<int> bounds, juce::BorderSize<int> frame, juce::Rectangle<int> area);

} // namespace qorv::kyt::ui

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qorv::kyt
{

// Shared painters: panels, ON/OFF pills, control wells and display insets look the same
// everywhere in both skins. Each reads currentPalette() at every call; message thread only.

/** A panel's frame and, when title is not empty, its title with an ON light (onState 0 off,
    1 on) or without one (onState -1). The SPACE style always uses a corner of 3. */
void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize, const juce::String& title,
                     int onState);

/** An "ON" / "OFF" pill. */
void drawOnOffPill (juce::Graphics& g, juce::Rectangle<float> bounds, bool isOn, bool isHighlighted);

/** The face of chips, segmented choices, unlit pills and similar. */
void drawWell (juce::Graphics& g, juce::Rectangle<float> bounds, bool isHighlighted);

/** The sunken background of displays. */
void drawInset (juce::Graphics& g, juce::Rectangle<float> bounds, bool isHighlighted);

/** A round footswitch (the LOOP switch, the footswitch pills) in a square: its raised body, and
    its face inset by faceInset on each side. The outline between them is the switch's own. */
void drawFootswitchBody (juce::Graphics& g, float x, float y, float size);
void drawFootswitchFace (juce::Graphics& g, float x, float y, float size, float faceInset);

/** (x + 0.5, y + 0.5, w - 1, h - 1), never negative: where a 1 px outline sits inside bounds. */
juce::Rectangle<float> halfPixelInset (juce::Rectangle<float> bounds) noexcept;

} // namespace qorv::kyt

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

/** One instance of the band as the band chips list it. */
struct BandEntry
{
    juce::String key;
    juce::String name;
    bool hasMemory = false; // its host has prepared it, so its memory can be read
};

// What the band chips use of the band: the one file of the editor that knows where the band
// keeps it. Message thread.

/** This instance's own place in the band. */
struct BandSelf
{
    juce::String key;
    juce::String name;
    juce::String source; // key of the member whose memory is read; empty = the own memory
};

/** This instance's key, name and FROM choice, read under the processor's message-side lock (a
    host thread may name the track or restore a state meanwhile). */
BandSelf bandSelf (const QorvKytProcessor& processor);

/** A copy of the band's members in registry order, taken under the registry's lock. */
std::vector<BandEntry> bandMembers (const QorvKytProcessor& processor);

/** "THIS TRACK" while the own memory is read, else the source member's name, or "A TRACK NOT
    HERE" when no member has the source's key (or its name is empty). */
juce::String bandSourceName (const QorvKytProcessor& processor);

/** Reads the memory of the member with this key (empty or the own key: the own memory). */
void setBandSource (QorvKytProcessor& processor, const juce::String& key);

/** Whether the processor holds the memory of the member it reads (FROM chip colours). */
bool holdsSourceMemory (const QorvKytProcessor& processor);

/** Gives this instance a name typed by the user (host track names no longer replace it) and
    tells the band. */
void renameInBand (QorvKytProcessor& processor, const juce::String& name);

} // namespace qorv::kyt::ui

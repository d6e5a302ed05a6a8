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
//
// Until the band registry is built, the band is this instance alone: the member list holds only
// it, a source other than the own memory is "A TRACK NOT HERE", and the qorv never reads another
// instance's memory.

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

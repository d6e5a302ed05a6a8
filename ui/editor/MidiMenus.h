#pragma once

// The MIDI learn menus: a right-click on a control with a MIDI target opens that target's menu
// (learn, forget its link, cancel a pending learn); the editor's MIDI key opens the list of links.
// The learning itself and the links belong to the processor's MIDI map; these only arm, cancel and
// clear. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QorvKytProcessor;

namespace qorv::kyt::ui
{

using MidiStatus = std::function<void (const juce::String&)>;

/** The menu of a MIDI target: 1 MIDI LEARN, 2 FORGET MIDI (only while linked, naming the first
    link in slot order), 3 CANCEL MIDI LEARN (only while learn is armed). */
juce::PopupMenu buildMidiMenu (const QorvKytProcessor& processor, int target);

/** Shows the target's menu at the clicked component; its choice goes to midiMenuChosen while the
    clicked component still exists. */
void showMidiMenu (QorvKytProcessor& processor, int target, juce::Component* clicked, MidiStatus status);

/** Carries out a choice of the target's menu and tells status what happened. Forgetting saves the
    map; when the file cannot be written, status says so instead of FORGOTTEN. */
void midiMenuChosen (QorvKytProcessor& processor, int target, const juce::String& name, int result,
                     const MidiStatus& status);

/** The MIDI key's menu: the links in slot order (read only, at most 48 rows), 2 CANCEL MIDI LEARN
    while learn is armed, 1 forget every link (only when there is one). */
juce::PopupMenu buildMidiLinksMenu (const QorvKytProcessor& processor);

/** The rows shown of the links list before "... and n more". */
inline constexpr int maxLinkRows = 48;

/** The status when a forget could not be saved. */
juce::String midiMapNotSavedText();

} // namespace qorv::kyt::ui

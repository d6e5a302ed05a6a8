/*
 * Builds and answers the MIDI learn menus over the processor's MIDI map, whose slots each hold 0
 * for no link or a target number plus one. A target's menu is built from those slots and shown
 * asynchronously. midiMenuChosen carries out its choice: it arms or cancels learn through
 * learnTarget, or clears the target's slots and saves the map, then reports to a status callback.
 * The editor's MIDI key lists the links read only, and its handler forgets every link or cancels
 * learn.
 */
#include "ui/editor/MidiMenus.h"

#include "core/QorvKytProcessor.h"
#include "ui/editor/QorvKytEditor.h"

#include <vector>

namespace qorv::kyt::ui
{

namespace
{
    // Item IDs of a target's menu; JUCE returns 0 for a dismissed menu, so no item may use 0.
    constexpr int learnItem = 1, forgetItem = 2, cancelItem = 3;
    // The links menu reuses 1 and 2 with other meanings, and midiLinksChosen tests those numbers
    // directly.
    constexpr int forgetAllItem = 1, cancelLearnItem = 2;
    constexpr int readOnlyItem = -1;

    struct Link
    {
        int channel, controller, target;
    };

    Link linkOf (int slot, int value) noexcept
    {
        // A slot index packs channel and controller: slot numControllers + 5 gives channel 2,
        // controller 5. The stored value is the target plus one, so subtracting 1 recovers the
        // target.
        return { slot / MidiMap::numControllers + 1, slot % MidiMap::numControllers, value - 1 };
    }

    std::vector<Link> linksOf (const MidiMap& map)
    {
        std::vector<Link> links;
        for (int s = 0; s < MidiMap::numSlots; ++s)
            if (const int v = map.slots[(size_t)s].load(); v > 0)
                links.push_back (linkOf (s, v));
        return links;
    }

    /** Unlinks every slot that holds target, leaving a slot alone that the audio thread has
        meanwhile given another link. */
    void forget (MidiMap& map, int target)
    {
        for (auto& slot : map.slots)
        {
            // Set again for every slot, because compare_exchange_strong writes the slot's current
            // value into linked when the two differ.
            int linked = target + 1;
            slot.compare_exchange_strong (linked, 0);
        }
    }
} // namespace

juce::String midiMapNotSavedText()
{
    return "NOT SAVED: THE MIDI MAP FILE CANNOT BE WRITTEN";
}

juce::PopupMenu buildMidiMenu (const QorvKytProcessor& processor, int target)
{
    const auto& map = *processor.midiMap;
    juce::PopupMenu menu;
    menu.addSectionHeader (midiTargetName (target) + "  |  MIDI");
    menu.addItem (learnItem, "MIDI LEARN  -  then move a knob or fader on your controller");

    for (int s = 0; s < MidiMap::numSlots; ++s)
    {
        // Only the first slot linked to the target is named, even when it has several links;
        // forgetting still clears them all.
        if (map.slots[(size_t)s].load() != target + 1)
            continue;
        const auto link = linkOf (s, target + 1);
        menu.addItem (forgetItem, "FORGET MIDI  (CC " + juce::String (link.controller) + ", channel " +
                                      juce::String (link.channel) + ")");
        break;
    }

    // A learnTarget of 0 or more means learn is armed for some target, not necessarily this one.
    if (map.learnTarget.load() >= 0)
        menu.addItem (cancelItem, "CANCEL MIDI LEARN");
    return menu;
}

void showMidiMenu (QorvKytProcessor& processor, int target, juce::Component* clicked, MidiStatus status)
{
    // The menu is asynchronous, so the callback holds processor by reference and the processor
    // must outlive it; the SafePointer drops the choice if the clicked control was deleted
    // meanwhile.
    buildMidiMenu (processor, target)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (clicked),
                        [&processor, target, name = midiTargetName (target),
                         safe = juce::Component::SafePointer<juce::Component> (clicked),
                         status = std::move (status)] (int result)
                        {
                            if (safe != nullptr)
                                midiMenuChosen (processor, target, name, result, status);
                        });
}

void midiMenuChosen (QorvKytProcessor& processor, int target, const juce::String& name, int result,
                     const MidiStatus& status)
{
    auto& map = *processor.midiMap;
    juce::String text;
    switch (result)
    {
    case learnItem:
        map.learnTarget.store (target);
        text = "MIDI LEARN  |  " + name + "  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER";
        break;
    case forgetItem:
        forget (map, target);
        // The slots are cleared before saving; when save fails, they stay cleared in memory and
        // the status reports the failed write instead.
        text = "MIDI  |  " + name + "  |  " + (map.save() ? juce::String ("FORGOTTEN") : midiMapNotSavedText());
        break;
    case cancelItem:
        map.learnTarget.store (-1);
        text = "MIDI LEARN  |  CANCELLED";
        break;
    default:
        return;
    }

    if (status)
        status (text);
}

juce::PopupMenu buildMidiLinksMenu (const QorvKytProcessor& processor)
{
    const auto& map = *processor.midiMap;
    const auto links = linksOf (map);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Right-click any knob, switch or button > MIDI LEARN");

    // At most maxLinkRows rows are listed: with 50 links, 48 are listed and a last row reads "...
    // and 2 more".
    const int shown = std::min ((int)links.size(), maxLinkRows);
    for (int i = 0; i < shown; ++i)
    {
        const auto& link = links[(size_t)i];
        menu.addItem (readOnlyItem,
                      "CC " + juce::String (link.controller) + "  ch " + juce::String (link.channel) + "   >   " +
                          midiTargetName (link.target),
                      false);
    }
    if ((int)links.size() > maxLinkRows)
        menu.addItem (readOnlyItem, "... and " + juce::String ((int)links.size() - maxLinkRows) + " more", false);
    if (links.empty())
        menu.addItem (readOnlyItem, "Nothing learned yet", false);

    menu.addSeparator();
    menu.addItem (readOnlyItem, "PROGRAM CHANGE picks a factory preset", false);
    if (map.learnTarget.load() >= 0)
        menu.addItem (cancelLearnItem, "CANCEL MIDI LEARN");
    menu.addItem (forgetAllItem, "Forget all MIDI learn", !links.empty());
    return menu;
}

} // namespace qorv::kyt::ui

//==============================================================================
void QorvKytEditor::showMidiMenuFor (int target, juce::Component* clicked)
{
    qorv::kyt::ui::showMidiMenu (processorRef, target, clicked,
                                 [this] (const juce::String& text) { midiMenuStatus (text); });
}

void QorvKytEditor::midiMenuStatus (const juce::String& text)
{
    setStatus (text);
}

void QorvKytEditor::showMidiLinks()
{
    qorv::kyt::ui::buildMidiLinksMenu (processorRef)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&iconKeys[5]),
                        [safe = juce::Component::SafePointer<QorvKytEditor> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->midiLinksChosen (result);
                        });
}

void QorvKytEditor::midiLinksChosen (int result)
{
    auto& map = *processorRef.midiMap;
    // 1 is forgetAllItem of the links menu: every slot is emptied, then the map is saved and the
    // result reported.
    if (result == 1)
    {
        for (auto& slot : map.slots)
            slot.store (0);
        setStatus ("MIDI LEARN  |  " +
                   (map.save() ? juce::String ("ALL LINKS FORGOTTEN") : qorv::kyt::ui::midiMapNotSavedText()));
        content.repaint(); // the controls drop their link marks
        return;
    }

    // 2 is cancelLearnItem, and -1 disarms learn; any other result, including a dismissed menu's
    // 0, changes nothing.
    if (result == 2)
    {
        map.learnTarget.store (-1);
        setStatus ("MIDI LEARN  |  CANCELLED");
    }
}

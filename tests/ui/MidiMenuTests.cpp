// The MIDI learn menus: a control's menu (learn, forget, cancel) and the MIDI key's list of links,
// through their builders and result handlers; learning from the menu and then a controller moving
// the target; forgetting that is saved, or says that it could not be.

#include "EditorHarness.h"
#include "MenuItems.h"

#include "ui/editor/MidiMenus.h"

using namespace qorv::kyt;
using namespace qorv::kyt::ui;
using qorv::test::MouseDriver;
using qorv::test::menuItems;

namespace
{
    struct MidiFixture : qorv::test::EditorHarness
    {
        MidiMap& map() { return *processor.midiMap; }

        void link (int channel, int cc, int target)
        {
            map().slots[(size_t) MidiMap::slotFor (channel, cc)].store (target + 1);
        }

        int links()
        {
            int n = 0;
            for (const auto& s : map().slots)
                n += s.load() > 0 ? 1 : 0;
            return n;
        }

        /** A choice of a target's menu, reporting to the editor's status line as the editor does. */
        void choose (int target, int result)
        {
            midiMenuChosen (processor, target, midiTargetName (target), result,
                            [this] (const juce::String& text) { editor->midiMenuStatus (text); });
        }

        /** The map's file cannot be written whoever runs the test: its name is a folder with
            something in it. */
        void blockTheMapFile() { ASSERT_TRUE (map().file().getChildFile ("inside").create().wasOk()); }

        /** One block of MIDI through the processor. */
        void controller (int channel, int cc, int value)
        {
            if (! processor.prepared)
                processor.prepareToPlay (48000.0, 256);
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, cc, value), 0);
            processor.processBlock (buffer, midi);
        }

        static juce::StringArray texts (const juce::PopupMenu& menu)
        {
            juce::StringArray all;
            for (const auto& item : menuItems (menu))
                all.add (item.text);
            return all;
        }
    };
} // namespace

//==============================================================================
TEST_F (MidiFixture, ATargetsMenuOffersWhatCanBeDoneNow)
{
    auto items = menuItems (buildMidiMenu (processor, param::qorvMix));
    ASSERT_EQ (items.size(), 2u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "QORV MIX  |  MIDI");
    EXPECT_EQ (items[1].id, 1);
    EXPECT_EQ (items[1].text, "MIDI LEARN  -  then move a knob or fader on your controller");

    // Linked twice: the lower slot's link is named. Learn armed: CANCEL too.
    link (3, 5, param::qorvMix);
    link (1, 20, param::qorvMix);
    map().learnTarget.store (param::filterCutoff);
    items = menuItems (buildMidiMenu (processor, param::qorvMix));
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[2].id, 2);
    EXPECT_EQ (items[2].text, "FORGET MIDI  (CC 20, channel 1)");
    EXPECT_EQ (items[3].id, 3);
    EXPECT_EQ (items[3].text, "CANCEL MIDI LEARN");
    for (const auto& item : items)
    {
        EXPECT_TRUE (item.enabled);
        EXPECT_FALSE (item.ticked);
    }

    EXPECT_EQ (texts (buildMidiMenu (processor, midiActionBase + 3))[0], "NEXT PRESET  |  MIDI");
    EXPECT_EQ (texts (buildMidiMenu (processor, 195))[0], "  |  MIDI"); // no name, still a menu
}

TEST_F (MidiFixture, LearnFromTheMenuThenAControllerMovesTheTarget)
{
    choose (param::qorvMix, 1);
    EXPECT_EQ (map().learnTarget.load(), param::qorvMix);
    EXPECT_EQ (editor->statusText, "MIDI LEARN  |  QORV MIX  |  MOVE A KNOB OR FADER ON YOUR CONTROLLER");
    editor->timerCallback();
    EXPECT_TRUE (editor->iconKeys[5].getToggleState()); // the MIDI key is lit while learn waits

    controller (2, 21, 10); // the controller that is learned
    EXPECT_EQ (map().learnTarget.load(), -1);
    EXPECT_EQ (map().slots[(size_t) MidiMap::slotFor (2, 21)].load(), param::qorvMix + 1);
    processor.timerCallback();
    editor->timerCallback();
    EXPECT_EQ (editor->statusText, "MIDI  |  QORV MIX  <  CC 21, CHANNEL 2");
    EXPECT_FALSE (editor->iconKeys[5].getToggleState());

    controller (2, 21, 127);
    EXPECT_FLOAT_EQ (plain (param::qorvMix), 1.0f);
    controller (2, 21, 0);
    EXPECT_FLOAT_EQ (plain (param::qorvMix), 0.0f);
    controller (1, 21, 127); // another channel: nothing
    EXPECT_FLOAT_EQ (plain (param::qorvMix), 0.0f);

    // A learn armed for another target replaces the first; CANCEL ends it.
    choose (param::qorvBlur, 1);
    choose (param::qorvMix, 1);
    EXPECT_EQ (map().learnTarget.load(), param::qorvMix);
    choose (param::qorvMix, 3);
    EXPECT_EQ (map().learnTarget.load(), -1);
    EXPECT_EQ (editor->statusText, "MIDI LEARN  |  CANCELLED");

    // Dismissed, or an item that is not there: nothing.
    editor->statusText.clear();
    for (int result : { 0, 4, -1 })
        choose (param::qorvMix, result);
    EXPECT_TRUE (editor->statusText.isEmpty());
    EXPECT_EQ (links(), 1);
}

TEST_F (MidiFixture, ForgetClearsEveryLinkOfTheTargetAndSavesTheMap)
{
    link (1, 20, param::qorvMix);
    link (3, 5, param::qorvMix);
    link (1, 74, param::filterCutoff);
    ASSERT_TRUE (map().save());

    choose (param::qorvMix, 2);
    EXPECT_EQ (links(), 1);
    EXPECT_EQ (editor->statusText, "MIDI  |  QORV MIX  |  FORGOTTEN");

    QorvKytProcessor next; // reads the saved map
    EXPECT_EQ (next.midiMap->slots[(size_t) MidiMap::slotFor (1, 20)].load(), 0);
    EXPECT_EQ (next.midiMap->slots[(size_t) MidiMap::slotFor (1, 74)].load(), param::filterCutoff + 1);
}

TEST_F (MidiFixture, AForgetThatCannotBeSavedSaysSoInsteadOfForgotten)
{
    link (1, 20, param::qorvMix);
    link (1, 74, param::filterCutoff);
    blockTheMapFile();

    choose (param::qorvMix, 2);
    EXPECT_EQ (links(), 1); // forgotten here, for this session
    EXPECT_EQ (editor->statusText, "MIDI  |  QORV MIX  |  NOT SAVED: THE MIDI MAP FILE CANNOT BE WRITTEN");

    editor->midiLinksChosen (1);
    EXPECT_EQ (links(), 0);
    EXPECT_EQ (editor->statusText, "MIDI LEARN  |  NOT SAVED: THE MIDI MAP FILE CANNOT BE WRITTEN");
    EXPECT_FALSE (editor->statusText.contains ("FORGOTTEN"));
}

TEST_F (MidiFixture, TheLinksMenuListsLinksInSlotOrderAndForgetsThemAll)
{
    auto items = menuItems (buildMidiLinksMenu (processor));
    EXPECT_EQ (texts (buildMidiLinksMenu (processor)),
               juce::StringArray ({ "Right-click any knob, switch or button > MIDI LEARN", "Nothing learned yet", "",
                                    "PROGRAM CHANGE picks a factory preset", "Forget all MIDI learn" }));
    EXPECT_FALSE (items[1].enabled);
    EXPECT_TRUE (items[2].separator);
    EXPECT_FALSE (items.back().enabled); // nothing to forget
    EXPECT_EQ (items.back().id, 1);

    // 50 links: 48 rows, then how many more.
    for (int cc = 0; cc < 50; ++cc)
        link (1 + cc % 2, cc, cc < 49 ? cc : midiActionBase + 5);
    map().learnTarget.store (param::wetMix);
    items = menuItems (buildMidiLinksMenu (processor));
    ASSERT_EQ (items.size(), 1u + 48u + 1u + 1u + 1u + 2u);
    EXPECT_EQ (items[1].text, "CC 0  ch 1   >   QORV MODE");
    EXPECT_EQ (items[2].text, "CC 2  ch 1   >   " + midiTargetName (2)); // channel 1 comes first
    for (int row = 1; row <= 48; ++row)
    {
        EXPECT_FALSE (items[(size_t) row].enabled) << row;
        EXPECT_EQ (items[(size_t) row].id, -1) << row;
    }
    EXPECT_EQ (items[49].text, "... and 2 more");
    EXPECT_EQ (items[52].id, 2);
    EXPECT_EQ (items[52].text, "CANCEL MIDI LEARN");
    EXPECT_EQ (items[53].id, 1);
    EXPECT_TRUE (items[53].enabled);

    editor->midiLinksChosen (2);
    EXPECT_EQ (map().learnTarget.load(), -1);
    EXPECT_EQ (editor->statusText, "MIDI LEARN  |  CANCELLED");

    editor->midiLinksChosen (1);
    EXPECT_EQ (links(), 0);
    EXPECT_EQ (editor->statusText, "MIDI LEARN  |  ALL LINKS FORGOTTEN");
    QorvKytProcessor next;
    int saved = 0;
    for (const auto& s : next.midiMap->slots)
        saved += s.load() > 0 ? 1 : 0;
    EXPECT_EQ (saved, 0);

    editor->statusText.clear();
    editor->midiLinksChosen (0);
    editor->midiLinksChosen (-1);
    EXPECT_TRUE (editor->statusText.isEmpty());
}

TEST_F (MidiFixture, ARightClickOnAControlOpensItsMenuAndChangesNothing)
{
    const int program = processor.getCurrentProgram();
    const int clicks = editor->clickCount;
    mouse().click (editor->nextKey, MouseDriver::centreOf (editor->nextKey), {}, true);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()); // a menu was open
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (processor.getCurrentProgram(), program);
    EXPECT_EQ (editor->clickCount, clicks);
    EXPECT_TRUE (editor->statusText.isEmpty());

    // The MIDI key's own click opens the links menu.
    mouse().click (editor->iconKeys[5], MouseDriver::centreOf (editor->iconKeys[5]));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    qorv::test::dispatchPendingMessages();
    EXPECT_EQ (steps(), 0);
}

/*
 * Checks the MIDI learn map against a processor's real parameter table. Links are read from LINK
 * children of a MIDI_MAP tree, then clamped and resolved into per-controller slots. The map is
 * written back in slot order, saved to a file and reloaded by a fresh processor when that
 * processor is constructed. Each slot holds its target plus one, so zero means no link, and
 * linkCount counts exactly the non-zero slots. The music folder is cleared before every processor
 * is built, because the processor reads the map file as it is constructed.
 */
#include "TestSupport.h"

#include "core/MidiMap.h"
#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qorv::kyt;

namespace
{
    /** A processor gives the map its real 195 parameters. */
    struct MapFixture : ::testing::Test
    {
        // Cleared before the processor reads the map file.
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        QorvKytProcessor processor;
        // The map belongs to the processor; it is declared after it, so the processor already
        // exists when the reference is bound.
        MidiMap& map = *processor.midiMap;

        // Reads the raw stored value, target plus one, for a channel of 1 to 16 and a controller
        // of 0 to 127.
        int slot (int channel, int cc) const { return map.slots[(size_t) MidiMap::slotFor (channel, cc)].load(); }

        int linkCount() const
        {
            int n = 0;
            for (const auto& s : map.slots)
                n += s.load() != 0 ? 1 : 0;
            return n;
        }

        // Builds one LINK node from name and value pairs, so a case can leave out or mistype any
        // property.
        static juce::ValueTree link (std::initializer_list<std::pair<const char*, juce::var>> props)
        {
            juce::ValueTree t ("LINK");
            for (const auto& [name, value] : props)
                t.setProperty (name, value, nullptr);
            return t;
        }

        static juce::ValueTree mapOf (std::initializer_list<juce::ValueTree> links)
        {
            juce::ValueTree t ("MIDI_MAP");
            for (const auto& l : links)
                t.appendChild (l, nullptr);
            return t;
        }
    };

    // Indices of filter_cutoff and echo_feedback in the parameter table; links naming those ids
    // resolve to these targets.
    constexpr int cutoff = 173;
    constexpr int feedback = 27;
} // namespace

TEST_F (MapFixture, ReadsLinksWithClampedChannelsAndControllers)
{
    // Out-of-range channels and controllers are clamped, not rejected, and a missing one takes the
    // low end. For example, channel 300 lands on 16 and controller -3 on 0. Strings past 32 or 64
    // bits still clamp by their sign rather than wrapping.
    const struct Case { juce::var channel, cc; int expectChannel, expectCc; } cases[] {
        { 1, 74, 1, 74 },
        { 0, 10, 1, 10 },          { -5, 11, 1, 11 },
        { 17, 12, 16, 12 },        { 300, 13, 16, 13 },
        { 2, -3, 2, 0 },           { 3, 300, 3, 127 },
        { juce::var(), juce::var(), 1, 0 },
        // Numbers the framework's own text conversion would overflow on.
        { "2147483648", "99999999999999999999", 16, 127 },
        { "-9223372036854775809", "-2147483649", 1, 0 },
    };

    for (const auto& c : cases)
    {
        auto l = link ({ { "param", "filter_cutoff" } });
        if (! c.channel.isVoid()) l.setProperty ("channel", c.channel, nullptr);
        if (! c.cc.isVoid()) l.setProperty ("cc", c.cc, nullptr);

        // Each call replaces every link with those in the tree, so a count of 1 also shows that
        // the previous case's link is gone.
        map.fromValueTree (mapOf ({ l }), false);
        EXPECT_EQ (linkCount(), 1) << c.channel.toString() << "/" << c.cc.toString();
        EXPECT_EQ (slot (c.expectChannel, c.expectCc), cutoff + 1) << c.channel.toString() << "/" << c.cc.toString();
    }
}

TEST_F (MapFixture, ResolvesTargetsOfParametersAndActions)
{
    // An action given as a number or as text becomes midiActionBase plus that number, and it beats
    // a param on the same link. A missing or unknown param, a negative action, or an action whose
    // target would not fit an int leaves the slot empty.
    const struct Case { juce::ValueTree link; int target; } cases[] {
        { link ({ { "channel", 1 }, { "cc", 1 }, { "param", "filter_cutoff" } }), cutoff },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", 5 } }), midiActionBase + 5 },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", "9" } }), midiActionBase + 9 },
        // Both: the action wins.
        { link ({ { "channel", 1 }, { "cc", 1 }, { "param", "filter_cutoff" }, { "action", 2 } }), midiActionBase + 2 },
        // Unknown actions are kept; the timer ignores them.
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", 42 } }), midiActionBase + 42 },
        // Not a target: skipped.
        { link ({ { "channel", 1 }, { "cc", 1 }, { "param", "no_such_param" } }), -1 },
        { link ({ { "channel", 1 }, { "cc", 1 } }), -1 },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", -100000 } }), -1 },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", -1 } }), -1 },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", "2147483647" } }), -1 },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", "-2147483648" } }), -1 },
        // Beyond 64 bits, or at its end: refused before the target is computed from them.
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", "99999999999999999999" } }), -1 },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", "9223372036854775807" } }), -1 },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", "-99999999999999999999" } }), -1 },
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", 1.0e300 } }), -1 },
        // The last action number whose target an int holds.
        { link ({ { "channel", 1 }, { "cc", 1 }, { "action", "2147383646" } }), 2147483646 },
    };

    for (const auto& c : cases)
    {
        map.fromValueTree (mapOf ({ c.link }), false);
        // midiActionBase is 100000, as the last case implies. So action 2147383646 gives target
        // 2147483646, stored as 2147483647, the largest int. One more would overflow, which is why
        // "2147483647" is refused.
        EXPECT_EQ (slot (1, 1), c.target + 1) << c.link.toXmlString();
        // A refused link sets no slot, since the rebuild already dropped the earlier case's link.
        EXPECT_EQ (linkCount(), c.target >= 0 ? 1 : 0);
    }
}

TEST_F (MapFixture, LaterLinkForTheSameControllerWins)
{
    // Both links hit channel 4, controller 20. The second overwrites the first rather than taking
    // a slot of its own.
    map.fromValueTree (mapOf ({ link ({ { "channel", 4 }, { "cc", 20 }, { "param", "filter_cutoff" } }),
                                link ({ { "channel", 4 }, { "cc", 20 }, { "param", "echo_feedback" } }) }),
                       false);
    EXPECT_EQ (slot (4, 20), feedback + 1);
    EXPECT_EQ (linkCount(), 1);
}

TEST_F (MapFixture, TreeOfAnotherTypeChangesNothingAndWritesNoFile)
{
    // Set by hand so that any change or clear would show.
    map.slots[5].store (cutoff + 1);
    // With true, a valid map is also written to the file, as the next test shows. Here the root is
    // LINK, and then the tree is invalid, so both are ignored before anything is written.
    map.fromValueTree (link ({ { "channel", 1 }, { "cc", 1 }, { "param", "echo_feedback" } }), true);
    map.fromValueTree (juce::ValueTree(), true);

    EXPECT_EQ (map.slots[5].load(), cutoff + 1);
    EXPECT_EQ (linkCount(), 1);
    EXPECT_FALSE (map.file().exists());
}

TEST_F (MapFixture, EmptyMapFromTheStateClearsEveryLinkAndWritesTheFile)
{
    map.slots[5].store (cutoff + 1);
    // An empty MIDI_MAP is still a valid map: it clears every slot, and with true the file is
    // written holding an empty root.
    map.fromValueTree (mapOf ({}), true);

    EXPECT_EQ (linkCount(), 0);
    const auto xml = juce::parseXML (map.file());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MIDI_MAP"));
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST_F (MapFixture, WritesLinksInSlotOrderAndReadsThemBack)
{
    // Stored out of order to show that the output follows slot order, channel first and then
    // controller: 1/74, 1/80, 2/0, 16/127.
    map.slots[(size_t) MidiMap::slotFor (2, 0)].store (feedback + 1);
    map.slots[(size_t) MidiMap::slotFor (1, 80)].store (midiActionBase + 5 + 1);
    map.slots[(size_t) MidiMap::slotFor (1, 74)].store (cutoff + 1);
    map.slots[(size_t) MidiMap::slotFor (16, 127)].store (midiActionBase + 9 + 1);

    // Parameters are written by their id under param and actions by their number under action,
    // each with channel and cc.
    const auto tree = map.toValueTree();
    ASSERT_EQ (tree.getNumChildren(), 4);
    EXPECT_EQ (tree.getChild (0).getProperty ("cc").toString(), "74");
    EXPECT_EQ (tree.getChild (0).getProperty ("param").toString(), "filter_cutoff");
    EXPECT_EQ (tree.getChild (1).getProperty ("action").toString(), "5");
    EXPECT_EQ (tree.getChild (2).getProperty ("channel").toString(), "2");
    EXPECT_EQ (tree.getChild (3).getProperty ("channel").toString(), "16");

    map.save();
    const auto text = map.file().loadFileAsString();
    // The file starts with an XML declaration and holds one self-closing LINK per slot, with
    // attributes in channel, cc, param order.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (text.contains ("<LINK channel=\"1\" cc=\"74\" param=\"filter_cutoff\"/>"));

    QorvKytProcessor reloaded; // reads the file at construction
    // Every slot, set or empty, must match after the round trip through the file.
    for (int s = 0; s < MidiMap::numSlots; ++s)
        EXPECT_EQ (reloaded.midiMap->slots[(size_t) s].load(), map.slots[(size_t) s].load()) << s;
}

TEST_F (MapFixture, SaveSaysWhetherTheFileNowHoldsTheLinks)
{
    // One link, so that a successful save has content to check in the file.
    map.slots[(size_t) MidiMap::slotFor (1, 74)].store (cutoff + 1);
    const auto file = map.file();
    const auto product = file.getParentDirectory();

    // Places that cannot take the file whoever runs the test (root included): the product
    // folder is a file, or the map's own name is taken by a folder with something in it.
    const struct Case
    {
        const char* what;
        std::function<void()> arrange;
        bool saved;
    } cases[] {
        { "fresh folder", [] {}, true },
        { "folder exists", [&] { product.createDirectory(); }, true },
        { "product folder is a file", [&] { product.getParentDirectory().createDirectory(); product.replaceWithText ("x"); }, false },
        { "map name is a folder", [&] { file.getChildFile ("inside").create(); }, false },
    };

    for (const auto& c : cases)
    {
        // Each case starts from an empty music folder, so an earlier obstacle does not carry over.
        qorv::test::clearMusicFolder();
        c.arrange();
        // save must report failure rather than success, and the file check confirms its answer
        // either way.
        EXPECT_EQ (map.save(), c.saved) << c.what;
        EXPECT_EQ (file.existsAsFile(), c.saved) << c.what;
        if (c.saved)
        {
            EXPECT_TRUE (file.loadFileAsString().contains ("cc=\"74\" param=\"filter_cutoff\"")) << c.what;
        }
    }
}

TEST_F (MapFixture, BadFilesGiveAnEmptyMapWithoutCrashing)
{
    // Builds the given number of empty MIDI_MAP elements nested inside one another. At 200000
    // levels, this checks that a very deep document loads without crashing.
    const auto deep = [] (int levels)
    {
        juce::MemoryOutputStream s;
        for (int i = 0; i < levels; ++i) s << "<MIDI_MAP>";
        for (int i = 0; i < levels; ++i) s << "</MIDI_MAP>";
        return s.toString();
    };

    juce::MemoryOutputStream hugeStream;
    hugeStream << "<MIDI_MAP>";
    // Repeats a valid link until the text passes 3 MiB. Even this well-formed but oversized file
    // must give no links.
    while (hugeStream.getDataSize() < 3 * 1024 * 1024)
        hugeStream << "<LINK channel=\"1\" cc=\"1\" param=\"filter_cutoff\"/>";
    hugeStream << "</MIDI_MAP>";
    const auto huge = hugeStream.toString();

    const struct Case { const char* what; juce::String text; } cases[] {
        { "empty", "" },
        { "not xml", "this is not xml at all" },
        { "truncated", "<MIDI_MAP><LINK channel=\"1\" cc=" },
        { "other root", "<SOMETHING><LINK channel=\"1\" cc=\"2\" param=\"filter_cutoff\"/></SOMETHING>" },
        { "deeply nested", deep (200000) },
        { "huge", huge },
        { "binary", juce::String::fromUTF8 ("\x01\x02\xff\xfe<\x00", 6) },
    };

    for (const auto& c : cases)
    {
        qorv::test::clearMusicFolder();
        map.file().getParentDirectory().createDirectory();
        ASSERT_TRUE (map.file().replaceWithText (c.text));

        // A fresh processor reads the file as it is constructed; every slot must stay empty.
        QorvKytProcessor fresh;
        int links = 0;
        for (const auto& s : fresh.midiMap->slots)
            links += s.load() != 0 ? 1 : 0;
        EXPECT_EQ (links, 0) << c.what;
    }
}

TEST_F (MapFixture, PartlyBadFileKeepsTheGoodLinks)
{
    map.file().getParentDirectory().createDirectory();
    // Four links: a good one, one naming an unknown parameter, one whose channel and controller
    // clamp to 16 and 0, and one whose action is past 64 bits.
    map.file().replaceWithText ("<MIDI_MAP>"
                                "<LINK channel=\"1\" cc=\"74\" param=\"filter_cutoff\"/>"
                                "<LINK channel=\"1\" cc=\"75\" param=\"gone_in_this_version\"/>"
                                "<LINK channel=\"99999999999999\" cc=\"-99999999999999\" action=\"6\"/>"
                                "<LINK channel=\"1\" cc=\"76\" action=\"-99999999999999999999\"/>"
                                "</MIDI_MAP>");

    QorvKytProcessor fresh;
    // Only the unknown parameter and the oversized action are dropped; the clamped link survives
    // at channel 16, controller 0.
    EXPECT_EQ (fresh.midiMap->slots[(size_t) MidiMap::slotFor (1, 74)].load(), cutoff + 1);
    EXPECT_EQ (fresh.midiMap->slots[(size_t) MidiMap::slotFor (16, 0)].load(), midiActionBase + 6 + 1);
    int links = 0;
    for (const auto& s : fresh.midiMap->slots)
        links += s.load() != 0 ? 1 : 0;
    EXPECT_EQ (links, 2);
}

TEST (MidiTargetName, NamesParametersAndActions)
{
    // Parameters 0 to 194 and actions 100000 to 100009 have names. 195, negatives, 99999 and
    // 100010 fall outside both and give an empty name.
    const struct { int target; const char* name; } cases[] {
        { 0, "QORV MODE" },
        { 27, "ECHO FEEDBACK" },
        { 194, "SPACE TYPE" },
        { 100000, "RANDOM" },
        { 100005, "LOOP  (REC / PLAY / DUB)" },
        { 100009, "LOOP CLEAR" },
        { 195, "" },
        { -1, "" },
        { 99999, "" },
        { 100010, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (midiTargetName (c.target), juce::String (c.name)) << c.target;
}

// The user's own files as a host meets them through the built VST3: every instance reads the
// MIDI map at its making (a host makes one when it scans the bundle, and one per track), so a
// damaged or hostile "MIDI Map.xml" must be skipped, never take the host down, and the next map
// the plug-in saves must mend it.

#include "HostRig.h"

#include <gtest/gtest.h>

using namespace qorv::host;

namespace
{
    juce::File midiMapFile()
    {
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
            .getChildFile ("Tolvaran/QORV ZEMBROVA/MIDI Map.xml");
    }

    /** The links in the plug-in's own state: "channel/cc/param" each. */
    juce::StringArray links (juce::AudioPluginInstance& instance)
    {
        const auto own = ownState (instance);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        juce::StringArray found;
        if (const auto* map = xml != nullptr ? xml->getChildByName ("MIDI_MAP") : nullptr)
            for (const auto* link : map->getChildIterator())
                found.add (link->getStringAttribute ("channel") + "/" + link->getStringAttribute ("cc") + "/"
                           + link->getStringAttribute ("param"));
        return found;
    }
} // namespace

TEST (HostUserFiles, AHostileMidiMapIsSkippedAtScanAndMakingAndTheNextSaveMendsIt)
{
    // 900 kB, within the map's 1 MB: a stray quote, then 300000 elements each inside the last.
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MIDI_MAP><a \" ";
    for (int i = 0; i < 300000; ++i)
        text << "<b>";
    const auto file = midiMapFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text.toString(), false, false, nullptr));

    auto instance = loadPlugin (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (links (*instance).isEmpty());
    EXPECT_TRUE (isClean (render (*instance, makeNoise (4096, 0.5f, 7), 512), 0.9f));

    // A state with a link replaces the map and writes the file, which the next instance reads.
    auto xml = juce::AudioProcessor::getXmlFromBinary (ownState (*instance).getData(), (int) ownState (*instance).getSize());
    ASSERT_NE (xml, nullptr);
    auto* link = xml->getChildByName ("MIDI_MAP")->createNewChildElement ("LINK");
    link->setAttribute ("channel", 2);
    link->setAttribute ("cc", 74);
    link->setAttribute ("param", "filter_cutoff");
    juce::MemoryBlock withLink;
    juce::AudioProcessor::copyXmlToBinary (*xml, withLink);
    restoreOwnState (*instance, withLink);
    instance.reset();

    auto next = loadPlugin (48000.0, 512);
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (links (*next), juce::StringArray ("2/74/filter_cutoff"));
    next.reset();
    file.deleteFile();
}

TEST (HostUserFiles, AHostileEditorSettingsFileOpensTheEditorWithDefaults)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display";

    // A stray quote, then 300000 elements each inside the last: far beyond any host's stack.
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><a \" ";
    for (int i = 0; i < 300000; ++i)
        text << "<b>";
    const auto file = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", "~/.config"))
                          .getChildFile ("Tolvaran/QORV ZEMBROVA.settings");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text.toString(), false, false, nullptr));

    auto instance = loadPlugin (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    editor.reset();
    instance.reset();
    // Read as absent: the file is gone, or written again by the editor, good.
    EXPECT_TRUE (! file.exists() || juce::parseXML (file) != nullptr);
    file.deleteFile();
}

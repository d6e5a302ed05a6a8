// Files of the user's folder and a host's state, shaped to fool a count of their XML's nesting
// (a stray quote ends its tag, and the framework's parser reads on, one level of its recursion
// for every element that follows), read on a thread with a 1 MB stack as some hosts give the
// plug-in: each is skipped as unreadable, and the next save writes a good one in its place.

#include "StackUse.h"
#include "TestSupport.h"

#include "content/UserDipTemplates.h"
#include "core/MidiMap.h"
#include "core/QorvKytProcessor.h"
#include "ui/editor/PresetFiles.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;

namespace
{
    constexpr size_t hostThreadStack = 1024 * 1024;

    /** A root, then a tag with a stray quote, then levels open elements: as deep as that for
        the framework's parser, however the count of tags and quotes goes. */
    juce::String strayQuoteDocument (const juce::String& root, int levels)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" << root << "<a \" ";
        for (int i = 0; i < levels; ++i)
            text << "<b>";
        return text.toString();
    }

    void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
    }

    struct HostileFiles : ::testing::Test
    {
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
    };
} // namespace

TEST_F (HostileFiles, MidiMapIsSkippedAndTheNextSaveWritesAGoodOne)
{
    const auto file = MidiMap (std::vector<juce::RangedAudioParameter*> {}, "QORV ZEMBROVA").file();
    write (file, strayQuoteDocument ("<MIDI_MAP>", 300000)); // 900 kB, within the map's 1 MB

    std::unique_ptr<juce::XmlElement> read;
    qorv::test::runOnStackOf (hostThreadStack, [&] { read = MidiMap::readMapFile (file); });
    EXPECT_EQ (read, nullptr);

    QorvKytProcessor processor; // reads the map at construction
    for (const auto& slot : processor.midiMap->slots)
        ASSERT_EQ (slot.load(), 0);

    processor.midiMap->slots[(size_t) MidiMap::slotFor (1, 74)].store (param::filterCutoff + 1);
    ASSERT_TRUE (processor.midiMap->save());
    QorvKytProcessor next;
    EXPECT_EQ (next.midiMap->slots[(size_t) MidiMap::slotFor (1, 74)].load(), param::filterCutoff + 1);
}

TEST_F (HostileFiles, DipTemplatesAreSkippedAndTheNextSaveWritesAGoodOne)
{
    const auto file = userTemplatesFile();
    write (file, strayQuoteDocument ("<QORV_KYT_DIP_TEMPLATES>", 600000)); // 1.8 MB, within the file's 2 MB

    UserTemplatesRead read;
    qorv::test::runOnStackOf (hostThreadStack, [&] { read = readUserTemplates (file); });
    EXPECT_TRUE (read.unreadable);
    EXPECT_TRUE (read.templates.empty());

    const auto saved = saveUserTemplate (DipTemplate ("MINE", 2, 7, { { 1, 0.5f } }, {}), file);
    EXPECT_TRUE (saved.saved);
    const auto again = loadUserTemplates (file);
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].name, juce::String ("MINE"));
}

TEST_F (HostileFiles, PresetFileIsSkippedAndASaveOverItWritesAGoodOne)
{
    const auto file = ui::presetFolder().getChildFile (juce::String ("Hostile") + ui::presetExtension);
    write (file, strayQuoteDocument ("<QORV_KYT presetName=\"Hostile\" version=\"0.1.239\">", 29000)); // 87 kB

    std::optional<ParamVector> read;
    qorv::test::runOnStackOf (hostThreadStack, [&] { read = ui::readPresetFile (file); });
    EXPECT_FALSE (read.has_value());

    QorvKytProcessor processor;
    processor.setParameterWithGesture (param::filterCutoff, 440.0f);
    ASSERT_TRUE (ui::writePresetFile (file, processor.copyState()));
    const auto values = ui::readPresetFile (file);
    ASSERT_TRUE (values.has_value());
    EXPECT_NEAR ((*values)[(size_t) param::filterCutoff], 440.0f, 1.0e-3f);
}

TEST_F (HostileFiles, StateRestoredOnASmallStackChangesNothing)
{
    QorvKytProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.setParameterWithGesture (param::filterCutoff, 440.0f);
    processor.presetName = "MINE";
    const auto values = processor.currentValues();
    juce::MemoryBlock held;
    processor.getStateInformation (held);

    // 65 kB: a state's tags stay within what a state can have.
    const auto text = strayQuoteDocument ("<QORV_KYT presetName=\"Hostile\" version=\"0.1.239\">", 16000);
    juce::MemoryBlock hostile;
    juce::MemoryOutputStream out (hostile, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();

    qorv::test::runOnStackOf (hostThreadStack, [&] { processor.setStateInformation (hostile.getData(), (int) hostile.getSize()); });

    EXPECT_EQ (processor.presetName, juce::String ("MINE"));
    EXPECT_TRUE (processor.currentValues() == values);
    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_TRUE (after == held);
}

// Files of the user's folder and a host's state, shaped to fool a count of their XML's nesting
// (a stray quote ends its tag, and the framework's parser reads on, one level of its recursion
// for every element that follows), read on a thread with a 1 MB stack as some hosts give the
// plug-in: each is skipped as unreadable, and the next save writes a good one in its place.

#include "RandomDraws.h"
#include "StackUse.h"
#include "TestSupport.h"

#include "content/UserDipTemplates.h"
#include "core/MidiMap.h"
#include "core/QorvKytProcessor.h"
#include "ui/editor/PresetFiles.h"

#include <gtest/gtest.h>

#include <string>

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

namespace
{
    /** A state's container around any bytes: the length field counts them, and the container's
        closing 0 follows unless the state is cut short. */
    juce::MemoryBlock containerOfBytes (const std::string& bytes, bool closed = true)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) bytes.size());
        out.write (bytes.data(), bytes.size());
        if (closed)
            out.writeByte (0);
        return out.getMemoryBlock();
    }

    std::string repeatedBytes (const char* piece, int times)
    {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += piece;
        return s;
    }

    /** A prepared processor holding a user's state, to restore hostile states into on a host's
        small stack: each must leave it as it was. */
    struct HeldState
    {
        QorvKytProcessor processor;
        ParamVector values;
        juce::MemoryBlock held;

        HeldState()
        {
            processor.prepareToPlay (48000.0, 512);
            processor.setParameterWithGesture (param::filterCutoff, 440.0f);
            processor.presetName = "MINE";
            values = processor.currentValues();
            processor.getStateInformation (held);
        }

        void restoreOnAHostStack (const juce::MemoryBlock& state)
        {
            qorv::test::runOnStackOf (hostThreadStack, [&] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
        }

        bool unchanged()
        {
            juce::MemoryBlock after;
            processor.getStateInformation (after);
            return processor.presetName == "MINE" && processor.currentValues() == values && after == held;
        }
    };
} // namespace


TEST_F (HostileFiles, StateRestoredOnASmallStackChangesNothing)
{
    HeldState user;
    // 65 kB: a state's tags stay within what a state can have.
    const auto text = strayQuoteDocument ("<QORV_KYT presetName=\"Hostile\" version=\"0.1.239\">", 16000);
    user.restoreOnAHostStack (containerOfBytes (text.toStdString()));
    EXPECT_TRUE (user.unchanged());
}

TEST_F (HostileFiles, StatesThatAreNotPlainUtf8ChangeNothing)
{
    HeldState user;

    // A lead byte without its continuation bytes makes the framework's parser step over what
    // follows, a NUL included, where a check of the text saw something else: these made it
    // hang, go 16000 levels down, or read past the end of the state.
    const std::string root = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QORV_KYT presetName=\"X\" version=\"0.1.239\">";
    const auto deep = repeatedBytes ("<b>", 16000);
    const struct Case { const char* what; juce::MemoryBlock state; } cases[] {
        { "27 bytes: a lead byte in an instruction", containerOfBytes (std::string ("<QORV_KYT><?\xE2?>>/>")) },
        { "a NUL after a lead byte, then deep nesting", containerOfBytes (root + "\xE2" + std::string (1, '\0') + deep) },
        { "a stray lead byte before an entity's ;, then deep nesting", containerOfBytes (root + "&x\xE2;" + deep) },
        { "cut inside a two-byte character of the preset name",
          containerOfBytes ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QORV_KYT presetName=\"Caf\xC3", false) },
    };
    ASSERT_EQ (cases[0].state.getSize(), 27u);

    for (const auto& c : cases)
    {
        user.restoreOnAHostStack (c.state);
        EXPECT_TRUE (user.unchanged()) << c.what;
    }

    // Random bytes after a root, markup among them.
    const char* const pieces[] { "<b>", "</b>", "<?", "?>", "<!--", "-->", "&", ";", "\"", "=", ">", "<",
                                 "\xE2", "\xC3", "\xF0", "\x80", "\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82\xAC" };
    juce::Random random (qorv::test::testSeed (49));
    for (int round = 0; round < 200; ++round)
    {
        auto bytes = root;
        for (int k = 1000; --k >= 0;)
        {
            if (random.nextInt (40) == 0)
                bytes += '\0';
            if (random.nextInt (4) == 0)
                bytes += (char) random.nextInt (256);
            else
                bytes += pieces[random.nextInt ((int) std::size (pieces))];
        }
        user.restoreOnAHostStack (containerOfBytes (bytes, random.nextBool()));
        EXPECT_TRUE (user.unchanged()) << "round " << round;
    }
}

TEST_F (HostileFiles, AStateWhoseLengthCountsItsClosingZeroStillReads)
{
    QorvKytProcessor source;
    source.setParameterWithGesture (param::filterCutoff, 440.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    // As some hosts hand it back: the length field counts the container's closing 0 too.
    const auto length = (juce::uint32) state.getSize() - 8;
    state.copyFrom (&length, 4, 4);

    QorvKytProcessor copy;
    copy.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (copy.currentValues() == source.currentValues());
}

/*
 * Tests the processor the way a host and its own timer drive it: what it reports, which bus
 * layouts it takes, how preparation clamps its inputs, what it passes through, how its state blob
 * is written, read and rejected, how edits are grouped into undo steps, and how queued MIDI learn,
 * program and action requests are carried out. Most tests use a fixture whose members are built in
 * declaration order, so the music folder is emptied before the processor's constructor runs. The
 * fixture's helpers set and read values in the same plain units that currentValues reports. A
 * listener counts what the host is told, so a test can check how many parameters a change touched.
 */
#include "TestSupport.h"

#include "content/FactoryPresets.h"
#include "core/ParamLayout.h"
#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"
#include "ui/editor/QorvKytEditor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qorv::kyt;

namespace
{
    struct ProcessorFixture : ::testing::Test
    {
        // The comma expression runs clearMusicFolder and yields true; as this member is declared
        // before processor, the folder is cleared before the processor is built and can read a map
        // file from it.
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        QorvKytProcessor processor;

        void setPlain (int index, float value) { processor.setParameterWithGesture (index, value); }
        float plain (int index) const { return processor.currentValues()[(size_t) index]; }

        // Wraps getStateInformation so tests can save the current state in one call.
        juce::MemoryBlock saveState()
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            return block;
        }
    };

    /** Counts what the host is told about parameter changes. */
    struct HostListener : juce::AudioProcessorListener
    {
        // gestures counts begin-gesture calls, one for each parameter an edit touches; the
        // applyValues test relies on this count.
        int changes = 0, gestures = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    };

} // namespace

// Program names outside 0..getNumPrograms()-1 come back empty, and a new instance reports itself
// as not yet prepared.
TEST_F (ProcessorFixture, FreshInstanceReportsItselfToTheHost)
{
    EXPECT_EQ (processor.getName(), "QORV ZEMBROVA");
    EXPECT_EQ (processor.getTailLengthSeconds(), 12.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getNumPrograms(), (int) factoryPresets().size());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "INIT");
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (processor.getNumPrograms()), "");
    EXPECT_EQ (processor.presetName, "INIT");
    EXPECT_EQ (processor.getParameters().size(), numParams);
    EXPECT_FALSE (processor.prepared);
}

TEST_F (ProcessorFixture, AcceptsStereoOutWithStereoOrMonoIn)
{
    using CS = juce::AudioChannelSet;
    const struct { CS in; CS out; bool accepted; } cases[] {
        { CS::stereo(), CS::stereo(), true },  { CS::mono(), CS::stereo(), true },
        { CS::stereo(), CS::mono(), false },   { CS::mono(), CS::mono(), false },
        { CS::disabled(), CS::stereo(), false }, { CS::create5point1(), CS::stereo(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (CS::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInput));
}

TEST_F (ProcessorFixture, PreparationClampsRateAndBlockSize)
{
    // A rate of 0 or below falls back to 48000; block sizes of 16 and 0 both become 32, while 512
    // and 4096 are kept, and the engine's maxBlock follows the sub-block size.
    const struct { double rate; int block; double engineRate; int subBlock; } cases[] {
        { 0.0, 16, 48000.0, 32 }, { -1.0, 0, 48000.0, 32 }, { 44100.0, 512, 44100.0, 512 }, { 96000.0, 4096, 96000.0, 4096 },
    };

    for (const auto& c : cases)
    {
        // The same instance is prepared again on each pass, so preparing more than once must also
        // work.
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (processor.engine.sampleRate, c.engineRate);
        EXPECT_EQ (processor.subBlockSize, c.subBlock);
        EXPECT_EQ (processor.engine.maxBlock, c.subBlock);
        EXPECT_TRUE (processor.prepared);
        EXPECT_EQ (processor.getLatencySamples(), 0);
    }
}

TEST_F (ProcessorFixture, DefaultSoundIsTheInputOnceTheMixHasSettled)
{
    // The wet and dry gains start from the dry side and settle within a few ms.
    const int settle = 4800;
    // Block sizes sit on either side of 32 and 512, the sizes that appear in the clamping test,
    // plus a single sample and a larger block.
    for (int block : { 1, 31, 32, 511, 512, 2048 })
    {
        // A new instance for each block size, so mix smoothing left over from one size cannot hide
        // a fault in another.
        QorvKytProcessor fresh;
        fresh.prepareToPlay (48000.0, block);
        const auto input = qorv::test::makeSine (9600, 48000.0, 440.0, 0.5f);
        const auto output = qorv::test::render (fresh, input, block);
        // Samples from 4800 on, 0.1 s at 48 kHz, must match the input to within 1e-6.
        EXPECT_LT (qorv::test::maxDifference (input, output, settle), 1.0e-6f) << block;
    }
}

TEST_F (ProcessorFixture, MonoInputIsHeardOnBothSides)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (44100.0, 256);

    auto input = qorv::test::makeSine (8820, 44100.0, 440.0, 0.5f);
    // The right input channel is silenced, so a right output that matches the left input shows
    // that the mono input is sent to both sides.
    input.clear (1, 0, input.getNumSamples());
    const auto output = qorv::test::render (processor, input, 256);

    // Checks begin at 4410, 0.1 s at 44.1 kHz, after the mix has settled.
    for (int i = 4410; i < input.getNumSamples(); ++i)
    {
        ASSERT_NEAR (output.getSample (0, i), input.getSample (0, i), 1.0e-6f);
        ASSERT_NEAR (output.getSample (1, i), input.getSample (0, i), 1.0e-6f);
    }
}

TEST_F (ProcessorFixture, StateRoundTripKeepsParametersPresetLinksAndBand)
{
    setPlain (173, 440.0f);
    setPlain (0, 2.0f);
    setPlain (param::dipDepth (3), -0.75f);
    setPlain (168, 16.0f);
    processor.presetName = "MY SOUND";
    // A link holds a parameter index plus one: the tests below map output_gain to 38+1 and
    // filter_cutoff to 173+1.
    processor.midiMap->slots[(size_t) MidiMap::slotFor (3, 21)].store (27 + 1);
    processor.bandKey = "0123456789abcdef0123456789abcdef";
    processor.bandName = "DRUMS";
    processor.bandUserNamed = true;
    processor.bandSource = "fedcba9876543210fedcba9876543210";

    const auto block = saveState();

    // With the folder cleared, the restored instance starts with no map file, so the file check
    // below shows that restoring wrote it.
    qorv::test::clearMusicFolder();
    QorvKytProcessor restored;
    // An undo step made before the restore; the last check shows that setStateInformation clears
    // the history.
    restored.undoManager.beginNewTransaction ("before");
    restored.setParameterWithGesture (1, 5.0f);
    ASSERT_TRUE (restored.undoManager.canUndo());

    restored.setStateInformation (block.getData(), (int) block.getSize());

    const auto a = processor.currentValues(), b = restored.currentValues();
    for (int i = 0; i < numParams; ++i)
        EXPECT_NEAR (a[(size_t) i], b[(size_t) i], 1.0e-4f * std::max (1.0f, std::abs (a[(size_t) i]))) << i;
    EXPECT_EQ (restored.presetName, "MY SOUND");
    EXPECT_EQ (restored.midiMap->slots[(size_t) MidiMap::slotFor (3, 21)].load(), 27 + 1);
    EXPECT_TRUE (restored.midiMap->file().existsAsFile()); // links from a state are written through
    EXPECT_EQ (restored.bandKey, processor.bandKey);
    EXPECT_EQ (restored.bandName, "DRUMS");
    EXPECT_TRUE (restored.bandUserNamed);
    EXPECT_EQ (restored.bandSource, processor.bandSource);
    EXPECT_FALSE (restored.undoManager.canUndo());
}

TEST_F (ProcessorFixture, StateHasTheDocumentedContainerAndTree)
{
    const auto block = saveState();
    // The blob is a 4-byte magic, a 4-byte little-endian length, the XML text and a trailing zero,
    // so the length is the size minus 9 (8 header bytes + 1 terminator).
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text is read from offset 8 for size-9 bytes, which leaves out the trailing zero.
    const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("QORV_KYT"));
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "INIT");
    EXPECT_EQ (xml->getStringAttribute ("version"), "0.1.239");

    juce::StringArray children;
    for (auto* child : xml->getChildIterator())
        if (! child->hasTagName ("PARAM"))
            children.add (child->getTagName());
    EXPECT_EQ (children.joinIntoString (","), "MIDI_MAP,LOOP,BAND");
    // One PARAM element for each parameter, plus the three other children.
    EXPECT_EQ (xml->getNumChildElements(), numParams + 3);
}

TEST_F (ProcessorFixture, DamagedStatesChangeNothing)
{
    setPlain (173, 440.0f);
    processor.presetName = "KEEP";
    const auto good = saveState();

    // Copies the good blob and writes a new length field into bytes 4..7, lowest byte first,
    // matching how the length is read above.
    auto withLength = [&] (juce::uint32 length)
    {
        juce::MemoryBlock b (good);
        juce::ByteOrder::littleEndianInt (b.begin()); // keep the magic
        auto* p = static_cast<juce::uint8*> (b.getData()) + 4;
        p[0] = (juce::uint8) (length & 0xff);
        p[1] = (juce::uint8) ((length >> 8) & 0xff);
        p[2] = (juce::uint8) ((length >> 16) & 0xff);
        p[3] = (juce::uint8) ((length >> 24) & 0xff);
        return b;
    };

    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Each damaged blob must leave the target untouched: too short for a header, a wrong first
    // byte, a zero length, a length with the top bit set, a well-formed header around text that is
    // not XML, and a blob cut in half.
    const struct { const char* what; juce::MemoryBlock data; } cases[] {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (0) },
        { "negative length", withLength (0x80000000u) },
        { "not xml", juce::MemoryBlock ("VC2!\x05\x00\x00\x00hello\x00", 14) },
        { "cut in the middle", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
    };

    for (const auto& c : cases)
    {
        QorvKytProcessor target;
        // The target is moved away from its defaults first, so a partial or default load would
        // show up as a changed cutoff or name.
        target.setParameterWithGesture (173, 5000.0f);
        target.presetName = "UNTOUCHED";
        target.setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_NEAR (target.currentValues()[173], 5000.0f, 1.0f) << c.what;
        EXPECT_EQ (target.presetName, "UNTOUCHED") << c.what;
    }

    // A length field larger than the data reads what is there.
    const auto longer = withLength (0x7fffffffu);
    QorvKytProcessor target;
    target.setStateInformation (longer.getData(), (int) longer.getSize());
    EXPECT_NEAR (target.currentValues()[173], 440.0f, 0.1f);
    EXPECT_EQ (target.presetName, "KEEP");
}

TEST_F (ProcessorFixture, StateOfAnotherRootAppliesLinksButNoParameters)
{
    juce::XmlElement root ("SOMETHING_ELSE");
    auto* map = root.createNewChildElement ("MIDI_MAP");
    auto* l = map->createNewChildElement ("LINK");
    l->setAttribute ("channel", 2);
    l->setAttribute ("cc", 7);
    l->setAttribute ("param", "output_gain");
    root.createNewChildElement ("PARAM")->setAttribute ("id", "filter_cutoff");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);

    setPlain (173, 300.0f);
    processor.presetName = "KEEP";
    // The root tag differs from the processor's own, so only MIDI_MAP is applied: channel 2 CC 7
    // links to output_gain, stored as 38+1, while the PARAM child and the preset name are ignored.
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (processor.midiMap->slots[(size_t) MidiMap::slotFor (2, 7)].load(), 38 + 1);
    EXPECT_NEAR (plain (173), 300.0f, 0.1f);
    EXPECT_EQ (processor.presetName, "KEEP");
}

TEST_F (ProcessorFixture, ApplyValuesTouchesOnlyWhatChangesAsOneUndoStep)
{
    HostListener host;
    processor.addListener (&host);

    auto values = processor.currentValues();
    values[173] = 1234.0f;
    values[0] = 3.0f;
    // A NaN entry counts as no change: only indices 173 and 0 raise a gesture, so the count is 2.
    values[5] = std::nanf ("");
    processor.applyValues (values.data(), makeUndoName ("TWO CHANGES"));

    EXPECT_EQ (host.gestures, 2);
    EXPECT_NEAR (plain (173), 1234.0f, 0.1f);
    EXPECT_EQ (plain (0), 3.0f);
    EXPECT_EQ (undoLabel (processor.undoManager.getUndoDescription()), "TWO CHANGES");

    // One undo returns both values to their defaults, 2000 and 0, which shows the two changes form
    // one step.
    processor.undoManager.undo();
    EXPECT_NEAR (plain (173), 2000.0f, 0.1f);
    EXPECT_EQ (plain (0), 0.0f);

    // Tolerance: on a value of about 1, 1e-6 is the same value and 2e-6 is not.
    setPlain (9, 0.99f);
    host.gestures = 0;
    values = processor.currentValues();
    values[9] += 0.9e-6f;
    processor.applyValues (values.data(), makeUndoName ("TINY"));
    EXPECT_EQ (host.gestures, 0);
    // The value now differs from the stored 0.99 by 2.9e-6, beyond the tolerance, so exactly one
    // gesture is raised.
    values[9] += 2.0e-6f;
    processor.applyValues (values.data(), makeUndoName ("SMALL"));
    EXPECT_EQ (host.gestures, 1);

    processor.removeListener (&host);
}

TEST_F (ProcessorFixture, FactoryPresetLoadsOverDefaultsAndIgnoresBadIndices)
{
    setPlain (173, 500.0f);
    processor.presetName = "EDITED";

    // Out-of-range indices, including -1 and 2^30, are ignored: no undo step is made and the
    // edited preset name stays.
    for (int bad : { -1, processor.getNumPrograms(), 1 << 30 })
    {
        processor.undoManager.clearUndoHistory();
        processor.setCurrentProgram (bad);
        EXPECT_FALSE (processor.undoManager.canUndo()) << bad;
        EXPECT_EQ (processor.presetName, "EDITED");
    }

    // Both flags are set first so the test can show that loading a preset clears them.
    processor.hasPreRoll = processor.showingOriginal = true;
    processor.setCurrentProgram (0);
    EXPECT_NEAR (plain (173), 2000.0f, 0.1f);
    EXPECT_EQ (processor.presetName, "INIT");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // Loading a preset makes one undo step named "PRESET  INIT", with two spaces.
    EXPECT_EQ (undoLabel (processor.undoManager.getUndoDescription()), "PRESET  INIT");
    EXPECT_FALSE (processor.hasPreRoll);
    EXPECT_FALSE (processor.showingOriginal);
}

TEST_F (ProcessorFixture, TimerCarriesOutLearnResultsAndProgramChangesOnce)
{
    auto& map = *processor.midiMap;
    // The slot for channel 16 CC 127 is linked to parameter 27, shown below as ECHO FEEDBACK;
    // lastLearned holds the slot plus one.
    const int slot = MidiMap::slotFor (16, 127);
    map.slots[(size_t) slot].store (27 + 1);
    map.lastLearned.store (slot + 1);
    map.pendingProgram.store (0);

    const int before = processor.statusCount;
    processor.timerCallback();

    // One tick posts two status messages, the learn result and then the program change; the
    // program message is the one left showing.
    EXPECT_EQ (processor.statusCount, before + 2);
    EXPECT_EQ (processor.statusMessage, "MIDI  |  PROGRAM 0  |  INIT");
    EXPECT_TRUE (map.file().existsAsFile());
    // Each request is cleared once taken: lastLearned back to 0 and pendingProgram back to -1.
    EXPECT_EQ (map.lastLearned.load(), 0);
    EXPECT_EQ (map.pendingProgram.load(), -1);

    // Taken once: the next tick has nothing to do.
    processor.timerCallback();
    EXPECT_EQ (processor.statusCount, before + 2);

    // Values from midiActionBase up name actions rather than parameters; slot 20, which
    // lastLearned 21 points to, is channel 1 CC 20, as the message shows.
    map.slots[20].store (midiActionBase + 9 + 1);
    map.lastLearned.store (21);
    processor.timerCallback();
    EXPECT_EQ (processor.statusMessage, "MIDI  |  LOOP CLEAR  <  CC 20, CHANNEL 1");

    map.lastLearned.store (slot + 1);
    processor.timerCallback();
    EXPECT_EQ (processor.statusMessage, "MIDI  |  ECHO FEEDBACK  <  CC 127, CHANNEL 16");

    // A program number beyond the presets is dropped silently.
    const int count = processor.statusCount;
    // Asking for program getNumPrograms(), one past the last, posts no status message.
    map.pendingProgram.store (processor.getNumPrograms());
    processor.timerCallback();
    EXPECT_EQ (processor.statusCount, count);
}

TEST_F (ProcessorFixture, NextAndPreviousPresetWrapAround)
{
    const int n = processor.getNumPrograms();
    // From program 0, previous wraps to the last preset, and next from there wraps back to 0.
    processor.midiMap->pendingAction.store ((int) MidiAction::previousPreset);
    processor.timerCallback();
    EXPECT_EQ (processor.getCurrentProgram(), n - 1);

    processor.midiMap->pendingAction.store ((int) MidiAction::nextPreset);
    processor.timerCallback();
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.statusMessage, "MIDI  |  INIT");
}

TEST_F (ProcessorFixture, SlotsHaveTheirEchoAndSpaceUnitsFromThePreparation)
{
    // A host rendering offline may switch a slot to ECHO or SPACE before the timer has ever run.
    EXPECT_FALSE (processor.engine.color.hasEchoUnit());
    processor.prepareToPlay (48000.0, 512);
    for (auto* slot : { &processor.engine.color, &processor.engine.motion })
    {
        EXPECT_TRUE (slot->hasEchoUnit());
        EXPECT_TRUE (slot->hasSpaceUnit());
    }
}

TEST_F (ProcessorFixture, EditorOpensOnAnUnpreparedInstance)
{
    // The editor opens on an instance that was never prepared.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<QorvKytEditor*> (editor.get()), nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    // The processor is told about the deletion before the unique_ptr destroys the editor.
    processor.editorBeingDeleted (editor.get());
}

TEST (UndoNames, CarryALabelAndATime)
{
    // An undo name is its label, then the 0x1f separator, then the creation time in milliseconds.
    const auto name = makeUndoName ("RANDOM  QORV");
    EXPECT_EQ (undoLabel (name), "RANDOM  QORV");
    const auto millis = name.fromFirstOccurrenceOf (juce::String::charToString (0x1f), false, false).getLargeIntValue();
    EXPECT_NEAR ((double) millis, (double) juce::Time::currentTimeMillis(), 5000.0);

    EXPECT_EQ (undoLabel ("PLAIN NAME"), "PLAIN NAME");
    // A name that is only a separator and a time, or is empty, gets the label "CHANGE".
    EXPECT_EQ (undoLabel (juce::String::charToString (0x1f) + "123"), "CHANGE");
    EXPECT_EQ (undoLabel (""), "CHANGE");
}

// Disabled in the shared run; CTest runs it in a process of its own, because only the first instance of a
// process may copy the older folder, and the copy must land before the map file is read.
TEST (FreshProcess, DISABLED_OlderMidiMapIsLiveInTheFirstInstance)
{
    // An older folder holds a map that links channel 2 CC 74 to filter_cutoff; the first instance
    // must load it (173+1), copy it to the new folder, and keep the old file.
    qorv::test::clearMusicFolder();
    const auto older = qorv::test::musicFolder().getChildFile ("Tolvaran/QORV KYT");
    older.createDirectory();
    older.getChildFile ("MIDI Map.xml")
        .replaceWithText ("<MIDI_MAP><LINK channel=\"2\" cc=\"74\" param=\"filter_cutoff\"/></MIDI_MAP>");

    QorvKytProcessor first;
    EXPECT_EQ (first.midiMap->slots[(size_t) MidiMap::slotFor (2, 74)].load(), 173 + 1);
    EXPECT_TRUE (qorv::test::musicFolder().getChildFile ("Tolvaran/QORV ZEMBROVA/MIDI Map.xml").existsAsFile());
    EXPECT_TRUE (older.getChildFile ("MIDI Map.xml").existsAsFile());
}

TEST_F (ProcessorFixture, BlockBeforeThePreparationPassesTheInput)
{
    const auto input = qorv::test::makeSine (512, 48000.0, 440.0, 0.5f);
    auto buffer = input;
    juce::MidiBuffer midi;
    // A block processed before prepareToPlay comes out bit-identical to its input.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (qorv::test::maxDifference (buffer, input), 0.0f);
}

TEST_F (ProcessorFixture, ValuesThatAreNotNumbersInAStateReadAsDefaults)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (saveState().getData(), (int) saveState().getSize());
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        // output_gain and filter_cutoff are given NaN and infinity, which must read as their
        // defaults 0 and 2000, while the finite wet_mix of 0.25 is applied as written.
        if (param->getStringAttribute ("id") == "output_gain")
            param->setAttribute ("value", "nan");
        if (param->getStringAttribute ("id") == "filter_cutoff")
            param->setAttribute ("value", "inf");
        if (param->getStringAttribute ("id") == "wet_mix")
            param->setAttribute ("value", 0.25);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);

    // Preparing before the restore lets the render below check that the defaulted values give
    // finite output.
    processor.prepareToPlay (48000.0, 512);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_NEAR (plain (param::outputGain), 0.0f, 1.0e-4f);
    EXPECT_NEAR (plain (param::filterCutoff), 2000.0f, 0.5f);
    EXPECT_NEAR (plain (param::wetMix), 0.25f, 1.0e-4f);

    const auto output = qorv::test::render (processor, qorv::test::makeSine (4800, 48000.0, 440.0, 0.5f), 512);
    for (int i = 0; i < output.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (output.getSample (0, i)));
}

TEST_F (ProcessorFixture, TelemetryShowsItsIdleValuesBeforeTheFirstBlock)
{
    // -1 marks "none" throughout: no window, RAMP off, and every read-head slot free.
    const auto& shown = processor.telemetry();
    EXPECT_EQ (shown.inPeak.load(), 0.0f);
    EXPECT_EQ (shown.outPeak.load(), 0.0f);
    EXPECT_EQ (shown.bpm.load(), 120.0);
    EXPECT_FALSE (shown.hasPpq.load());
    EXPECT_EQ (shown.windowStart.load(), -1.0f) << "no window while the qorv is off";
    EXPECT_EQ (shown.windowLength.load(), 0.0f);
    EXPECT_EQ (shown.rampDisplayValue.load(), -1.0f) << "RAMP is OFF";
    for (const auto& head : shown.playheads)
        EXPECT_EQ (head.load(), -1.0f) << "every read head slot free";

    const auto& loop = shown.looper;
    EXPECT_EQ (loop.state.load(), (int) LoopState::Empty);
    EXPECT_EQ (loop.bins.load(), 0);
    EXPECT_EQ (loop.seconds.load(), 0.0);
    EXPECT_FALSE (loop.canUndo.load() || loop.canRedo.load() || loop.locked.load() || loop.waiting.load());
    for (const auto& peak : loop.peaks)
        EXPECT_EQ (peak.load(), 0.0f);
}

TEST_F (ProcessorFixture, TheMemoryShownIsTheMemoryTheEngineReads)
{
    // Neither memory exists until the first preparation; after it, the engine reads its own.
    EXPECT_EQ (processor.ownMemory(), nullptr) << "no memory before the first preparation";
    EXPECT_EQ (processor.readMemory(), nullptr);

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.engineSampleRate(), 48000.0);
    ASSERT_NE (processor.ownMemory(), nullptr);
    EXPECT_EQ (processor.readMemory(), processor.ownMemory());

    // Another engine's memory is read only if its rate is within 1 Hz of this one's: 48000.4 is
    // read, 44100 falls back to the processor's own memory.
    const struct { double otherRate; bool readsOther; } cases[] {
        { 48000.4, true },   // within 1 Hz: read as it is
        { 44100.0, false },  // another rate: the own memory instead
    };
    for (const auto& c : cases)
    {
        Engine other { paramDefaults() };
        other.prepare (c.otherRate, 512);
        // The other engine's store is offered through fromStore; one processed block is enough for
        // the engine to choose which memory to read.
        processor.engine.fromStore.store (other.ownStore.get(), std::memory_order_release);

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        const auto* expected = c.readsOther ? other.ownStore.get() : processor.ownMemory().get();
        EXPECT_EQ (processor.readMemory().get(), expected) << c.otherRate;
        EXPECT_EQ (processor.telemetry().readingOther.load(), c.readsOther) << c.otherRate;
        // The pointer is reset before other goes out of scope at the end of the pass, so the
        // engine is not left pointing at a destroyed engine's store.
        processor.engine.fromStore.store (nullptr, std::memory_order_release);
    }
}

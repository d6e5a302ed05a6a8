// The plug-in state as hosts keep it: its exact bytes, everything an instance holds coming back,
// a loop that survives whatever order a host loads, prepares and saves in, and damaged or hostile
// states that change nothing, crash nothing and allocate within bounds.

#include "AllocationCounter.h"
#include "TestSupport.h"

#include "core/QorvKytProcessor.h"
#include "core/UndoNames.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

using namespace qorv::kyt;

namespace
{
    // The rate every prepared instance in this file runs at, and the rate the expected loop
    // lengths are scaled against when an instance is prepared at another rate.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // Loop states as the integers a saved LOOP child holds, so they compare directly with a
    // description's state field.
    constexpr int playing = (int) LoopState::Playing;
    constexpr int stopped = (int) LoopState::Stopped;

    juce::File dataFile (const char* name)
    {
        // Test data files live in the directory that the QORV_TEST_DATA macro names.
        return juce::File (QORV_TEST_DATA).getChildFile (name);
    }

    juce::MemoryBlock stateOf (QorvKytProcessor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    }

    void restore (QorvKytProcessor& p, const juce::MemoryBlock& state)
    {
        // Passes the whole block, including any closing zero byte, the way a host hands back what
        // it stored.
        p.setStateInformation (state.getData(), (int) state.getSize());
    }

    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& state)
    {
        // Returns null when the block is not a readable container, so callers that dereference the
        // result need a valid state.
        return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    }

    juce::MemoryBlock containerOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock state;
        // Writes the header, the XML text and a closing zero byte, the same layout that xmlOf and
        // setStateInformation read back.
        juce::AudioProcessor::copyXmlToBinary (xml, state);
        return state;
    }

    /** A container around any text, made by hand (no XML element could hold some of them). */
    juce::MemoryBlock containerOfText (const juce::String& text)
    {
        // Writes the container layout that getXmlFromBinary reads: the magic number, then the
        // text's byte count, then the text and a closing zero byte. Nothing here checks that the
        // text is valid XML.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** One chunk of silence: the audio thread takes a loop that was handed over. */
    void runOneChunk (QorvKytProcessor& p)
    {
        // Two channels of 32 frames are enough for processBlock to run once, which is when a
        // handed-over loop reaches the looper.
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    std::vector<float> tone (int frames, double hz, float amplitude)
    {
        std::vector<float> v ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            v[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        return v;
    }

    /** Puts a loop into a prepared instance's looper and lets the audio thread take it. */
    void giveLoop (QorvKytProcessor& p, const std::vector<float>& left, const std::vector<float>& right,
                   const LoopSnapshot& description)
    {
        // The frame count is passed separately from the description, so a description whose length
        // field is 0 still gives a full loop. ASSERT_TRUE in a void helper returns only from this
        // helper, and the calling test goes on.
        ASSERT_TRUE (p.engine.looper.handOverLoop (left.data(), right.data(), (int) left.size(), p.engine.sampleRate, description));
        // Without this chunk the loop would stay in the looper's hand-over and not yet be in the
        // looper.
        runOneChunk (p);
    }

    /** The loop an instance holds: waiting for its looper, or in it. */
    std::optional<LoopAudio> loopOf (const QorvKytProcessor& p)
    {
        // A restore that could not give a loop to the looper yet leaves it pending. That one is
        // reported first, because it is what the looper will take next.
        if (p.pendingLoop != nullptr)
            return *p.pendingLoop;
        // copyLoop fills this copy and returns false when the looper holds no loop, which becomes
        // nullopt.
        LoopAudio loop;
        if (p.engine.looper.copyLoop (loop))
            return loop;
        return std::nullopt;
    }

    /** Everything a restore can change. */
    struct Held
    {
        // Parameter values in their plain units, as currentValues returns them.
        ParamVector values;
        juce::String presetName;
        // One entry per MIDI map slot. 0 means no link; any other value is the linked target plus
        // one.
        std::vector<int> links;
        std::optional<LoopAudio> loop;
        juce::String key, name, source;
        // The band fields are copied from the processor's bandKey, bandName, bandSource,
        // bandUserNamed and bandJoined members, in that order.
        bool userNamed, joined;
    };

    Held heldBy (const QorvKytProcessor& p)
    {
        // Aggregate initialisation follows the field order of Held. links starts empty and is
        // filled from the slots below.
        Held h { p.currentValues(), p.presetName, {}, loopOf (p), p.bandKey, p.bandName, p.bandSource, p.bandUserNamed, p.bandJoined };
        // Each slot is read with load(), so this snapshot can be taken while the instance exists
        // on other threads.
        for (const auto& slot : p.midiMap->slots)
            h.links.push_back (slot.load());
        return h;
    }

    ::testing::AssertionResult sameLoops (const std::optional<LoopAudio>& a, const std::optional<LoopAudio>& b)
    {
        // "went" means the earlier snapshot had a loop and the later one does not; "came" is the
        // reverse.
        if (a.has_value() != b.has_value())
            return ::testing::AssertionFailure() << "a loop " << (a ? "went" : "came");
        if (! a)
            return ::testing::AssertionSuccess();
        const auto& x = a->description;
        const auto& y = b->description;
        // The description is compared field by field and the samples exactly, so a restore that
        // re-encoded the loop, even losslessly at another level, would count as a change.
        if (x.state != y.state || x.locked != y.locked || x.loopBeats != y.loopBeats || x.startBeat != y.startBeat
            || x.samplesPerBeat != y.samplesPerBeat || x.layers != y.layers || x.length != y.length
            || a->left != b->left || a->right != b->right)
            return ::testing::AssertionFailure() << "the loop changed (" << x.length << " -> " << y.length << " frames)";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult unchanged (const Held& before, const QorvKytProcessor& p)
    {
        // The checks run in a fixed order and the first difference found is the one reported.
        const auto now = heldBy (p);
        if (now.values != before.values)
            return ::testing::AssertionFailure() << "parameters changed";
        if (now.presetName != before.presetName)
            return ::testing::AssertionFailure() << "preset name changed to " << now.presetName;
        if (now.links != before.links)
            return ::testing::AssertionFailure() << "MIDI links changed";
        if (now.key != before.key || now.name != before.name || now.source != before.source
            || now.userNamed != before.userNamed || now.joined != before.joined)
            return ::testing::AssertionFailure() << "band identity changed";
        return sameLoops (before.loop, now.loop);
    }

    /** A state with one property of its LOOP child set (or removed, for a void value). */
    juce::MemoryBlock withLoopProperty (const juce::MemoryBlock& state, const char* name, const juce::var& value)
    {
        // The element is dereferenced without a check, so the state must parse and must have a
        // LOOP child.
        auto xml = xmlOf (state);
        auto* loop = xml->getChildByName ("LOOP");
        if (value.isVoid())
            loop->removeAttribute (name);
        else
            loop->setAttribute (name, value.toString());
        return containerOf (*xml);
    }

    /** The stream's header with another rate and length (the 64 bits after byte 18 of a stream:
        20 bits of rate, 3 of channels, 5 of bits, 36 of length). */
    juce::MemoryBlock withStreamInfo (juce::MemoryBlock flac, std::optional<juce::uint64> rateHz, std::optional<juce::uint64> frames)
    {
        // Byte 18 is where the doc comment places the 64 bits that hold the rate, channels, bits
        // and length. The block is taken by value, so the caller's copy is not touched.
        auto* b = static_cast<juce::uint8*> (flac.getData()) + 18;
        juce::uint64 word = 0;
        for (int i = 0; i < 8; ++i)
            word = (word << 8) | b[i];
        if (rateHz)
            word = (word & ~(0xfffffull << 44)) | ((*rateHz & 0xfffff) << 44);
        if (frames)
            word = (word & ~0xfffffffffull) | (*frames & 0xfffffffffull);
        for (int i = 7; i >= 0; --i, word >>= 8)
            b[i] = (juce::uint8) (word & 0xff);
        return flac;
    }

    struct StateFixture : ::testing::Test
    {
        // The comma expression calls clearMusicFolder while each test's fixture is built, before
        // any instance exists. The bool exists only to make that call happen.
        bool musicCleared = (qorv::test::clearMusicFolder(), true);

        /** An instance holding something of everything: edited parameters, a preset name,
            links, a loop in its looper, a band identity it was renamed under. */
        std::unique_ptr<QorvKytProcessor> makeFull (int loopFrames = 30000, float amplitude = 0.5f)
        {
            auto p = std::make_unique<QorvKytProcessor>();
            p->prepareToPlay (rate, block);
            // Going through the gesture path marks each value as user-edited, as an edit from the
            // editor would.
            p->setParameterWithGesture (param::filterCutoff, 440.0f);
            p->setParameterWithGesture (param::qorvMode, 2.0f);
            p->setParameterWithGesture (param::dipDepth (3), -0.75f);
            p->presetName = "MY SOUND";
            // Slots store a target plus one, because 0 means an empty slot. This links channel 3,
            // CC 21 to echo feedback.
            p->midiMap->slots[(size_t) MidiMap::slotFor (3, 21)].store (param::echoFeedback + 1);
            // Action targets sit above midiActionBase, so this slot holds an action rather than a
            // parameter, on the highest channel and controller number used in this file.
            p->midiMap->slots[(size_t) MidiMap::slotFor (16, 127)].store (midiActionBase + (int) MidiAction::loopClear + 1);
            p->renameBand ("vocals");
            // Description fields in order: state, locked, loopBeats, startBeat, samplesPerBeat,
            // layers and length. The length is left at 0 because giveLoop passes the frame count.
            // With 7500 samples per beat, 30000 frames make the four beats the description claims.
            giveLoop (*p, tone (loopFrames, 440.0, amplitude), tone (loopFrames, 660.0, amplitude), { stopped, true, 4.0, 8.0, 7500.0, 3, 0 });
            return p;
        }
    };
} // namespace

//==============================================================================
TEST_F (StateFixture, ContainerBytesAreTheOnesHostsHaveStored)
{
    // Left unprepared, so the saved bytes depend only on what is set below and not on any loop or
    // rate.
    QorvKytProcessor p;
    p.setParameterWithGesture (param::filterCutoff, 440.0f);
    p.setParameterWithGesture (param::qorvMode, 2.0f);
    p.presetName = "GOLDEN";
    p.midiMap->slots[(size_t) MidiMap::slotFor (3, 21)].store (param::echoFeedback + 1);
    p.midiMap->slots[(size_t) MidiMap::slotFor (1, 20)].store (midiActionBase + (int) MidiAction::loopClear + 1);
    // Fixed band key and source strings make the saved bytes the same on every run, since the
    // golden file was stored from the same values.
    p.bandKey = "0123456789abcdef0123456789abcdef";
    p.bandName = "DRUMS";
    p.bandUserNamed = true;
    p.bandSource = "fedcba9876543210fedcba9876543210";

    const auto state = stateOf (p);
    juce::MemoryBlock golden;
    ASSERT_TRUE (dataFile ("state-golden.bin").loadFileAsData (golden));

    // Comparing sizes first keeps the byte loop inside both blocks.
    ASSERT_EQ (state.getSize(), golden.getSize());
    for (size_t i = 0; i < state.getSize(); ++i)
        ASSERT_EQ (state[i], golden[i]) << "byte " << i << ": ..."
                                        << juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + std::max (8, (int) i - 40), 60);
}

TEST_F (StateFixture, LoopIsWrittenWithItsDescriptionInOrderAndAGainOnlyWhenLouderThanFullScale)
{
    // 0.9 stays under full scale and 1.15 goes over it, so one run saves without a gain and the
    // other with one.
    for (const float amplitude : { 0.9f, 1.15f })
    {
        const auto p = makeFull (30000, amplitude);
        const auto xml = xmlOf (stateOf (*p));
        const auto* loop = xml->getChildByName ("LOOP");
        ASSERT_NE (loop, nullptr);

        juce::StringArray names;
        for (int i = 0; i < loop->getNumAttributes(); ++i)
            names.add (loop->getAttributeName (i));
        // Property order is part of the saved bytes, so the names are compared as one joined
        // string. The gain is expected last, and only for the loop louder than 1.
        EXPECT_EQ (names.joinIntoString (","), juce::String ("flac,rate,state,locked,loopBeats,startBeat,samplesPerBeat,layers")
                                                   + (amplitude > 1.0f ? ",gain" : ""));
        // The flac text starts with a byte count followed by a dot, the form
        // MemoryBlock::toBase64Encoding writes, and that count must be positive.
        EXPECT_EQ (loop->getStringAttribute ("flac").upToFirstOccurrenceOf (".", false, false).getIntValue() > 0, true);
        EXPECT_EQ (loop->getDoubleAttribute ("rate"), rate);
        EXPECT_EQ (loop->getIntAttribute ("state"), stopped);
        EXPECT_EQ (loop->getIntAttribute ("layers"), 3);
        if (amplitude > 1.0f)
        {
            // The saved gain is the loop's peak to within 0.001, so the 16-bit samples are stored
            // relative to that peak.
            EXPECT_NEAR (loop->getDoubleAttribute ("gain"), amplitude, 1.0e-3);
        }
    }
}

TEST_F (StateFixture, LoudLoopSavedAndRestoredTenTimesKeepsEverySampleAndByte)
{
    // A project saved and opened again and again. The first save takes the loop to 16 bits;
    // from then on a restore gives back what was saved, and a save writes what was restored.
    // A loop near full scale (where samples lost a step on every save), and one louder than
    // full scale, kept under a gain.
    constexpr int frames = 49152;
    for (const float amplitude : { 0.9f, 3.0f })
    {
        SCOPED_TRACE ("amplitude " + juce::String (amplitude));
        // The instance that played the loop in is destroyed right after its first save. Every
        // later round starts from a saved state.
        auto saved = stateOf (*makeFull (frames, amplitude));

        QorvKytProcessor p;
        p.prepareToPlay (rate, block);
        std::vector<LoopAudio> loops;
        std::vector<juce::MemoryBlock> states;
        for (int round = 1; round <= 10; ++round)
        {
            // Each round restores what the previous round saved, so any change made by a save or
            // restore would build up across the ten rounds.
            restore (p, saved);
            // The restored loop reaches the looper here, so loopOf reads it from the looper rather
            // than from the pending hand-over.
            runOneChunk (p);
            const auto loop = loopOf (p);
            ASSERT_TRUE (loop.has_value());
            ASSERT_EQ (loop->left.size(), (size_t) frames);
            loops.push_back (*loop);
            // The next round restores this save, and it is also kept to be compared with the
            // first.
            saved = stateOf (p);
            states.push_back (saved);
        }

        // The first round is within a 16-bit step (at the loop's gain) of what was played in.
        const float step = std::max (1.0f, amplitude) / 32768.0f * 1.0001f;
        const auto left = tone (frames, 440.0, amplitude), right = tone (frames, 660.0, amplitude);
        float firstError = 0.0f;
        for (int i = 0; i < frames; ++i)
            firstError = std::max ({ firstError, std::abs (loops[0].left[(size_t) i] - left[(size_t) i]),
                                     std::abs (loops[0].right[(size_t) i] - right[(size_t) i]) });
        EXPECT_LE (firstError, step);

        // Only the positive peak is taken, which is enough to catch a level that creeps by whole
        // steps from round to round.
        const auto peakOf = [] (const LoopAudio& loop)
        {
            float peak = 0.0f;
            for (const auto* channel : { &loop.left, &loop.right })
                for (const float x : *channel)
                    peak = std::max (peak, x);
            return peak;
        };
        // Every later round is compared with the first, not with the round before, so a slow drift
        // cannot pass as a series of small changes.
        for (size_t round = 1; round < loops.size(); ++round)
        {
            int changed = 0;
            for (int i = 0; i < frames; ++i)
                changed += (loops[round].left[(size_t) i] != loops[0].left[(size_t) i] ? 1 : 0)
                           + (loops[round].right[(size_t) i] != loops[0].right[(size_t) i] ? 1 : 0);
            EXPECT_EQ (changed, 0) << "samples of " << 2 * frames << " changed in round " << round + 1;
            // The states must be equal byte for byte. A save that re-quantised or reordered
            // anything would fail here.
            EXPECT_TRUE (states[round] == states[0]) << "the state of round " << round + 1 << " differs from the first";
        }
        // The peaks are compared exactly. The message gives the drift in 16-bit steps.
        EXPECT_EQ (peakOf (loops.back()), peakOf (loops.front()))
            << "the peak moved by " << (peakOf (loops.front()) - peakOf (loops.back())) / step << " steps in ten rounds";
    }
}

TEST_F (StateFixture, RoundTripKeepsEverythingAndEmptiesTheUndoHistory)
{
    // A loop overdubbed past full scale comes back at its level, not clipped.
    for (const float amplitude : { 0.5f, 1.15f })
    {
        auto source = makeFull (30000, amplitude);
        auto other = std::make_unique<QorvKytProcessor>();
        other->prepareToPlay (rate, block);
        // Points the source at the other instance's band key, so the restore has a live band to
        // reconnect to.
        source->setBandSource (other->bandKey);
        // The snapshot is taken before saving, so what comes back is compared with what was held
        // and not with what was written.
        const auto saved = heldBy (*source);
        const auto state = stateOf (*source);
        // Destroying the source before the restore means nothing can reach the target through the
        // source instance itself.
        source.reset(); // the project is closed, then opened again

        auto target = std::make_unique<QorvKytProcessor>();
        target->prepareToPlay (rate, block);
        // Gives the target an undo history before the restore, which the restore is then expected
        // to empty.
        target->undoManager.beginNewTransaction ("before");
        target->setParameterWithGesture (param::outputGain, -6.0f);
        ASSERT_TRUE (target->undoManager.canUndo());

        restore (*target, state);
        runOneChunk (*target);

        const auto back = heldBy (*target);
        for (int i = 0; i < numParams; ++i)
            EXPECT_NEAR (back.values[(size_t) i], saved.values[(size_t) i], 1.0e-4f * std::max (1.0f, std::abs (saved.values[(size_t) i]))) << i;
        EXPECT_EQ (back.presetName, "MY SOUND");
        EXPECT_EQ (back.links, saved.links);
        EXPECT_EQ (back.key, saved.key);
        // renameBand was given "vocals"; names are held in capitals.
        EXPECT_EQ (back.name, "VOCALS");
        EXPECT_TRUE (back.userNamed);
        EXPECT_EQ (back.source, other->bandKey);
        // A restored band source connects the target to the store of the instance that owns that
        // key.
        EXPECT_EQ (target->sourceStore, other->engine.ownStore);
        EXPECT_FALSE (target->undoManager.canUndo());

        ASSERT_TRUE (back.loop.has_value());
        const auto& d = back.loop->description;
        EXPECT_EQ (d.length, 30000);
        EXPECT_EQ (d.state, stopped);
        EXPECT_TRUE (d.locked);
        EXPECT_EQ (d.loopBeats, 4.0);
        EXPECT_EQ (d.startBeat, 8.0);
        EXPECT_EQ (d.samplesPerBeat, 7500.0);
        EXPECT_EQ (d.layers, 3);
        // 16 bits over the loop's own range: a step of its peak / 32768.
        const float step = std::max (1.0f, amplitude) / 32768.0f;
        float worst = 0.0f;
        for (size_t i = 0; i < 30000; ++i)
            worst = std::max ({ worst, std::abs (back.loop->left[i] - saved.loop->left[i]),
                                std::abs (back.loop->right[i] - saved.loop->right[i]) });
        EXPECT_LE (worst, 1.01f * step) << amplitude;
        const auto peak = *std::max_element (back.loop->left.begin(), back.loop->left.end());
        // The peak within two steps of the amplitude shows that a loop louder than 1 comes back at
        // its level and not cut to 1.
        EXPECT_NEAR (peak, amplitude, 2.0f * step) << amplitude;
    }
}

TEST_F (StateFixture, EveryParameterTakesExactlyItsRestoredValueAndTheHostHearsOfIt)
{
    // A host may leave a parameter between the values its plain value tells apart: a switch at
    // 0.41 is off, as at 0, and a state that saved it off changes nothing the framework sees.
    QorvKytProcessor p;
    // One DIP switch and the echo switch. Before the save, the echo switch is set off by its plain
    // value, and the DIP switch is left as the fresh instance holds it.
    const int dipSwitch = param::dipOn (1), echoSwitch = param::echoOn;
    qorv::test::setPlain (p, echoSwitch, 0.0f);
    const auto state = stateOf (p); // DIP 2 and ECHO off

    struct Heard : juce::AudioProcessorListener
    {
        std::vector<std::pair<int, float>> changes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;

    // Normalised values between the steps: each still reads as off, but differs from the exact 0
    // that the state will restore.
    p.params[(size_t) dipSwitch]->setValueNotifyingHost (0.41f);
    p.params[(size_t) echoSwitch]->setValueNotifyingHost (0.3f);
    // The listener is attached only around the restore, so every change it records came from the
    // restore.
    p.addListener (&host);
    restore (p, state);
    p.removeListener (&host);

    for (const int index : { dipSwitch, echoSwitch })
    {
        SCOPED_TRACE (paramSpecs()[(size_t) index].id);
        // The restore must leave exactly 0, not the off-grid value the host left.
        EXPECT_EQ (p.params[(size_t) index]->getValue(), 0.0f);
        EXPECT_NE (std::find (host.changes.begin(), host.changes.end(), std::make_pair (index, 0.0f)), host.changes.end())
            << "the host was not told";
    }
    for (int i = 0; i < numParams; ++i)
        EXPECT_EQ (p.params[(size_t) i]->getValue(), p.params[(size_t) i]->convertTo0to1 (p.rawValues[(size_t) i]->load()))
            << paramSpecs()[(size_t) i].id;
}

TEST_F (StateFixture, LoopAtARateFlacCannotLabelIsKept)
{
    // The highest rates a host may run at are beyond what a FLAC stream can carry as its label.
    for (const double loopRate : { 705600.0, 768000.0 })
    {
        QorvKytProcessor source;
        // The pending loop is set directly on an instance that was never prepared. Its save must
        // then write the loop from the pending hand-over.
        auto loop = std::make_unique<PendingLoop>();
        loop->left = tone (4000, 440.0, 0.5f);
        loop->right = tone (4000, 660.0, 0.5f);
        // samplesPerBeat is half the rate, so a later check can tell whether the rate and beat
        // length came back together. The length is the 4000 frames held.
        loop->description = { stopped, false, 0.0, 0.0, loopRate / 2.0, 2, 4000 };
        loop->sampleRate = loopRate;
        const auto original = *loop;
        source.pendingLoop = std::move (loop);

        QorvKytProcessor target;
        // The target is not prepared either, so the loop stays pending and keeps the rate it was
        // saved at, not one picked from a preparation.
        restore (target, stateOf (source));
        ASSERT_NE (target.pendingLoop, nullptr) << loopRate;
        const auto& back = *target.pendingLoop;
        EXPECT_EQ (back.sampleRate, loopRate);
        EXPECT_EQ (back.description.samplesPerBeat, loopRate / 2.0);
        ASSERT_EQ (back.description.length, 4000);
        for (size_t i = 0; i < 4000; ++i)
            ASSERT_NEAR (back.left[i], original.left[i], 1.0f / 32768.0f) << i;
    }
}

//==============================================================================
TEST_F (StateFixture, HandedOverLoopSurvivesEveryOrderOfHostCalls)
{
    // The host calls that each order combines after a first restore of the loop state.
    // restoreWithoutLoop and restoreDamagedLoop restore states whose loop is missing or
    // unreadable.
    enum Step { save, restoreSaved, restoreWithoutLoop, restoreDamagedLoop, prepare44, prepare48, prepare96 };
    const struct
    {
        const char* what;
        // When false, the first restore happens before any prepareToPlay, so no looper rate is
        // known yet.
        bool preparedFirst;
        std::vector<Step> steps;
    } orders[] {
        { "save before the audio takes it", true, { save, restoreSaved } },
        { "prepared again at another rate first", true, { prepare96 } },
        { "a second restore without a loop", true, { restoreWithoutLoop } },
        { "a second restore with a damaged loop", true, { restoreDamagedLoop } },
        { "save, prepare, restore", true, { save, prepare44, restoreSaved } },
        { "prepared twice before any audio", true, { prepare96, prepare44 } },
        { "restore, save, prepare, restore", true, { restoreWithoutLoop, save, prepare96, restoreSaved } },
        { "saved before the first preparation", false, { save, prepare48, restoreSaved } },
        { "restored again before the first preparation", false, { restoreWithoutLoop, prepare96 } },
        { "prepared twice, saved, restored", false, { prepare44, prepare96, save, restoreSaved } },
        { "damaged, saved, restored, prepared", false, { restoreDamagedLoop, save, restoreSaved, prepare48 } },
    };

    auto source = makeFull();
    // The state is taken from a prepared instance whose looper holds the loop, and the instance is
    // then destroyed.
    const auto loopState = stateOf (*source);
    source.reset();
    QorvKytProcessor empty;
    const auto withoutLoop = stateOf (empty);
    // The byte count claims 12 bytes but the text holds far fewer, so the loop in this state
    // cannot be decoded.
    const auto damagedLoop = withLoopProperty (loopState, "flac", "12.ABCD");

    for (const auto& order : orders)
    {
        QorvKytProcessor p;
        // The rate of the last prepareToPlay, or 0 while none has happened. The expected loop
        // length is scaled from it.
        double current = 0.0;
        if (order.preparedFirst)
        {
            p.prepareToPlay (rate, block);
            current = rate;
        }
        restore (p, loopState); // prepared: handed over, not yet taken

        juce::MemoryBlock saved;
        for (const auto step : order.steps)
        {
            switch (step)
            {
                case save:
                    saved = stateOf (p);
                    // A save made while the loop is only handed over, or still pending, must still
                    // write it.
                    EXPECT_GT (xmlOf (saved)->getChildByName ("LOOP")->getNumAttributes(), 0) << order.what;
                    break;
                case restoreSaved: restore (p, saved); break;
                // In every order the test expects that a later restore whose loop is absent or
                // damaged leaves the held loop in place.
                case restoreWithoutLoop: restore (p, withoutLoop); break;
                case restoreDamagedLoop: restore (p, damagedLoop); break;
                case prepare44: p.prepareToPlay (current = 44100.0, block); break;
                case prepare48: p.prepareToPlay (current = 48000.0, block); break;
                case prepare96: p.prepareToPlay (current = 96000.0, block); break;
            }
        }
        // An order that never prepared gets prepared at 48 kHz here, since the audio thread needs
        // a rate before it can take the loop.
        if (current == 0.0)
            p.prepareToPlay (current = rate, block);
        runOneChunk (p);

        const auto loop = loopOf (p);
        ASSERT_TRUE (loop.has_value()) << order.what;
        // The loop is expected resampled to the rate in use. At 96 kHz the 30000 frames become
        // 60000, and at 44.1 kHz 27562.5, each within one frame.
        EXPECT_NEAR (loop->description.length, 30000.0 * current / rate, 1.0) << order.what;
        // samplesPerBeat scales by the same factor: 7500 becomes 15000 at 96 kHz.
        EXPECT_NEAR (loop->description.samplesPerBeat, 7500.0 * current / rate, 1.0e-6) << order.what;
        EXPECT_EQ (loop->description.layers, 3) << order.what;
        EXPECT_EQ (loop->description.state, stopped) << order.what;
        // The tone was played in at 0.5, so a peak above 0.45 rules out a silent or heavily
        // attenuated loop after resampling.
        EXPECT_GT (*std::max_element (loop->left.begin(), loop->left.end()), 0.45f) << order.what;

        // And what the instance saves now carries it on.
        QorvKytProcessor next;
        next.prepareToPlay (rate, block);
        // A fresh instance at 48 kHz gets the original length back, so the save carried the loop
        // at the right rate.
        restore (next, stateOf (p));
        runOneChunk (next);
        const auto carried = loopOf (next);
        ASSERT_TRUE (carried.has_value()) << order.what;
        EXPECT_NEAR (carried->description.length, 30000.0, 1.0) << order.what;
    }
}

//==============================================================================
TEST_F (StateFixture, DamagedStatesChangeNothingAndAllocateWithinBounds)
{
    // A short loop keeps the saved state small, which keeps the allocation bound below tight.
    auto p = makeFull (6000);
    const auto good = stateOf (*p);
    const auto goodXml = xmlOf (good);
    const auto goodText = goodXml->toString (juce::XmlElement::TextFormat().singleLine());

    // Overwrites the container's byte count at bytes 4 to 7, lowest byte first. 0x80000000 becomes
    // 00 00 00 80, which is negative when read as a signed 32-bit int.
    const auto withLength = [&good] (juce::uint32 length)
    {
        juce::MemoryBlock b (good);
        for (int i = 0; i < 4; ++i)
            static_cast<juce::uint8*> (b.getData())[4 + i] = (juce::uint8) (length >> (8 * i));
        return b;
    };
    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Thirty thousand nested elements test that a parser recursing once per level does not run out
    // of stack.
    const auto deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QORV_KYT>" + juce::String::repeatedString ("<a>", 30000)
                      + juce::String::repeatedString ("</a>", 30000) + "</QORV_KYT>";

    // Entities that expand into themselves: a parser that expands them never returns.
    const juce::String entities ("<?xml version=\"1.0\"?><!DOCTYPE QORV_KYT [<!ENTITY a \"&a;&a;\">]>"
                                 "<QORV_KYT presetName=\"&a;\"><MIDI_MAP/></QORV_KYT>");

    // The seed is fixed, so the same 4000 bytes follow a valid header on every run.
    juce::MemoryBlock garbage (4000);
    juce::Random random (97);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    juce::MemoryOutputStream binary;
    binary.writeInt (0x21324356);
    binary.writeInt ((int) garbage.getSize());
    binary.write (garbage.getData(), garbage.getSize());

    // The loop's text form and stream, damaged one way each.
    const auto loopText = goodXml->getChildByName ("LOOP")->getStringAttribute ("flac");
    // The byte count before the dot and the base64 characters after it, so the cases below can
    // change one part and keep the other.
    const auto loopBytes = loopText.upToFirstOccurrenceOf (".", false, false);
    const auto loopChars = loopText.fromFirstOccurrenceOf (".", false, false);
    juce::MemoryBlock flac;
    // fromBase64Encoding reads the count-dot-characters form whole, which gives the FLAC stream
    // bytes.
    ASSERT_TRUE (flac.fromBase64Encoding (loopText));
    const auto textOf = [] (const juce::MemoryBlock& data) { return data.toBase64Encoding(); };
    const auto tooLong = withStreamInfo (flac, std::nullopt, 0xfffffffffull);     // 2^36 - 1 frames
    // 34 seconds at 48 kHz, which the comment puts past the longest loop.
    const auto longer = withStreamInfo (flac, std::nullopt, (juce::uint64) (34 * rate)); // past the longest loop
    const auto slow = withStreamInfo (flac, 1, std::nullopt);                       // 1 Hz
    const auto fast = withStreamInfo (flac, 0xfffff, std::nullopt);                 // 1 MHz
    juce::MemoryBlock notFlac (flac);
    // Changing the first byte leaves a stream that no longer starts with the bytes a FLAC reader
    // expects.
    static_cast<char*> (notFlac.getData())[0] = 'x';

    // Each case is restored over the full instance. The restore must leave parameters, preset
    // name, links, band identity and loop as they were.
    const struct { const char* what; juce::MemoryBlock state; } cases[] {
        { "empty", {} },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (0) },
        { "negative length", withLength (0x80000000u) },
        { "not xml", juce::MemoryBlock ("VC2!\x05\x00\x00\x00hello\x00", 14) },
        { "binary text", binary.getMemoryBlock() },
        { "cut in the middle", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "30000 levels deep", containerOfText (deep) },
        { "self-expanding entities", containerOfText (entities) },
        { "declaration only", containerOfText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") },
        { "loop text empty", withLoopProperty (good, "flac", "") },
        { "loop of 0 bytes", withLoopProperty (good, "flac", "0.") },
        { "loop of -5 bytes", withLoopProperty (good, "flac", "-5." + loopChars) },
        { "loop of 2^64 bytes", withLoopProperty (good, "flac", "18446744073709551616." + loopChars) },
        { "loop of 2^31 - 1 bytes", withLoopProperty (good, "flac", "2147483647." + loopChars) },
        { "loop of 2^40 bytes", withLoopProperty (good, "flac", "1099511627776." + loopChars) },
        { "byte count without dot", withLoopProperty (good, "flac", loopBytes + loopChars) },
        { "byte count in hex", withLoopProperty (good, "flac", "0x10." + loopChars) },
        { "more bytes than text", withLoopProperty (good, "flac", juce::String (loopBytes.getLargeIntValue() + 1) + "." + loopChars) },
        { "fewer bytes than text", withLoopProperty (good, "flac", juce::String (loopBytes.getLargeIntValue() - 10) + "." + loopChars) },
        { "text cut short", withLoopProperty (good, "flac", loopText.dropLastCharacters (7)) },
        { "character outside the form", withLoopProperty (good, "flac", loopText.replaceSection (20, 1, "*")) },
        { "bytes that are not flac", withLoopProperty (good, "flac", textOf (notFlac)) },
        { "stream of 2^36 frames", withLoopProperty (good, "flac", textOf (tooLong)) },
        { "stream past the longest loop", withLoopProperty (good, "flac", textOf (longer)) },
        { "stream at 1 Hz", withLoopProperty (good, "flac", textOf (slow)) },
        { "stream at 1 MHz", withLoopProperty (good, "flac", textOf (fast)) },
        { "loop without flac", withLoopProperty (good, "flac", {}) },
    };

    for (const auto& c : cases)
    {
        // Taken again before each case, after the previous case's audio chunk, so every case is
        // compared with what the instance held just before it.
        const auto before = heldBy (*p);
        std::size_t largest = 0;
        {
            // Counting covers only the restore, not building the snapshot or comparing it.
            const qorv::test::ScopedAllocationCount counter;
            restore (*p, c.state);
            largest = counter.largest();
        }
        EXPECT_TRUE (unchanged (before, *p)) << c.what;
        // Nothing the state claims is allocated: the largest block is the state's own size.
        EXPECT_LT (largest, std::max<std::size_t> (4 * good.getSize(), 1 << 20)) << c.what;
        // Lets the audio thread take anything the restore handed over, so nothing is left waiting
        // for the next case.
        runOneChunk (*p);
    }
}

/** Every length a state can be cut at, in shards (every shards-th length from the shard's own
    first), so that ctest runs them side by side. */
struct StateCut : StateFixture, ::testing::WithParamInterface<int>
{
    // Shard n tests lengths n, n + 4, n + 8 and so on, so the four shards together cover every
    // length once.
    static constexpr int shards = 4;
};

TEST_P (StateCut, AtEveryLengthChangesNothing)
{
    // A short loop keeps the state small, since every shard restores close to a quarter of all its
    // lengths.
    auto donor = makeFull (600); // the shortest loop the looper takes at 48 kHz
    // An edited gain that only a complete restore can set, which the last check reads.
    donor->setParameterWithGesture (param::outputGain, -12.0f);
    const auto state = stateOf (*donor);
    donor.reset();

    QorvKytProcessor p;
    p.prepareToPlay (rate, block);
    // The fresh instance's snapshot. Every truncated restore must leave the instance exactly so.
    const auto before = heldBy (p);
    const auto* bytes = static_cast<const char*> (state.getData());

    // Up to the whole text without its closing 0 byte, which is a complete state.
    for (size_t length = (size_t) GetParam(); length + 1 < state.getSize(); length += StateCut::shards)
    {
        p.setStateInformation (bytes, (int) length);
        ASSERT_TRUE (unchanged (before, p)) << "cut at " << length << " of " << state.getSize();
    }

    // The state without its zero byte must still apply fully, so the gain becomes −12 dB.
    p.setStateInformation (bytes, (int) state.getSize() - 1);
    EXPECT_NEAR (p.currentValues()[param::outputGain], -12.0f, 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (StateFixture, StateCut, ::testing::Range (0, StateCut::shards));

TEST_F (StateFixture, ImplausibleLoopDescriptionsGiveAPlayableLoop)
{
    const auto p = makeFull (24000);
    const auto good = stateOf (*p);

    // Each case sets one LOOP property to an implausible value, given as a var. The other fields
    // give the description the test expects after the restore: a bad value falls back to a
    // default, and the rest of the saved description stays as it was.
    const struct { const char* property; juce::var value; int state; bool locked; double loopBeats, startBeat, spb; int layers; } cases[] {
        { "rate", 100.0, stopped, true, 4.0, 8.0, 7500.0, 3 },       // the stream's own rate instead
        { "rate", "nan", stopped, true, 4.0, 8.0, 7500.0, 3 },
        { "rate", -48000.0, stopped, true, 4.0, 8.0, 7500.0, 3 },
        { "state", 99, playing, true, 4.0, 8.0, 7500.0, 3 },
        { "state", -1, playing, true, 4.0, 8.0, 7500.0, 3 },
        { "state", "1e300", playing, true, 4.0, 8.0, 7500.0, 3 },
        { "loopBeats", "inf", stopped, false, 0.0, 8.0, 7500.0, 3 },   // a free loop
        { "loopBeats", -4.0, stopped, false, 0.0, 8.0, 7500.0, 3 },
        { "startBeat", "nan", stopped, true, 4.0, 0.0, 7500.0, 3 },
        { "startBeat", 1.0e300, stopped, true, 4.0, 0.0, 7500.0, 3 },
        { "samplesPerBeat", 0.0, stopped, true, 4.0, 8.0, 24000.0, 3 },
        { "samplesPerBeat", "-inf", stopped, true, 4.0, 8.0, 24000.0, 3 },
        { "samplesPerBeat", 1.0e30, stopped, true, 4.0, 8.0, 24000.0, 3 },
        { "layers", 1.0e300, stopped, true, 4.0, 8.0, 7500.0, 1 },
        { "layers", -3, stopped, true, 4.0, 8.0, 7500.0, 1 },
        { "layers", "many", stopped, true, 4.0, 8.0, 7500.0, 1 },
        { "gain", "nan", stopped, true, 4.0, 8.0, 7500.0, 3 },          // older states have none: 1
        { "gain", 1.0e300, stopped, true, 4.0, 8.0, 7500.0, 3 },
        { "gain", 0.0, stopped, true, 4.0, 8.0, 7500.0, 3 },
    };

    for (const auto& c : cases)
    {
        QorvKytProcessor target;
        target.prepareToPlay (rate, block);
        // Each case restores into a fresh instance, so one case cannot leave anything for the
        // next.
        restore (target, withLoopProperty (good, c.property, c.value));
        runOneChunk (target);

        const auto loop = loopOf (target);
        ASSERT_TRUE (loop.has_value()) << c.property << " " << c.value.toString();
        const auto& d = loop->description;
        const auto what = juce::String (c.property) + " = " + c.value.toString();
        EXPECT_EQ (d.length, 24000) << what;
        EXPECT_EQ (d.state, c.state) << what;
        EXPECT_EQ (d.locked, c.locked) << what;
        EXPECT_EQ (d.loopBeats, c.loopBeats) << what;
        EXPECT_EQ (d.startBeat, c.startBeat) << what;
        EXPECT_EQ (d.samplesPerBeat, c.spb) << what;
        EXPECT_EQ (d.layers, c.layers) << what;
        const auto peak = *std::max_element (loop->left.begin(), loop->left.end());
        // The tone was made at 0.5, so the peak shows that the level survived whichever property
        // was damaged.
        EXPECT_NEAR (peak, 0.5f, 0.01f) << what;
    }
}

TEST_F (StateFixture, ImplausibleBandValuesAreTakenAsAbsent)
{
    auto p = makeFull (6000);
    const auto key = p->bandKey;
    auto xml = xmlOf (stateOf (*p));
    auto* band = xml->getChildByName ("BAND");
    // A band id that does not have a key's form must leave the instance's own key in place.
    band->setAttribute ("id", "NOT A KEY");
    band->setAttribute ("name", juce::String::repeatedString ("LONG", 100000));
    // The same characters as a valid key but in capitals. The test expects the source to be
    // dropped, leaving an empty string.
    band->setAttribute ("source", "0123456789ABCDEF0123456789ABCDEF"); // upper case: not ours

    restore (*p, containerOf (*xml));
    EXPECT_EQ (p->bandKey, key);
    // A name of 400000 characters is cut to its first 16, and the band registry is told the cut
    // name too.
    EXPECT_EQ (p->bandName, "LONGLONGLONGLONG");
    EXPECT_TRUE (p->bandSource.isEmpty());
    EXPECT_EQ (BandRegistry::instance().nameOf (key), "LONGLONGLONGLONG");

    // A hand-edited name comes back as the chips would have made it: trimmed, in capitals.
    band->setAttribute ("name", "  lead vocals\t");
    restore (*p, containerOf (*xml));
    EXPECT_EQ (p->bandName, "LEAD VOCALS");
    EXPECT_EQ (BandRegistry::instance().nameOf (key), "LEAD VOCALS");
}

/** The mutated states in shards of a fixed number each, so that ctest runs them side by side
    and every shard does the same work on any machine, under any sanitizer. */
struct MutatedStates : StateFixture, ::testing::WithParamInterface<int>
{
    static constexpr int shards = 16;
    // 16 shards of 250 make 4000 mutations. Each shard's count is fixed, so its run time depends
    // on the machine and not on the shard.
    static constexpr int perShard = 250;
};

TEST_P (MutatedStates, NeverCrashOrRunAway)
{
    // Deterministic: mutation k draws from its own seed, so a failure names the one to replay.
    constexpr int seed = 20240611;
    // Shard n handles mutations 250n to 250n + 249.
    const int first = GetParam() * MutatedStates::perShard;
    // Only a hang runs into this: the shard's work is counted, not timed.
    constexpr double safetySeconds = 300.0;

    auto donor = makeFull (1200);
    const auto state = stateOf (*donor);
    // The single-line text is the base for attribute mutations. The binary state is the base for
    // byte mutations.
    const auto text = xmlOf (state)->toString (juce::XmlElement::TextFormat().singleLine());
    donor.reset();

    // Empty text, non-finite and overflowing numbers, boundary integers, escaped markup, a code
    // point beyond Unicode, a boolean word, 400 nines, and a string with the form of a band key.
    const juce::StringArray nasty { "", "nan", "-inf", "1e309", "-1", "0", "4294967296", "99999999999999999999",
                                    "2147483647.", "-2147483648", "&lt;a&gt;", "&#x110000;", "true",
                                    juce::String::repeatedString ("9", 400), "0123456789abcdef0123456789abcdef" };

    QorvKytProcessor p;
    p.prepareToPlay (rate, block);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (int k = first; k < first + MutatedStates::perShard; ++k)
    {
        // Checked before each mutation, so a restore that hangs fails at the next mutation and
        // names it.
        ASSERT_LT (juce::Time::getMillisecondCounterHiRes() - started, safetySeconds * 1000.0)
            << "mutation " << k << " not reached in " << safetySeconds << " s";
        // Each mutation seeds its own generator, so mutation k is the same whichever shard or
        // order runs it.
        juce::Random random (seed + k);
        juce::MemoryBlock mutated;
        // Draw 0 mutates bytes and draws 1 and 2 mutate text, so about a third of the mutations
        // change bytes.
        switch (random.nextInt (3))
        {
            case 0: // bytes flipped, dropped or repeated anywhere in the container
            {
                mutated = state;
                // One to eight edits, each at a random position in the block as it is at that
                // point.
                for (int n = 1 + random.nextInt (8); --n >= 0;)
                {
                    const auto at = (size_t) random.nextInt ((int) mutated.getSize());
                    if (random.nextBool())
                        mutated[at] = (char) (mutated[at] ^ (1 << random.nextInt (8)));
                    else if (random.nextBool())
                        mutated.removeSection (at, std::min<size_t> (mutated.getSize() - at, (size_t) random.nextInt (64)));
                    else
                    {
                        const auto from = (size_t) random.nextInt ((int) state.getSize());
                        // Inserts up to 32 bytes copied from anywhere in the original state, which
                        // can repeat a header, a tag or part of the loop text.
                        mutated.insert (static_cast<const char*> (state.getData()) + from, std::min<size_t> (state.getSize() - from, 32), at);
                    }
                }
                break;
            }
            default: // attribute values replaced by numbers and texts a state should never hold
            {
                auto t = text;
                for (int n = 1 + random.nextInt (4); --n >= 0;)
                {
                    // Finds the first quote at or after a random position, or the first quote in
                    // the text when none follows. The quote found may close one value, so the text
                    // replaced can be the markup between two attributes.
                    int quote = t.indexOfChar (random.nextInt (t.length()), '"');
                    if (quote < 0)
                        quote = t.indexOfChar ('"');
                    const int end = t.indexOfChar (quote + 1, '"');
                    // No second quote means nothing can be replaced, and the remaining edits for
                    // this mutation are skipped.
                    if (end < 0)
                        break;
                    const auto& value = nasty[random.nextInt (nasty.size())];
                    t = t.replaceSection (quote + 1, end - quote - 1, value);
                }
                // Wrapped with a correct header and length, so the text reaches the XML parser
                // instead of failing the container check.
                mutated = containerOfText (t);
                break;
            }
        }

        SCOPED_TRACE ("mutation " + juce::String (k));
        std::size_t largest = 0;
        {
            const qorv::test::ScopedAllocationCount counter;
            restore (p, mutated);
            largest = counter.largest();
        }
        // At most a loop as long as the looper's longest at the highest rate a stream may have.
        ASSERT_LT (largest, (std::size_t) 200 * 1024 * 1024);

        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)));
        if (p.pendingLoop != nullptr)
        {
            // A loop still pending must be no longer than the looper's longest at 768 kHz, plus
            // one second.
            ASSERT_LE (p.pendingLoop->description.length, (int) std::ceil ((Looper::maxSeconds + 1.0) * 768000.0));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (StateFixture, MutatedStates, ::testing::Range (0, MutatedStates::shards));

//==============================================================================
TEST_F (StateFixture, StateSavedByTheEarlierBuildStillLoads)
{
    juce::MemoryBlock state;
    // A state saved by the earlier build, with a loop. It must load as that build wrote it.
    ASSERT_TRUE (dataFile ("state-0.1.239-loop.bin").loadFileAsData (state));
    const auto xml = xmlOf (state);
    ASSERT_NE (xml, nullptr);
    const auto* saved = xml->getChildByName ("LOOP");

    // What the loop holds, read straight from its stream.
    juce::MemoryBlock flac;
    ASSERT_TRUE (flac.fromBase64Encoding (saved->getStringAttribute ("flac")));
    juce::FlacAudioFormat format;
    // The memory stream points at flac without copying it, and the reader deletes the stream when
    // it is destroyed, so flac must outlive the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (flac, false), true));
    ASSERT_NE (reader, nullptr);
    const int frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> expected (2, frames);
    // Reads every frame into both channels. These samples are the reference the restored loop must
    // match exactly.
    reader->read (&expected, 0, frames, 0, true, true);

    for (const bool preparedFirst : { true, false })
    {
        QorvKytProcessor p;
        if (preparedFirst)
            p.prepareToPlay (reader->sampleRate, block);
        restore (p, state);
        if (! preparedFirst)
            p.prepareToPlay (reader->sampleRate, block);
        runOneChunk (p);

        // Each PARAM child in the old state must name a parameter this build knows and come back
        // within 1e-4 of its saved value.
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const int index = paramIndexOf (param->getStringAttribute ("id").toStdString());
            ASSERT_GE (index, 0) << param->getStringAttribute ("id");
            EXPECT_NEAR (p.currentValues()[(size_t) index], param->getDoubleAttribute ("value"), 1.0e-4) << index;
        }
        EXPECT_EQ (p.presetName, xml->getStringAttribute ("presetName"));

        const auto loop = loopOf (p);
        ASSERT_TRUE (loop.has_value());
        const auto& d = loop->description;
        EXPECT_EQ (d.length, frames);
        EXPECT_EQ (d.state, saved->getIntAttribute ("state"));
        EXPECT_EQ (d.layers, saved->getIntAttribute ("layers"));
        EXPECT_EQ (d.startBeat, saved->getDoubleAttribute ("startBeat"));
        EXPECT_EQ (d.samplesPerBeat, saved->getDoubleAttribute ("samplesPerBeat"));
        for (int i = 0; i < frames; ++i)
        {
            // Exact equality, since a loop restored at its own rate must hold the very samples its
            // stream decodes to.
            ASSERT_EQ (loop->left[(size_t) i], expected.getSample (0, i)) << i;
            ASSERT_EQ (loop->right[(size_t) i], expected.getSample (1, i)) << i;
        }
        // The old state has no band identity, so the instance keeps the key it made and stays
        // joined.
        EXPECT_TRUE (BandRegistry::isKey (p.bandKey)); // it had no identity: it keeps its own
        EXPECT_TRUE (p.bandJoined);
    }
}

//==============================================================================
namespace
{
    /** A state with these parameters' values replaced by texts (as a hand-edited or damaged
        project holds them). */
    juce::MemoryBlock withValues (const juce::MemoryBlock& state, const std::vector<std::pair<int, juce::String>>& values)
    {
        auto xml = xmlOf (state);
        // Every PARAM child is checked against every listed index, and a match gets its value text
        // replaced. Indices the state does not hold are ignored.
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            for (const auto& [index, text] : values)
                if (param->getStringAttribute ("id") == juce::String (paramSpecs()[(size_t) index].id))
                    param->setAttribute ("value", text);
        return containerOf (*xml);
    }

    /** Every switch and choice value a saved state holds that is not the step its parameter
        holds (empty when there is none). */
    juce::String offGridValues (const juce::MemoryBlock& state, const QorvKytProcessor& p)
    {
        juce::String found;
        const auto held = p.currentValues();
        const auto xml = xmlOf (state);
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const int index = paramIndexOf (param->getStringAttribute ("id").toStdString());
            // Only switches and choices are checked. Float parameters and ids this build does not
            // know are skipped.
            if (index < 0 || paramSpecs()[(size_t) index].kind == ParamKind::Float)
                continue;
            const double value = param->getDoubleAttribute ("value");
            // A saved value fails when it is not a whole number, or when it differs from the value
            // the instance holds.
            if (value != std::round (value) || value != (double) held[(size_t) index])
                found << param->getStringAttribute ("id") << "=" << param->getStringAttribute ("value") << " ";
        }
        return found;
    }
} // namespace

TEST_F (StateFixture, OffGridSwitchesAndChoicesSaveOnTheGridAndTheSameInEveryInstance)
{
    // The indices of every parameter that is not a Float, which are the ones off-grid values can
    // affect.
    std::vector<int> discrete;
    for (int k = 0; k < numParams; ++k)
        if (paramSpecs()[(size_t) k].kind != ParamKind::Float)
            discrete.push_back (k);

    // The values named in the report, then random ones between the steps of every switch and
    // choice.
    std::vector<std::vector<std::pair<int, juce::String>>> tables { { { param::qorvMode, "2.5" }, { param::loopBars, "1.5" } } };
    juce::Random random (36);
    for (int t = 0; t < 40; ++t)
    {
        std::vector<std::pair<int, juce::String>> table;
        for (const int k : discrete)
        {
            const auto& spec = paramSpecs()[(size_t) k];
            // A random whole step from the minimum up to one below the maximum.
            const double step = std::floor (spec.minValue + random.nextDouble() * (spec.maxValue - spec.minValue));
            // 0.05 to 0.95 above that step, so the value lies strictly between two steps. It is
            // clamped to the maximum: with a range of 0 to 3 and a step of 2, anything past 3
            // becomes 3, which is on the grid.
            const double value = std::min ((double) spec.maxValue, step + 0.05 + 0.9 * random.nextDouble());
            // Each switch and choice joins a table with a chance of one half, so tables differ in
            // which parameters they change.
            if (random.nextBool())
                table.push_back ({ k, juce::String (value, 3) });
        }
        tables.push_back (table);
    }

    QorvKytProcessor fresh;
    // Restoring into instances that hold defaults gives the tables' values as the only edits.
    const auto base = stateOf (fresh);
    int differing = 0, offGrid = 0, unstable = 0;
    for (size_t t = 0; t < tables.size(); ++t)
    {
        SCOPED_TRACE ("table " + std::to_string (t));
        const auto state = withValues (base, tables[t]);

        // One instance holds its defaults before; the other already holds what the state's
        // values round to (it restored the same state before), and another preset name.
        QorvKytProcessor first, second;
        // second restores the state, gets another preset name, and restores again. Its save must
        // still equal first's, so the state's preset name and rounded values replace whatever
        // second held.
        restore (second, state);
        second.presetName = "OTHER";
        restore (second, state);
        restore (first, state);

        const auto savedFirst = stateOf (first);
        const auto savedSecond = stateOf (second);
        // Differences are counted and not asserted here, so all tables run and the totals below
        // report them.
        if (savedFirst != savedSecond)
            ++differing;
        for (const auto* p : { &first, &second })
        {
            // Each instance's own save is checked against the values it holds.
            const auto found = offGridValues (p == &first ? savedFirst : savedSecond, *p);
            if (found.isNotEmpty())
            {
                ++offGrid;
                ADD_FAILURE() << "saved off the grid: " << found;
            }
        }

        // A second round trip changes nothing.
        QorvKytProcessor third;
        // Restoring a saved state and saving it twice must give the same bytes each time, and the
        // same bytes as first's save.
        restore (third, savedFirst);
        const auto savedThird = stateOf (third);
        restore (third, savedThird);
        if (stateOf (third) != savedThird || savedThird != savedFirst)
            ++unstable;
    }
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (offGrid, 0);
    EXPECT_EQ (unstable, 0);
}

TEST_F (StateFixture, MidiLinkWithAnActionBeyondEveryRangeIsDropped)
{
    QorvKytProcessor source;
    // A valid link on channel 2, CC 5. It must survive the bad links added beside it.
    source.midiMap->slots[(size_t) MidiMap::slotFor (2, 5)].store (param::echoFeedback + 1);
    auto xml = xmlOf (stateOf (source));
    auto* map = xml->getChildByName ("MIDI_MAP");
    ASSERT_NE (map, nullptr);
    // Action numbers too large for 64 bits, the largest 64-bit value, and one too negative for 64
    // bits. The test expects each to be dropped.
    for (const char* action : { "99999999999999999999", "9223372036854775807", "-99999999999999999999" })
    {
        auto* link = map->createNewChildElement ("LINK");
        link->setAttribute ("channel", 1);
        link->setAttribute ("cc", 7);
        link->setAttribute ("action", action);
    }

    QorvKytProcessor p;
    restore (p, containerOf (*xml));
    int links = 0;
    for (const auto& slot : p.midiMap->slots)
        links += slot.load() != 0 ? 1 : 0;
    EXPECT_EQ (links, 1);
    EXPECT_EQ (p.midiMap->slots[(size_t) MidiMap::slotFor (2, 5)].load(), param::echoFeedback + 1);
    // The slot that all three bad links named stays empty.
    EXPECT_EQ (p.midiMap->slots[(size_t) MidiMap::slotFor (1, 7)].load(), 0);
}

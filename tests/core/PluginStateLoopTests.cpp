// The loop travels with the instance: in the saved state, across a state restored before the
// host prepares, and across a new preparation at another rate.

#include "TestSupport.h"

#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace qorv::kyt;

namespace
{
    // Loop states as the ints a LoopSnapshot holds.
    constexpr int playing = (int) LoopState::Playing;
    constexpr int stopped = (int) LoopState::Stopped;

    // A sine at half amplitude over the given number of frames.
    std::vector<float> sineFrames (int frames, double rate, double hz)
    {
        std::vector<float> v ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            v[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        return v;
    }

    /** One chunk of silence: the audio thread takes what was handed over. */
    void runOneChunk (QorvKytProcessor& p)
    {
        // Silent input, so only the handed-over loop, not the signal, decides what the looper
        // holds.
        juce::AudioBuffer<float> buffer (2, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    /** Puts a loop into a prepared instance's looper the way a restore does, and lets the audio
        thread take it. */
    void giveLoop (QorvKytProcessor& p, const std::vector<float>& left, const std::vector<float>& right,
                   const LoopSnapshot& description)
    {
        // Handed over at the engine's current rate, so the frames are taken at the rate they were
        // made for.
        ASSERT_TRUE (p.engine.looper.handOverLoop (left.data(), right.data(), (int) left.size(), p.engine.sampleRate, description));
        runOneChunk (p);
    }

    LoopAudio currentLoop (const QorvKytProcessor& p)
    {
        LoopAudio loop;
        // copyLoop fails when the looper has no loop, and that counts as a test failure here.
        EXPECT_TRUE (p.engine.looper.copyLoop (loop));
        return loop;
    }

    juce::MemoryBlock stateOf (QorvKytProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    void restore (QorvKytProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    /** A state whose LOOP child is replaced by the given properties. */
    juce::MemoryBlock withLoop (QorvKytProcessor& p, const juce::NamedValueSet& properties)
    {
        // Decodes the binary state into XML, so its LOOP child can be rewritten before it is
        // encoded again.
        auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (p).getData(), (int) stateOf (p).getSize());
        auto tree = juce::ValueTree::fromXml (*xml);
        auto loop = tree.getChildWithName ("LOOP");
        // Every saved property goes, leaving only those given, so a test can drop the rate or send
        // a damaged stream.
        loop.removeAllProperties (nullptr);
        for (const auto& property : properties)
            loop.setProperty (property.name, property.value, nullptr);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    struct StateLoopFixture : ::testing::Test
    {
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
    };
} // namespace

TEST_F (StateLoopFixture, SavedLoopComesBackWithItsDescription)
{
    QorvKytProcessor source;
    source.prepareToPlay (48000.0, 512);
    const auto left = sineFrames (30000, 48000.0, 440.0), right = sineFrames (30000, 48000.0, 660.0);
    // Stopped and locked, 4 beats starting at beat 8, 7500 samples per beat, 3 layers.
    giveLoop (source, left, right, { stopped, true, 4.0, 8.0, 7500.0, 3, 0 });

    const auto saved = stateOf (source);

    QorvKytProcessor target;
    restore (target, saved);                 // before the first preparation: it waits
    ASSERT_NE (target.pendingLoop, nullptr);
    const auto resaved = stateOf (target);   // and a save meanwhile keeps it
    target.prepareToPlay (48000.0, 256);
    // Preparing takes the pending loop into the looper, and the next block completes the handover.
    EXPECT_EQ (target.pendingLoop, nullptr);
    runOneChunk (target);

    const auto loop = currentLoop (target);
    ASSERT_EQ (loop.description.length, 30000);
    EXPECT_EQ (loop.description.state, stopped);
    EXPECT_TRUE (loop.description.locked);
    EXPECT_DOUBLE_EQ (loop.description.loopBeats, 4.0);
    EXPECT_DOUBLE_EQ (loop.description.startBeat, 8.0);
    EXPECT_DOUBLE_EQ (loop.description.samplesPerBeat, 7500.0);
    EXPECT_EQ (loop.description.layers, 3);
    for (int i = 0; i < 30000; ++i)
    {
        // The loop travels as a FLAC stream, so each sample may move by up to one 16-bit step.
        ASSERT_NEAR (loop.left[(size_t) i], left[(size_t) i], 1.0f / 32768.0f) << i;
        ASSERT_NEAR (loop.right[(size_t) i], right[(size_t) i], 1.0f / 32768.0f) << i;
    }

    // The state saved while the loop was still pending must carry the same loop.
    QorvKytProcessor third;
    restore (third, resaved);
    ASSERT_NE (third.pendingLoop, nullptr);
    EXPECT_EQ (third.pendingLoop->description.length, 30000);
}

TEST_F (StateLoopFixture, LoopRestoredAtAnotherRateKeepsItsLengthInBeats)
{
    // Frames and samples per beat scale with the rate, so the loop keeps its length in beats.
    // 44100 frames at 44100 Hz become 48000 at 48000 Hz, and 22050 samples per beat become 24000:
    // still two beats.
    const struct { double savedRate; double targetRate; int frames; int expectedFrames; double spb; double expectedSpb; } cases[] {
        { 44100.0, 48000.0, 44100, 48000, 22050.0, 24000.0 },
        { 48000.0, 48000.4, 24000, 24000, 24000.0, 24000.0 }, // within half a hertz: taken as it is
    };

    for (const auto& c : cases)
    {
        QorvKytProcessor source;
        source.prepareToPlay (c.savedRate, 512);
        const auto audio = sineFrames (c.frames, c.savedRate, 441.0);
        giveLoop (source, audio, audio, { playing, false, 2.0, 0.0, c.spb, 1, 0 });

        QorvKytProcessor target;
        target.prepareToPlay (c.targetRate, 512);
        // Restored into an already prepared instance; one block later the loop is in the looper.
        restore (target, stateOf (source));
        runOneChunk (target);

        const auto loop = currentLoop (target);
        EXPECT_EQ (loop.description.length, c.expectedFrames) << c.targetRate;
        EXPECT_NEAR (loop.description.samplesPerBeat, c.expectedSpb, 1.0e-6) << c.targetRate;
    }
}

TEST_F (StateLoopFixture, NewPreparationCarriesTheLoopButNotTheMemory)
{
    QorvKytProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto audio = sineFrames (24000, 48000.0, 300.0);
    giveLoop (p, audio, audio, { playing, false, 0.0, 0.0, 24000.0, 2, 0 });

    // One block of audio has already gone into the processor's own memory store.
    const auto written = p.engine.ownStore->totalWritten.load();
    ASSERT_GT (written, 0);

    // Preparing at twice the rate clears that memory but keeps the loop, resampled from 24000 to
    // 48000 frames with its layers and state.
    p.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (p.engine.ownStore->totalWritten.load(), 0); // the memory starts empty
    runOneChunk (p);

    const auto loop = currentLoop (p);
    EXPECT_EQ (loop.description.length, 48000);
    EXPECT_EQ (loop.description.layers, 2);
    EXPECT_EQ (loop.description.state, playing);
    EXPECT_DOUBLE_EQ (loop.sampleRate, 96000.0);
}

TEST_F (StateLoopFixture, LoopBeingRecordedIsNotCarriedOrSaved)
{
    QorvKytProcessor p;
    qorv::test::setPlain (p, param::loopSync, 0.0f);
    p.prepareToPlay (48000.0, 512);
    // With sync set to 0, the loop command takes effect in the rendered audio and puts the looper
    // into Recording.
    p.engine.looper.post (LoopCommand::loop);
    const auto input = qorv::test::makeSine (4800, 48000.0, 440.0, 0.5f);
    qorv::test::render (p, input, 512);
    ASSERT_EQ (p.telemetry().looper.state.load(), (int) LoopState::Recording);

    const auto saved = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    // The LOOP child is still written, but without attributes.
    EXPECT_EQ (xml->getChildByName ("LOOP")->getNumAttributes(), 0);

    // A new preparation neither keeps a pending loop nor leaves one in the looper.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.pendingLoop, nullptr);
    LoopAudio loop;
    EXPECT_FALSE (p.engine.looper.copyLoop (loop));
}

TEST_F (StateLoopFixture, LoopWithoutUsableAudioLeavesTheLooperAlone)
{
    QorvKytProcessor p;
    p.prepareToPlay (48000.0, 512);
    const auto audio = sineFrames (6000, 48000.0, 300.0);
    giveLoop (p, audio, audio, { playing, false, 0.0, 0.0, 24000.0, 1, 0 });

    // Three LOOP contents that cannot give audio: base64 of text that is not FLAC, a value that is
    // not base64 text, and no properties at all.
    juce::NamedValueSet notFlac;
    notFlac.set ("flac", juce::MemoryBlock ("this is not flac", 16).toBase64Encoding());
    juce::NamedValueSet notText;
    notText.set ("flac", "zzzz not the text form");
    juce::NamedValueSet empty;

    for (const auto* properties : { &notFlac, &notText, &empty })
    {
        // Each is restored over the same playing instance, whose 6000-frame loop must survive.
        restore (p, withLoop (p, *properties));
        EXPECT_EQ (p.pendingLoop, nullptr);
        EXPECT_EQ (currentLoop (p).description.length, 6000);
    }
}

TEST_F (StateLoopFixture, MonoStreamGivesTwoEqualChannels)
{
    QorvKytProcessor p;
    p.prepareToPlay (48000.0, 512);

    juce::MemoryBlock flac;
    {
        // The writer lives only in this scope, so it is finished and destroyed before the block is
        // encoded.
        juce::FlacAudioFormat format;
        // A one-channel, 16-bit FLAC stream written straight into the memory block.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (flac, false), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = sineFrames (5000, 48000.0, 500.0);
        const float* channels[] { audio.data() };
        writer->writeFromFloatArrays (channels, 1, 5000);
    }
    juce::NamedValueSet properties;
    properties.set ("flac", flac.toBase64Encoding());
    // Only the stream is given: no rate, state or description.
    restore (p, withLoop (p, properties));

    runOneChunk (p);

    const auto loop = currentLoop (p);
    ASSERT_EQ (loop.description.length, 5000);
    EXPECT_EQ (loop.description.state, playing); // the default when none is saved
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (loop.left[(size_t) i], loop.right[(size_t) i]);
    // The channels must also carry the sine, not silence, since its peak is near 0.5.
    EXPECT_GT (*std::max_element (loop.left.begin(), loop.left.end()), 0.4f);
}

TEST_F (StateLoopFixture, DamagedLoopRateFallsBackToTheStreamsOwn)
{
    QorvKytProcessor source;
    source.prepareToPlay (48000.0, 512);
    const auto audio = sineFrames (24000, 48000.0, 300.0);
    giveLoop (source, audio, audio, { playing, false, 0.0, 0.0, 24000.0, 1, 0 });

    auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (source).getData(), (int) stateOf (source).getSize());
    // A rate far too low, far too high, negative or zero is ignored in favour of the stream's own
    // 48000, so the length stays 24000 frames.
    for (double rate : { 100.0, 1.0e12, -48000.0, 0.0 })
    {
        xml->getChildByName ("LOOP")->setAttribute ("rate", rate);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);

        QorvKytProcessor target;
        target.prepareToPlay (48000.0, 512);
        restore (target, block);
        runOneChunk (target);
        EXPECT_EQ (currentLoop (target).description.length, 24000) << rate;
    }
}

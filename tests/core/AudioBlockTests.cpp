#include "TestSupport.h"

#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;
using qorv::test::FakePlayHead;

namespace
{
    struct BlockFixture : ::testing::Test
    {
        bool musicCleared = (qorv::test::clearMusicFolder(), true);
        QorvKytProcessor processor;
        MidiMap& map = *processor.midiMap;

        BlockFixture() { processor.prepareToPlay (48000.0, 512); }

        void process (juce::MidiBuffer midi, int frames = 512)
        {
            juce::AudioBuffer<float> buffer (2, frames);
            buffer.clear();
            processor.processBlock (buffer, midi);
            EXPECT_TRUE (midi.isEmpty());
        }

        static juce::MidiBuffer ccs (int channel, int controller, std::initializer_list<int> values)
        {
            juce::MidiBuffer midi;
            int position = 0;
            for (int v : values)
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, v), position++);
            return midi;
        }

        float normalised (int index) const { return processor.params[(size_t) index]->getValue(); }
        void link (int channel, int controller, int target) { map.slots[(size_t) MidiMap::slotFor (channel, controller)].store (target + 1); }
    };
} // namespace

TEST_F (BlockFixture, LearningLinksTheNextControllerAndMovesNothing)
{
    link (1, 10, param::filterCutoff); // an earlier link of the same target
    const float before = normalised (param::filterCutoff);
    map.learnTarget.store (param::filterCutoff);

    auto midi = ccs (3, 21, { 100 });
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 0), 5); // handled as a normal controller
    process (midi);

    EXPECT_EQ (map.slots[(size_t) MidiMap::slotFor (3, 21)].load(), param::filterCutoff + 1);
    EXPECT_EQ (map.slots[(size_t) MidiMap::slotFor (1, 10)].load(), 0);
    EXPECT_EQ (map.lastLearned.load(), MidiMap::slotFor (3, 21) + 1);
    EXPECT_EQ (map.learnTarget.load(), -1);
    EXPECT_EQ (normalised (param::filterCutoff), 0.0f); // the second event, not the learning one
    EXPECT_NE (before, 0.0f);
}

TEST_F (BlockFixture, ContinuousControllerFollowsEveryValue)
{
    link (2, 74, param::filterCutoff);
    const struct { int value; float expected; } cases[] { { 0, 0.0f }, { 127, 1.0f }, { 64, 64.0f / 127.0f }, { 63, 63.0f / 127.0f } };
    for (const auto& c : cases)
    {
        process (ccs (2, 74, { c.value }));
        EXPECT_NEAR (normalised (param::filterCutoff), c.expected, 1.0e-6f) << c.value;
    }

    // The block's parameter copy already holds the value a controller set in the same block.
    process (ccs (2, 74, { 127 }));
    EXPECT_FLOAT_EQ (processor.engine.params[param::filterCutoff], 20000.0f);
}

TEST_F (BlockFixture, SwitchesToggleOnRisingEdgesOnly)
{
    link (1, 64, param::bypass);
    const struct { std::vector<int> values; float expected; } steps[] {
        { { 70 }, 1.0f },           // the first value at or above 64 counts as a rising edge
        { { 71, 100, 127 }, 1.0f }, // staying high does nothing
        { { 60, 70 }, 0.0f },       // down and up again: one toggle
        { { 63 }, 0.0f },
        { { 64 }, 1.0f },
    };

    for (const auto& s : steps)
    {
        juce::MidiBuffer midi;
        int position = 0;
        for (int v : s.values)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, v), position++);
        process (midi);
        EXPECT_EQ (normalised (param::bypass), s.expected);
    }
}

TEST_F (BlockFixture, ActionsAndProgramChangesReachTheTimerOnceLatestWins)
{
    link (16, 20, midiActionBase + (int) MidiAction::loopClear);
    juce::MidiBuffer midi = ccs (16, 20, { 10, 90, 100 });
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 10);
    midi.addEvent (juce::MidiMessage::programChange (9, 0), 11);
    process (midi);

    EXPECT_EQ (map.pendingAction.load(), (int) MidiAction::loopClear);
    EXPECT_EQ (map.pendingProgram.load(), 0);

    processor.timerCallback();
    EXPECT_EQ (map.pendingAction.load(), -1);
    EXPECT_EQ (map.pendingProgram.load(), -1);
    EXPECT_EQ (processor.statusMessage, "MIDI  |  PROGRAM 0  |  INIT");

    // Unlinked slots and targets that are neither parameters nor actions are ignored.
    link (1, 1, 500);
    process (ccs (1, 1, { 127 }));
    process (ccs (1, 2, { 127 }));
    EXPECT_EQ (map.pendingAction.load(), -1);
}

TEST_F (BlockFixture, NotesOfTheSubBlockReachTheEngine)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::noteOn (5, 62, (juce::uint8) 0), 100);
    midi.addEvent (juce::MidiMessage::noteOff (16, 60), 200);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 1), 300);
    process (midi);

    ASSERT_EQ (processor.engine.noteCount, 3);
    const struct { int offset; int on; } expected[] { { 3, 1 }, { 100, 0 }, { 200, 0 } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (processor.engine.notes[i].offset, expected[i].offset);
        EXPECT_EQ (processor.engine.notes[i].on, expected[i].on);
    }

    juce::MidiBuffer many;
    for (int i = 0; i < 100; ++i)
        many.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), i);
    process (many);
    EXPECT_EQ (processor.engine.noteCount, Engine::maxNotes);
}

TEST_F (BlockFixture, SubBlocksFollowTheAnnouncedBlockSize)
{
    // Meters fall once per sub-block: an impulse at the start of a 1000-sample block shows
    // whether the block was rendered as one sub-block or as 512 + 488.
    const struct { int prepared; float meter; } cases[] { { 512, 0.5f * 0.85f }, { 1000, 0.5f }, { 16, 0.5f * std::pow (0.85f, 31.0f) } };

    for (const auto& c : cases)
    {
        QorvKytProcessor fresh;
        fresh.prepareToPlay (48000.0, c.prepared);
        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.clear();
        buffer.setSample (0, 0, 0.5f);
        juce::MidiBuffer midi;
        fresh.processBlock (buffer, midi);
        EXPECT_NEAR (fresh.telemetry().inPeak.load(), c.meter, 1.0e-4f) << c.prepared;
    }
}

TEST_F (BlockFixture, BlocksLargerThanPreparedAreRenderedInPiecesAsTheyWouldBe)
{
    // A host breaking its promise of the largest block gets the audio it would have got in
    // blocks of the promised size: bit for bit, with every effect that keeps a buffer running.
    const struct { int prepared, block; } cases[] { { 256, 4096 }, { 512, 1024 }, { 32, 8192 }, { 100, 333 }, { 1, 4096 } };
    const auto input = qorv::test::makeNoise (3 * 8192, 0.5f, 7);

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> outputs[2];
        for (const bool promiseKept : { true, false })
        {
            QorvKytProcessor fresh;
            fresh.setCurrentProgram (5);
            fresh.prepareToPlay (48000.0, c.prepared);
            fresh.timerCallback(); // the slots' units
            outputs[promiseKept ? 0 : 1] = qorv::test::render (fresh, input, promiseKept ? std::max (c.prepared, Engine::minBlock) : c.block);
        }
        EXPECT_EQ (qorv::test::maxDifference (outputs[0], outputs[1]), 0.0f) << c.prepared << " prepared, " << c.block << " sent";
    }
}

TEST_F (BlockFixture, HostTransportDrivesTheClock)
{
    FakePlayHead host;
    processor.setPlayHead (&host);
    const double rate = 48000.0;

    const struct Case { const char* what; bool hasPosition; juce::Optional<double> bpm; juce::Optional<double> ppq; bool playing;
                        double shownBpm; bool shownPosition; } cases[] {
        { "playing at 120", true, 120.0, 16.0, true, 120.0, true },
        { "tempo 10 shows 20", true, 10.0, 4.0, true, 20.0, true },
        { "tempo 1000 shows 400", true, 1000.0, 4.0, true, 400.0, true },
        { "no tempo", true, {}, 2.0, true, 120.0, true },
        { "no play head position", false, {}, {}, false, 120.0, false },
    };

    for (const auto& c : cases)
    {
        host.hasPosition = c.hasPosition;
        host.info = {};
        host.info.setBpm (c.bpm);
        host.info.setPpqPosition (c.ppq);
        host.info.setIsPlaying (c.playing);

        process ({}, 1000);
        EXPECT_DOUBLE_EQ (processor.telemetry().bpm.load(), c.shownBpm) << c.what;
        EXPECT_EQ (processor.telemetry().hasPpq.load(), c.shownPosition) << c.what;

        if (c.playing && c.ppq.hasValue())
        {
            const double spb = 60.0 / juce::jlimit (20.0, 400.0, c.bpm.orFallback (120.0)) * rate;
            EXPECT_NEAR (processor.engine.clock(), *c.ppq + 1000.0 / spb, 1.0e-9) << c.what;
        }
    }

    // Playing without a position: the own clock runs on across blocks.
    host.info = {};
    host.info.setBpm (120.0);
    host.info.setIsPlaying (true);
    process ({}, 512);
    const double first = processor.engine.clock();
    process ({}, 512);
    EXPECT_NEAR (processor.engine.clock() - first, 512.0 / 24000.0, 1.0e-9);

    processor.setPlayHead (nullptr);
}

TEST_F (BlockFixture, LoopActionsDriveTheLooper)
{
    qorv::test::setPlain (processor, param::loopSync, 0.0f); // a free loop: no waiting for a bar
    link (1, 80, midiActionBase + (int) MidiAction::loop);
    link (1, 81, midiActionBase + (int) MidiAction::loopClear);

    const struct { int controller; LoopState expected; } steps[] {
        { 80, LoopState::Recording }, // LOOP on an empty looper records
        { 80, LoopState::Playing },   // again: the loop closes and plays
        { 81, LoopState::Empty },     // CLEAR
    };

    for (const auto& s : steps)
    {
        process (ccs (1, s.controller, { 0, 127 }));
        processor.timerCallback();
        process ({}, 4800);
        EXPECT_EQ (processor.telemetry().looper.state.load(), (int) s.expected) << s.controller;
    }
}

TEST_F (BlockFixture, LoopKeysPostedThroughTheProcessorShowInTheLoopDisplay)
{
    qorv::test::setPlain (processor, param::loopSync, 0.0f); // a free loop: no waiting for a bar

    // 4800 frames at 48 kHz: a loop of 0.1 s, two display bins of 0.05 s. The display is published
    // as a chunk begins, so a recording shows the frames before the last chunk of 32.
    const struct { int bits; LoopState state; double seconds; int bins; bool canUndo; } steps[] {
        { LoopCommand::loop, LoopState::Recording, 4768 / 48000.0, 2, false },
        { LoopCommand::loop, LoopState::Playing, 0.1, 2, false },
        { LoopCommand::stop, LoopState::Stopped, 0.1, 2, false },
        { LoopCommand::clear, LoopState::Empty, 0.0, 0, true }, // UNDO would bring it back
        { LoopCommand::undo, LoopState::Stopped, 0.1, 2, false },
    };

    for (const auto& s : steps)
    {
        processor.postLoopCommand (s.bits);
        process ({}, 4800);
        const auto& loop = processor.telemetry().looper;
        EXPECT_EQ (loop.state.load(), (int) s.state) << s.bits;
        EXPECT_NEAR (loop.seconds.load(), s.seconds, 1.0e-9) << s.bits;
        EXPECT_EQ (loop.bins.load(), s.bins) << s.bits;
        EXPECT_EQ (loop.canUndo.load(), s.canUndo) << s.bits;
    }
}

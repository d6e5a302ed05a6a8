// The 100 ms message-thread tick: program changes and MIDI actions that arrive between two ticks
// are carried out there, each exactly once, and the latest of each kind wins.

#include "TestSupport.h"

#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qorv::kyt;

namespace
{
    // Action n is learned onto controller 20 + n of channel 1.
    constexpr int firstActionController = 20;

    struct Arrival
    {
        int program = -1;  // a program change, or -1
        int action = -1;   // a learned action's controller moved across 64, or -1
    };

    /** One host block that carries the arrival's MIDI. */
    void arrive (QorvKytProcessor& p, Arrival a)
    {
        juce::MidiBuffer midi;
        if (a.program >= 0)
            midi.addEvent (juce::MidiMessage::programChange (1, a.program), 0);
        if (a.action >= 0)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, firstActionController + a.action, 0), 1);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, firstActionController + a.action, 127), 2);
        }
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        p.processBlock (buffer, midi);
    }

    struct TimerFixture : ::testing::Test
    {
        bool musicCleared = (qorv::test::clearMusicFolder(), true);

        static void learnActions (QorvKytProcessor& p)
        {
            for (int n = 0; n < numMidiActions; ++n)
                p.midiMap->slots[(size_t) MidiMap::slotFor (1, firstActionController + n)].store (midiActionBase + n + 1);
        }
    };
} // namespace

TEST_F (TimerFixture, ProgramChangesAndActionsBetweenTicksAreCarriedOutOnce)
{
    const int presets = QorvKytProcessor().getNumPrograms();
    const int last = presets - 1;
    const auto action = [] (MidiAction a) { return (int) a; };

    const struct
    {
        const char* what;
        std::vector<Arrival> between;
        int texts;            // status texts posted by the tick
        const char* lastText; // the text the editor shows
        int program;          // current program after the tick
        int loopBits;         // what the looper is told
    } cases[] {
        { "nothing", {}, 0, "", 0, 0 },
        { "program 0", { { 0, -1 } }, 1, "MIDI  |  PROGRAM 0  |  INIT", 0, 0 },
        { "program beyond the list", { { presets, -1 } }, 0, "", 0, 0 },
        { "two programs: the later counts", { { 0, -1 }, { presets, -1 } }, 0, "", 0, 0 },
        { "two programs: the later loads", { { presets, -1 }, { 0, -1 } }, 1, "MIDI  |  PROGRAM 0  |  INIT", 0, 0 },
        { "next preset wraps", { { -1, action (MidiAction::nextPreset) } }, 1, "MIDI  |  INIT", presets > 1 ? 1 : 0, 0 },
        { "previous preset wraps", { { -1, action (MidiAction::previousPreset) } }, 1, "MIDI  |  INIT", last, 0 },
        { "program and action in one tick", { { 0, action (MidiAction::previousPreset) } }, 2, "MIDI  |  INIT", last, 0 },
        { "LOOP", { { -1, action (MidiAction::loop) } }, 0, "", 0, LoopCommand::loop },
        { "LOOP STOP", { { -1, action (MidiAction::loopStop) } }, 0, "", 0, LoopCommand::stop },
        { "LOOP UNDO", { { -1, action (MidiAction::loopUndo) } }, 0, "", 0, LoopCommand::undo },
        { "LOOP REDO", { { -1, action (MidiAction::loopRedo) } }, 0, "", 0, LoopCommand::redo },
        { "LOOP CLEAR", { { -1, action (MidiAction::loopClear) } }, 0, "", 0, LoopCommand::clear },
        { "two actions: the later counts", { { -1, action (MidiAction::loop) }, { -1, action (MidiAction::loopStop) } }, 0, "", 0, LoopCommand::stop },
    };

    for (const auto& c : cases)
    {
        QorvKytProcessor p;
        learnActions (p);
        for (const auto& a : c.between)
            arrive (p, a);

        p.timerCallback();
        EXPECT_EQ (p.statusCount, c.texts) << c.what;
        EXPECT_EQ (p.statusMessage, c.lastText) << c.what;
        EXPECT_EQ (p.getCurrentProgram(), c.program) << c.what;
        EXPECT_EQ (p.engine.looper.command.load(), c.loopBits) << c.what;

        // Taken once: the next tick finds nothing.
        p.timerCallback();
        EXPECT_EQ (p.statusCount, c.texts) << c.what;
        EXPECT_EQ (p.engine.looper.command.load(), c.loopBits) << c.what;
        EXPECT_FALSE (p.randomFromMidi) << c.what;
    }
}

TEST_F (TimerFixture, RandomWithTheEditorOpenIsLeftToTheEditor)
{
    QorvKytProcessor p;
    learnActions (p);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    arrive (p, { -1, (int) MidiAction::random });
    p.timerCallback();
    EXPECT_TRUE (p.randomFromMidi);
    EXPECT_EQ (p.statusCount, 0);
    p.editorBeingDeleted (editor.get());
}

TEST_F (TimerFixture, TicksOnTwoThreadsCarryOutEachProgramChangeExactlyOnce)
{
    // The message thread's timer and a host thread that prepares the instance both run the
    // tick; every program change must still be loaded once, whichever takes it.
    QorvKytProcessor p;
    constexpr int changes = 300;
    std::atomic<bool> stop { false };
    const auto ticking = [&] { while (! stop.load()) p.timerCallback(); };
    std::thread message (ticking), host (ticking);

    for (int k = 0; k < changes; ++k)
    {
        p.midiMap->pendingProgram.exchange (0);
        while (p.midiMap->pendingProgram.load() != -1)
            std::this_thread::yield();
    }
    stop = true;
    message.join();
    host.join();

    const juce::ScopedLock sl (p.messageSideLock);
    EXPECT_EQ (p.statusCount, changes);
}

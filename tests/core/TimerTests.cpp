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
    QorvKytProcessor names;
    const int last = names.getNumPrograms() - 1;
    const auto preset = [&names] (int index) { return "MIDI  |  " + names.getProgramName (index); };
    const auto program = [&names] (int index)
    {
        return "MIDI  |  PROGRAM " + juce::String (index) + "  |  " + names.getProgramName (index);
    };
    const auto action = [] (MidiAction a) { return (int) a; };

    const struct
    {
        const char* what;
        std::vector<Arrival> between;
        int texts;             // status texts posted by the tick
        juce::String lastText; // the text the editor shows
        int program;           // current program after the tick
    } cases[] {
        { "nothing", {}, 0, "", 0 },
        { "program 0", { { 0, -1 } }, 1, program (0), 0 },
        { "program 5", { { 5, -1 } }, 1, program (5), 5 },
        { "two programs: the later loads", { { 0, -1 }, { 5, -1 } }, 1, program (5), 5 },
        { "next preset", { { -1, action (MidiAction::nextPreset) } }, 1, preset (1), 1 },
        { "previous preset wraps", { { -1, action (MidiAction::previousPreset) } }, 1, preset (last), last },
        { "program and action in one tick", { { 5, action (MidiAction::previousPreset) } }, 2, preset (4), 4 },
        { "a looper action posts no text", { { -1, action (MidiAction::loopStop) } }, 0, "", 0 },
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

        // Taken once: the next tick finds nothing.
        p.timerCallback();
        EXPECT_EQ (p.statusCount, c.texts) << c.what;
        EXPECT_FALSE (p.randomFromMidi) << c.what;
    }
}

TEST_F (TimerFixture, LooperActionsReachTheLooperOnce)
{
    using A = MidiAction;
    const struct
    {
        const char* what;
        std::vector<std::vector<A>> ticks; // the actions that arrive before each tick
        LoopState state;                   // the looper's state after the last tick and a chunk
    } cases[] {
        { "LOOP dubs onto the playing loop", { { A::loop } }, LoopState::Dubbing },
        { "LOOP STOP", { { A::loopStop } }, LoopState::Stopped },
        { "LOOP CLEAR", { { A::loopClear } }, LoopState::Empty },
        { "LOOP UNDO brings the cleared loop back", { { A::loopClear }, { A::loopUndo } }, LoopState::Playing },
        { "of two between ticks, the later counts", { { A::loop, A::loopStop } }, LoopState::Stopped },
        { "one LOOP does not dub twice", { { A::loop }, {}, {} }, LoopState::Dubbing },
    };

    const std::vector<float> audio (24000, 0.25f);
    for (const auto& c : cases)
    {
        QorvKytProcessor p;
        learnActions (p);
        p.prepareToPlay (48000.0, 64);
        ASSERT_TRUE (p.engine.looper.handOverLoop (audio.data(), audio.data(), (int) audio.size(), 48000.0,
                                                   { (int) LoopState::Playing, false, 0.0, 0.0, 24000.0, 1, 0 }));
        arrive (p, {});
        ASSERT_EQ (p.engine.looper.readout().state, LoopState::Playing) << c.what;

        for (const auto& tick : c.ticks)
        {
            for (const auto a : tick)
                arrive (p, { -1, (int) a });
            p.timerCallback();
            // The next chunk takes what the tick posted, or, while the loop's read crossfades (as
            // CLEAR fades the loop out), the first chunk after the crossfade.
            for (int done = 0; done < p.engine.looper.readout().crossfade + 64; done += 64)
                arrive (p, {});
        }
        EXPECT_EQ (p.engine.looper.readout().state, c.state) << c.what;
        EXPECT_EQ (p.statusCount, 0) << c.what;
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

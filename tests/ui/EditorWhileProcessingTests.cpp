// The editor opened and closed again and again while the audio thread runs, as a user clicks a
// plug-in's window open and shut during playback. Also built with the thread sanitizer (the
// "threads" label).

#include "AudioThread.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

using namespace qorv::kyt;

namespace qorv::test
{
void ignoreXErrors();
}

/** Twelve openings in all, in rounds of four on an instance of their own each, so that ctest
    runs the rounds side by side. */
struct EditorWhileProcessing : ::testing::TestWithParam<int>
{
    static constexpr int rounds = 3;
    static constexpr int openingsPerRound = 4;
};

TEST_P (EditorWhileProcessing, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    qorv::test::clearMusicFolder();
    qorv::test::ignoreXErrors(); // a window on a screen without a window manager
    QorvKytProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    for (const auto& [index, value] : { std::pair { (int) param::echoLevel, 0.5f }, { (int) param::spaceLevel, 0.5f } })
        processor.setParameterWithGesture (index, value);
    qorv::test::AudioThread audio (processor, 256);

    const int first = GetParam() * EditorWhileProcessing::openingsPerRound;
    for (int i = first; i < first + EditorWhileProcessing::openingsPerRound; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // Its timers read the engine and repaint while the user turns a knob.
        qorv::test::dispatchMessagesFor (40);
        processor.setParameterWithGesture (param::echoFeedback, i % 2 == 0 ? 0.2f : 0.8f);
        qorv::test::dispatchMessagesFor (20);

        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        qorv::test::dispatchMessagesFor (5);
    }

    audio.waitForBlocks (8);
    audio.stop();
    EXPECT_GT (audio.blocksRendered(), 8);
    EXPECT_TRUE (audio.everyBlockWasClean());
}

INSTANTIATE_TEST_SUITE_P (Rounds, EditorWhileProcessing, ::testing::Range (0, EditorWhileProcessing::rounds));

// The processor as hosts drive it from several threads at once: audio on one, automation on
// another, the user's edits, the timer and saving and restoring on the message thread. Also
// built with the thread sanitizer (the "threads" label).

#include "AudioThread.h"
#include "LoopPasses.h"
#include "TestSupport.h"

#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qorv::kyt;

TEST (ProcessorThreads, HostAutomationFromAnotherThreadWhileTheUserEditsAndTheStateIsSaved)
{
    qorv::test::clearMusicFolder();
    QorvKytProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    qorv::test::AudioThread audio (processor, 256);

    // The host moves any parameter to any value, as fast as it can.
    std::atomic<bool> editing { true };
    std::thread host ([&]
    {
        juce::Random random (2);
        while (editing.load())
            processor.params[(size_t) random.nextInt (numParams)]->setValueNotifyingHost (random.nextFloat());
    });

    juce::Random random (3);
    for (int i = 0; i < 300; ++i)
    {
        const int index = random.nextInt (numParams);
        processor.setParameterWithGesture (index, processor.params[(size_t) index]->convertFrom0to1 (random.nextFloat()));
        processor.timerCallback();
        if (i % 30 == 0)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        if (i % 50 == 0)
            audio.waitForBlocks (1);
    }
    editing.store (false);
    host.join();

    audio.waitForBlocks (8);
    audio.stop();
    EXPECT_GT (audio.blocksRendered(), 8);
    EXPECT_TRUE (audio.everyBlockWasClean());
}

TEST (ProcessorThreads, ALoopCopiedForADragOutWhileItDubsHoldsTheLoopOfOneInstant)
{
    // A known loop, its frames multiples of what the overdub adds per pass, dubbed while the
    // message thread copies it for drag-outs.
    constexpr double rate = 48000.0;
    constexpr float each = 1.0f / 4096.0f;
    const int n = (int) rate / 4;
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = (float) (256 + (i * 7) % 256) / 1024.0f;
        right[(size_t) i] = -left[(size_t) i];
    }

    qorv::test::clearMusicFolder();
    QorvKytProcessor processor;
    qorv::test::setPlain (processor, param::loopSync, 0.0f);
    processor.prepareToPlay (rate, 256);
    LoopSnapshot description;
    description.state = (int) LoopState::Playing;
    ASSERT_TRUE (processor.engine.looper.handOverLoop (left.data(), right.data(), n, rate, description));

    qorv::test::AudioThread audio (processor, 256, each);
    processor.postLoopCommand (LoopCommand::loop); // DUB
    audio.waitForBlocks (200); // four passes
    int mixed = 0, copies = 0;
    double fewest = 1.0e9;
    for (int i = 0; i < 6; ++i)
    {
        LoopAudio copy;
        ASSERT_TRUE (processor.copyLoopForExport (copy));
        ASSERT_EQ (copy.description.length, n);
        EXPECT_EQ (copy.description.state, (int) LoopState::Dubbing);
        for (const auto* channel : { &copy.left, &copy.right })
        {
            const auto passes = qorv::test::readPasses (*channel, channel == &copy.left ? left : right, qorv::test::dubbedBy (each));
            mixed += passes.fromOneInstant() ? 0 : 1;
            fewest = std::min (fewest, passes.most);
            ++copies;
        }
    }
    audio.stop();
    EXPECT_EQ (mixed, 0) << "copies holding the loop of more than one moment, of " << copies;
    EXPECT_GE (fewest, 2.0) << "the loop was being dubbed";
    EXPECT_TRUE (audio.everyBlockWasClean());
}

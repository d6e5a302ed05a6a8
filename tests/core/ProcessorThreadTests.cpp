// The processor as hosts drive it from several threads at once: audio on one, automation on
// another, the user's edits, the timer and saving and restoring on the message thread. Also
// built with the thread sanitizer (the "threads" label).

#include "AudioThread.h"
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

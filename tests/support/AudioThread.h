#pragma once

// A host's audio thread for tests of what runs beside it: renders blocks of noise (or of one
// steady value) through the processor until it goes, and notes whether every output sample was a
// finite number within the output stage's ceiling.

#include "core/QorvKytProcessor.h"

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

namespace qorv::test
{

class AudioThread
{
public:
    /** steadyInput: every input sample is this value instead of noise. */
    AudioThread (QorvKytProcessor& processorToRun, int blockSize, std::optional<float> steadyInput = std::nullopt)
        : processor (processorToRun), thread ([this, blockSize, steadyInput] { run (blockSize, steadyInput); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    /** Waits (at most a few seconds) until at least n more blocks have been rendered. */
    void waitForBlocks (int n) const
    {
        const int target = blocks.load() + n;
        for (int i = 0; i < 5000 && blocks.load() < target; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    int blocksRendered() const { return blocks.load(); }
    bool everyBlockWasClean() const { return clean.load(); }

private:
    void run (int blockSize, std::optional<float> steadyInput)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (17);
        while (! stopping.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, steadyInput ? *steadyInput : 0.5f * (2.0f * random.nextFloat() - 1.0f));
            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (const float x = buffer.getSample (c, i); ! std::isfinite (x) || std::abs (x) > outputCeiling)
                        clean.store (false);
            blocks.fetch_add (1);
        }
    }

    // The output stage's soft clip never goes above 0.89.
    static constexpr float outputCeiling = 0.9f;

    QorvKytProcessor& processor;
    std::atomic<bool> stopping { false }, clean { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

} // namespace qorv::test

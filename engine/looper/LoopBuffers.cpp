#include "engine/looper/LoopBuffers.h"

namespace qorv::kyt
{

void LoopBuffers::prepare (int frames)
{
    size = frames > 0 ? frames : 0;
    const bool spareMade = isMade (firstSpare);
    for (int b = 0; b < numBuffers; ++b)
        for (auto& channel : data[b])
        {
            if (b == firstSpare && ! spareMade)
                continue;
            // At the same size the buffers stay: their pages are mapped already, so filling them
            // costs a few ms, where fresh memory costs ~100 ms of page faults at 48 kHz.
            if (channel.size() == (size_t) size)
            {
                for (auto& sample : channel)
                    sample.store (0.0f, std::memory_order_relaxed);
                continue;
            }
            std::vector<std::atomic<float>>().swap (channel); // free the old one first
            std::vector<std::atomic<float>> zeros ((size_t) size); // value-initialised: 0
            channel.swap (zeros);
        }
}

void LoopBuffers::make (int buffer)
{
    for (auto& channel : data[buffer])
        if (channel.size() != (size_t) size)
        {
            // Value-initialised: every page is written here, none faults on the audio thread later.
            std::vector<std::atomic<float>> zeros ((size_t) size);
            channel.swap (zeros);
        }
}

} // namespace qorv::kyt

/*
 * The message thread asks, withdraws and collects, and the audio thread copies in beginChunk; the
 * two meet only through the atomic phase. ask makes the frames and stores asked, beginChunk claims
 * the request with a compare-exchange, drives LayerCopy into the frames and ends in whole, none or
 * givenUp, and collect reads the frames back and stores idle. The phase says which side owns the
 * frames, the description and source at any moment.
 */
#include "engine/looper/InstantCopy.h"

#include "engine/Telemetry.h"

#include <algorithm>

namespace qorv::kyt
{

void InstantCopy::prepare()
{
    copy.prepare();
    phase.store (idle, std::memory_order_relaxed);
    source = -1;
}

//==============================================================================
bool InstantCopy::ask()
{
    const int now = phase.load (std::memory_order_acquire);
    // A pending or running request keeps its frames, since resizing them could free memory the
    // audio thread is about to write.
    if (now == asked || now == copying)
        return false;

    // As long as the buffers, so that any loop fits. Made here, value-initialised, so that no page
    // faults on the audio thread when it copies into them.
    const auto size = (size_t) buffers.frames();
    for (auto& channel : frames)
        if (channel.size() != size)
        {
            // Freeing the old vector first keeps peak memory near one channel rather than two.
            std::vector<std::atomic<float>>().swap (channel);
            std::vector<std::atomic<float>> zeros (size);
            channel.swap (zeros);
        }

    phase.store (asked, std::memory_order_release);
    return true;
}

bool InstantCopy::withdraw() noexcept
{
    int expected = asked;
    return phase.compare_exchange_strong (expected, idle, std::memory_order_acq_rel);
}

InstantCopy::Outcome InstantCopy::collect (LoopAudio& out)
{
    switch (phase.load (std::memory_order_acquire))
    {
        case whole: break;
        case none: phase.store (idle, std::memory_order_relaxed); return Outcome::noLoop;
        case givenUp: phase.store (idle, std::memory_order_relaxed); return Outcome::askAgain;
        default: return Outcome::waiting;
    }

    // Holding n within frames[0] keeps the read loop inside the frames whatever length the
    // description carries.
    const auto n = (size_t) std::clamp (description.length, 0, (int) frames[0].size());
    out.description = description;
    out.description.length = (int) n;
    out.left.resize (n);
    out.right.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        out.left[i] = frames[0][i].load (std::memory_order_relaxed);
        out.right[i] = frames[1][i].load (std::memory_order_relaxed);
    }
    phase.store (idle, std::memory_order_relaxed);
    return Outcome::copied;
}

//==============================================================================
void InstantCopy::beginChunk (int activeLayer, const LoopSnapshot& now) noexcept
{
    int current = phase.load (std::memory_order_relaxed);
    if (current == copying)
    {
        // The copied buffer may now be reused, so the copy is dropped and collect reports
        // askAgain.
        if (activeLayer != source)
        {
            copy.stop();
            phase.store (givenUp, std::memory_order_release);
            return;
        }
        copy.beginChunk();
        if (! copy.underWay())
            phase.store (whole, std::memory_order_release);
        return;
    }

    // The exchange fails when withdraw put the phase back to idle after the load; then nothing
    // starts.
    if (current != asked || ! phase.compare_exchange_strong (current, copying, std::memory_order_acquire))
        return; // nothing asked, or taken back this very moment

    if (now.length <= 0 || now.state == (int) LoopState::Recording || (size_t) now.length > frames[0].size())
    {
        phase.store (none, std::memory_order_release);
        return;
    }

    description = now;
    source = activeLayer;
    std::atomic<float>* const target[LoopBuffers::numChannels] { frames[0].data(), frames[1].data() };
    copy.start (source, target, now.length);
    // The first chunk copies up to 16 blocks of 256 frames, so a loop of 4096 frames or fewer is
    // whole at once.
    copy.beginChunk();
    if (! copy.underWay())
        phase.store (whole, std::memory_order_release);
}

} // namespace qorv::kyt

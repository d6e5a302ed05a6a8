#include "engine/looper/LoopHandOver.h"

#include "engine/Telemetry.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    constexpr int copyAttempts = 16; // a save gives up after this many changes during its copy

    bool sameSnapshot (const LoopSnapshot& a, const LoopSnapshot& b) noexcept
    {
        return a.state == b.state && a.locked == b.locked && a.loopBeats == b.loopBeats
               && a.startBeat == b.startBeat && a.samplesPerBeat == b.samplesPerBeat && a.layers == b.layers
               && a.length == b.length;
    }
} // namespace

void LoopHandOver::reset() noexcept
{
    word.store (LoopBuffers::firstSpare, std::memory_order_release);
    for (auto& d : offered)
        d = {};
    lastPublishedBuffer = -1;
}

//==============================================================================
void LoopHandOver::offer (const float* left, const float* right, int frames, int tailFrames,
                          const LoopSnapshot& description)
{
    // Own the spare: a loop offered before and not taken yet is taken back. From here until the
    // release store the audio thread neither reads nor writes this buffer.
    const int spare = word.fetch_and (~readyBit, std::memory_order_acq_rel) & spareMask;
    buffers.make (spare); // the first spare is made by the first loop handed in

    auto* targetLeft = buffers.channel (spare, 0);
    auto* targetRight = buffers.channel (spare, 1);
    for (int i = 0; i < frames; ++i)
    {
        targetLeft[i].store (left[i], std::memory_order_relaxed);
        targetRight[i].store (right[i], std::memory_order_relaxed);
    }
    for (int i = frames; i < frames + tailFrames; ++i)
    {
        targetLeft[i].store (0.0f, std::memory_order_relaxed);
        targetRight[i].store (0.0f, std::memory_order_relaxed);
    }

    LoopSnapshot& d = offered[spare];
    d = description;
    d.length = frames;
    d.loopBeats = std::isfinite (d.loopBeats) && d.loopBeats > 0.0 ? d.loopBeats : 0.0;
    d.locked = d.locked && d.loopBeats > 0.0;
    d.startBeat = std::isfinite (d.startBeat) ? d.startBeat : 0.0;
    d.samplesPerBeat = std::isfinite (d.samplesPerBeat) && d.samplesPerBeat > 0.0 ? d.samplesPerBeat : 24000.0;
    d.layers = std::max (1, d.layers);

    word.store (spare | readyBit, std::memory_order_release);
}

bool LoopHandOver::copyOut (LoopAudio& out, int maxFrames) const
{
    const auto copyFrames = [this, &out] (int buffer, int frames)
    {
        const auto* left = buffers.channel (buffer, 0);
        const auto* right = buffers.channel (buffer, 1);
        out.left.resize ((size_t) frames);
        out.right.resize ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            out.left[(size_t) i] = left[i].load (std::memory_order_acquire);
            out.right[(size_t) i] = right[i].load (std::memory_order_acquire);
        }
    };

    // A loop offered and not taken yet is the one the looper is about to play. Only this thread
    // writes that buffer, and once taken the audio thread only dubs into it.
    const int now = word.load (std::memory_order_acquire);
    if ((now & readyBit) != 0)
    {
        const int spare = now & spareMask;
        out.description = offered[spare];
        copyFrames (spare, offered[spare].length);
        return true;
    }

    constexpr auto acquire = std::memory_order_acquire;
    for (int attempt = 0; attempt < copyAttempts; ++attempt)
    {
        const auto before = published.generation.load (acquire);
        if ((before & 1u) != 0)
            continue;

        LoopSnapshot d;
        const int buffer = published.buffer.load (acquire);
        d.state = published.state.load (acquire);
        d.locked = published.locked.load (acquire);
        d.loopBeats = published.loopBeats.load (acquire);
        d.startBeat = published.startBeat.load (acquire);
        d.samplesPerBeat = published.samplesPerBeat.load (acquire);
        d.layers = published.layers.load (acquire);
        d.length = std::clamp (published.length.load (acquire), 0, maxFrames);

        const bool exists = d.length > 0 && d.state != (int) LoopState::Recording;
        if (exists)
            copyFrames (buffer, d.length);

        if (published.generation.load (std::memory_order_relaxed) != before)
            continue; // swapped, cleared or recorded over meanwhile

        out.description = d;
        return exists;
    }
    return false;
}

//==============================================================================
bool LoopHandOver::take (int giveBack, int& buffer, LoopSnapshot& description) noexcept
{
    int now = word.load (std::memory_order_acquire);
    if ((now & readyBit) == 0)
        return false;

    // If the message thread took the spare back in the meantime, nothing is taken this time.
    const int spare = now & spareMask;
    if (! word.compare_exchange_strong (now, giveBack, std::memory_order_acq_rel, std::memory_order_acquire))
        return false;

    buffer = spare;
    description = offered[spare];
    return true;
}

void LoopHandOver::publish (const LoopSnapshot& now, int buffer) noexcept
{
    if (buffer == lastPublishedBuffer && sameSnapshot (now, lastPublished))
        return;

    // Odd while the fields change. Each field is stored with release order, so a reader that
    // loads one of the new values with acquire order finds the odd count (or a later one).
    constexpr auto release = std::memory_order_release;
    const auto generation = published.generation.load (std::memory_order_relaxed);
    published.generation.store (generation + 1, std::memory_order_relaxed);
    published.buffer.store (buffer, release);
    published.state.store (now.state, release);
    published.locked.store (now.locked, release);
    published.loopBeats.store (now.loopBeats, release);
    published.startBeat.store (now.startBeat, release);
    published.samplesPerBeat.store (now.samplesPerBeat, release);
    published.layers.store (now.layers, release);
    published.length.store (now.length, release);
    published.generation.store (generation + 2, release);

    lastPublished = now;
    lastPublishedBuffer = buffer;
}

} // namespace qorv::kyt

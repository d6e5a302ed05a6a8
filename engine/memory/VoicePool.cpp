/*
 * Keeps the pool of grain voices that play back memory: startGrain claims a voice and sets its
 * gains, length, envelope and window rotation, voices sums every sounding voice for one sample,
 * and endVoices then retires the voices that have played their last sample and advances tick. Each
 * sample goes through the ring kernel when it is built and the reader gives a ring span, otherwise
 * voice by voice through the reader's own read. activeMask, trapezoidMask, nextEnd and the anchor
 * slots are shared with those kernels.
 */
#include "engine/memory/QorvInternals.h"

#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorv::kyt
{

float MemoryQorv::trapezoidEnvelope (int v, int ahead) const noexcept
{
    // ahead looks past the current tick; age 0 is the voice's first sample.
    const int age = (int) (tick + ahead - pool.start[v]);
    // The distance to the nearer edge, over the edge length: length 100, edge 10, age 3 gives min
    // (97, 3) / 10 = 0.3.
    return fadeCurve ((float) std::min (pool.length[v] - age, age) / trapezoidEdge);
}

float MemoryQorv::voiceEnvelope (int v) noexcept
{
    auto& L = pool;
    if (L.shape[v] != GrainVoice::hann)
        return trapezoidEnvelope (v);

    // The envelope is taken before the turn, so the first sample uses the starting angle.
    const float envelope = 0.5f - 0.5f * L.windowCos[v];
    const float c = L.windowCos[v], s = L.windowSin[v];
    // Turns the window by one step, 2 pi / length, so it goes round once over the grain.
    L.windowCos[v] = c * L.stepCos[v] - s * L.stepSin[v];
    L.windowSin[v] = s * L.stepCos[v] + c * L.stepSin[v];
    return envelope;
}

void MemoryQorv::endVoices() noexcept
{
    // The scan runs only when some voice can have ended; nextEnd is rebuilt from those still
    // sounding.
    if (tick >= nextEnd)
    {
        nextEnd = std::numeric_limits<std::int64_t>::max();
        for (std::uint32_t m = activeMask; m != 0; m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            const std::int64_t last = pool.start[v] + pool.length[v] - 1;
            if (last <= tick)
                stopVoice (v);
            else
                nextEnd = std::min (nextEnd, last);
        }
    }
    // tick moves on after the sample is summed, so a voice whose last sample is tick still plays
    // it.
    ++tick;
}

void MemoryQorv::stopVoice (int v) noexcept
{
    // Start 10, tick 19, length 10 gives min (10, 10) = 10 samples played.
    pool.age[v] = (int) std::min<std::int64_t> (tick + 1 - pool.start[v], pool.length[v]);
    activeMask &= ~(1u << v);
    silence (v);
}

void MemoryQorv::silence (int v) noexcept
{
    auto& L = pool;
    L.playGainL[v] = 0.0f;
    L.playGainR[v] = 0.0f;
    L.step[v] = 0.0;
    // The window stands where it is: a silent voice's gain stays 0 times a number.
    L.stepCos[v] = 1.0f;
    L.stepSin[v] = 0.0f;
}

namespace
{
    inline int lowestBit (std::uint32_t m) noexcept
    {
        return __builtin_ctz (m);
    }
} // namespace

StereoFrame MemoryQorv::voices (const MemoryReader& reader) noexcept
{
    if (activeMask == 0)
        return {};

    StereoFrame sum;
    if constexpr (voiceKernels::ringLoopBuilt)
    {
        MemoryReader::RingSpan span;
        if (reader.ringSpan (span))
        {
            // The kernel does the envelopes and position steps itself.
            voicesInRing<false> (span, 1, &sum);
            endVoices();
            return sum;
        }
    }

    beginVoices();

    for (std::uint32_t m = activeMask; m != 0; m &= m - 1)
    {
        const int v = lowestBit (m);
        const float envelope = voiceEnvelope (v);
        const StereoFrame f = reader.read (pool.position[v]);
        // This path weights by gains, not playGain, and reads the reader itself.
        sum.left += pool.gains[2 * v] * envelope * f.left;
        sum.right += pool.gains[2 * v + 1] * envelope * f.right;
        pool.position[v] += pool.increment[v];
    }
    endVoices();
    return sum;
}

void MemoryQorv::startGrain (double position, double increment, int length, float pan, std::uint8_t shape) noexcept
{
    int chosen = -1;
    for (int v = 0; v < numVoices; ++v)
        if ((activeMask & (1u << v)) == 0)
        {
            chosen = v;
            break;
        }
    if (chosen < 0)
    {
        // All sound: the one that started first is the oldest.
        chosen = 0;
        for (int v = 0; v < numVoices; ++v)
            if (pool.start[v] < pool.start[chosen])
                chosen = v;
    }

    auto& L = pool;
    const int v = chosen;
    L.position[v] = position;
    L.increment[v] = increment;
    L.length[v] = std::max (16, length);
    L.age[v] = 0;
    L.start[v] = tick;
    nextEnd = std::min (nextEnd, tick + L.length[v] - 1);
    // Pending anchors from the voice's last grain are cleared so they cannot reset this one.
    for (auto& due : anchorDue)
        due &= ~(1u << v);
    // Pan 0.5 gives left 0.5 and right 1.
    L.gains[2 * v] = std::min (1.0f, 1.0f - pan);
    L.gains[2 * v + 1] = std::min (1.0f, 1.0f + pan);
    L.playGainL[v] = L.gains[2 * v] * VoicePool::playScale;
    L.playGainR[v] = L.gains[2 * v + 1] * VoicePool::playScale;
    L.step[v] = increment;
    L.shape[v] = shape;
    if (shape == GrainVoice::hann)
        trapezoidMask &= ~(1u << v);
    else
        trapezoidMask |= 1u << v;
    activeMask |= 1u << v;
    if (shape == GrainVoice::hann)
    {
        // The anchor slots are indexed with a mask, so windowAnchorSamples is a power of two.
        anchorDue[tick & (windowAnchorSamples - 1)] |= 1u << v;
        const double step = twoPi / L.length[v];
        L.stepCos[v] = (float) std::cos (step);
        L.stepSin[v] = (float) std::sin (step);
        // The anchor is kept in doubles and turned windowAnchorSamples steps at a time, so the
        // float window can be set from it again.
        L.anchorCos[v] = 1.0;
        L.anchorSin[v] = 0.0;
        L.anchorTurnCos[v] = std::cos (step * windowAnchorSamples);
        L.anchorTurnSin[v] = std::sin (step * windowAnchorSamples);
    }
    else
    {
        // A trapezoid has no window to turn: the rotation leaves it standing.
        L.windowCos[v] = 1.0f;
        L.windowSin[v] = 0.0f;
        L.stepCos[v] = 1.0f;
        L.stepSin[v] = 0.0f;
    }
}

GrainVoice MemoryQorv::voice (int v) const noexcept
{
    GrainVoice g;
    g.position = pool.position[v];
    g.increment = pool.increment[v];
    g.active = (activeMask & (1u << v)) != 0;
    g.age = g.active ? (int) (tick - pool.start[v]) : pool.age[v];
    g.length = pool.length[v];
    g.gainL = pool.gains[2 * v];
    g.gainR = pool.gains[2 * v + 1];
    g.windowCos = pool.windowCos[v];
    g.windowSin = pool.windowSin[v];
    g.stepCos = pool.stepCos[v];
    g.stepSin = pool.stepSin[v];
    g.shape = pool.shape[v];
    g.active = (activeMask & (1u << v)) != 0;
    return g;
}

} // namespace qorv::kyt

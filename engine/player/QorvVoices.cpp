#include "engine/player/QorvInternals.h"

#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Width.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorv::kyt
{

float MemoryQorv::trapezoidEnvelope (int v, int ahead) const noexcept
{
    return pool.trapezoidEnvelope (v, tick + ahead, trapezoidEdge);
}

float MemoryQorv::voiceEnvelope (int v) noexcept
{
    if (pool.shape[v] != VoicePool::hann)
        return trapezoidEnvelope (v);

    const Rotor<float> now { pool.windowSin[v], pool.windowCos[v] };
    const Rotor<float> next = now.turned ({ pool.stepSin[v], pool.stepCos[v] });
    pool.windowCos[v] = next.cosine;
    pool.windowSin[v] = next.sine;
    return 0.5f - 0.5f * now.cosine;
}

void MemoryQorv::endVoices() noexcept
{
    if (tick >= nextEnd)
    {
        nextEnd = std::numeric_limits<std::int64_t>::max();
        for (std::uint32_t m = pool.activeMask; m != 0; m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            const std::int64_t last = pool.start[v] + pool.length[v] - 1;
            if (last <= tick)
                stopVoice (v);
            else
                nextEnd = std::min (nextEnd, last);
        }
    }
    ++tick;
}

void MemoryQorv::stopVoice (int v) noexcept
{
    pool.age[v] = (int) std::min<std::int64_t> (tick + 1 - pool.start[v], pool.length[v]);
    pool.activeMask &= ~(1u << v);
    silence (v);
}

void MemoryQorv::silence (int v) noexcept
{
    pool.playGainL[v] = 0.0f;
    pool.playGainR[v] = 0.0f;
    pool.step[v] = 0.0;
    // The window stands where it is: a silent voice's gain stays 0 times a number.
    pool.stepCos[v] = 1.0f;
    pool.stepSin[v] = 0.0f;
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
    if (pool.activeMask == 0)
        return {};

    StereoFrame sum;
    MemoryReader::RingSpan span;
    if (reader.ringSpan (span))
    {
        voicesInRing<false> (span, 1, &sum);
        endVoices();
        return sum;
    }

    beginVoices();

    for (std::uint32_t m = pool.activeMask; m != 0; m &= m - 1)
    {
        const int v = lowestBit (m);
        const float envelope = voiceEnvelope (v);
        const StereoFrame f = reader.read (pool.position[v]);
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
        if ((pool.activeMask & (1u << v)) == 0)
        {
            chosen = v;
            break;
        }
    if (chosen < 0)
    {
        // All sound: the one that started first is the oldest. Cut off in the middle of its
        // window it would click, so it leaves while the new grain fades in.
        chosen = 0;
        for (int v = 0; v < numVoices; ++v)
            if (pool.start[v] < pool.start[chosen])
                chosen = v;
        leave (chosen);
    }

    const int v = chosen;
    pool.position[v] = position;
    pool.increment[v] = increment;
    pool.length[v] = std::max (16, length);
    pool.age[v] = 0;
    pool.start[v] = tick;
    nextEnd = std::min (nextEnd, tick + pool.length[v] - 1);
    pool.gains[2 * v] = std::min (1.0f, 1.0f - pan);
    pool.gains[2 * v + 1] = std::min (1.0f, 1.0f + pan);
    pool.playGainL[v] = pool.gains[2 * v] * VoicePool::playScale;
    pool.playGainR[v] = pool.gains[2 * v + 1] * VoicePool::playScale;
    pool.step[v] = increment;
    pool.shape[v] = shape;
    if (shape == VoicePool::hann)
        pool.trapezoidMask &= ~(1u << v);
    else
        pool.trapezoidMask |= 1u << v;
    pool.activeMask |= 1u << v;
    if (shape == VoicePool::hann)
    {
        pool.startWindow (v, tick, 0.0, twoPi / pool.length[v]);
    }
    else
    {
        // A trapezoid has no window to turn: the rotation leaves it standing.
        pool.dropAnchors (v);
        pool.windowCos[v] = 1.0f;
        pool.windowSin[v] = 0.0f;
        pool.stepCos[v] = 1.0f;
        pool.stepSin[v] = 0.0f;
    }
}

void MemoryQorv::leave (int v) noexcept
{
    int lane = -1;
    for (int k = numVoices; k < numLanes && lane < 0; ++k)
        if ((pool.activeMask & (1u << k)) == 0)
            lane = k;
    if (lane < 0)
    {
        // All lanes busy (more take-overs within a fade than grains can come): the one that
        // ends first, by then all but silent, gives way.
        lane = numVoices;
        for (int k = numVoices + 1; k < numLanes; ++k)
            if (pool.start[k] + pool.length[k] < pool.start[lane] + pool.length[lane])
                lane = k;
    }

    pool.copyVoice (v, lane);
    fadeOut (lane, leaveSamples);
}

void MemoryQorv::fadeOut (int v, int samples) noexcept
{
    const std::int64_t played = tick - pool.start[v];
    if (pool.length[v] - played <= samples)
        return; // it has faded out by then anyway

    // The envelope's level now goes into the gains, and the envelope becomes the falling half of
    // a Hann window `samples` long, whatever the voice's shape: from where it stands down to 0
    // along an S-curve that sets off level. A fade that set off at a slope would turn the sound
    // at a corner, and over a few milliseconds that corner is heard as a click. Where it stands
    // is what its window plays in this sample, its own or the fall of an earlier fade.
    const float level = pool.shape[v] == VoicePool::hann ? 0.5f - 0.5f * pool.windowCos[v] : trapezoidEnvelope (v);
    pool.gains[2 * v] *= level;
    pool.gains[2 * v + 1] *= level;
    pool.playGainL[v] *= level;
    pool.playGainR[v] *= level;

    // It keeps its start: a take-over still finds the voice that began first.
    pool.length[v] = (int) played + samples + 1;
    pool.shape[v] = VoicePool::hann;
    pool.trapezoidMask &= ~(1u << v);
    pool.startWindow (v, tick, pi, -pi / samples);
    nextEnd = std::min (nextEnd, tick + samples);
}

void MemoryQorv::fadeOutBeforeNow (const MemoryReader& reader) noexcept
{
    // A forward voice started before CAPTURE may count on the writer staying ahead of it. With
    // "now" held, it would reach frames that are not there and fall silent at once; instead it
    // fades out by the last sample whose four frames it can still read (below newest - 1).
    const double readableBelow = (double) reader.newestReadable() - 1.0;
    for (std::uint32_t m = pool.activeMask; m != 0; m &= m - 1)
    {
        const int v = __builtin_ctz (m);
        const double step = pool.increment[v];
        if (! (step > 0.0))
            continue;
        const double readable = std::ceil ((readableBelow - pool.position[v]) / step);
        fadeOut (v, (int) std::clamp (readable, 1.0, (double) pool.length[v]));
    }
}

int MemoryQorv::grainRun (int count, const MemoryReader& reader, MemoryReader::RingSpan& span) const noexcept
{
    // Only GRAIN as it plays on, in the own memory, which its writer moves on by a frame a sample
    // (not under CAPTURE), with only Hann voices and no voice ending before the run's last sample.
    if (count < 2 || mode != QorvMode::grain || targetMode != mode || reach == ReachMode::songBar || capture
        || reader.readingOther() || pool.activeMask == 0 || (pool.activeMask & pool.trapezoidMask) != 0 || ! reader.ringSpan (span))
        return 1;
    int run = (int) std::min<std::int64_t> (count - 1, nextEnd - tick) + 1;

    // No grain starts in it: the countdown stays above 0 (as grain counts it down). Above the
    // run's length, it stays above 1 before each step, where taking 1 off is exact.
    if (! (grainCountdown > (double) run))
    {
        double countdown = grainCountdown;
        for (int k = 0; k < run; ++k)
        {
            countdown -= 1.0;
            if (countdown <= 0.0)
            {
                run = k;
                break;
            }
        }
    }

    // The writer writes frame now + k - 1 before sample k reads.
    while (run > 1 && voiceKernels::nearsTheWriter (pool, pool.activeMask, span.now, run))
        run /= 2;
    return run;
}

template <bool inRun>
void MemoryQorv::voicesInRing (const MemoryReader::RingSpan& span, int count, StereoFrame* sums) noexcept
{
    // Over `count` samples the constants stay put: sample k reads with "now" k frames on (the
    // span's "now" moves with the writer, one frame a sample) and works its windows out afresh
    // where beginVoices would have in that sample. In a run (inRun: processRun's, where no
    // trapezoid sounds) the quads whose four voices read readable frames side by side in the
    // ring for the whole run are found at its start and play without the per-sample tests.
    const voiceKernels::VoiceRun samples { count, tick, pool.anchorDue, windowAnchorSamples, pool.activeMask };
    std::uint32_t steady = 0;
    if constexpr (inRun)
    {
        int quads[VoicePool::numQuads];
        int numQuads = 0;
        std::uint32_t playingQuads = 0;
        for (std::uint32_t sounding = pool.activeMask, n = 0; sounding != 0; sounding >>= 4, ++n)
            if ((sounding & 15u) != 0)
            {
                playingQuads |= 1u << (4 * n);
                quads[numQuads++] = (int) n;
            }
        steady = voiceKernels::steadyQuads (pool, span, count, pool.activeMask);

        // Every sounding quad steady: the voice kernels play the run, as wide as they can.
        if (steady == playingQuads)
        {
            voiceKernels::SteadyRun run { samples };
            run.ringLeft = span.left;
            run.ringRight = span.right;
            run.liftFirst = (double) span.capacity - span.now;
            run.quads = quads;
            run.numQuads = numQuads;
            voiceKernels::playSteadyRun (pool, run, sums);
            return;
        }
    }

    // The rest: quads that are not steady, single samples, and trapezoids.
    voiceKernels::RingRun run { samples, span };
    run.trapezoids = inRun ? 0u : pool.activeMask & pool.trapezoidMask;
    run.steady = steady;
    run.trapezoidEdge = trapezoidEdge;
    voiceKernels::playRingRun<inRun> (pool, run, sums);
}

template void MemoryQorv::voicesInRing<true> (const MemoryReader::RingSpan&, int, StereoFrame*) noexcept;
template void MemoryQorv::voicesInRing<false> (const MemoryReader::RingSpan&, int, StereoFrame*) noexcept;

namespace voiceKernels
{
    namespace
    {
        /** steadyQuads in batches of W voices (a quad in four lanes, or one voice at a time). */
        template <int W>
        std::uint32_t steadyQuadsIn (VoicePool& pool, const MemoryReader::RingSpan& span, int count,
                                     std::uint32_t activeMask) noexcept
        {
            using Load = simd::Load<W>;
            using Doubles = simd::Doubles<W>;
            constexpr int groups = 4 / W;
            const Doubles now = Load::all (span.now);
            const Doubles lastSample = Load::all ((double) (count - 1));
            const Doubles lowestRel = Load::all (span.lowest + 1.0);
            const Doubles highestRel = Load::all (std::min (span.highest, 0.0) - 1.0);
            const Doubles ringNowFrame = Load::all ((double) span.ringNow);
            const Doubles ring = Load::all ((double) span.capacity);
            const Doubles zero = Load::all (0.0);
            const Doubles firstInside = Load::all (2.0);
            const Doubles lastInside = Load::all ((double) span.capacity - 4.0);
            const simd::Ints<W> offsetBase = Load::all (span.ringNow - span.capacity);
            std::uint32_t steady = 0;
            for (std::uint32_t sounding = activeMask, at = 0; sounding != 0; sounding >>= 4, at += 4)
            {
                if ((sounding & 15u) == 0)
                    continue;
                simd::Ints<W> offsets[groups];
                bool fits = true;
                for (int g = 0; g < groups && fits; ++g)
                {
                    const int v = (int) at + g * W;
                    // Relative to now: first the position, then, lastRel, the frame relative to
                    // the last sample's now; place: where in the ring (before wrapping).
                    const Doubles first = Load::at (pool.position + v) - now;
                    const Doubles last = first + lastSample * Load::at (pool.step + v);
                    const Doubles lastRel = last - lastSample;
                    const Doubles placeLow = simd::min (first, last) + ringNowFrame;
                    const Doubles placeHigh = simd::max (first, last) + ringNowFrame;
                    const Doubles shift = simd::keepWhere (simd::less (placeLow, zero), ring)
                                          - simd::keepWhere (simd::lessEqual (ring, placeLow), ring);
                    // Each test false where a value is NaN, as the comparisons are.
                    fits = simd::all (simd::lessEqual (lowestRel, simd::min (first, lastRel)))
                           && simd::all (simd::lessEqual (simd::max (first, lastRel), highestRel))
                           && simd::all (simd::lessEqual (firstInside, placeLow + shift))
                           && simd::all (simd::lessEqual (placeHigh + shift, lastInside));
                    offsets[g] = simd::truncate (shift) + offsetBase;
                }
                if (! fits)
                    continue;
                steady |= 1u << at;
                for (int g = 0; g < groups; ++g)
                    simd::store (pool.ringOffset + at + g * W, offsets[g]);
            }
            return steady;
        }
    } // namespace

    std::uint32_t steadyQuads (VoicePool& pool, const MemoryReader::RingSpan& span, int count, std::uint32_t activeMask) noexcept
    {
        // Positions move by a constant step and "now" by a frame a sample, so the first and the
        // last sample tell for all, with a frame of room for the roundings of the steps. Such a
        // voice reads at ring index floor (position - now) + ringNow (wrapped once, by the same
        // amount all run), which is the lifted whole frame plus an offset and the sample's number:
        // the same index as the general loop's, without its masks and wraps. Each voice also
        // stays behind now, so the general loop would never have wrapped it past the ring's end.
        return simd::atWidth (simd::widest(), [&] (auto picked) noexcept {
            return steadyQuadsIn<simd::inlineLanes<decltype (picked)::value>> (pool, span, count, activeMask);
        });
    }

    bool nearsTheWriter (const VoicePool& pool, std::uint32_t activeMask, double now, int count) noexcept
    {
        // Every sounding voice must read only frames before "now" of the first sample, its highest
        // (floor + 2) included, with room for the roundings of the positions' steps. Positions
        // move by a constant step, so the first and the last sample tell for all. Not below the
        // limit (NaN included) counts as too close.
        const double highestStart = now - 4.0;
        const double steps = (double) (count - 1);
        for (std::uint32_t m = activeMask; m != 0; m &= m - 1)
        {
            const int v = __builtin_ctz (m);
            const double last = pool.position[v] + steps * pool.step[v];
            if (! (simd::max (pool.position[v], last) < highestStart))
                return true;
        }
        return false;
    }
} // namespace voiceKernels

} // namespace qorv::kyt

#include "engine/player/QorvInternals.h"

#include "dsp/DspShared.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Width.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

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
        pool.endCalls();
        return sum;
    }

    pool.beginCall();

    for (std::uint32_t m = pool.activeMask; m != 0; m &= m - 1)
    {
        const int v = lowestBit (m);
        const float envelope = pool.nextEnvelope (v);
        const StereoFrame f = reader.read (pool.position[v]);
        sum.left += pool.gains[2 * v] * envelope * f.left;
        sum.right += pool.gains[2 * v + 1] * envelope * f.right;
        pool.position[v] += pool.increment[v];
    }
    pool.endCalls();
    return sum;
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
        pool.fadeOut (v, (int) std::clamp (readable, 1.0, (double) pool.length[v]));
    }
}

int MemoryQorv::grainRun (int count, const MemoryReader& reader, MemoryReader::RingSpan& span) const noexcept
{
    // Only GRAIN as it plays on, in the own memory, which its writer moves on by a frame a sample
    // (not under CAPTURE), with only Hann voices and no voice ending before the run's last sample.
    if (count < 2 || mode != QorvMode::grain || targetMode != mode || reach == ReachMode::songBar || capture
        || reader.readingOther() || pool.activeMask == 0 || (pool.activeMask & pool.trapezoidMask) != 0 || ! reader.ringSpan (span))
        return 1;
    int run = (int) std::min<std::int64_t> (count - 1, pool.nextEnd - pool.tick) + 1;

    // No grain starts in it.
    run = schedule.samplesBeforeGrain (run);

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
    // where beginCall would have in that sample. In a run (inRun: processRun's, where no
    // trapezoid sounds) the quads whose four voices read readable frames side by side in the
    // ring for the whole run are found at its start and play without the per-sample tests.
    const voiceKernels::VoiceRun samples { count, pool.tick, pool.anchorDue, windowAnchorSamples, pool.activeMask };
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
    run.trapezoidEdge = pool.trapezoidEdge;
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

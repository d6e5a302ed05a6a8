#include "dsp/simd/Width.h"
#include "engine/player/VoiceKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace qorv::kyt;

namespace
{
    constexpr int ringCapacity = 4096;
    constexpr int runSamples = 32;

    /** Voice v's drawn step, window, turn, gains and anchors (silent voices stand still). The
        anchors draw nothing, so a caller's later draws are the same wherever it draws them. */
    void drawMotion (VoicePool& pool, int v, bool sounds, std::mt19937& draw)
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        pool.step[v] = sounds ? (unit (draw) - 0.5) * 8.0 : 0.0;
        const double angle = unit (draw) * 6.283185307179586;
        pool.windowCos[v] = (float) std::cos (angle);
        pool.windowSin[v] = (float) std::sin (angle);
        const double turn = sounds ? 0.001 + unit (draw) * 0.05 : 0.0;
        pool.stepCos[v] = (float) std::cos (turn);
        pool.stepSin[v] = (float) std::sin (turn);
        pool.playGainL[v] = sounds ? (float) unit (draw) * VoicePool::playScale : 0.0f;
        pool.playGainR[v] = sounds ? (float) unit (draw) * VoicePool::playScale : 0.0f;
        pool.anchor[v] = { std::sin (angle + 0.3), std::cos (angle + 0.3) };
        pool.anchorTurn[v] = { std::sin (32.0 * turn), std::cos (32.0 * turn) };
    }

    /** A run of the voice kernels from a drawn state: a ring of drawn frames, voices with drawn
        windows, positions, steps and gains (some silent), and anchors due in drawn samples. */
    struct KernelRig
    {
        std::vector<std::int16_t> left, right;
        std::uint32_t anchorDue[32] {};
        int quads[VoicePool::numQuads] {};
        VoicePool pool {};
        voiceKernels::SteadyRun run;

        KernelRig (std::uint32_t seed, std::uint32_t soundingQuads, int count)
        {
            std::mt19937 draw (seed);
            std::uniform_real_distribution<double> unit (0.0, 1.0);
            std::uniform_int_distribution<int> frame (-32768, 32767);
            left.resize (ringCapacity);
            right.resize (ringCapacity);
            for (int k = 0; k < ringCapacity; ++k)
            {
                left[(size_t) k] = (std::int16_t) frame (draw);
                right[(size_t) k] = (std::int16_t) frame (draw);
            }

            std::uint32_t active = 0;
            for (int v = 0; v < VoicePool::numLanes; ++v)
            {
                const bool inQuad = (soundingQuads >> (v / 4) & 1u) != 0;
                const bool sounds = inQuad && unit (draw) < 0.8;
                active |= sounds ? 1u << v : 0u;
                // Positions with a fraction, stepping up to four frames a sample either way; a
                // lift of 1000 and offsets of up to 50 keep every read inside the ring.
                pool.position[v] = 300.0 + unit (draw) * (ringCapacity - 2600.0);
                drawMotion (pool, v, sounds, draw);
                pool.ringOffset[v] = (std::int32_t) (unit (draw) * 100.0) - 50;
            }
            for (auto& due : anchorDue)
                for (int v = 0; v < VoicePool::numLanes; ++v)
                    due |= unit (draw) < 0.1 ? 1u << v : 0u;

            int numQuads = 0;
            for (int n = 0; n < VoicePool::numQuads; ++n)
                if ((soundingQuads >> n & 1u) != 0)
                    quads[numQuads++] = n;
            run.ringLeft = left.data();
            run.ringRight = right.data();
            run.liftFirst = 1000.0;
            run.count = count;
            run.tick = (std::int64_t) (unit (draw) * 1000.0);
            run.anchorDue = anchorDue;
            run.anchorSlots = 32;
            run.activeMask = active;
            run.quads = quads;
            run.numQuads = numQuads;
        }
    };

    /** A run of the general voice loop from a drawn state: a small memory of drawn frames, "now"
        anywhere in its ring, voices reading anywhere in it and beyond (some not readable), and
        in each run one voice of the first sounding quad whose four frames straddle the ring's
        end in its first sample, so that its whole quad reads through the store's own read. In
        processRun's runs (inRun) the steady quads are found as processRun finds them and no
        trapezoid sounds; otherwise some sounding voices are PULSE's trapezoids. */
    struct RingRig
    {
        MemoryStore store { 5.0 }; // the smallest ring
        std::uint32_t anchorDue[32] {};
        VoicePool pool {};
        voiceKernels::RingRun run;

        RingRig (std::uint32_t seed, std::uint32_t soundingQuads, int count, bool inRun)
        {
            std::mt19937 draw (seed);
            std::uniform_real_distribution<double> unit (0.0, 1.0);
            std::uniform_int_distribution<int> frame (-32768, 32767);
            const int capacity = store.capacity;
            for (int k = 0; k < capacity; ++k)
            {
                store.left[(size_t) k] = (std::int16_t) frame (draw);
                store.right[(size_t) k] = (std::int16_t) frame (draw);
            }

            auto& span = run.span;
            span.store = &store;
            span.left = store.left.data();
            span.right = store.right.data();
            span.capacity = capacity;
            span.ringNow = (int) (unit (draw) * capacity);
            span.now = 50000.0 + span.ringNow;
            span.lowest = -(double) (capacity - 40);
            // Another memory's writer may be ahead of now; the own one never is.
            span.highest = inRun ? -2.0 : 20.0;

            run.tick = 1000 + (std::int64_t) (unit (draw) * 1000.0);
            std::uint32_t active = 0, trapezoids = 0;
            bool straddles = false;
            for (int v = 0; v < VoicePool::numLanes; ++v)
            {
                const bool inQuad = (soundingQuads >> (v / 4) & 1u) != 0;
                const bool sounds = inQuad && unit (draw) < 0.8;
                active |= sounds ? 1u << v : 0u;
                // Anywhere from beyond the oldest frame to beyond the newest.
                pool.position[v] = span.now - capacity - 20.0 + unit (draw) * (capacity + 60.0);
                if (inQuad && ! straddles)
                {
                    // Ring index capacity - 2: frames capacity - 3 .. capacity, the last past the end.
                    const double rel = (double) (capacity - 2 - span.ringNow) - (span.ringNow > capacity - 2 ? 0.0 : capacity);
                    pool.position[v] = span.now + rel + 0.25;
                    straddles = true;
                }
                drawMotion (pool, v, sounds, draw);
                pool.length[v] = 100 + (int) (unit (draw) * 300.0);
                pool.start[v] = run.tick - (std::int64_t) (unit (draw) * pool.length[v]);
                if (sounds && ! inRun && unit (draw) < 0.3)
                {
                    trapezoids |= 1u << v;
                    pool.windowCos[v] = 1.0f;
                    pool.windowSin[v] = 0.0f;
                    pool.stepCos[v] = 1.0f;
                    pool.stepSin[v] = 0.0f;
                }
            }
            for (auto& due : anchorDue)
                for (int v = 0; v < VoicePool::numLanes; ++v)
                    due |= unit (draw) < 0.1 && (trapezoids >> v & 1u) == 0 ? 1u << v : 0u;

            run.count = count;
            run.anchorDue = anchorDue;
            run.anchorSlots = 32;
            run.activeMask = active;
            run.trapezoids = trapezoids;
            run.trapezoidEdge = 24.0f;
            if (inRun)
                run.steady = voiceKernels::steadyQuads (pool, span, count, active);
        }
    };

    /** The kernel at `width`, where this build and processor hold it. */
    bool playAt (simd::Width width, KernelRig& rig, StereoFrame* sums)
    {
        if ((int) width > (int) simd::widestBuilt())
            return false;
        simd::atWidth (width, [&] (auto w) { voiceKernels::steadyRun<decltype (w)::value> (rig.pool, rig.run, sums); });
        return true;
    }
} // namespace

TEST (VoiceKernels, EveryWidthPlaysTheSameBitsAsThePlainOne)
{
    // Sounding quads side by side, with gaps, one alone, an odd count (the eight-lane kernel
    // doubles the last quad), all six of the voices and with them the lanes of voices that
    // leave; runs of one sample and of many.
    const std::uint32_t quadSets[] { 0b000001, 0b000011, 0b000111, 0b101010, 0b011101, 0b100000, 0b111111,
                                     0b1000001, 0b1111111, 0b11111111 };
    const int counts[] { 1, 7, runSamples };
    for (const auto width : { simd::Width::four, simd::Width::eight })
    {
        if ((int) width > (int) simd::widestBuilt())
        {
            std::printf ("%d lanes: not run, this build or processor has no such width\n", (int) width);
            continue;
        }
        for (const auto quads : quadSets)
            for (const int count : counts)
                for (std::uint32_t seed = 1; seed <= 4; ++seed)
                {
                    SCOPED_TRACE (::testing::Message() << (int) width << " lanes, quads " << quads << ", " << count
                                                       << " samples, seed " << seed);
                    KernelRig plain (seed, quads, count), wide (seed, quads, count);
                    StereoFrame plainSums[runSamples], wideSums[runSamples];
                    voiceKernels::steadyRun<1> (plain.pool, plain.run, plainSums);
                    ASSERT_TRUE (playAt (width, wide, wideSums));

                    EXPECT_EQ (std::memcmp (plainSums, wideSums, (size_t) count * sizeof (StereoFrame)), 0);
                    // The windows turned, the positions stepped on and the anchors moved alike.
                    EXPECT_EQ (std::memcmp (&plain.pool, &wide.pool, sizeof (VoicePool)), 0);
                    float loudest = 0.0f;
                    for (int k = 0; k < count; ++k)
                        loudest = std::max (loudest, std::abs (plainSums[k].left));
                    EXPECT_GT (loudest, 0.0f) << "the voices sound";
                }
    }

    // The general loop's unit is the quad at every width (eight lanes run it at four): a quad with
    // a voice at the ring's end reads all four voices through the store's own read, at one lane
    // as at four.
    if ((int) simd::Width::four > (int) simd::widestBuilt())
        return;
    const std::uint32_t ringQuadSets[] { 0b000001, 0b000011, 0b101010, 0b111111, 0b11000100, 0b11111111 };
    for (const bool inRun : { false, true })
        for (const auto quads : ringQuadSets)
            for (const int count : counts)
                for (std::uint32_t seed = 1; seed <= 4; ++seed)
                {
                    SCOPED_TRACE (::testing::Message() << "general loop " << (inRun ? "in a run" : "sample by sample")
                                                       << ", quads " << quads << ", " << count << " samples, seed " << seed);
                    RingRig plain (seed, quads, count, inRun), wide (seed, quads, count, inRun);
                    ASSERT_EQ (plain.run.steady, wide.run.steady);
                    StereoFrame plainSums[runSamples], wideSums[runSamples];
                    simd::atWidth (simd::Width::four, [&] (auto w) {
                        constexpr int lanes = decltype (w)::value < 4 ? decltype (w)::value : 4;
                        if (inRun)
                        {
                            voiceKernels::ringRun<1, true> (plain.pool, plain.run, plainSums);
                            voiceKernels::ringRun<lanes, true> (wide.pool, wide.run, wideSums);
                        }
                        else
                        {
                            voiceKernels::ringRun<1, false> (plain.pool, plain.run, plainSums);
                            voiceKernels::ringRun<lanes, false> (wide.pool, wide.run, wideSums);
                        }
                    });

                    EXPECT_EQ (std::memcmp (plainSums, wideSums, (size_t) count * sizeof (StereoFrame)), 0);
                    EXPECT_EQ (std::memcmp (&plain.pool, &wide.pool, sizeof (VoicePool)), 0);
                    float loudest = 0.0f;
                    for (int k = 0; k < count; ++k)
                        loudest = std::max (loudest, std::abs (plainSums[k].left));
                    EXPECT_GT (loudest, 0.0f) << "the voices sound";
                }
}

TEST (VoiceKernels, EveryWidthFindsTheSameSteadyQuads)
{
    // Quad 1 sounds (one voice of it is enough) and is tested; quad 0 does not and is not.
    // Where a voice reads (relative to now) and its step: side by side in the ring all run, past
    // the oldest frame, ahead of now, wrapping below the ring's start or past its end within the
    // run, right at the edges, and positions or steps no comparison holds for.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Read
    {
        double rel, step;
    };
    const Read reads[] { { -300.25, 1.0 }, { -1000.5, 0.5 }, { -50.75, 2.0 }, { -4080.0, 1.0 }, { -20.0, 8.0 },
                         { 5.0, 1.0 },     { -3.0, 1.0 },     { -2.5, 1.0 },  { -4054.0, 1.0 }, { -4055.5, 1.0 },
                         { nan, 1.0 },     { -300.0, nan },   { -300.0, inf }, { -inf, 1.0 },  { -1e12, 1.0 } };
    const int ringNows[] { 0, 3, 300, 2048, 4090, 4095 };
    const int count = 32;
    int found = 0, refused = 0;
    for (const int ringNow : ringNows)
        for (const auto& read : reads)
            for (int alone = 0; alone < 2; ++alone)
            {
                SCOPED_TRACE (::testing::Message() << "ring now " << ringNow << ", read " << read.rel << " step "
                                                   << read.step << (alone != 0 ? ", one voice of four" : ""));
                MemoryReader::RingSpan span;
                span.capacity = 4096;
                span.ringNow = ringNow;
                span.now = 50000.0 + ringNow;
                span.lowest = -(double) (span.capacity - 40);
                span.highest = -2.0;
                VoicePool pools[3] {};
                bool steady[3] {};
                const simd::Width widths[] { simd::Width::plain, simd::Width::four, simd::Width::eight };
                for (int w = 0; w < 3; ++w)
                {
                    for (int k = 0; k < 4; ++k)
                    {
                        const bool odd = alone == 0 || k == 2;
                        pools[w].position[4 + k] = span.now + (odd ? read.rel : -700.0 - 3.0 * k);
                        pools[w].step[4 + k] = odd ? read.step : 1.0 + 0.25 * k;
                        pools[w].ringOffset[4 + k] = -1;
                    }
                    if ((int) widths[w] > (int) simd::widestBuilt())
                        continue;
                    simd::setWidest (widths[w]);
                    steady[w] = voiceKernels::steadyQuads (pools[w], span, count, 0x60u) == 0x10u;
                }
                simd::setWidest (simd::Width::eight);
                (steady[0] ? found : refused) += 1;
                for (int w = 1; w < 3; ++w)
                {
                    if ((int) widths[w] > (int) simd::widestBuilt())
                        continue;
                    EXPECT_EQ (steady[w], steady[0]) << (int) widths[w] << " lanes";
                    EXPECT_EQ (std::memcmp (pools[w].ringOffset, pools[0].ringOffset, sizeof (pools[0].ringOffset)), 0)
                        << (int) widths[w] << " lanes";
                }
            }
    EXPECT_GT (found, 0);
    EXPECT_GT (refused, 0);
}

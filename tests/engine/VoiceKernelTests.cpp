#include "dsp/simd/Width.h"
#include "engine/memory/VoiceKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace qorv::kyt;

namespace
{
    constexpr int ringCapacity = 4096;
    constexpr int runSamples = 32;

    /** A run of the voice kernels from a drawn state: a ring of drawn frames, voices with drawn
        windows, positions, steps and gains (some silent), and anchors due in drawn samples. */
    struct KernelRig
    {
        std::vector<std::int16_t> left, right;
        std::uint32_t anchorDue[32] {};
        int quads[VoicePool::numQuads] {};
        VoicePool pool;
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

            std::memset (&pool, 0, sizeof (pool));
            std::uint32_t active = 0;
            for (int v = 0; v < VoicePool::numVoices; ++v)
            {
                const bool inQuad = (soundingQuads >> (v / 4) & 1u) != 0;
                const bool sounds = inQuad && unit (draw) < 0.8;
                active |= sounds ? 1u << v : 0u;
                // Positions with a fraction, stepping up to four frames a sample either way; a
                // lift of 1000 and offsets of up to 50 keep every read inside the ring.
                pool.position[v] = 300.0 + unit (draw) * (ringCapacity - 2600.0);
                pool.step[v] = sounds ? (unit (draw) - 0.5) * 8.0 : 0.0;
                const double angle = unit (draw) * 6.283185307179586;
                pool.windowCos[v] = (float) std::cos (angle);
                pool.windowSin[v] = (float) std::sin (angle);
                const double turn = sounds ? 0.001 + unit (draw) * 0.05 : 0.0;
                pool.stepCos[v] = (float) std::cos (turn);
                pool.stepSin[v] = (float) std::sin (turn);
                pool.playGainL[v] = sounds ? (float) unit (draw) * VoicePool::playScale : 0.0f;
                pool.playGainR[v] = sounds ? (float) unit (draw) * VoicePool::playScale : 0.0f;
                pool.ringOffset[v] = (std::int32_t) (unit (draw) * 100.0) - 50;
                pool.anchorCos[v] = std::cos (angle + 0.3);
                pool.anchorSin[v] = std::sin (angle + 0.3);
                pool.anchorTurnCos[v] = std::cos (32.0 * turn);
                pool.anchorTurnSin[v] = std::sin (32.0 * turn);
            }
            for (auto& due : anchorDue)
                for (int v = 0; v < VoicePool::numVoices; ++v)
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
    // doubles the last quad) and all six; runs of one sample and of many.
    const std::uint32_t quadSets[] { 0b000001, 0b000011, 0b000111, 0b101010, 0b011101, 0b100000, 0b111111 };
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
}

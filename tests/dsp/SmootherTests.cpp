/*
 * Checks the smoothing and phase helpers against their defining properties. smoothingCoef gives a
 * one-time-constant rise of about 63 percent through follow. A Smoother lands exactly on its
 * target, and stepWithin snaps to it rather than creeping. ChunkGlide driven by ChunkProgress
 * ramps linearly, and onePoleFromHz gives -3 dB at its corner. advancePhase wraps into [0, 1).
 * Finally, stepFour and stepFourAt must reproduce each Smoother's own step sequence bit for bit,
 * at both widths.
 */
#include "ToneLevel.h"
#include "dsp/Coefficients.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

using namespace qorv::kyt;
using qorv::test::decibels;
using qorv::test::toneAmplitude;

TEST (Smoother, CoversSixtyThreePercentInOneTimeConstant)
{
    const struct { double seconds, rate, samplesPerStep; } cases[] {
        { 0.004, 48000.0, 1.0 }, { 0.25, 44100.0, 1.0 }, { 0.01, 96000.0, 32.0 }, { 0.0015, 8000.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        // The step count is one time constant. For example, 0.004 s at 48 kHz is 192 steps, and
        // 0.01 s at 96 kHz with 32 samples per step is 30 steps.
        const float coef = smoothingCoef (c.seconds, c.rate, c.samplesPerStep);
        const int steps = (int) std::lround (c.seconds * c.rate / c.samplesPerStep);
        float v = 0.0f;
        for (int n = 0; n < steps; ++n)
            v = follow (v, 1.0f, coef);
        // The target is 1 - e^-1, about 0.632, within 0.01.
        EXPECT_NEAR (v, 1.0 - std::exp (-1.0), 0.01) << c.seconds << " s at " << c.rate;
    }
}

TEST (Smoother, ArrivesExactlyAtItsTarget)
{
    // A plain one-pole step stalls just short of targets like 0.7 in float; the smoother's step
    // lands on the target exactly, within a small multiple of its time constant.
    const float coef = smoothingCoef (0.004, 48000.0);
    for (const float target : { 1.0f, 0.7f, -0.3f, 0.25f })
    {
        Smoother s;
        s.settleAt (0.5f);
        s.target = target;
        int steps = 0;
        // The 48000-step cap keeps a stalled smoother from hanging the test.
        while (s.value != target && steps < 48000)
        {
            s.step (coef);
            ++steps;
        }
        EXPECT_EQ (s.value, target);
        // The bound is 40 time constants: 48000 * 0.004 * 40 = 7680 steps.
        EXPECT_LT (steps, 48000 * 0.004 * 40) << target;
    }

    Smoother gain;
    gain.settleAt (1.0f);
    gain.target = 0.0f;
    // A chunk-rate coefficient, one step per 32 samples.
    const float switchCoef = smoothingCoef (0.01, 48000.0, 32.0);
    int chunks = 0;
    while (gain.value != 0.0f && chunks < 10000)
    {
        gain.stepWithin (switchCoef, 1.0e-6f);
        // Until it arrives the value stays at or above the 1e-6 arrival band, then lands exactly
        // on 0.
        EXPECT_TRUE (gain.value == 0.0f || gain.value >= 1.0e-6f) << "creeps on below the arrival";
        ++chunks;
    }
    EXPECT_EQ (gain.value, 0.0f);
}

TEST (Smoother, AChunkGlideMovesInAStraightLineFromTheLastChunksEnd)
{
    ChunkGlide glide;
    ChunkProgress progress;

    // With true, the glide starts at its target, so all four samples of the chunk read 0.4.
    glide.moveTo (0.4f, true); // the first chunk starts at its target
    progress.begin (4);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ (glide.at (progress.next()), 0.4f);

    glide.moveTo (0.8f, false);
    progress.begin (4);
    // From 0.4 to 0.8 over four samples is 0.1 a sample, ending exactly at the target.
    const float expected[] { 0.5f, 0.6f, 0.7f, 0.8f };
    for (const float e : expected)
        EXPECT_NEAR (glide.at (progress.next()), e, 1.0e-6f);
    // Asking for a sample past the chunk's count holds the end value.
    EXPECT_EQ (glide.at (progress.next()), 0.8f) << "a sample past the chunk stays at its end";
}

TEST (Smoother, AOnePoleLowPassIsThreeDecibelsDownAtItsCorner)
{
    constexpr double rate = 48000.0;
    // For a corner of 100 Hz: -3 dB at the corner, flat a decade below, and -20 dB a decade above,
    // as a first-order pole gives.
    const struct { double corner, hz, lowDb, highDb; } cases[] {
        { 100.0, 100.0, -3.1, -2.9 }, { 100.0, 10.0, -0.05, 0.0 }, { 100.0, 1000.0, -20.2, -19.8 },
    };
    for (const auto& c : cases)
    {
        const auto coef = (float) onePoleFromHz (c.corner, rate);
        float state = 0.0f;
        std::vector<float> out;
        // Two seconds are run and the first is discarded, so only the settled tone is measured.
        for (int n = 0; n < 2 * 48000; ++n)
        {
            state = follow (state, (float) std::sin (twoPi * c.hz * n / rate), coef);
            if (n >= 48000)
                out.push_back (state);
        }
        const double db = decibels (toneAmplitude (out.data(), out.size(), c.hz, rate));
        EXPECT_GE (db, c.lowDb) << c.hz;
        EXPECT_LE (db, c.highDb) << c.hz;
    }

    // The pole and the one-pole coefficient add up to one.
    for (const double hz : { 20.0, 300.0, 6000.0 })
        EXPECT_NEAR (poleFromHz (hz, rate), 1.0 - onePoleFromHz (hz, rate), 1.0e-15) << hz;
}

TEST (Smoother, APhaseWrapsIntoOneCycle)
{
    double phase = 0.0;
    for (int n = 0; n < 1000; ++n)
    {
        // Steps of 0.37 must keep the phase in [0, 1) at every step.
        advancePhase (phase, 0.37);
        ASSERT_GE (phase, 0.0);
        ASSERT_LT (phase, 1.0);
    }

    phase = 0.0;
    // Five steps of 0.375 make 1.875, which wraps to 0.875. Both values are exact binary
    // fractions, so EXPECT_EQ holds.
    for (int n = 0; n < 5; ++n)
        advancePhase (phase, 0.375);
    EXPECT_EQ (phase, 0.875);
    // Going 0.875 - 1.5 = -0.625 wraps up to 0.375.
    advancePhase (phase, -1.5); // backwards, also by more than a cycle
    EXPECT_EQ (phase, 0.375);
}

TEST (Smoother, FourSideBySideGiveEachSmoothersOwnStepsToTheBit)
{
    // Moving, arrived (a -0 target included, whose bits a step keeps), some of each, and a
    // coefficient that is no number, whose steps every arrived shortcut must leave alone.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case gives the four smoothers their start values, targets and coefficients, lane by
    // lane.
    const struct { const char* what; float value[4], target[4], coef[4]; } cases[] {
        { "moving", { 0.0f, 1.0f, -0.5f, 0.25f }, { 1.0f, 0.0f, 0.5f, 0.25f }, { 0.01f, 0.2f, 0.5f, 0.01f } },
        { "arrived", { 1.0f, -0.0f, 0.5f, 0.0f }, { 1.0f, -0.0f, 0.5f, 0.0f }, { 0.01f, 0.01f, 0.3f, 1.0f } },
        { "one moving", { 1.0f, 0.0f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.5f, 1.0e-3f }, { 0.01f, 0.01f, 0.3f, 0.5f } },
        { "arrived, a coefficient no number", { 1.0f, 0.0f, 0.5f, 0.25f }, { 1.0f, 0.0f, 0.5f, 0.25f }, { 0.01f, 0.01f, 0.3f, nan } },
    };
    // 37 samples is nine runs of four plus one left over, so the tail path runs too.
    constexpr int count = 37; // runs of four and a rest
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Smoother four[4], one[4];
        for (int k = 0; k < 4; ++k)
        {
            four[k].value = one[k].value = c.value[k];
            four[k].target = one[k].target = c.target[k];
        }
        std::vector<float> out[4];
        for (auto& o : out)
            o.assign (count, 0.0f);
        // Steps all four smoothers count times, writing each one's values to its own output and
        // leaving its final value in the smoother.
        stepFour ({ &four[0], &four[1], &four[2], &four[3] }, c.coef,
                  { out[0].data(), out[1].data(), out[2].data(), out[3].data() }, count);

        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k)
            {
                // The reference steps each smoother on its own, one sample at a time. Each output
                // is compared by bits, so signed zeros and NaNs must match exactly.
                one[k].step (c.coef[k]);
                const bool same = std::memcmp (&out[k][(size_t) i], &one[k].value, sizeof (float)) == 0;
                EXPECT_TRUE (same) << "smoother " << k << " sample " << i << ": " << out[k][(size_t) i]
                                   << " against " << one[k].value;
            }
        // The final states must match as well, not only the written samples.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (std::memcmp (&four[k].value, &one[k].value, sizeof (float)), 0) << "smoother " << k;
    }
}

// The smoothers stepped four side by side: at four lanes as at plain and as each on its own,
// through values that stall a hair from their targets, NaN and infinite coefficients among them,
// and runs that leave a tail.
TEST (Smoother, FourSideBySideStepAsPlainAtFourLanes)
{
#if QORV_SIMD_FOUR
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value[4], target[4], coef[4];
    };
    // Includes targets a hair away from the value, a denormal-sized value, and NaN or infinite
    // values, targets and coefficients.
    const Case cases[] {
        { { 0.0f, 1.0f, -3.0f, 0.5f }, { 1.0f, 0.0f, 2.0f, 0.5f }, { 0.01f, 0.2f, 0.5f, 0.001f } },
        { { 1.0e-30f, 0.999999f, 1.0f, 7.0f }, { 0.0f, 1.0f, 1.0f + 1.0e-7f, -7.0f }, { 1.0e-4f, 0.3f, 0.9f, 1.0f } },
        { { 0.25f, nan, 0.0f, 2.0f }, { 0.5f, 1.0f, nan, 2.5f }, { nan, 0.5f, 0.5f, infinity } },
    };
    // Compared as bits: -0 against +0 differs, and a NaN is the same as itself.
    const auto bitsOf = [] (const std::vector<float>& values)
    {
        std::vector<std::uint32_t> bits (values.size());
        std::memcpy (bits.data(), values.data(), values.size() * sizeof (float));
        return bits;
    };
    for (const auto& c : cases)
        for (int count : { 1, 3, 4, 17, 64 })
        {
            // The lane count comes from the integral_constant's type. Each smoother writes into
            // its own 64-slot region, prefilled with -1, so slots past count must stay untouched.
            // The final values are appended to the result.
            const auto run = [&] (auto lanes)
            {
                constexpr int W = decltype (lanes)::value;
                Smoother smoothers[4];
                for (int k = 0; k < 4; ++k)
                {
                    smoothers[k].value = c.value[k];
                    smoothers[k].target = c.target[k];
                }
                std::vector<float> out (4 * 64, -1.0f);
                Smoother* const pointers[4] { &smoothers[0], &smoothers[1], &smoothers[2], &smoothers[3] };
                float* const outs[4] { out.data(), out.data() + 64, out.data() + 128, out.data() + 192 };
                stepFourAt<W> (pointers, c.coef, outs, count);
                for (const auto& s : smoothers)
                    out.push_back (s.value);
                return bitsOf (out);
            };
            // The reference: each smoother on its own, Smoother::step by Smoother::step.
            std::vector<float> alone (4 * 64, -1.0f);
            // The reference writes into the same layout, with the -1 filler and the final values
            // at the end, so all 260 entries compare one to one.
            Smoother one[4];
            for (int k = 0; k < 4; ++k)
            {
                one[k].value = c.value[k];
                one[k].target = c.target[k];
                for (int i = 0; i < count; ++i)
                {
                    one[k].step (c.coef[k]);
                    alone[(size_t) (64 * k + i)] = one[k].value;
                }
            }
            for (const auto& s : one)
                alone.push_back (s.value);

            // Counts of 1, 3, 4, 17 and 64 cover runs shorter than a batch, exactly one batch, and
            // batches with a tail.
            const auto four = run (std::integral_constant<int, 4>());
            ASSERT_EQ (four, run (std::integral_constant<int, 1>())) << "count " << count;
            ASSERT_EQ (four, bitsOf (alone)) << "count " << count;
        }
#else
    GTEST_SKIP() << "built with QORV_SIMD off: the plain width only";
#endif
}

// AGE's kernels at 4 and 8 lanes against the plain width, bit for bit, over inputs that reach
// their lane logic: masks that split a batch, wraps inside a batch, NaN and signed zeros.

#include "dsp/simd/Batch.h"
#include "dsp/simd/Width.h"
#include "engine/age/AgeKernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

using namespace qorv::kyt;

namespace
{
/** Every output of a run as bit patterns, in order. */
struct Bits
{
    std::vector<std::uint64_t> values;

    template <typename T>
    void add (const T* p, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            std::uint64_t bits = 0;
            std::memcpy (&bits, p + i, sizeof (T));
            values.push_back (bits);
        }
    }
};

template <int W>
using Lanes = std::integral_constant<int, W>;

/** run (Lanes<W>) gives a run's Bits at width W: each width the build and the processor hold must
    give the plain width's. */
template <typename Run>
void expectEveryWidthAsPlain (Run run)
{
    const Bits plain = run (Lanes<1>());
    ASSERT_FALSE (plain.values.empty());
    const auto expectSame = [&plain] (const Bits& got, int width)
    {
        ASSERT_EQ (got.values.size(), plain.values.size());
        for (size_t i = 0; i < plain.values.size(); ++i)
            ASSERT_EQ (got.values[i], plain.values[i]) << width << " lanes differ from plain at output " << i;
    };
#if QORV_SIMD_FOUR
    expectSame (run (Lanes<4>()), 4);
    if (simd::widestBuilt() != simd::Width::eight)
        GTEST_SKIP() << "this processor has no AVX2: four lanes checked, eight not";
    expectSame (run (Lanes<8>()), 8);
#else
    GTEST_SKIP() << "built with QORV_SIMD off: the plain width only";
#endif
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct AgeProbe
{
    static constexpr int count = 64; // a whole pending run, a multiple of every width
    float t[count], moves[count], delays[count], amount[count], filteredLeft[count], filteredRight[count];
    float noise[count], bypass[count], left[count], right[count];
    double wowSine[count], flutterSine[count], overtoneSine[count];
};

AgeProbe ageProbe (unsigned int seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), signedUnit (-1.0f, 1.0f);
    std::uniform_real_distribution<double> sines (-1.0, 1.0);
    AgeProbe p {};
    const float bypasses[] { 0.0f, -0.0f, 1.0f, 0.5f, -0.25f, 1.5f, nan, 1.0e-30f };
    const float amounts[] { 0.0f, -0.0f, 0.3f, -0.1f, 1.0f, 1.0e-20f };
    for (int i = 0; i < AgeProbe::count; ++i)
    {
        p.t[i] = i % 9 == 0 ? (float) (i % 2) : unit (random);
        p.moves[i] = i % 3 == 0 ? 0.0f : 1.0f;
        p.wowSine[i] = sines (random);
        p.flutterSine[i] = sines (random);
        p.overtoneSine[i] = sines (random);
        // Delays on whole slots, a hair above 0, tiny, the -1 of a still sample, anything between.
        const float special[] { 0.0f, 1.0e-30f, 3.0f, -1.0f, 5.0e-8f, 700.0f };
        p.delays[i] = i % 4 == 0 ? special[(i / 4) % 6] : 890.0f * unit (random);
        p.amount[i] = i % 5 == 0 ? amounts[(i / 5) % 6] : unit (random);
        p.filteredLeft[i] = signedUnit (random);
        p.filteredRight[i] = signedUnit (random);
        p.noise[i] = signedUnit (random);
        p.bypass[i] = i % 3 == 0 ? bypasses[(i / 3) % 8] : unit (random);
        p.left[i] = signedUnit (random);
        p.right[i] = signedUnit (random);
    }
    return p;
}

// Which samples the wow and flutter move and their delays, across glides that cross 0 inside a
// batch, at depths that reach the line's end: the plain width (the old plain branch stored 1 where
// the wide one stored a mask) holds exactly 1 or 0 in each move.
TEST (AgeKernelWidths, DelaysAreThePlainBitsAtEveryWidth)
{
    struct Case
    {
        ageKernels::Glides glides;
        ageKernels::DelayShape shape;
    };
    const Case cases[] {
        { { 0.5f, 0.0f, 0.2f, 0.0f }, { 198.45f, 30.87f, 878.0f } },
        { { -0.3f, 0.6f, 0.0f, 0.0f }, { 198.45f, 30.87f, 878.0f } },   // the wow starts inside the run
        { { 0.0f, 0.0f, 0.4f, -0.8f }, { 198.45f, 30.87f, 878.0f } },   // the flutter stops inside it
        { { 1.0f, 0.0f, 1.0f, 0.0f }, { 2000.0f, 900.0f, 878.0f } },    // held at the line's end
        { { 0.0f, 0.0f, 0.0f, 0.0f }, { 198.45f, 30.87f, 878.0f } },    // nothing moves
    };
    const auto p = ageProbe (7);
    for (const auto& c : cases)
    {
        expectEveryWidthAsPlain ([&] (auto lanes)
        {
            constexpr int W = decltype (lanes)::value;
            float moves[AgeProbe::count], delays[AgeProbe::count];
            ageKernels::moves<W> (c.glides, p.t, moves, AgeProbe::count);
            ageKernels::delays<W> (c.glides, c.shape, p.t, p.wowSine, p.flutterSine, p.overtoneSine, p.moves, delays,
                                   AgeProbe::count);
            Bits bits;
            bits.add (moves, AgeProbe::count);
            bits.add (delays, AgeProbe::count);
            return bits;
        });
        float moves[AgeProbe::count];
        ageKernels::moves<1> (c.glides, p.t, moves, AgeProbe::count);
        for (float move : moves)
            ASSERT_TRUE (move == 0.0f || move == 1.0f) << move;
    }
}

// The read points of a run: write heads that wrap inside a batch, positions a hair below 0 that
// round up to the ring's length, reads whose next slot wraps to 0.
TEST (AgeKernelWidths, ReadPointsAreThePlainBitsAtEveryWidth)
{
    constexpr int size = 890;
    const auto p = ageProbe (11);
    for (int head : { 0, 1, 13, size - 64, size - 30, size - 5, size - 1 })
    {
        expectEveryWidthAsPlain ([&] (auto lanes)
        {
            constexpr int W = decltype (lanes)::value;
            int heads[AgeProbe::count], index[AgeProbe::count], next[AgeProbe::count];
            float part[AgeProbe::count];
            ageKernels::readPoints<W> (head, size, p.delays, heads, index, next, part, AgeProbe::count);
            Bits bits;
            bits.add (heads, AgeProbe::count);
            bits.add (index, AgeProbe::count);
            bits.add (next, AgeProbe::count);
            bits.add (part, AgeProbe::count);
            return bits;
        });
    }
}

// The loss's image and hiss, over counts that leave a tail after the last whole batch, with
// bypass values outside 0 .. 1, NaN and -0 among them, and losses at and below 0.
TEST (AgeKernelWidths, LossImageIsThePlainBitsAtEveryWidth)
{
    const auto p = ageProbe (13);
    for (int count : { 1, 3, 7, 13, 31, 64 })
    {
        expectEveryWidthAsPlain ([&] (auto lanes)
        {
            constexpr int W = decltype (lanes)::value;
            float left[AgeProbe::count], right[AgeProbe::count];
            std::memcpy (left, p.left, sizeof left);
            std::memcpy (right, p.right, sizeof right);
            ageKernels::lossImage<W> (p.amount, p.filteredLeft, p.filteredRight, p.noise, p.bypass, left, right, count);
            Bits bits;
            bits.add (left, AgeProbe::count);
            bits.add (right, AgeProbe::count);
            return bits;
        });
    }
}

} // namespace

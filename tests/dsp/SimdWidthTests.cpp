/*
 * Feeds one fixed set of awkward inputs through the SIMD vocabulary at one, four and eight lanes
 * and requires every width to give the plain width's results bit for bit. The plain width is first
 * pinned to scalar expressions written out in the test, such as casts, lrintf, the flush rule and
 * the Catmull-Rom read. The same comparison is then repeated for the two-channel batch, whose
 * probe is built from the vocabulary probe. Wider widths are checked only when QORV_SIMD_FOUR is
 * built. Eight lanes is skipped after four when simd::widestBuilt() is not eight.
 */
#include "widths/StereoVocabulary.h"
#include "widths/Vocabulary.h"

#include "dsp/Series.h"
#include "dsp/DspShared.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace qorv::kyt;
using namespace qorv::kyt::test;

namespace
{
// The generator has the fixed seed 30, so every run and every width sees identical inputs, 4096 of
// each kind.
VocabularyProbe probe()
{
    constexpr size_t n = 4096;
    VocabularyProbe p;
    std::mt19937 random (30);
    std::uniform_real_distribution<float> wide (-200.0f, 200.0f), unit (-1.0f, 1.0f);
    std::uniform_real_distribution<double> delays (-5000.0, 5000.0);
    std::uniform_int_distribution<std::int32_t> bits (std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max());
    // Ring slots are drawn from 0 to ringLength - 2, never the last slot.
    std::uniform_int_distribution<std::int32_t> slots (0, VocabularyProbe::ringLength - 2);
    // Covers signed zeros, NaN, both infinities, a denormal, both sides of the 1e-3 flush
    // threshold, and halves that test round-half-to-even in lrintf (0.5, 1.5, 2.5, -2.5).
    const float special[] { 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e-38f, -1.0e-40f, 1.0e-3f, -1.0e-3f, 0.5f,
                            125.0f, -125.0f, 0.4999999f, 1.5f, 2.5f, -2.5f };
    for (size_t i = 0; i < n; ++i)
    {
        // Every fifth x cycles through the special values (i = 0 gives special[0], i = 5 gives
        // special[1]). Other multiples of three are tiny values within ±1e-3, around the flush
        // threshold. The rest fall in ±200.
        p.x.push_back (i % 5 == 0 ? special[(i / 5) % std::size (special)] : i % 3 == 0 ? unit (random) * 1.0e-3f : wide (random));
        // Every seventh value is a half-integer between -124.5 and 125.5; for example, i = 7 gives
        // 7 - 125 + 0.5 = -117.5. The rest stay within ±120.
        p.inRange.push_back (i % 7 == 0 ? (float) ((int) (i % 251) - 125) + 0.5f : 0.6f * wide (random));
        // Every fourth d is a whole number from 0 to 96, and the rest are random in ±5000.
        p.d.push_back (i % 4 == 0 ? (double) (int) (i % 97) : delays (random));
        // Every sixth e equals its d, so equal pairs occur.
        p.e.push_back (i % 6 == 0 ? p.d.back() : delays (random));
        p.int16Pairs.push_back (bits (random));
        p.indices.push_back (slots (random));
    }
    // The ring holds eight times ringLength random values in ±1.
    for (int i = 0; i < 8 * VocabularyProbe::ringLength; ++i)
        p.ring.push_back (unit (random));
    return p;
}

// Uses memcmp rather than ==, so a NaN matches the same NaN and -0 differs from +0. The ASSERT
// stops at the first differing element.
template <typename T>
void expectSameBits (const std::vector<T>& wide, const std::vector<T>& plain, const char* what, int width)
{
    ASSERT_EQ (wide.size(), plain.size()) << what;
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ (0, std::memcmp (&wide[i], &plain[i], sizeof (T)))
            << what << " at " << width << " lanes differs from plain at " << i << ": " << wide[i] << " vs " << plain[i];
}

// Marked maybe_unused because it is called only inside the QORV_SIMD_FOUR branch. The macro
// stringifies each field's name for the failure message.
[[maybe_unused]] void expectSameAsPlain (const VocabularyResult& got, const VocabularyResult& plain, int width)
{
#define QORV_SAME(field) expectSameBits (got.field, plain.field, #field, width)
    QORV_SAME (exp2);
    QORV_SAME (exp2WithinRange);
    QORV_SAME (padeTanh);
    QORV_SAME (flushed);
    QORV_SAME (negated);
    QORV_SAME (narrowed);
    QORV_SAME (kept);
    QORV_SAME (lowest);
    QORV_SAME (highest);
    QORV_SAME (fromInts);
    QORV_SAME (powers);
    QORV_SAME (hadamard);
    QORV_SAME (pair0);
    QORV_SAME (pair1);
    QORV_SAME (slot0);
    QORV_SAME (slot1);
    QORV_SAME (truncated);
    QORV_SAME (rounded);
    QORV_SAME (low16);
    QORV_SAME (high16);
    QORV_SAME (lanes);
    QORV_SAME (selected);
    QORV_SAME (absolute);
    QORV_SAME (roots);
    QORV_SAME (widened);
    QORV_SAME (keptDoubles);
    QORV_SAME (addedInRegister);
    QORV_SAME (stereoRuns);
    QORV_SAME (channelPairs);
    QORV_SAME (stereoFolds);
    QORV_SAME (int16Stores);
    QORV_SAME (roundedAny);
    QORV_SAME (keptInRegister);
    QORV_SAME (safeInputs);
    QORV_SAME (silencedInputs);
#undef QORV_SAME
}

/** W rows of W turned round, block by block: what the transpose must give at width W. */
[[maybe_unused]] std::vector<float> turnedRound (const std::vector<float>& x, size_t w)
{
    // Within each block of w*w values, element (i, j) takes element (j, i); for w = 4, out[1] =
    // x[4]. A tail shorter than a block stays zero. At w = 1 this is the identity, which is why
    // the plain transpose is compared with x itself.
    std::vector<float> out (x.size(), 0.0f);
    for (size_t b = 0; b + w * w <= x.size(); b += w * w)
        for (size_t i = 0; i < w; ++i)
            for (size_t j = 0; j < w; ++j)
                out[b + i * w + j] = x[b + j * w + i];
    return out;
}
} // namespace

// The plain width is the reference: its operations are the language's own, and each must be what
// the engine's scalar code has always done.
TEST (SimdWidths, PlainWidthIsTheScalarCode)
{
    // Each result field of the plain width is recomputed here from scalar code and compared.
    const auto p = probe();
    const auto plain = runVocabulary<1> (p);
    for (size_t i = 0; i < p.x.size(); ++i)
    {
        ASSERT_EQ (plain.narrowed[i], (float) p.d[i]);
        // A plain (int) cast truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
        ASSERT_EQ (plain.truncated[i], (int) p.d[i]);
        // The low half is sign-extended through int16_t. The high half is shifted as unsigned
        // first, so the sign comes only from the int16_t narrowing.
        ASSERT_EQ (plain.low16[i], (int) (std::int16_t) (p.int16Pairs[i] & 0xffff));
        ASSERT_EQ (plain.high16[i], (int) (std::int16_t) ((std::uint32_t) p.int16Pairs[i] >> 16));
        // lrintf rounds in the current mode, round-to-nearest-even by default, so 2.5 gives 2 and
        // -117.5 gives -118.
        ASSERT_EQ (plain.rounded[i], (int) std::lrintf (p.inRange[i]));
        // A float promotes to double exactly. kept takes d where x < inRange, otherwise 0; a NaN x
        // compares false and so gives 0.
        const double widened = p.x[i], kept = p.x[i] < p.inRange[i] ? p.d[i] : 0.0;
        ASSERT_EQ (0, std::memcmp (&plain.widened[i], &widened, sizeof widened)) << i;
        ASSERT_EQ (0, std::memcmp (&plain.keptDoubles[i], &kept, sizeof kept)) << i;
        // Lane 7 of each group of eight adds e first and lane 0 adds it second; the other lanes
        // add 0.0 twice. The parentheses fix the order of the additions, so the expected bits
        // match that order.
        const double added = (p.d[i] + (i % 8 == 7 ? p.e[i] : 0.0)) + (i % 8 == 0 ? p.e[i] : 0.0);
        ASSERT_EQ (0, std::memcmp (&plain.addedInRegister[i], &added, sizeof added)) << i;
        // Each i owns four consecutive int16Pairs entries, starting at its ring index indices[i].
        for (size_t k = 0; k < 4; ++k)
            ASSERT_EQ (plain.stereoRuns[4 * i + k], p.int16Pairs[(size_t) p.indices[i] + k]) << i;
        // A magnitude below 1e-3 flushes to +0. A NaN fails the comparison and passes through
        // unchanged, and -1e-40 becomes +0.
        const float flushed = std::abs (p.x[i]) < 1.0e-3f ? 0.0f : p.x[i];
        ASSERT_EQ (0, std::memcmp (&plain.flushed[i], &flushed, sizeof flushed)) << i;
        ASSERT_EQ (plain.int16Stores[i], plain.low16[i]);
        // Where no int holds the value the lowest int, as the conversion instruction of every
        // width gives it.
        const float big = p.x[i] * 3.0e7f;
        // Both bounds are exact floats. A value beyond int range, or a NaN (whose comparisons are
        // false), expects INT_MIN; for example, x = 125 gives 3.75e9, which does not fit.
        const bool fits = big >= -2147483648.0f && big < 2147483648.0f;
        ASSERT_EQ (plain.roundedAny[i], fits ? (int) std::lrintf (big) : std::numeric_limits<int>::min()) << big;
        ASSERT_EQ (0, std::memcmp (&plain.keptInRegister[i], &p.x[i], sizeof (float))) << i;

        // Each channel through the scalar Catmull-Rom.
        const float* pair = plain.channelPairs.data() + VocabularyResult::channelPairValues * i;
        const auto frame = [&p, i] (int k) { return p.int16Pairs[(size_t) p.indices[i] + (size_t) k]; };
        for (int k = 0; k < 4; ++k)
        {
            // The left channel is the signed low 16 bits and the right is the int shifted down by
            // 16, each scaled by 1/16384.
            ASSERT_EQ (pair[2 * k], (float) (std::int16_t) (frame (k) & 0xffff) * (1.0f / 16384.0f)) << i;
            ASSERT_EQ (pair[2 * k + 1], (float) (frame (k) >> 16) * (1.0f / 16384.0f)) << i;
        }
        // The fraction is |inRange| / 128, which stays below 1 because |inRange| is at most 125.5.
        const float t = std::abs (p.inRange[i]) / 128.0f;
        const float readLeft = catmullRom (pair[0], pair[2], pair[4], pair[6], t);
        const float readRight = catmullRom (pair[1], pair[3], pair[5], pair[7], t);
        ASSERT_EQ (0, std::memcmp (&pair[8], &readLeft, sizeof readLeft)) << i;
        ASSERT_EQ (0, std::memcmp (&pair[9], &readRight, sizeof readRight)) << i;
    }
    // Each group of eight x gives two sums, left from the first four and right from the next four,
    // added pairwise in this order. They land at g/4 and g/4 + 1; for example, g = 8 fills slots 2
    // and 3.
    for (size_t g = 0; g + 8 <= p.x.size(); g += 8)
    {
        const auto& x = p.x;
        const float left = (x[g] + x[g + 2]) + (x[g + 1] + x[g + 3]), right = (x[g + 4] + x[g + 6]) + (x[g + 5] + x[g + 7]);
        ASSERT_EQ (0, std::memcmp (&plain.stereoFolds[g / 4], &left, sizeof left)) << g;
        ASSERT_EQ (0, std::memcmp (&plain.stereoFolds[g / 4 + 1], &right, sizeof right)) << g;
    }
    // At one lane the transpose moves nothing.
    expectSameBits (plain.transposed, p.x, "transposed", 1);
}

// Every width gives the plain width's bits for every operation and approximation, NaN, infinities
// and denormals included, so the sound is the same on every processor.
TEST (SimdWidths, FourAndEightLanesGiveThePlainBits)
{
    // Four lanes are checked against plain, including the transpose by blocks of 16. Eight lanes
    // follow only when the build's widest width is eight.
    const auto p = probe();
    const auto plain = runVocabulary<1> (p);
#if QORV_SIMD_FOUR
    const auto four = runVocabulary<4> (p);
    expectSameAsPlain (four, plain, 4);
    expectSameBits (four.transposed, turnedRound (p.x, 4), "transposed", 4);
    // The skip comes after the four-lane checks, so those still count even when eight is
    // unavailable.
    if (simd::widestBuilt() != simd::Width::eight)
        GTEST_SKIP() << "this processor has no AVX2: four lanes checked, eight not";
    const auto eight = runVocabulary<8> (p);
    expectSameAsPlain (eight, plain, 8);
    expectSameBits (eight.transposed, turnedRound (p.x, 8), "transposed", 8);
#else
    GTEST_SKIP() << "built with QORV_SIMD off: the plain width only";
#endif
}

//==============================================================================
// The two-channel batch (dsp/simd/Stereo.h).

namespace
{
/** The vocabulary's probe, its floats scaled so that many fall inside the saturator's range. */
StereoProbe stereoProbe()
{
    // The scaled x lies in ±4, straddling the clamp at ±3, and d is scaled down a hundredfold.
    const auto vocabulary = probe();
    StereoProbe p;
    for (size_t i = 0; i < vocabulary.x.size(); ++i)
    {
        p.x.push_back (0.02f * vocabulary.x[i]);
        p.d.push_back (vocabulary.d[i] * 0.01);
        // Ages run from limit - 4 to limit + 4 and repeat every nine frames, so some frames fall
        // on each side of the limit.
        p.ages.push_back ((std::int32_t) (i % 9) + StereoProbe::limit - 4);
    }
    // The unscaled vocabulary probe is kept for the pair operations.
    p.values = vocabulary;
    return p;
}

// The same field-by-field bit comparison, for the stereo results.
[[maybe_unused]] void expectSameAsPlain (const StereoResult& got, const StereoResult& plain, int width)
{
#define QORV_SAME(field) expectSameBits (got.field, plain.field, #field, width)
    QORV_SAME (sum);
    QORV_SAME (difference);
    QORV_SAME (product);
    QORV_SAME (quotient);
    QORV_SAME (clamped);
    QORV_SAME (flushed);
    QORV_SAME (crossedOver);
    QORV_SAME (interpolated);
    QORV_SAME (followed);
    QORV_SAME (saturated);
    QORV_SAME (scaled);
    QORV_SAME (channels);
    QORV_SAME (firstsOf);
    QORV_SAME (secondsOf);
    QORV_SAME (firstOf);
    QORV_SAME (secondOf);
    QORV_SAME (kept);
    QORV_SAME (framed);
    QORV_SAME (spreadLow);
    QORV_SAME (spreadHigh);
    QORV_SAME (twiceSaturated);
    QORV_SAME (lowest);
    QORV_SAME (highest);
    QORV_SAME (anyBelow);
    QORV_SAME (intSums);
    QORV_SAME (intDifferences);
    QORV_SAME (intKept);
    QORV_SAME (zipped);
    QORV_SAME (evens);
    QORV_SAME (odds);
    QORV_SAME (pairArithmetic);
    QORV_SAME (pairLowest);
    QORV_SAME (pairFlushed);
    QORV_SAME (pairNarrowed);
    QORV_SAME (pairLanes);
    QORV_SAME (pairWidened);
    QORV_SAME (pairDoubleLowest);
    QORV_SAME (pairQuotients);
    QORV_SAME (pairExpShort);
    QORV_SAME (pairTanShort);
    QORV_SAME (stacked);
#undef QORV_SAME
}
} // namespace

// The plain frames are the per-channel code: clamping keeps a NaN, the flush and the crossing
// act on each channel, and zipping interleaves.
TEST (SimdWidths, PlainStereoFramesAreThePerChannelCode)
{
    const auto p = stereoProbe();
    const auto plain = runStereoVocabulary<1> (p);
    // Inputs are walked four at a time, that is two stereo frames. Result slot f = k/2 holds the
    // channels of x[k] and x[k+1]; for example, k = 8 fills slots 4 and 5.
    for (size_t k = 0; k + 8 <= p.x.size() && k / 4 < p.x.size() / 4; k += 4)
    {
        const size_t f = k / 2; // the probe's first frame in the results
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const float a = p.x[k + ch];
            // std::clamp returns a NaN as it is, since both of its comparisons are false.
            const float clamped = std::clamp (a, -3.0f, 3.0f), flushed = std::abs (a) < 1.0e-3f ? 0.0f : a;
            ASSERT_EQ (0, std::memcmp (&plain.clamped[f + ch], &clamped, sizeof clamped)) << k;
            ASSERT_EQ (0, std::memcmp (&plain.flushed[f + ch], &flushed, sizeof flushed)) << k;
            // Crossing swaps the channels, so result channel 0 is input channel 1.
            ASSERT_EQ (0, std::memcmp (&plain.crossedOver[f + ch], &p.x[k + 1 - ch], sizeof (float))) << k;
        }
        // Frames older than the limit are silence: the first of the two is ages[q] samples old.
        const size_t q = k / 4;
        for (size_t j = 0; j < 4; ++j)
        {
            // The first frame of the pair is ages[q] old and the second one sample less (j/2 picks
            // the frame). With ages[q] = limit + 1, the first frame is silenced and the second is
            // kept.
            const float expected = p.ages[q] - (int) (j / 2) > StereoProbe::limit ? 0.0f : p.x[k + j];
            ASSERT_EQ (0, std::memcmp (&plain.kept[8 * q + j], &expected, sizeof expected)) << k;
        }
    }
    // zipped interleaves the first half of x with the second half, and evens and odds split it
    // back.
    for (size_t i = 0; i < plain.zipped.size() / 2; ++i)
    {
        ASSERT_EQ (0, std::memcmp (&plain.zipped[2 * i], &p.x[i], sizeof (float))) << i;
        ASSERT_EQ (0, std::memcmp (&plain.zipped[2 * i + 1], &p.x[p.x.size() / 2 + i], sizeof (float))) << i;
        ASSERT_EQ (0, std::memcmp (&plain.evens[i], &p.x[i], sizeof (float))) << i;
        ASSERT_EQ (0, std::memcmp (&plain.odds[i], &p.x[p.x.size() / 2 + i], sizeof (float))) << i;
    }
    // Two values of a run: the flush and the short forms are the one-value ones.
    const auto& v = p.values;
    for (size_t i = 0; i < v.x.size(); ++i)
    {
        // The pair operations run on the unscaled values, so the flush threshold sees the original
        // tiny inputs.
        const float flushed = std::abs (v.x[i]) < 1.0e-3f ? 0.0f : v.x[i];
        ASSERT_EQ (0, std::memcmp (&plain.pairFlushed[i], &flushed, sizeof flushed)) << i;
        // The arguments stay within about ±1.5 for expShort and ±0.75 for tanShort, given
        // |inRange| ≤ 125.5.
        ASSERT_EQ (plain.pairExpShort[i], expShort ((double) v.inRange[i] * 0.012)) << i;
        ASSERT_EQ (plain.pairTanShort[i], tanShort ((double) v.inRange[i] * 0.006)) << i;
        ASSERT_EQ (plain.pairNarrowed[i], (float) v.d[i]) << i;
    }
}

// Two stereo stages side by side (FILTER's, the second a sample behind): each move puts the
// lanes where its name says, NaN and denormals moved as they are, at every width.
TEST (SimdWidths, StackedFramesMoveTheirLanesAsNamed)
{
    // Every group of four inputs owns 16 result floats, and only the first 14 are compared.
    const auto p = stereoProbe();
    const auto check = [&p] (const StereoResult& r, int width)
    {
        for (size_t i = 0; i + 4 <= p.values.x.size(); i += 4)
        {
            const float* x = p.values.x.data() + i;
            // The expected order is x0 to x3, then x1 twice, x0 twice, x2, x3, and x0 to x3 again.
            const float expected[14] { x[0], x[1], x[2], x[3], x[1], x[1], x[0], x[0], x[2], x[3], x[0], x[1], x[2], x[3] };
            ASSERT_EQ (0, std::memcmp (r.stacked.data() + 4 * i, expected, sizeof expected)) << i << " at " << width << " lanes";
        }
    };
    // The plain width is held to the fixed layout directly, not to another width.
    check (runStereoVocabulary<1> (p), 1);
#if QORV_SIMD_FOUR
    check (runStereoVocabulary<4> (p), 4);
    if (simd::widestBuilt() != simd::Width::eight)
        GTEST_SKIP() << "this processor has no AVX2: four lanes checked, eight not";
    check (runStereoVocabulary<8> (p), 8);
#endif
}

// Every width gives the plain frames' bits for every operation, NaN, infinities and denormals
// included, so a stereo stage sounds the same on every processor.
TEST (SimdWidths, StereoFramesAtFourAndEightLanesGiveThePlainBits)
{
    const auto p = stereoProbe();
    // The plain stereo results serve as the reference for both wider widths.
    const auto plain = runStereoVocabulary<1> (p);
#if QORV_SIMD_FOUR
    expectSameAsPlain (runStereoVocabulary<4> (p), plain, 4);
    if (simd::widestBuilt() != simd::Width::eight)
        GTEST_SKIP() << "this processor has no AVX2: four lanes checked, eight not";
    expectSameAsPlain (runStereoVocabulary<8> (p), plain, 8);
#else
    GTEST_SKIP() << "built with QORV_SIMD off: the plain width only";
#endif
}

// The one input cleaner: sample by sample and over a batch at every width, the same bits, with
// the infinities held at the limit (a stage's input) or silenced (the host's input).

#include "widths/Vocabulary.h"

#include "dsp/DspShared.h"
#include "dsp/SafeInput.h"
#include "dsp/simd/Width.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace qorv::kyt;
using namespace qorv::kyt::test;

namespace
{
struct SafeCase
{
    float in, held, silenced;
};

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float tiniest = std::numeric_limits<float>::denorm_min();

// What a stage with memory must take from a hostile input, bit for bit: NaN silent (+0), huge
// values held at the limit with their sign, the infinities too or silent, -0 and denormals
// untouched.
const SafeCase safeCases[] {
    { nan, 0.0f, 0.0f },
    { -nan, 0.0f, 0.0f },
    { inf, 1.0e6f, 0.0f },
    { -inf, -1.0e6f, 0.0f },
    { std::numeric_limits<float>::max(), 1.0e6f, 1.0e6f },
    { -3.0e38f, -1.0e6f, -1.0e6f },
    { 2.0e6f, 1.0e6f, 1.0e6f },
    { -1.0000001e6f, -1.0e6f, -1.0e6f },
    { 1.0e6f, 1.0e6f, 1.0e6f },
    { -1.0e6f, -1.0e6f, -1.0e6f },
    { 0.0f, 0.0f, 0.0f },
    { -0.0f, -0.0f, -0.0f },
    { tiniest, tiniest, tiniest },
    { -1.0e-40f, -1.0e-40f, -1.0e-40f },
    { 0.5f, 0.5f, 0.5f },
    { -123.25f, -123.25f, -123.25f },
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** The vocabulary's probe with the table's inputs, over and over, as its x. */
VocabularyProbe tableProbe()
{
    constexpr size_t n = 64;
    VocabularyProbe p;
    for (size_t i = 0; i < n; ++i)
    {
        p.x.push_back (safeCases[i % std::size (safeCases)].in);
        p.inRange.push_back (0.25f);
        p.d.push_back (1.0);
        p.e.push_back (2.0);
        p.int16Pairs.push_back (0);
        p.indices.push_back (0);
    }
    p.ring.assign (8 * VocabularyProbe::ringLength, 0.0f);
    return p;
}

void expectTable (const VocabularyResult& r, int width)
{
    // The cleaner walks all but the last three samples: a batch at a time, then one by one.
    ASSERT_EQ (r.safeInputs.size(), r.silencedInputs.size());
    const size_t walked = r.safeInputs.size() - 3;
    for (size_t i = 0; i < r.safeInputs.size(); ++i)
    {
        const auto& c = safeCases[i % std::size (safeCases)];
        const float held = i < walked ? c.held : 0.0f, silenced = i < walked ? c.silenced : 0.0f;
        EXPECT_TRUE (sameBits (r.safeInputs[i], held)) << "width " << width << ": " << c.in << " gave " << r.safeInputs[i];
        EXPECT_TRUE (sameBits (r.silencedInputs[i], silenced))
            << "width " << width << ", infinities silenced: " << c.in << " gave " << r.silencedInputs[i];
    }
}
} // namespace

TEST (SafeInput, EveryWidthGivesTheTableAndTheSampleBySampleBits)
{
    for (const auto& c : safeCases)
    {
        EXPECT_TRUE (sameBits (safeInput (c.in), c.held)) << c.in;
        EXPECT_TRUE (sameBits (safeInputLanes<simd::Load<1>> (c.in), c.held)) << c.in;
        EXPECT_TRUE (sameBits (safeInputLanes<simd::Load<1>, Infinities::silenced> (c.in), c.silenced)) << c.in;
    }
    const auto p = tableProbe();
    expectTable (runVocabulary<1> (p), 1);
#if QORV_SIMD_FOUR
    expectTable (runVocabulary<4> (p), 4);
    if (simd::widestBuilt() != simd::Width::eight)
        GTEST_SKIP() << "this processor has no AVX2: four lanes checked, eight not";
    expectTable (runVocabulary<8> (p), 8);
#endif
}

TEST (SafeInput, AMissingInputIsSilence)
{
    float out[5] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    safeInputs<simd::baseWidth> (nullptr, out, 5);
    for (float x : out)
        EXPECT_TRUE (sameBits (x, 0.0f));
}

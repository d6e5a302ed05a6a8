/*
 * Checks that the eight-lane vector loops give exactly the same output as the four-lane ones, and
 * that grain at either width matches the plain float kernels. Each case is a list of plain
 * parameter settings, with optional further settings applied halfway through. `renderCaseAt`
 * builds a fresh processor for one width and rate, applies the settings, and renders two seconds
 * of seeded noise in two halves. Results are compared with `memcmp`, so any bit difference fails.
 * The parameterised suite runs each case at 44100 and 96000 Hz and is skipped on machines that
 * cannot reach eight lanes.
 */
#include "TestSupport.h"

#include "core/QorvKytProcessor.h"
#include "dsp/simd/Width.h"
#include "model/DipTargets.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace qorv::kyt;

namespace
{
// A plain-unit value for the parameter at `index`.
struct Setting
{
    int index;
    float value;
};

/** Settings from the start, and more that arrive halfway (a size that then glides, a kind or
    type that changes under the sound). */
struct WideCase
{
    std::string name;
    std::vector<Setting> settings;
    // Applied between the two halves of the render; empty for cases that never change.
    std::vector<Setting> halfway {};
};

float maxOf (int index)
{
    return paramSpecs()[(size_t) index].maxValue;
}

// If `text` is not a choice, the EXPECT fails and the returned index equals the number of choices.
float choice (int index, const char* text)
{
    const auto& choices = paramSpecs()[(size_t) index].choices;
    const auto found = std::find (choices.begin(), choices.end(), text);
    EXPECT_NE (found, choices.end()) << text;
    return (float) std::distance (choices.begin(), found);
}

std::vector<Setting> grainAtItsHeaviest()
{
    using namespace param;
    // Density and blur at 1, with size, pitch and regen at their maxima.
    return { { qorvMode, choice (qorvMode, "GRAIN") }, { qorvSize, maxOf (qorvSize) }, { qorvDensity, 1.0f },
             { qorvBlur, 1.0f },                       { qorvPitch, maxOf (qorvPitch) }, { qorvRegen, maxOf (qorvRegen) } };
}

/** Both slots on SPACE with every DIP moving something, so the slots' sizes glide all the time. */
std::vector<Setting> movedSpaceSlots()
{
    using namespace param;
    std::vector<Setting> s { { colorType, choice (colorType, "SPACE") }, { colorMix, 1.0f },
                             { motionType, choice (motionType, "SPACE") }, { motionMix, 1.0f },
                             { rampShape, choice (rampShape, "SINE") }, { rampRate, choice (rampRate, "1/4") } };
    for (int j = 0; j < numDips; ++j)
    {
        s.push_back ({ dipOn (j), 1.0f });
        // Depths alternate between +1 and -1, and sources cycle 0, 1, 2 through `j % 3`.
        s.push_back ({ dipDepth (j), j % 2 == 0 ? 1.0f : -1.0f });
        s.push_back ({ dipSource (j), (float) (j % 3) });
    }
    return s;
}

std::vector<WideCase> cases()
{
    using namespace param;
    // List positions are the test parameters, so a case's index picks it and its name labels it.
    std::vector<WideCase> list { { "grain", grainAtItsHeaviest() },
                                 { "grain_short_grains_down", { { qorvMode, choice (qorvMode, "GRAIN") },
                                                                { qorvDensity, 1.0f },
                                                                { qorvPitch, -maxOf (qorvPitch) } } },
                                 { "space_slots_moved", movedSpaceSlots() } };

    // Grain, both moved SPACE slots and a full shimmer space, all at once.
    auto everything = grainAtItsHeaviest();
    for (const auto& s : movedSpaceSlots())
        everything.push_back (s);
    for (const Setting s : { Setting { spaceLevel, 1.0f }, Setting { spaceType, choice (spaceType, "SHIMMER") },
                             Setting { spaceSize, 1.0f }, Setting { spaceDecay, maxOf (spaceDecay) } })
        everything.push_back (s);
    list.push_back ({ "everything", everything });

    // Every SPACE kind, settled and then gliding to a new size.
    const auto& kinds = paramSpecs()[(size_t) spaceType].choices;
    // One case per SPACE kind: size 1 and half the maximum decay, with the size gliding to 0.2
    // halfway.
    for (size_t k = 0; k < kinds.size(); ++k)
        list.push_back ({ "space_" + kinds[k],
                          { { spaceLevel, 1.0f }, { spaceType, (float) k }, { spaceSize, 1.0f }, { spaceDecay, 0.5f * maxOf (spaceDecay) } },
                          { { spaceSize, 0.2f } } });
    return list;
}

juce::AudioBuffer<float> renderCaseAt (const WideCase& c, double rate, simd::Width width);

juce::AudioBuffer<float> renderCase (const WideCase& c, double rate, bool wide)
{
    // True selects eight lanes, false selects four.
    return renderCaseAt (c, rate, wide ? simd::Width::eight : simd::Width::four);
}

juce::AudioBuffer<float> renderCaseAt (const WideCase& c, double rate, simd::Width width)
{
    // Sets the width before the processor exists; every render builds its own processor, so
    // nothing carries over between widths.
    simd::setWidest (width);
    QorvKytProcessor processor;
    processor.prepareToPlay (rate, 512);
    for (const auto& s : c.settings)
        qorv::test::setPlain (processor, s.index, s.value);
    processor.timerCallback(); // the slots' units

    // Two seconds: at 44100 Hz that is 88200 frames, split 44100 and 44100; for an odd count the
    // second half takes the extra frame.
    const int frames = (int) (2.0 * rate);
    // Noise seed 7 gives every render identical input.
    const auto input = qorv::test::makeNoise (frames, 0.5f, 7);
    juce::AudioBuffer<float> first (2, frames / 2), second (2, frames - frames / 2);
    for (int ch = 0; ch < 2; ++ch)
    {
        first.copyFrom (ch, 0, input, ch, 0, first.getNumSamples());
        second.copyFrom (ch, 0, input, ch, first.getNumSamples(), second.getNumSamples());
    }
    auto out = qorv::test::render (processor, first, 512);
    // Changes arrive between blocks, then `timerCallback` passes them on before the second half
    // renders.
    for (const auto& s : c.halfway)
        qorv::test::setPlain (processor, s.index, s.value);
    processor.timerCallback();
    const auto rest = qorv::test::render (processor, second, 512);

    juce::AudioBuffer<float> whole (2, frames);
    for (int ch = 0; ch < 2; ++ch)
    {
        whole.copyFrom (ch, 0, out, ch, 0, out.getNumSamples());
        whole.copyFrom (ch, out.getNumSamples(), rest, ch, 0, rest.getNumSamples());
    }
    return whole;
}

/** One case at one rate each, so that ctest runs them side by side. */
struct WideLoops : ::testing::TestWithParam<std::tuple<double, int>>
{
    bool musicCleared = (qorv::test::clearMusicFolder(), true);

    void SetUp() override
    {
        // Asks for eight lanes; if the machine cannot give them, `widest()` reports less and the
        // test is skipped.
        simd::setWidest (simd::Width::eight);
        if (simd::widest() != simd::Width::eight)
            GTEST_SKIP() << "this processor has no AVX2: only the four-lane loops run";
    }

    // Restores eight lanes for later tests.
    void TearDown() override { simd::setWidest (simd::Width::eight); }
};
} // namespace

TEST_P (WideLoops, EightLanesSoundTheSameAsFourToTheBit)
{
    const auto [rate, index] = GetParam();
    const auto c = cases()[(size_t) index];
    const auto narrow = renderCase (c, rate, false);
    const auto wide = renderCase (c, rate, true);
    // Compares exact bits, so even a one-ulp difference or a differently placed NaN fails.
    bool same = true;
    for (int ch = 0; ch < 2; ++ch)
        same = same && std::memcmp (narrow.getReadPointer (ch), wide.getReadPointer (ch),
                                    sizeof (float) * (size_t) narrow.getNumSamples()) == 0;
    EXPECT_TRUE (same) << c.name << " at " << rate << " Hz differs by up to "
                       << qorv::test::maxDifference (narrow, wide);
    // The cases must make sound, or the comparison says nothing.
    EXPECT_GT (wide.getMagnitude (0, wide.getNumSamples()), 0.01f) << c.name;
}

// Two rates times every case; names join the case name and the rate, for example "grain_96000".
INSTANTIATE_TEST_SUITE_P (EveryCase, WideLoops,
                          ::testing::Combine (::testing::Values (44100.0, 96000.0), ::testing::Range (0, (int) cases().size())),
                          [] (const ::testing::TestParamInfo<WideLoops::ParamType>& info)
                          {
                              std::string name = cases()[(size_t) std::get<1> (info.param)].name + "_"
                                                 + std::to_string ((int) std::get<0> (info.param));
                              // Any character other than a letter or digit becomes '_', so every
                              // name is a valid test name.
                              for (auto& ch : name)
                                  if (! std::isalnum ((unsigned char) ch))
                                      ch = '_';
                              return name;
                          });

TEST (WideLoopsPlain, GrainSoundsTheSameAtEveryWidthAsInPlainFloats)
{
    // The plain voice kernels are the reference the four and eight lanes must match.
    std::vector<simd::Width> widths { simd::Width::four };
    // Eight lanes are added only if they were built; unlike `WideLoops`, this test always runs
    // four lanes.
    if (simd::widestBuilt() == simd::Width::eight)
        widths.push_back (simd::Width::eight);
    for (const double rate : { 44100.0, 96000.0 })
        for (const auto& c : cases())
        {
            // Prefix match, so only the two cases whose names start with "grain" run here.
            if (c.name.rfind ("grain", 0) != 0)
                continue;
            const auto plain = renderCaseAt (c, rate, simd::Width::plain);
            for (const auto width : widths)
            {
                const auto wide = renderCaseAt (c, rate, width);
                bool same = true;
                for (int ch = 0; ch < 2; ++ch)
                    same = same && std::memcmp (plain.getReadPointer (ch), wide.getReadPointer (ch),
                                                sizeof (float) * (size_t) plain.getNumSamples()) == 0;
                EXPECT_TRUE (same) << c.name << " at " << rate << " Hz, " << (int) width << " lanes, differs by up to "
                                   << qorv::test::maxDifference (plain, wide);
            }
            EXPECT_GT (plain.getMagnitude (0, plain.getNumSamples()), 0.01f) << c.name;
        }
    // Leaves the width at eight for the tests that follow.
    simd::setWidest (simd::Width::eight);
}

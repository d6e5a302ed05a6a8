/*
 * These tests cover randomizeDips, which turns on two to five of sixteen DIPs, sets their depths
 * and sources, wakes the groups those DIPs need, may set the step pattern and sequencer, and
 * writes a description. Each test checks the ranges and description text, then checks that
 * drawsTaken, the distance the generator has moved, equals expectedDraws, a count rebuilt from the
 * output alone, which pins both the number and the order of the draws. Known seeds fix exact
 * descriptions and final seeds. randomWake is replayed group by group with draws written out by
 * hand.
 */
#include "RandomDraws.h"

#include "content/RandomDips.h"
#include "model/EffectType.h"
#include "model/ParamMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace qorv::kyt;

namespace
{
    /** Every DIP's depth and source set to something no draw can give, so untouched ones show. */
    ParamVector markedDips (ParamVector v)
    {
        for (int j = 0; j < 16; ++j)
        {
            // Every DIP is marked on, with depth -0.01 times its number (DIP 1 at -0.01, DIP 16 at
            // -0.16) and a source of 2, which no draw gives since sources come out 0 or 1. Any
            // depth or source the call leaves untouched is therefore visible.
            v[(size_t) param::dipOn (j)] = 1.0f;
            v[(size_t) param::dipDepth (j)] = -0.01f * (float) (j + 1);
            v[(size_t) param::dipSource (j)] = 2.0f;
        }
        // The sequencer values are marked so the tests can see that the gate is reset to 0 and
        // that rate and glide are kept when no DIP uses steps.
        v[param::seqGate] = 0.8f;
        v[param::seqGlide] = 0.55f;
        v[param::seqRate] = 7.0f;
        return v;
    }

    ParamVector everythingAwake()
    {
        // One parameter of each wakeable group is moved off its default, giving the start named
        // "all awake".
        auto v = paramDefaults();
        v[param::qorvMode] = 2.0f;
        v[param::colorType] = 1.0f;
        v[param::colorMix] = 1.0f;
        v[param::motionType] = 5.0f;
        v[param::motionMix] = 0.3f;
        v[param::ageFlutter] = 0.2f;
        v[param::echoLevel] = 0.3f;
        v[param::spaceLevel] = 0.3f;
        return v;
    }

    bool speedOrPitch (int j)
    {
        // DIPs aimed at qorvSpeed or qorvPitch take the narrower depth range of 0.06 to 0.25, and
        // cost one more magnitude draw below.
        return dipTargetParams[(size_t) j] == param::qorvSpeed || dipTargetParams[(size_t) j] == param::qorvPitch;
    }

    /** The draws a call must have taken, counted from what it produced. */
    int expectedDraws (const ParamVector& in, const ParamVector& out, int candidates)
    {
        // The MIX draw, then one draw fewer than there are candidates for the shuffle, then count,
        // shape and rate. That makes 19 draws when MIX is a candidate (16) and 18 when it is not.
        int draws = 1 + (candidates - 1) + 1 + 1 + 1; // MIX candidate, shuffle, count, shape, rate

        // Draws per group index for Color, Motion, Age, Echo and Space, matching the replays in
        // EachGroupDrawsItsWakeInItsOrder. Index 0, for Qorv, is worked out on its own, because
        // mode 1 skips the density draw: 2 draws in that case, otherwise 3.
        const int wakeDraws[] { 0, 3, 3, 4, 3, 2 };
        for (int g = 0; g < numWakeableGroups; ++g)
        {
            bool touched = false;
            for (int j = 0; j < 16; ++j)
                touched = touched || (out[(size_t) param::dipOn (j)] >= 0.5f && (int) dipTargets[(size_t) j].group == g);
            // Only a group that some chosen DIP needs and that was asleep in the input is woken,
            // so only that group costs draws.
            if (! touched || ! isAsleep (in, (Group) g))
                continue;
            draws += g == 0 ? (out[param::qorvMode] == 1.0f ? 2 : 3) : wakeDraws[g];
        }

        bool steps = false;
        for (int j = 0; j < 16; ++j)
        {
            if (out[(size_t) param::dipOn (j)] < 0.5f)
                continue;
            const int target = dipTargetParams[(size_t) j];
            // The target is read from the output because a wake may have just set it.
            const float n = normaliseParam (target, out[(size_t) target]);
            // A target between 0.4 and 0.6 costs one draw for its sign, since outside that band
            // the sign follows the position. Then come one or two draws for the magnitude and one
            // for the source.
            draws += (n <= 0.6f && n >= 0.4f) ? 1 : 0;
            draws += speedOrPitch (j) ? 2 : 1;
            draws += 1;
            steps = steps || out[(size_t) param::dipSource (j)] == 1.0f;
        }

        if (steps)
        {
            bool quarters = true, gates = true;
            for (int i = 0; i < 64; ++i)
            {
                const float s = out[(size_t) param::step (i)];
                quarters = quarters && std::fmod (s * 4.0f, 1.0f) == 0.0f;
                gates = gates && (s == 0.0f || s == 1.0f);
            }
            // These counts apply only when some DIP uses steps. For example, a pattern of only 0
            // and 1 gates adds 66 and then 2 more.
            draws += (quarters && ! gates ? 130 : 66) + 2;
        }
        return draws;
    }
} // namespace

TEST (RandomDips, ManySeedsGiveTwoToFiveDipsWithTheirDepthsWakesAndDescription)
{
    const struct Start { const char* what; ParamVector values; } starts[] {
        { "all asleep", markedDips (paramDefaults()) },
        { "all awake", markedDips (everythingAwake()) },
    };

    for (const auto& start : starts)
    {
        int mixChosen = 0, stepsUsed = 0;
        std::set<int> counts;

        for (int run = 1; run <= 1500; ++run)
        {
            const auto seed = qorv::test::testSeed (run);
            const auto& in = start.values;
            juce::Random r (seed);
            juce::String description ("old");
            const auto out = randomizeDips (in, r, description);

            // Which DIPs are on, and the rest untouched.
            int on = 0;
            bool anySteps = false;
            for (int j = 0; j < 16; ++j)
            {
                const auto onIndex = (size_t) param::dipOn (j), depthIndex = (size_t) param::dipDepth (j),
                           srcIndex = (size_t) param::dipSource (j);
                // Every DIP started on, so a DIP that is now off shows that the call clears the on
                // flags but leaves depth and source alone.
                if (out[onIndex] == 0.0f)
                {
                    EXPECT_EQ (out[depthIndex], in[depthIndex]);
                    EXPECT_EQ (out[srcIndex], in[srcIndex]);
                    continue;
                }
                ASSERT_EQ (out[onIndex], 1.0f);
                ++on;
                // Index 15 is MIX.
                mixChosen += j == 15 ? 1 : 0;

                const float depth = out[depthIndex];
                const float m = std::abs (depth);
                if (speedOrPitch (j))
                {
                    EXPECT_TRUE (m >= 0.06f && m <= 0.25f) << seed << " DIP " << j + 1 << " " << depth;
                }
                else
                {
                    EXPECT_TRUE (m >= 0.2f && m <= 0.65f) << seed << " DIP " << j + 1 << " " << depth;
                }

                // A target high in its range dips down, a low one up.
                const int target = dipTargetParams[(size_t) j];
                const float n = normaliseParam (target, out[(size_t) target]);
                // Targets between 0.4 and 0.6 may move either way, so neither check applies to
                // them.
                if (n > 0.6f)
                {
                    EXPECT_LT (depth, 0.0f) << seed << " DIP " << j + 1;
                }
                if (n < 0.4f)
                {
                    EXPECT_GT (depth, 0.0f) << seed << " DIP " << j + 1;
                }

                const bool steps = out[srcIndex] == 1.0f;
                EXPECT_TRUE (steps || out[srcIndex] == 0.0f);
                anySteps = anySteps || steps;

                // The group it needs is awake now.
                EXPECT_FALSE (isAsleep (out, dipTargets[(size_t) j].group)) << seed;

                // Its part of the description: name, sign, percent, source.
                juce::String groupWord;
                auto label = dipTargetName (out, j, &groupWord);
                // The group word is put in front only when dipTargetName supplied one and changed
                // the stock name.
                if (groupWord.isNotEmpty() && label != dipTargetNames[(size_t) j])
                    label = groupWord + " " + label;
                // For a depth of -0.26, for example, the part reads "MOTION FEEDBK -26%". A part
                // may be followed by two spaces before the next DIP, by the bar before the next
                // section, or by nothing at the end.
                const auto part = label + " " + (depth > 0 ? "+" : "-") + juce::String (std::lround (m * 100.0f)) + "%"
                                  + (steps ? " (STEPS)" : "");
                EXPECT_TRUE (description.contains (part + "  ") || description.contains (part + "   |")
                             || description.endsWith (part))
                    << seed << ": " << description << " lacks " << part;
            }
            EXPECT_TRUE (on >= 2 && on <= 5) << seed;
            // Each count seen is collected, so the test can require every count from 2 to 5 across
            // the seeds.
            counts.insert (on);

            // RAMP: a shape and a rate from the list, named first in the description.
            const int shape = (int) out[param::rampShape], rate = (int) out[param::rampRate];
            EXPECT_TRUE (shape >= 1 && shape <= 5);
            EXPECT_TRUE (rate >= 3 && rate <= 9);
            const auto& specs = paramSpecs();
            EXPECT_TRUE (description.startsWith (juce::String (specs[param::rampShape].choices[(size_t) shape]) + " "
                                                 + juce::String (specs[param::rampRate].choices[(size_t) rate]) + ":  "))
                << description;

            // The gate ends at 0 whether or not steps were used, even from the marked 0.8.
            EXPECT_EQ (out[param::seqGate], 0.0f);
            if (anySteps)
            {
                ++stepsUsed;
                EXPECT_TRUE (out[param::seqRate] >= 1.0f && out[param::seqRate] <= 3.0f);
                EXPECT_TRUE (out[param::seqGlide] == 0.0f || out[param::seqGlide] == 0.3f);
                EXPECT_TRUE (description.contains ("   |   STEPS 1/")) << description;
            }
            else
            {
                // Without steps, length, rate, glide and the first and last steps keep their input
                // values.
                for (const int index : { (int) param::seqLength, (int) param::seqRate, (int) param::seqGlide,
                                         param::step (0), param::step (63) })
                    EXPECT_EQ (out[(size_t) index], in[(size_t) index]) << seed;
                EXPECT_FALSE (description.contains ("STEPS 1/")) << description;
            }

            // Groups: awake ones untouched; woken ones named after ON.
            juce::StringArray woken;
            for (int g = 0; g < numWakeableGroups; ++g)
            {
                if (! isAsleep (in, (Group) g))
                {
                    // In a group that was already awake, every parameter up to spaceFreeze must be
                    // unchanged.
                    for (int i = 0; i <= param::spaceFreeze; ++i)
                        if (groupOfParam (i) == (Group) g)
                        {
                            EXPECT_EQ (out[(size_t) i], in[(size_t) i]) << seed << " parameter " << i;
                        }
                    continue;
                }
                if (isAsleep (out, (Group) g))
                    continue;
                // Group 0 is named by its mode's choice text, such as REPEAT or PULSE. COLOR and
                // MOTION carry a trailing space because the type name follows, as in "COLOR DJ
                // FILTER".
                const char* words[] { nullptr, "COLOR ", "MOTION ", "AGE", "ECHO", "SPACE" };
                woken.add (g == 0 ? juce::String (specs[0].choices[(size_t) out[0]]) : juce::String (words[g]));
            }
            if (woken.isEmpty())
            {
                EXPECT_FALSE (description.contains ("ON:")) << description;
            }
            for (const auto& w : woken)
            {
                EXPECT_TRUE (description.fromFirstOccurrenceOf ("   |   ON: ", false, false).contains (w)) << description;
            }

            // MIX is chosen only after its first draw made it a candidate.
            const bool mixCandidate = juce::Random (seed).nextFloat() < 0.3f;
            if (out[(size_t) param::dipOn (15)] == 1.0f)
            {
                EXPECT_TRUE (mixCandidate) << seed;
            }

            // The generator moved by exactly the draws the result shows.
            EXPECT_EQ (qorv::test::drawsTaken (seed, r), expectedDraws (in, out, mixCandidate ? 16 : 15)) << seed;
        }

        // Across 1500 seeds, every count from 2 to 5 must occur, and both MIX and steps must be
        // chosen often.
        EXPECT_EQ (counts, (std::set<int> { 2, 3, 4, 5 })) << start.what;
        EXPECT_GT (mixChosen, 20) << start.what;
        EXPECT_GT (stepsUsed, 300) << start.what;
    }
}

TEST (RandomDips, RandomWakesStayInTheirRanges)
{
    for (int run = 1; run <= 500; ++run)
    {
        const auto seed = qorv::test::testSeed (run);
        juce::Random r (seed);
        juce::String description;
        // The run starts from defaults, so every group a chosen DIP needs is woken here.
        const auto v = randomizeDips (paramDefaults(), r, description);
        const auto has = [] (std::initializer_list<float> options, float x)
        { return std::find (options.begin(), options.end(), x) != options.end(); };
        const auto within = [] (float x, float lo, float hi) { return x >= lo && x <= hi; };

        if (! isAsleep (v, Group::Qorv))
        {
            const float mode = v[param::qorvMode];
            EXPECT_TRUE (has ({ 1, 2, 3 }, mode));
            // Mode 3 takes its length from 2, 4 and 5, and the other modes from 8, 10 and 11.
            // Density is set only outside mode 1.
            EXPECT_TRUE (mode == 3 ? has ({ 2, 4, 5 }, v[param::qorvLength]) : has ({ 8, 10, 11 }, v[param::qorvLength]));
            EXPECT_EQ (v[param::qorvMix], 0.5f);
            if (mode != 1)
            {
                EXPECT_TRUE (within (v[param::qorvDensity], 0.5f, 0.8f));
            }
        }
        if (! isAsleep (v, Group::Color))
        {
            EXPECT_TRUE (has ({ 14, 1, 3, 7, 2, 15, 9 }, v[param::colorType]));
            EXPECT_TRUE (within (v[param::colorA], 0.35f, 0.65f) && within (v[param::colorB], 0.3f, 0.6f));
            EXPECT_EQ (v[param::colorMix], 0.7f);
        }
        if (! isAsleep (v, Group::Motion))
        {
            EXPECT_TRUE (has ({ 4, 5, 6, 11, 14 }, v[param::motionType]));
            EXPECT_TRUE (within (v[param::motionA], 0.2f, 0.5f) && within (v[param::motionB], 0.3f, 0.7f));
            EXPECT_EQ (v[param::motionMix], 0.5f);
        }
        if (! isAsleep (v, Group::Age))
        {
            EXPECT_TRUE (within (v[param::ageWow], 0, 0.25f) && within (v[param::ageFlutter], 0, 0.25f));
            EXPECT_TRUE (within (v[param::ageSaturate], 0, 0.3f) && within (v[param::ageLoss], 0.1f, 0.4f));
            // The wake never sets dropout, so it stays at its default.
            EXPECT_EQ (v[param::ageDropout], paramDefaults()[param::ageDropout]);
        }
        if (! isAsleep (v, Group::Echo))
        {
            EXPECT_TRUE (within (v[param::echoLevel], 0.2f, 0.35f) && within (v[param::echoFeedback], 0.35f, 0.65f));
            EXPECT_TRUE (has ({ 5, 6, 8, 9 }, v[param::echoDiv]));
        }
        if (! isAsleep (v, Group::Space))
        {
            EXPECT_TRUE (within (v[param::spaceLevel], 0.2f, 0.35f) && within (v[param::spaceSize], 0.5f, 0.9f));
        }
    }

    // MIX and the parameters outside the groups are never woken and draw nothing.
    juce::Random r (7);
    EXPECT_TRUE (randomWake (Group::Mix, r).empty());
    EXPECT_TRUE (randomWake (Group::Other, r).empty());
    // Mix and Other return empty lists, and drawsTaken of 0 shows they did not touch the
    // generator.
    EXPECT_EQ (qorv::test::drawsTaken (7, r), 0);
}

TEST (RandomDips, OneSeedAlwaysGivesOneResult)
{
    for (juce::int64 seed : { 1, 42, 7749, 123456789 })
    {
        juce::Random a (seed), b (seed);
        juce::String da, db;
        const auto va = randomizeDips (paramDefaults(), a, da);
        const auto vb = randomizeDips (paramDefaults(), b, db);
        // Equal values, descriptions and final seeds show that the result rests only on the
        // generator passed in.
        EXPECT_EQ (va, vb);
        EXPECT_EQ (da, db);
        EXPECT_EQ (a.getSeed(), b.getSeed());
    }
}

TEST (RandomDips, ASlotDipChosenWhileTheSlotIsEmptyIsNamedAfterTheNewEffect)
{
    int seen = 0;
    for (int run = 1; run <= 400 && seen < 20; ++run)
    {
        const auto seed = qorv::test::testSeed (run);
        juce::Random r (seed);
        juce::String description;
        // From defaults both slots are empty, so the COLOR wake chooses the type before DIPs 8 and
        // 9 are named.
        const auto v = randomizeDips (paramDefaults(), r, description); // COLOR and MOTION empty
        for (int j : { 7, 8 })
        {
            if (v[(size_t) param::dipOn (j)] < 0.5f)
                continue;
            ++seen;
            // Each colour type owns two knob names, so with colorType 14 and j 8 the name comes
            // from index 2 × 14 + 1 = 29.
            const auto knob = juce::String (effectKnobNames[2 * (int) v[param::colorType] + (j - 7)]);
            EXPECT_TRUE (description.contains ("COLOR " + knob + " ")) << description;
        }
    }
    EXPECT_GE (seen, 20);
}

TEST (RandomDips, KnownSeedsGiveTheirKnownSets)
{
    // Worked out by replaying the draws by hand in their order (MIX candidate, shuffle, count,
    // shape, rate, wakes, then sign, magnitude and source per DIP, then the pattern): a change
    // in the order of the draws changes these.
    const struct Case { juce::int64 seed; const char* description; juce::int64 seedAfter; } cases[] {
        { 7749, "SINE 8 BARS:  MOTION SPEED +28% (STEPS)  ECHO FB +30%  MOTION FEEDBK -26%   |   STEPS 1/32 x64"
                "   |   ON: MOTION FLANGER, ECHO", 203535400763111 },
        { 20240601, "BOUNCE 2 BARS:  SPEED -17% (STEPS)  AGE +37% (STEPS)  COLOR LP <> HP +43% (STEPS)  MIX -29% (STEPS)"
                    "  SPACE +40% (STEPS)   |   STEPS 1/8 x4   |   ON: REPEAT, COLOR DJ FILTER, AGE, SPACE", 191688279292023 },
        { 987654321, "RANDOM 1/8:  SPEED -15%  AGE +31%  FOCUS +43%  PITCH -24% (STEPS)  BLUR +50%   |   STEPS 1/8 x4"
                     "   |   ON: PULSE, AGE", 69277810072091 },
    };

    for (const auto& c : cases)
    {
        juce::Random r (c.seed);
        juce::String description;
        randomizeDips (paramDefaults(), r, description);
        EXPECT_EQ (description, c.description);
        // Matching the final seed as well fixes the total number of draws, not just their outcome.
        EXPECT_EQ (r.getSeed(), c.seedAfter);
    }
}

TEST (RandomDips, EachGroupDrawsItsWakeInItsOrder)
{
    // u is a fresh nextFloat at each mention, pick a nextInt over the options.
    using Replay = std::function<WakeList (juce::Random&)>;
    // The order of draws inside each replay matters. Echo, for example, draws level, division and
    // then feedback, even though its list holds them in another order.
    const auto u = [] (juce::Random& r) { return r.nextFloat(); };
    const struct Case { Group group; Replay replay; } cases[] {
        { Group::Qorv, [&] (juce::Random& r) {
              const float mode = (float) (1 + r.nextInt (3));
              WakeList w { { param::qorvMode, mode }, { param::qorvMix, 0.5f } };
              const int options[2][3] { { 8, 10, 11 }, { 2, 4, 5 } };
              w.push_back ({ param::qorvLength, (float) options[mode == 3.0f ? 1 : 0][r.nextInt (3)] });
              if (mode != 1.0f)
                  w.push_back ({ param::qorvDensity, 0.5f + 0.3f * u (r) });
              return w; } },
        { Group::Color, [&] (juce::Random& r) {
              const int types[] { 14, 1, 3, 7, 2, 15, 9 };
              const float type = (float) types[r.nextInt (7)];
              const float a = 0.35f + 0.3f * u (r);
              const float b = 0.3f + 0.3f * u (r);
              return WakeList { { param::colorType, type }, { param::colorA, a }, { param::colorB, b }, { param::colorMix, 0.7f } }; } },
        { Group::Motion, [&] (juce::Random& r) {
              const int types[] { 4, 5, 6, 11, 14 };
              const float type = (float) types[r.nextInt (5)];
              const float a = 0.2f + 0.3f * u (r);
              const float b = 0.3f + 0.4f * u (r);
              return WakeList { { param::motionType, type }, { param::motionA, a }, { param::motionB, b }, { param::motionMix, 0.5f } }; } },
        { Group::Age, [&] (juce::Random& r) {
              const float wow = 0.25f * u (r), flutter = 0.25f * u (r), saturate = 0.3f * u (r), loss = 0.1f + 0.3f * u (r);
              return WakeList { { param::ageWow, wow }, { param::ageFlutter, flutter }, { param::ageSaturate, saturate }, { param::ageLoss, loss } }; } },
        { Group::Echo, [&] (juce::Random& r) {
              const int divs[] { 5, 6, 8, 9 };
              const float level = 0.2f + 0.15f * u (r);
              const float div = (float) divs[r.nextInt (4)];
              const float feedback = 0.35f + 0.3f * u (r);
              return WakeList { { param::echoLevel, level }, { param::echoDiv, div }, { param::echoFeedback, feedback } }; } },
        { Group::Space, [&] (juce::Random& r) {
              const float level = 0.2f + 0.15f * u (r), size = 0.5f + 0.4f * u (r);
              return WakeList { { param::spaceLevel, level }, { param::spaceSize, size } }; } },
    };

    for (const auto& c : cases)
    {
        for (int run = 1; run <= 50; ++run)
        {
            const auto seed = qorv::test::testSeed (run);
            juce::Random r (seed), replay (seed);
            EXPECT_EQ (randomWake (c.group, r), c.replay (replay)) << (int) c.group;
            // Equal final seeds show that randomWake takes no draws beyond those replayed.
            EXPECT_EQ (r.getSeed(), replay.getSeed()) << (int) c.group;
        }
    }
}

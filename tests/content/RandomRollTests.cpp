/*
 * These tests cover rollRandom, which moves a parameter vector towards random targets for the
 * chosen category keys, scaled by an amount, and also returns a description of what it rolled. The
 * helper roll builds a fresh juce::Random from a seed for each call, so two calls with the same
 * seed can be compared for different keys, amounts or key orders. The same helper can hand back
 * the generator after the roll so that drawsTaken can count the draws. categoryParams and
 * stepParams give the indices a key may move, and the range test checks every other index against
 * them.
 */
#include "ByName.h"
#include "RandomDraws.h"

#include "content/RandomRoll.h"
#include "model/ParamMaths.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace qorv::kyt;
using qorv::test::drawsTaken;
using qorv::test::testSeed;

namespace
{
    // The nine category keys in table order. Tests either pick a random subset of them or take
    // them all.
    const char* const allKeys[] { "QORV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE", "DIPS", "STEPS", "LOOPER" };

    /** A vector with every effect awake and values away from the defaults, so a roll has
        something to move from. */
    ParamVector startingValues()
    {
        auto v = paramDefaults();
        v[param::qorvMode] = 1.0f;
        v[param::qorvFocus] = 1.5f;
        v[param::colorType] = 5.0f;
        v[param::motionType] = 4.0f;
        v[param::ageWow] = 0.1f;
        v[param::echoLevel] = 0.3f;
        v[param::spaceLevel] = 0.2f;
        v[param::filterType] = 2.0f;
        v[param::loopLevel] = 0.7f;
        v[param::loopPlace] = 1.0f;
        // Step k gets (k % 3) / 2, so the steps cycle 0, 0.5, 1, 0, ..., and a blend has both low
        // and high values to move from.
        for (int k = 0; k < param::numSteps; ++k)
            v[(size_t) param::step (k)] = (float) (k % 3) / 2.0f;
        return v;
    }

    // The generator is copied out after the roll, so a caller can count how far the roll advanced
    // it. The description is only written when a pointer is given.
    ParamVector roll (const ParamVector& v, const juce::StringArray& keys, float amount, juce::int64 seed,
                      juce::String* description = nullptr, juce::Random* generator = nullptr)
    {
        juce::Random r (seed);
        juce::String text;
        const auto out = rollRandom (v, keys, amount, r, text);
        if (description != nullptr)
            *description = text;
        if (generator != nullptr)
            *generator = r;
        return out;
    }

    std::set<int> categoryParams (const juce::String& name)
    {
        const auto& c = qorv::test::byName (randomCategories(), name);
        // Turned into a set for membership checks. The order of the table itself is checked
        // separately in the first test.
        return { c.parameterIndices.begin(), c.parameterIndices.end() };
    }

    std::set<int> stepParams()
    {
        // seqLength and the step levels are not in the STEPS category's own list, which holds only
        // seqRate and seqGlide. Tests add them whenever STEPS is chosen.
        std::set<int> s { param::seqLength };
        for (int k = 0; k < param::numSteps; ++k)
            s.insert (param::step (k));
        return s;
    }

    bool followsSteps (const ParamVector& v)
    {
        // A DIP counts as following the steps when it is on (0.5 or above) and its source rounds
        // to 1. Any one such DIP is enough.
        for (int j = 0; j < param::numDips; ++j)
            if (v[(size_t) param::dipOn (j)] >= 0.5f && std::lround (v[(size_t) param::dipSource (j)]) == 1)
                return true;
        return false;
    }
} // namespace

TEST (RandomRoll, NineCategoriesWithTheirChipTextsAndParameters)
{
    using namespace param;
    const struct { const char* name; const char* help; std::vector<int> params; } expected[] {
        { "QORV", "QORV: the memory qorv (mode, focus, length, speed, pitch, size, blur, density, regen, mix)",
          { qorvMode, qorvFocus, qorvLength, qorvSpeed, qorvPitch, qorvSize, qorvBlur, qorvDensity, qorvRegen, qorvMix } },
        { "COLOR", "COLOR: the effect in the COLOR slot and its knobs", { colorType, colorA, colorB, colorMix } },
        { "MOTION", "MOTION: the effect in the MOTION slot and its knobs", { motionType, motionA, motionB, motionMix } },
        { "AGE", "AGE: wow, flutter, saturate, loss, dropout", { ageWow, ageFlutter, ageSaturate, ageLoss, ageDropout } },
        { "ECHO", "ECHO: its kind (TAPE, DIGITAL, BUCKET, REVERSE), level, time, feedback, tone, wow, ping pong",
          { echoType, echoLevel, echoDiv, echoFeedback, echoTone, echoWow, echoPingpong } },
        { "SPACE", "SPACE: its kind (ROOM ... CLOUD), level, size, decay, damp, pre-delay (never FREEZE)",
          { spaceType, spaceLevel, spaceSize, spaceDecay, spaceDamp, spacePre } },
        { "DIPS", "DIPS: 2 to 5 DIPs, depths, a RAMP shape and rate (wakes the effects they need)", {} },
        { "STEPS", "STEPS: a new 16-step pattern, its rate and glide", { seqRate, seqGlide } },
        // In index order: only the choices and switches draw when they move, and they keep their order.
        { "LOOPER", "LOOPER: how the loop plays back (pitch, speed, reverse, fade); never its level, never the loop itself",
          { loopFade, loopSpeed, loopReverse, loopPitch } },
    };

    const auto& table = randomCategories();
    ASSERT_EQ (table.size(), std::size (expected));
    // Two calls must return the same object, not a new table each time.
    EXPECT_EQ (&table, &randomCategories());
    for (size_t n = 0; n < table.size(); ++n)
    {
        EXPECT_EQ (table[n].name, expected[n].name);
        EXPECT_EQ (table[n].help, expected[n].help);
        EXPECT_EQ (table[n].parameterIndices, expected[n].params) << expected[n].name;
    }
    EXPECT_EQ (defaultRollKeys(), juce::StringArray ({ "QORV", "COLOR", "DIPS" }));
}

TEST (RandomRoll, OnlyTheChosenCategoriesMoveAndEveryValueStaysInRange)
{
    const auto start = startingValues();
    const auto& specs = paramSpecs();
    // Whatever is chosen, a roll leaves these alone: the loop's level, place, sync, bars, tempo
    // and section, CAPTURE, FREEZE, reverse, reach, the mix and output, the switches, FILTER, ENV.
    std::set<int> neverTouched { param::loopLevel, param::loopPlace, param::loopSync, param::loopBars, param::loopTempo,
                                 param::loopStart, param::loopEnd, param::qorvCapture, param::spaceFreeze, param::qorvReverse,
                                 param::qorvReach, param::qorvBarsAgo, param::qorvSongBar, param::wetMix, param::outputGain,
                                 param::bypass };
    for (int i = param::firstModuleSwitch; i <= param::lastModuleSwitch; ++i)
        neverTouched.insert (i);
    for (int i = param::filterType; i <= param::envThreshold; ++i)
        neverTouched.insert (i);

    // In each of the 300 rounds, testSeed(n) picks the keys and the amount, and testSeed(n + 1000)
    // drives the roll, so the choice of keys and the roll's draws come from separate streams.
    for (int n = 0; n < 300; ++n)
    {
        juce::Random pickKeys (testSeed (n));
        juce::StringArray keys;
        for (const char* key : allKeys)
            if (pickKeys.nextBool())
                keys.add (key);
        const float amount = pickKeys.nextFloat();
        SCOPED_TRACE (keys.joinIntoString (",") + " at " + juce::String (amount));

        const auto out = roll (start, keys, amount, testSeed (n + 1000));

        std::set<int> allowed;
        for (const auto& key : keys)
            for (const int i : categoryParams (key))
                allowed.insert (i);
        // STEPS may rewrite the whole pattern and its length, so these indices are allowed as
        // well.
        if (keys.contains ("STEPS"))
            for (const int i : stepParams())
                allowed.insert (i);

        for (int i = 0; i < numParams; ++i)
        {
            const auto& s = specs[(size_t) i];
            const float v = out[(size_t) i];
            ASSERT_TRUE (v >= s.minValue && v <= s.maxValue) << s.id << " = " << v;
            // Choice and switch parameters must land on whole numbers, even part way through a
            // blend.
            if (s.kind != ParamKind::Float)
            {
                ASSERT_EQ (v, std::round (v)) << s.id;
            }
            if (neverTouched.count (i) != 0)
            {
                ASSERT_EQ (v, start[(size_t) i]) << s.id;
            }
            // Random DIPs also write RAMP, the steps and the effects they wake: judged by the
            // rolls without them.
            if (! keys.contains ("DIPS") && allowed.count (i) == 0)
            {
                ASSERT_EQ (v, start[(size_t) i]) << s.id << " moved without being chosen";
            }
        }
    }
}

TEST (RandomRoll, TargetsDoNotDependOnTheKeys)
{
    const auto start = startingValues();
    for (int n = 0; n < 50; ++n)
    {
        const auto alone = roll (start, { "COLOR" }, 1.0f, testSeed (n));
        const auto withQorv = roll (start, { "QORV", "COLOR" }, 1.0f, testSeed (n));
        // Only Float parameters are compared. Per the table test, choices and switches draw only
        // when they move, so with QORV chosen its choices may take draws before COLOR's, shifting
        // COLOR's own choices.
        for (const int i : categoryParams ("COLOR"))
            if (paramSpecs()[(size_t) i].kind == ParamKind::Float)
            {
                EXPECT_EQ (alone[(size_t) i], withQorv[(size_t) i]) << paramSpecs()[(size_t) i].id;
            }
    }
}

TEST (RandomRoll, DrawsTakenByTheTargetsAndByEachChoice)
{
    const auto start = startingValues();
    for (int n = 0; n < 100; ++n)
    {
        const auto seed = testSeed (n);
        // Overwritten by roll; the seed 0 is never used for drawing.
        juce::Random r (0);
        juce::String description ("stale");

        // No category: nothing changes, only the 42 to 46 target draws are taken.
        const auto none = roll (start, { "NOT A KEY", "qorv" }, 1.0f, seed, &description, &r);
        EXPECT_EQ (none, start);
        EXPECT_EQ (description, "");
        const int targets = drawsTaken (seed, r, 100);
        EXPECT_TRUE (targets >= 42 && targets <= 46) << targets;

        // ECHO adds one draw for each of its kind, time and ping pong.
        roll (start, { "ECHO" }, 0.5f, seed, &description, &r);
        // Counted from the same seed as the roll with no key, so only ECHO's three choice draws
        // are added to the target draws.
        EXPECT_EQ (drawsTaken (seed, r, 100), targets + 3);
        EXPECT_EQ (description, "ECHO");
    }
}

TEST (RandomRoll, AmountZeroChangesNothingAndAmountOneTakesTheTargets)
{
    auto start = startingValues();
    start[param::qorvFocus] = 90.0f; // outside its range: even that stays as it is
    juce::StringArray everything;
    for (const char* key : allKeys)
        everything.add (key);

    for (int n = 0; n < 50; ++n)
    {
        // Zero, a negative amount and NaN all leave the vector exactly as it was.
        for (float nothing : { 0.0f, -0.5f, std::nanf ("") })
        {
            EXPECT_EQ (roll (start, everything, nothing, testSeed (n)), start) << nothing;
        }

        const auto full = roll (start, everything, 1.0f, testSeed (n));
        // An amount above 1 is treated as 1.
        EXPECT_EQ (roll (start, everything, 7.0f, testSeed (n)), full);

        // At 1 a value lands on its target whatever it was: two starts, one result.
        auto other = start;
        // DIPS and STEPS are left out because they do not simply move values towards targets.
        // Every other chosen parameter is set to its minimum to give a second, different start.
        for (const char* key : { "QORV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE", "LOOPER" })
            for (const int i : categoryParams (key))
                other[(size_t) i] = paramSpecs()[(size_t) i].minValue;
        const auto fromOther = roll (other, { "QORV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE", "LOOPER" }, 1.0f, testSeed (n));
        const auto fromStart = roll (start, { "QORV", "COLOR", "MOTION", "AGE", "ECHO", "SPACE", "LOOPER" }, 1.0f, testSeed (n));
        for (int i = 0; i < numParams; ++i)
            if (i != param::qorvFocus || fromStart[(size_t) i] <= 60.0f)
            {
                EXPECT_NEAR (fromOther[(size_t) i], fromStart[(size_t) i], 1.0e-4f) << paramSpecs()[(size_t) i].id;
            }
    }
}

TEST (RandomRoll, KeysInAnyOrderOrRepeatedRollTheSame)
{
    const auto start = startingValues();
    for (int n = 0; n < 30; ++n)
    {
        juce::String a, b;
        const auto inOrder = roll (start, { "QORV", "AGE", "DIPS", "STEPS" }, 0.7f, testSeed (n), &a);
        // Shuffled order, a repeated key and an unknown key must give the same vector and the same
        // description as the plain list.
        const auto shuffled = roll (start, { "STEPS", "DIPS", "QORV", "AGE", "QORV", "nothing" }, 0.7f, testSeed (n), &b);
        EXPECT_EQ (inOrder, shuffled);
        EXPECT_EQ (a, b);
        // The description follows table order, and the DIPS part carries its ramp in parentheses.
        // STEPS may or may not be named at the end.
        EXPECT_TRUE (a.startsWith ("QORV + AGE + DIPS (")) << a;
        EXPECT_TRUE (a.endsWith (") + STEPS") || a.endsWith (")")) << a;
    }
}

TEST (RandomRoll, DipsAreScaledByTheAmountAndNamedByTheirRamp)
{
    const auto start = startingValues();
    for (int n = 0; n < 50; ++n)
    {
        juce::String description;
        const auto full = roll (start, { "DIPS" }, 1.0f, testSeed (n), &description);
        const auto half = roll (start, { "DIPS" }, 0.5f, testSeed (n));

        const auto& shapes = paramSpecs()[param::rampShape].choices;
        const auto& rates = paramSpecs()[param::rampRate].choices;
        // The shape and rate names are looked up from the rounded RAMP values in the choice lists
        // of their specs.
        EXPECT_EQ (description, juce::String ("DIPS (") + shapes[(size_t) std::lround (full[param::rampShape])] + " "
                                    + rates[(size_t) std::lround (full[param::rampRate])] + ")");

        int on = 0;
        for (int j = 0; j < param::numDips; ++j)
        {
            if (full[(size_t) param::dipOn (j)] < 0.5f)
                continue;
            ++on;
            // The same DIPs are drawn at any amount above 0; the depth follows 0.35 + 0.65 * amount.
            EXPECT_GE (half[(size_t) param::dipOn (j)], 0.5f);
            // With depth scaled by 0.35 + 0.65 * amount, an amount of 1 gives 1.0 and 0.5 gives
            // 0.35 + 0.325 = 0.675. The depth at half is therefore 0.675 times the depth at full.
            EXPECT_NEAR (half[(size_t) param::dipDepth (j)], full[(size_t) param::dipDepth (j)] * 0.675f, 1.0e-6f);
        }
        // At amount 1, between two and five DIPs are on.
        EXPECT_TRUE (on >= 2 && on <= 5);
    }
}

TEST (RandomRoll, StepsBlendTowardsAPatternUnlessADipTakesTheSteps)
{
    const auto start = startingValues();
    int sawStepsDip = 0, sawBlend = 0;

    for (int n = 0; n < 100; ++n)
    {
        const auto blended = roll (start, { "STEPS" }, 0.5f, testSeed (n));
        const auto withDips = roll (start, { "STEPS", "DIPS" }, 0.5f, testSeed (n));

        // Alone, every step lies halfway between where it was and a level of 0..1.
        for (int k = 0; k < param::numSteps; ++k)
        {
            const float s = start[(size_t) param::step (k)], b = blended[(size_t) param::step (k)];
            // At amount 0.5 a step becomes 0.5 * s + 0.5 * t with t in 0..1. For example, s = 1
            // must land in [0.5, 1], and s = 0 in [0, 0.5].
            EXPECT_TRUE (b >= 0.5f * s - 1.0e-6f && b <= 0.5f * s + 0.5f + 1.0e-6f) << k;
        }

        bool sameSteps = true;
        for (const int i : stepParams())
            sameSteps = sameSteps && blended[(size_t) i] == withDips[(size_t) i];

        // A random DIP that follows STEPS brings a pattern of its own, which replaces the blend.
        if (followsSteps (withDips))
        {
            ++sawStepsDip;
            EXPECT_FALSE (sameSteps);
        }
        else
        {
            ++sawBlend;
            EXPECT_TRUE (sameSteps);
        }
    }
    // Both branches must occur across the 100 seeds, or one of the two expectations would never
    // have been checked.
    EXPECT_GT (sawStepsDip, 0);
    EXPECT_GT (sawBlend, 0);
}

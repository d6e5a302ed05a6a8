/*
 * Tests the step patterns: the factory list that buildPatterns makes, how writePattern puts a
 * pattern's steps and length into a parameter vector, and randomPattern's seeded generator.
 * Factory patterns are looked up by index or by name, and their expected levels include steps past
 * each pattern's length. The random tests rely on the order in which randomPattern draws: one draw
 * for the length, one for the kind, then one or two per step. Because of that order, counting how
 * far the generator moved shows which kind was drawn.
 */
#include "ByName.h"
#include "RandomDraws.h"

#include "content/StepPatterns.h"
#include "model/ParamMaths.h"

#include <gtest/gtest.h>

#include <set>

using namespace qorv::kyt;


TEST (StepPatterns, FactoryListHasItsNamesAndLengthsInMenuOrder)
{
    // Checked by index, so this order has to match the list exactly; moving one entry fails both
    // the name and the length checks.
    const struct Case { const char* name; int length; } cases[] {
        { "SAW UP", 16 },        { "SAW DOWN", 16 },     { "TRIANGLE", 16 },       { "SQUARE", 16 },
        { "EIGHTHS", 16 },       { "OFFBEAT", 16 },      { "STAIRS", 16 },         { "ARP", 16 },
        { "ROBOT 1", 16 },       { "ROBOT 2", 8 },       { "AURORA GATE", 16 },    { "CLAVE", 16 },
        { "TRIPLET FEEL", 12 },  { "STAIRS 32", 32 },    { "SLOW RISE 64", 64 },   { "RISE + FALL 64", 64 },
        { "ROBOT 64", 64 },      { "GATE BUILD 64", 64 },
    };

    const auto& patterns = buildPatterns();
    ASSERT_EQ (patterns.size(), std::size (cases));
    for (size_t n = 0; n < patterns.size(); ++n)
    {
        EXPECT_EQ (patterns[n].name, cases[n].name) << n;
        EXPECT_EQ (patterns[n].length, cases[n].length) << cases[n].name;
        // Every stored entry is checked, not just the first length ones, so the entries past the
        // length must also stay within 0..1.
        for (const float s : patterns[n].steps)
        {
            EXPECT_TRUE (s >= 0.0f && s <= 1.0f) << cases[n].name;
        }
    }
    // The same address on a second call shows that the list is built once and handed out by
    // reference after that.
    EXPECT_EQ (&buildPatterns(), &patterns); // built once
}

TEST (StepPatterns, StoredStepsHitTheirCheckpoints)
{
    const auto byName = [] (const char* name) -> const StepPattern& { return qorv::test::byName (buildPatterns(), name); };

    // Entries past the length repeat the cycle: SAW UP (length 16) gives step 16 = 0 again, and
    // TRIANGLE step 63 = step 15 = 0.125. Fractions follow the ramps: SAW UP step 5 = 5/15 = 1/3,
    // and STAIRS holds four steps per level, so step 4 sits on level 1 of 0..3, which is 1/3.
    const struct Case { const char* pattern; int step; float level; } cases[] {
        { "SAW UP", 0, 0.0f },        { "SAW UP", 15, 1.0f },          { "SAW UP", 16, 0.0f },     { "SAW UP", 5, 1.0f / 3.0f },
        { "SAW DOWN", 0, 1.0f },      { "SAW DOWN", 15, 0.0f },
        { "TRIANGLE", 0, 0.0f },      { "TRIANGLE", 8, 1.0f },         { "TRIANGLE", 15, 0.125f }, { "TRIANGLE", 63, 0.125f },
        { "SQUARE", 3, 1.0f },        { "SQUARE", 4, 0.0f },           { "SQUARE", 8, 1.0f },
        { "EIGHTHS", 62, 1.0f },      { "EIGHTHS", 63, 0.0f },
        { "OFFBEAT", 2, 1.0f },       { "OFFBEAT", 4, 0.0f },          { "OFFBEAT", 62, 1.0f },
        { "STAIRS", 12, 1.0f },       { "STAIRS", 15, 1.0f },          { "STAIRS", 16, 0.0f },     { "STAIRS", 19, 0.0f },
        { "STAIRS", 4, 1.0f / 3.0f },
        { "ARP", 3, 1.0f },           { "ARP", 7, 0.75f },             { "ARP", 19, 1.0f },
        { "ROBOT 1", 1, 0.2f },       { "ROBOT 1", 63, 0.3f },
        // ROBOT 2 keeps its 16 listed values, then repeats its first 8 steps.
        { "ROBOT 2", 8, 0.0f },       { "ROBOT 2", 11, 0.5f },         { "ROBOT 2", 12, 0.9f },    { "ROBOT 2", 15, 0.1f },
        { "ROBOT 2", 16, 0.0f },      { "ROBOT 2", 17, 1.0f },         { "ROBOT 2", 22, 0.25f },   { "ROBOT 2", 23, 0.75f },
        { "ROBOT 2", 63, 0.75f },
        { "AURORA GATE", 1, 0.0f },   { "AURORA GATE", 2, 1.0f },      { "AURORA GATE", 47, 1.0f },
        { "CLAVE", 3, 1.0f },         { "CLAVE", 10, 1.0f },           { "CLAVE", 11, 0.0f },
        { "TRIPLET FEEL", 60, 1.0f }, { "TRIPLET FEEL", 61, 0.3f },    { "TRIPLET FEEL", 62, 0.6f }, { "TRIPLET FEEL", 63, 1.0f },
        { "STAIRS 32", 28, 1.0f },    { "STAIRS 32", 31, 1.0f },       { "STAIRS 32", 32, 0.0f },  { "STAIRS 32", 35, 0.0f },
        { "STAIRS 32", 4, 1.0f / 7.0f },
        { "SLOW RISE 64", 63, 1.0f }, { "SLOW RISE 64", 0, 0.0f },
        { "RISE + FALL 64", 32, 1.0f }, { "RISE + FALL 64", 0, 0.0f }, { "RISE + FALL 64", 48, 0.5f },
        { "ROBOT 64", 0, 0.0f },      { "ROBOT 64", 1, 0.5f },         { "ROBOT 64", 2, 1.0f },    { "ROBOT 64", 3, 0.25f },
        { "ROBOT 64", 7, 1.0f },      { "ROBOT 64", 8, 1.0f },         { "ROBOT 64", 9, 0.25f },   { "ROBOT 64", 15, 0.75f },
        { "GATE BUILD 64", 28, 1.0f }, { "GATE BUILD 64", 30, 0.0f },  { "GATE BUILD 64", 46, 1.0f }, { "GATE BUILD 64", 47, 0.0f },
        { "GATE BUILD 64", 48, 1.0f }, { "GATE BUILD 64", 63, 1.0f },
    };

    for (const auto& c : cases)
    {
        // The tolerance lets levels such as 1/3 and 1/7 match without being exact in float.
        EXPECT_NEAR (byName (c.pattern).steps[(size_t) c.step], c.level, 1.0e-6f) << c.pattern << " step " << c.step;
    }

    // GATE BUILD 64 in full: quarters, then eighths, then every step.
    const auto& gate = byName ("GATE BUILD 64");
    for (int k = 0; k < 64; ++k)
    {
        // For example k = 30 is off (not a multiple of 4), k = 46 is on and k = 47 is off (the
        // eighths), and every k from 48 on is on.
        const bool on = k < 32 ? k % 4 == 0 : (k < 48 ? k % 2 == 0 : true);
        EXPECT_EQ (gate.steps[(size_t) k], on ? 1.0f : 0.0f) << k;
    }
}

TEST (StepPatterns, WrittenStepsLandOnTheirParametersWithTheLengthMinusOne)
{
    // seqLength is the length minus one, clamped to 0..63: 64 gives 63, 0 gives 0 rather than -1,
    // and 99 gives 63.
    const struct Case { int length; float seqLength; } cases[] { { 64, 63 }, { 4, 3 }, { 16, 15 }, { 0, 0 }, { 99, 63 } };

    for (const auto& c : cases)
    {
        StepPattern p;
        // Each step gets its own value i/64, so every parameter slot can be traced back to the
        // step it came from.
        for (int i = 0; i < 64; ++i)
            p.steps[(size_t) i] = (float) i / 64.0f;
        p.length = c.length;

        auto v = paramDefaults();
        writePattern (v, p);
        EXPECT_EQ (v[param::seqLength], c.seqLength) << c.length;
        // Step 16 (index 15) lands at parameter 93.
        EXPECT_EQ (v[93], 15.0f / 64.0f);  // seq_step16
        EXPECT_EQ (v[110], 16.0f / 64.0f); // seq_step17, after the sixteen DIP sources
        // Step 64 lands at 157, so steps 17..64 fill the 48 slots 110..157 in a row.
        EXPECT_EQ (v[157], 63.0f / 64.0f);
        // Writing a pattern leaves the DIP source parameters that sit between the two blocks of
        // steps at their defaults.
        EXPECT_EQ (v[param::dipSource (0)], paramDefaults()[param::dipSource (0)]);
    }
}

TEST (StepPatterns, RandomPatternsOverManySeeds)
{
    const std::set<int> lengths { 4, 8, 16, 32, 64 };
    std::set<int> lengthsSeen;
    // Counts per kind: 0 for free levels, 1 for gates, 2 for five levels.
    int kindsSeen[3] {};

    for (int run = 1; run <= 600; ++run)
    {
        const auto seed = qorv::test::testSeed (run);
        juce::Random r (seed);
        const auto p = randomPattern (r);

        EXPECT_EQ (p.name, "RANDOM");
        EXPECT_TRUE (lengths.count (p.length)) << seed;
        lengthsSeen.insert (p.length);

        // The kind shows in the levels and in how far the generator moved.
        bool gates = true, fiveLevels = true;
        for (const float s : p.steps)
        {
            ASSERT_TRUE (s >= 0.0f && s < 1.0f + 1.0e-6f) << seed;
            gates = gates && (s == 0.0f || s == 1.0f);
            // True only when s * 4 is a whole number, which means s is 0, 0.25, 0.5, 0.75 or 1.
            fiveLevels = fiveLevels && std::fmod (s * 4.0f, 1.0f) == 0.0f;
        }
        // 130 = 2 + 64 × 2 is a float and an int for each step (the five-level kind), and 66 = 2 +
        // 64 is one float per step.
        const int draws = qorv::test::drawsTaken (seed, r);
        if (draws == 130)
        {
            EXPECT_TRUE (fiveLevels) << seed;
            ++kindsSeen[2];
        }
        else
        {
            EXPECT_EQ (draws, 66) << seed;
            ++kindsSeen[gates ? 1 : 0];
        }

        // One generator state always gives one pattern.
        juce::Random again (seed);
        const auto q = randomPattern (again);
        EXPECT_EQ (q.length, p.length);
        EXPECT_EQ (q.steps, p.steps);
        // Equal next values show that both generators took the same number of draws.
        EXPECT_EQ (again.nextInt(), r.nextInt());
    }

    EXPECT_EQ (lengthsSeen, lengths);
    for (const int n : kindsSeen)
    {
        // Over 600 runs, each kind showing up more than 100 times means none of the three is
        // starved.
        EXPECT_GT (n, 100);
    }
}

TEST (StepPatterns, RandomGatesCloseBelowTheThreshold)
{
    // Replays the draws: the length, the kind, then one level per step.
    for (int run = 1; run <= 200; ++run)
    {
        const auto seed = qorv::test::testSeed (run);
        juce::Random r (seed), replay (seed);
        const auto p = randomPattern (r);
        // Skips the length draw, a choice among the five lengths.
        replay.nextInt (5);
        const int kind = replay.nextInt (3);
        for (int i = 0; i < 64; ++i)
        {
            // One float is drawn for every step, even in kind 2, where the level comes from a
            // further nextInt (5).
            const float x = replay.nextFloat();
            if (kind == 0)
            {
                EXPECT_EQ (p.steps[(size_t) i], x);
            }
            else if (kind == 1)
            {
                // Draws below 0.45 close the gate: 0.44 gives 0, and 0.45 gives 1.
                EXPECT_EQ (p.steps[(size_t) i], x < 0.45f ? 0.0f : 1.0f);
            }
            else
            {
                // Levels are 0..4 quarters: a draw of 3 gives 0.75.
                EXPECT_EQ (p.steps[(size_t) i], (float) replay.nextInt (5) * 0.25f);
            }
        }
    }
}

/*
 * Checks the factory DIP templates and the functions around them. It covers the thirty names in
 * menu order, what applying a template writes to RAMP, steps and DIPs, and matchingTemplateName
 * finding the name again. It also covers the waking of sleeping groups, how writeDips clamps what
 * it writes, and how a DIP's target is named after the effect in its slot. Tests start from
 * paramDefaults() or everythingAwake(), apply with applyDipTemplate or writeDips, then read single
 * parameters back through the param index helpers. writeDips takes a callback that returns a
 * group's wake list, so a test can record which groups were asked and in what order.
 */
#include "ByName.h"

#include "content/DipTemplates.h"
#include "model/EffectType.h"
#include "model/ParamMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace qorv::kyt;

namespace
{
    /** Every effect group switched on, each with settings no template's wake list holds. */
    ParamVector everythingAwake()
    {
        // These values serve two purposes: they wake each group, and a wrongful wake would
        // overwrite them. A template that rewrote an awake group would therefore change
        // effectSettings and fail the comparison in
        // EveryFactoryTemplateIsRecognisedAfterItIsApplied.
        auto v = paramDefaults();
        v[param::qorvMode] = 2.0f;
        v[param::qorvMix] = 0.66f;
        v[param::colorType] = (float) EffectType::Drive;
        v[param::colorA] = 0.11f;
        v[param::colorMix] = 1.0f;
        v[param::motionType] = (float) EffectType::Phaser;
        v[param::motionMix] = 0.33f;
        v[param::ageWow] = 0.2f;
        v[param::echoLevel] = 0.3f;
        v[param::spaceLevel] = 0.3f;
        return v;
    }

    const DipTemplate& factoryTemplate (const char* name)
    {
        // Every name the tests pass must exist in the factory list, since the shared helper
        // resolves it to a reference.
        return qorv::test::byName (factoryDipTemplates(), name);
    }

    /** The effect settings: every parameter of the six wakeable groups. */
    std::vector<float> effectSettings (const ParamVector& v)
    {
        // Copies indices 0 through spaceFreeze (36). wetMix at 37 and everything after it (RAMP,
        // DIPs, steps, looper) fall outside, which is why a template that writes only DIPs or the
        // mix still compares equal.
        return std::vector<float> (v.begin(), v.begin() + param::spaceFreeze + 1);
    }

    // A wake callback with no pairs, for tests that look only at what writeDips writes to RAMP and
    // the DIPs themselves.
    const auto wakeNothing = [] (Group) { return WakeList(); };
} // namespace

TEST (DipTemplates, FactoryListHasThirtyNamedTemplatesInMenuOrder)
{
    // Both lists are indexed by the same n below, so inserting a template anywhere shifts every
    // later name, source and step check.
    const char* names[] { "FILTER SWEEP", "TIDE WASH",     "FOG THROWS",    "TAPE STOP",       "GRAIN BLOOM",
                          "PITCH RISER",  "SLICE STORM",   "TIME WARP",     "WEAR OUT",        "PHASER SWIRL",
                          "JET FLANGE",   "SPACE BREATH",  "REGEN BUILD",   "RING WOBBLE",     "BUILD UP",
                          "BREAKDOWN",    "SHIFTING SPIRAL", "ROBOT FILTER", "ROBOT VOICE",    "BIT ROBOT",
                          "PITCH STEPS",  "STUTTER STEPS", "TALK BOX",      "FOG STABS",       "AURORA GATE",
                          "GATED SPACE",  "ENV DUCK",      "ENV WAH",       "ENV THROWS",      "EVERYTHING MOVES" };

    const auto& list = factoryDipTemplates();
    ASSERT_EQ (list.size(), std::size (names));
    for (size_t n = 0; n < list.size(); ++n)
    {
        const auto& t = list[n];
        EXPECT_EQ (t.name, names[n]);
        // Templates 18..26 follow STEPS and carry steps, 27..29 follow ENV, the rest RAMP.
        const bool steps = n >= 17 && n <= 25, env = n >= 26 && n <= 28;
        EXPECT_EQ (t.hasSteps, steps) << names[n];
        for (int j = 0; j < 16; ++j)
        {
            // A depth of 0 means the template does not use that DIP, so its source is not checked.
            // Sources read 0 for RAMP, 1 for STEPS and 2 for ENV, as the expectation maps them.
            if (t.depth[(size_t) j] == 0.0f)
                continue;
            EXPECT_EQ (t.sourceOf (j), steps ? 1 : (env ? 2 : 0)) << names[n] << " DIP " << j + 1;
        }
        // Templates following STEPS or ENV still fix RAMP at shape 1 and rate 6, the same pair the
        // recognition test writes by hand for BOUNCE at 1 BAR.
        if (steps || env)
        {
            EXPECT_EQ (t.shape, 1) << names[n];
            EXPECT_EQ (t.rate, 6) << names[n];
        }
        // A wake list may only hold parameters of the wakeable groups, whose Group values come
        // before Mix and Other. Waking a group can therefore never move the mix or a setting
        // outside the effects.
        for (const auto& [index, value] : t.wake)
        {
            EXPECT_LT ((int) groupOfParam (index), numWakeableGroups) << names[n];
        }
    }

    // ROBOT VOICE keeps its sixteen listed steps and repeats the first eight after them.
    const auto& voice = factoryTemplate ("ROBOT VOICE");
    // ROBOT VOICE plays eight steps but lists sixteen, so index 12 is still a listed value. From
    // index 16 the first eight repeat: 16 holds step 1, 17 holds step 2, and 63 = 16 + 47 holds
    // step 47 mod 8 + 1 = 8.
    EXPECT_EQ (voice.stepLength, 8);
    EXPECT_EQ (voice.steps[12], 0.9f);
    EXPECT_EQ (voice.steps[16], 0.0f);
    EXPECT_EQ (voice.steps[17], 1.0f);
    EXPECT_EQ (voice.steps[63], 0.75f);
}

// Round trip for every template from two starts. Applying must set exactly the template's RAMP,
// gate and DIPs, keep awake groups as they were, wake every group a DIP needs, and leave values
// that matchingTemplateName maps back to the same name.
TEST (DipTemplates, EveryFactoryTemplateIsRecognisedAfterItIsApplied)
{
    const struct Start { const char* what; ParamVector values; } starts[] {
        { "defaults", paramDefaults() },
        { "everything awake", everythingAwake() },
    };

    for (const auto& start : starts)
    {
        for (const auto& t : factoryDipTemplates())
        {
            const auto v = applyDipTemplate (start.values, t);
            EXPECT_EQ (matchingTemplateName (v, factoryDipTemplates()), t.name) << start.what;

            EXPECT_EQ (v[param::rampShape], (float) t.shape) << t.name;
            EXPECT_EQ (v[param::rampRate], (float) t.rate) << t.name;
            // Recognition compares the gate too (see the change list in the recognition test), so
            // the applied value must be exactly the template's.
            EXPECT_EQ (v[param::seqGate], t.hasSteps ? t.stepGate : 0.0f) << t.name;
            for (int j = 0; j < 16; ++j)
            {
                const bool on = t.depth[(size_t) j] != 0.0f;
                // Every DIP the template leaves at depth 0 must end switched off, so DIPs from the
                // start values never mix into the template.
                EXPECT_EQ (v[(size_t) param::dipOn (j)], on ? 1.0f : 0.0f) << t.name << " DIP " << j + 1;
                if (on)
                {
                    // Depth and source are checked only for DIPs that are on, since an off DIP
                    // keeps its old depth, as the clamping test shows for -0 and NaN.
                    EXPECT_EQ (v[(size_t) param::dipDepth (j)], t.depth[(size_t) j]) << t.name;
                    EXPECT_EQ (v[(size_t) param::dipSource (j)], (float) t.sourceOf (j)) << t.name;
                }
            }

            // Groups that were awake are left as they were.
            if (std::string (start.what) == "everything awake")
            {
                // On the awake start no effect setting may change, because waking touches only
                // groups that were asleep.
                EXPECT_EQ (effectSettings (v), effectSettings (start.values)) << t.name;
            }

            // Every group a DIP needs is awake afterwards.
            for (int j = 0; j < 16; ++j)
                if (t.depth[(size_t) j] != 0.0f)
                {
                    // dipTargets is indexed by the 0-based DIP number and gives the group that DIP
                    // moves.
                    EXPECT_FALSE (isAsleep (v, dipTargets[(size_t) j].group)) << t.name << " DIP " << j + 1;
                }
        }
    }
}

// Waking writes the template's wake list first. It falls back to the group's defaults only when
// the list leaves the group asleep, and a group that is already awake is not touched.
TEST (DipTemplates, WakingFollowsTheTemplateThenTheGroupDefaults)
{
    // COLOR already runs DRIVE at full mix, so it is awake before FILTER SWEEP is applied and its
    // A knob must keep its default value.
    auto driveSlot = paramDefaults();
    driveSlot[param::colorType] = (float) EffectType::Drive;
    driveSlot[param::colorMix] = 1.0f;

    // The only change from the defaults is COLOR's mix at 0, which keeps the group asleep.
    // BREAKDOWN's waking therefore ends at the group defaults: type 14, A 0.5, B 0.4, mix 1.
    auto colorMuted = paramDefaults();
    colorMuted[param::colorMix] = 0.0f;

    const struct Case
    {
        const char* what;
        const char* templateName;
        ParamVector start;
        std::vector<std::pair<int, float>> expected;
    } cases[] {
        { "FILTER SWEEP wakes COLOR from its list; the mix stays", "FILTER SWEEP", paramDefaults(),
          { { param::colorType, 14 }, { param::colorA, 0.35f }, { param::colorB, 0.45f }, { param::colorMix, 1 } } },
        { "FILTER SWEEP leaves a running DRIVE alone", "FILTER SWEEP", driveSlot,
          { { param::colorType, 1 }, { param::colorA, driveSlot[param::colorA] }, { param::colorMix, 1 } } },
        { "BREAKDOWN on a muted COLOR falls back to the defaults", "BREAKDOWN", colorMuted,
          { { param::colorType, 14 }, { param::colorA, 0.5f }, { param::colorB, 0.4f }, { param::colorMix, 1 } } },
        { "TAPE STOP wakes the qorv", "TAPE STOP", paramDefaults(),
          { { param::qorvMode, 1 }, { param::qorvLength, 11 }, { param::qorvMix, 1 } } },
        { "WEAR OUT wakes AGE from its list", "WEAR OUT", paramDefaults(),
          { { param::ageWow, 0.1f }, { param::ageLoss, 0.1f }, { param::ageSaturate, paramDefaults()[param::ageSaturate] } } },
    };

    for (const auto& c : cases)
    {
        const auto v = applyDipTemplate (c.start, factoryTemplate (c.templateName));
        for (const auto& [index, value] : c.expected)
        {
            EXPECT_FLOAT_EQ (v[(size_t) index], value) << c.what << ", parameter " << index;
        }
    }

    // ENV DUCK only moves the mix: no effect setting changes.
    const auto duck = applyDipTemplate (paramDefaults(), factoryTemplate ("ENV DUCK"));
    // ENV DUCK's one DIP is DIP 16 on the mix, and wetMix lies just past the effectSettings range,
    // so equality shows that no group was woken.
    EXPECT_EQ (effectSettings (duck), effectSettings (paramDefaults()));
    // dipSource(15) is index 94 + 15 = 109; the value 2 means the DIP follows ENV.
    EXPECT_EQ (duck[(size_t) param::dipSource (15)], 2.0f);

    // AURORA GATE: no DIPs, its gate pattern over sixteen steps.
    auto allOn = paramDefaults();
    // Switching every DIP on first shows that applying a template switches off the DIPs it does
    // not use, rather than only setting its own.
    for (int j = 0; j < 16; ++j)
        allOn[(size_t) param::dipOn (j)] = 1.0f;
    const auto gate = applyDipTemplate (allOn, factoryTemplate ("AURORA GATE"));
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_EQ (gate[(size_t) param::dipOn (j)], 0.0f) << j;
    }
    EXPECT_EQ (gate[param::rampShape], 1.0f);
    EXPECT_EQ (gate[param::rampRate], 6.0f);
    // seqLength stores the count minus one, so 15 means sixteen played steps.
    EXPECT_EQ (gate[param::seqLength], 15.0f);
    EXPECT_EQ (gate[param::seqGate], 1.0f);
    EXPECT_EQ (gate[(size_t) param::step (1)], 0.0f);
    EXPECT_EQ (gate[(size_t) param::step (2)], 1.0f);
    // step(17) is index 94 + 17 = 111. Steps from the seventeenth on sit after the DIP sources
    // (94..109), not after step 16 at index 93, and the helper keeps that split out of the test.
    EXPECT_EQ (gate[(size_t) param::step (17)], 0.0f);
}

// writeDips limits shape to 1..5, rate to 0..10 and depth to -1..1, and shape 0 becomes 1 rather
// than staying OFF. A depth of zero (including -0) or NaN switches the DIP off and leaves its
// stored depth alone, and inf clamps to 1.
TEST (DipTemplates, WritingDipsClampsWhatItWrites)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    const struct Case { int shape, rate; float depth; float shapeOut, rateOut; float onOut, depthOut; } cases[] {
        { 0, 8, 0.5f, 1, 8, 1, 0.5f },       // RAMP is never OFF once DIPs are written
        { 9, 8, 0.5f, 5, 8, 1, 0.5f },
        { -4, -3, 0.5f, 1, 0, 1, 0.5f },
        { 3, 20, 0.5f, 3, 10, 1, 0.5f },
        { 1, 6, 1.7f, 1, 6, 1, 1.0f },
        { 1, 6, -3.0f, 1, 6, 1, -1.0f },
        { 1, 6, inf, 1, 6, 1, 1.0f },
        { 1, 6, -0.0f, 1, 6, 0, 0.123f },    // off: the old depth stays
        { 1, 6, nan, 1, 6, 0, 0.123f },
    };

    for (const auto& c : cases)
    {
        auto start = paramDefaults();
        // DIP 6 (index 5) gets a distinctive depth and source before each write. The cases can
        // then tell a kept depth from a written one and show that the source is never touched.
        start[(size_t) param::dipDepth (5)] = 0.123f;
        start[(size_t) param::dipSource (5)] = 2.0f;
        DipDepths depths {};
        depths[5] = c.depth;

        const auto v = writeDips (start, c.shape, c.rate, depths, wakeNothing);
        EXPECT_EQ (v[param::rampShape], c.shapeOut) << c.shape;
        EXPECT_EQ (v[param::rampRate], c.rateOut) << c.rate;
        EXPECT_EQ (v[(size_t) param::dipOn (5)], c.onOut) << c.depth;
        EXPECT_EQ (v[(size_t) param::dipDepth (5)], c.depthOut) << c.depth;
        EXPECT_EQ (v[(size_t) param::dipSource (5)], 2.0f); // sources are not written here
    }
}

// writeDips asks the callback once for each sleeping group that some DIP needs, in DIP order, and
// applies the returned pairs. When the pairs leave the group asleep, the group's defaults are
// written after them.
TEST (DipTemplates, OnlyTouchedGroupsThatWereAsleepAreWokenOnceInOrder)
{
    auto start = paramDefaults(); // qorv, COLOR, MOTION, AGE, ECHO and SPACE all asleep
    // A nonzero echo level is enough to wake ECHO, so DIP 13 needs nothing and the callback's
    // feedback of 0.9 must never land.
    start[param::echoLevel] = 0.5f;
    start[param::echoFeedback] = 0.2f;

    DipDepths depths {};
    depths[12] = 0.5f; // ECHO: awake
    depths[9] = 0.5f;  // MOTION A: asleep
    depths[0] = 0.5f;  // FOCUS: qorv asleep
    depths[15] = 0.5f; // MIX: never woken

    std::vector<Group> asked;
    const auto v = writeDips (start, 1, 6, depths,
                              [&asked] (Group g)
                              {
                                  asked.push_back (g);
                                  // Pairs beyond the table or without a number are skipped.
                                  WakeList pairs { { 500, 1.0f }, { -1, 1.0f }, { param::qorvSize, std::nanf ("") } };
                                  if (g == Group::Motion)
                                      pairs.insert (pairs.end(), { { param::motionType, 6.0f }, { param::motionMix, 0.7f } });
                                  if (g == Group::Qorv)
                                      pairs.push_back ({ param::qorvMix, 0.8f }); // leaves the qorv asleep
                                  if (g == Group::Echo)
                                      pairs.push_back ({ param::echoFeedback, 0.9f });
                                  return pairs;
                              });

    // DIP 1 (FOCUS) needs the qorv and DIP 10 (MOTION A) needs MOTION. ECHO was awake and MIX is
    // never woken, so only these two groups are asked, each once.
    EXPECT_EQ (asked, (std::vector<Group> { Group::Qorv, Group::Motion }));
    // MOTION woke from its pairs alone; the qorv needed its defaults after them.
    EXPECT_EQ (v[param::motionType], 6.0f);
    EXPECT_EQ (v[param::motionMix], 0.7f);
    EXPECT_EQ (v[param::motionA], start[param::motionA]);
    // qorvMix 0.8 alone leaves the qorv asleep, so the defaults follow and win: mode 1, length 10
    // and mix 0.5 replace it.
    EXPECT_EQ (v[param::qorvMode], 1.0f);
    EXPECT_EQ (v[param::qorvLength], 10.0f);
    EXPECT_EQ (v[param::qorvMix], 0.5f);
    // qorvSize keeps its start value, because its NaN pair was skipped and the group defaults do
    // not set it.
    EXPECT_EQ (v[param::qorvSize], start[param::qorvSize]);
    // ECHO was awake: untouched. Groups no DIP needs stay asleep.
    EXPECT_EQ (v[param::echoFeedback], 0.2f);
    EXPECT_TRUE (isAsleep (v, Group::Color));
    EXPECT_TRUE (isAsleep (v, Group::Age));
    EXPECT_TRUE (isAsleep (v, Group::Space));
}

TEST (DipTemplates, RecognitionNeedsTheSameDipsAndATemplateWithoutDipsNeedsItsSteps)
{
    const auto& factory = factoryDipTemplates();

    // RAMP OFF: nothing matches, whatever the DIPs hold.
    auto sweep = applyDipTemplate (paramDefaults(), factoryTemplate ("FILTER SWEEP"));
    // Shape 0 is RAMP OFF. With it no template can match, even though every DIP still equals
    // FILTER SWEEP's.
    sweep[param::rampShape] = 0.0f;
    EXPECT_EQ (matchingTemplateName (sweep, factory), "");

    // Depth within 0.005 matches; beyond, or another source, does not.
    auto near = applyDipTemplate (paramDefaults(), factoryTemplate ("FILTER SWEEP"));
    // FILTER SWEEP's DIP 8 depth is 0.5. The value 0.504 lies 0.004 away and matches; 0.506 lies
    // 0.006 away and does not.
    near[(size_t) param::dipDepth (7)] = 0.504f;
    EXPECT_EQ (matchingTemplateName (near, factory), "FILTER SWEEP");
    near[(size_t) param::dipDepth (7)] = 0.506f;
    EXPECT_EQ (matchingTemplateName (near, factory), "");
    near[(size_t) param::dipDepth (7)] = 0.5f;
    // With the depth back at 0.5, a source other than the template's breaks the match on its own.
    near[(size_t) param::dipSource (7)] = 1.0f;
    EXPECT_EQ (matchingTemplateName (near, factory), "");

    // BOUNCE at 1 BAR with every DIP off is not AURORA GATE unless its steps are there.
    auto bare = paramDefaults();
    bare[param::rampShape] = 1.0f;
    bare[param::rampRate] = 6.0f;
    // Shape 1 and rate 6 with every DIP off equal AURORA GATE's RAMP settings, yet without its
    // step pattern nothing is named.
    EXPECT_EQ (matchingTemplateName (bare, factory), "");

    auto gate = applyDipTemplate (paramDefaults(), factoryTemplate ("AURORA GATE"));
    EXPECT_EQ (matchingTemplateName (gate, factory), "AURORA GATE");
    // Each change touches one step setting. step(40) lies past AURORA GATE's sixteen played steps,
    // so recognition compares all 64 steps, not just the played ones.
    const struct Change { const char* what; int index; float value; } changes[] {
        { "a step", param::step (40), 0.5f },
        { "the length", param::seqLength, 7.0f },
        { "the rate", param::seqRate, 3.0f },
        { "the gate", param::seqGate, 0.2f },
        { "the glide", param::seqGlide, 0.4f },
    };
    for (const auto& c : changes)
    {
        auto changed = gate;
        changed[(size_t) c.index] = c.value;
        EXPECT_EQ (matchingTemplateName (changed, factory), "") << c.what;
    }

    // A template without DIPs or steps names nothing.
    const std::vector<DipTemplate> empty { DipTemplate ("EMPTY", 1, 6, {}, {}) };
    // A template with neither DIPs nor steps would otherwise match any state sharing its RAMP
    // settings. bare has exactly those settings, so matchingTemplateName must skip such a
    // template.
    EXPECT_EQ (matchingTemplateName (bare, empty), "");
}

// Through the optional pointer, dipTargetName also reports a module prefix. The prefix is empty
// for fixed targets and is COLOR or MOTION for the slot DIPs 7..10 (0-based).
TEST (DipTemplates, DipTargetNamesFollowTheEffectInTheSlot)
{
    auto v = paramDefaults();
    // The prefix starts out holding a stale value, to show that every call overwrites it,
    // including with the empty string.
    juce::String prefix ("stale");

    // DIPs outside the slots: their plain names, no prefix; out-of-range indices clamp.
    const struct Plain { int dip; const char* name; } plain[] {
        { 0, "FOCUS" },  { 1, "SPEED" },  { 2, "PITCH" },   { 3, "BLUR" },   { 4, "DENSITY" }, { 5, "REGEN" },
        { 6, "QORV MIX" }, { 11, "AGE" }, { 12, "ECHO" },   { 13, "ECHO FB" }, { 14, "SPACE" }, { 15, "MIX" },
        { -1, "FOCUS" }, { 16, "MIX" },  { 99, "MIX" },
    };
    for (const auto& c : plain)
    {
        EXPECT_EQ (dipTargetName (v, c.dip, &prefix), c.name) << c.dip;
        EXPECT_EQ (prefix, "") << c.dip;
    }

    // The four slot DIPs, for every effect type in each slot.
    for (int type = 0; type <= 16; ++type)
    {
        v[param::colorType] = (float) type;
        v[param::motionType] = (float) type;
        for (int dip = 7; dip <= 10; ++dip)
        {
            // DIPs 7 and 9 are the slots' A knobs, 8 and 10 their B knobs. Type 0 gives the plain
            // target name, type 16 falls back to A or B, and types 1..15 use the effect's own knob
            // name.
            const int knob = dip == 7 || dip == 9 ? 0 : 1;
            const char* expected = type == 0 ? dipTargetNames[(size_t) dip]
                                   : type > 15 ? (knob == 0 ? "A" : "B")
                                               : effectKnobName (type, knob);
            EXPECT_EQ (dipTargetName (v, dip, &prefix), expected) << "type " << type << " DIP " << dip;
            EXPECT_EQ (prefix, dip <= 8 ? "COLOR" : "MOTION");
        }
    }

    v[param::colorType] = (float) EffectType::Drive;
    // Without the pointer only the name comes back. DRIVE and TONE are the Drive knobs, and type 0
    // returns to the plain name, here COLOR B.
    EXPECT_EQ (dipTargetName (v, 7), "DRIVE");
    EXPECT_EQ (dipTargetName (v, 8), "TONE");
    v[param::colorType] = 0.0f;
    EXPECT_EQ (dipTargetName (v, 8), "COLOR B");
}

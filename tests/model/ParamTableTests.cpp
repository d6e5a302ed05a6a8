/*
 * Checks the parameter table as data: its size and unique identifiers, the rules each kind of row
 * keeps, the fixed indices of the step and DIP families, and how rows are filed into modules and
 * into the groups the DIP templates wake. Rows are looked up by index through paramSpecs() or by
 * identifier through paramIndexOf(), and the param:: helpers compute the indices of repeated
 * families.
 */
#include "model/DipTargets.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace qorv::kyt;

namespace
{
    // Indexes without a bounds check, so callers pass an index from 0 to numParams - 1.
    const ParamSpec& spec (int index) { return paramSpecs()[(size_t) index]; }

} // namespace

TEST (ParamTable, HasOneEntryPerParameterWithUniqueIdentifiers)
{
    const auto& specs = paramSpecs();
    ASSERT_EQ ((int) specs.size(), numParams);
    EXPECT_EQ (specs.front().id, "qorv_mode");
    EXPECT_EQ (specs.back().id, "space_type");

    std::set<std::string> ids;
    for (const auto& e : specs)
    {
        EXPECT_FALSE (e.id.empty());
        EXPECT_FALSE (e.name.empty()) << e.id;
        // set::insert returns false as its second member when the identifier is already present,
        // which marks a duplicate.
        EXPECT_TRUE (ids.insert (e.id).second) << "duplicate " << e.id;
    }
}

TEST (ParamTable, EveryEntryKeepsTheInvariantsOfItsKind)
{
    for (const auto& e : paramSpecs())
    {
        SCOPED_TRACE (e.id);
        EXPECT_LT (e.minValue, e.maxValue);
        EXPECT_GE (e.defaultValue, e.minValue);
        EXPECT_LE (e.defaultValue, e.maxValue);

        // A choice spans 0 to N - 1 so the stored value is the entry index; a default with a
        // fraction would fall between two entries.
        switch (e.kind)
        {
            case ParamKind::Choice:
                ASSERT_FALSE (e.choices.empty());
                EXPECT_EQ (e.minValue, 0.0f);
                EXPECT_EQ (e.maxValue, (float) e.choices.size() - 1.0f);
                EXPECT_EQ (e.defaultValue, std::floor (e.defaultValue));
                break;
            case ParamKind::Bool:
                EXPECT_EQ (e.minValue, 0.0f);
                EXPECT_EQ (e.maxValue, 1.0f);
                EXPECT_TRUE (e.defaultValue == 0.0f || e.defaultValue == 1.0f);
                EXPECT_TRUE (e.choices.empty());
                break;
            case ParamKind::Int:
                EXPECT_EQ (e.minValue, std::floor (e.minValue));
                EXPECT_EQ (e.maxValue, std::floor (e.maxValue));
                EXPECT_EQ (e.defaultValue, std::floor (e.defaultValue));
                break;
            case ParamKind::Float:
                EXPECT_TRUE (e.choices.empty());
                break;
        }
    }
}

TEST (ParamTable, ChoiceCountsFollowTheirLists)
{
    // maxValue is the entry count minus one: seq_length at 63 has 64 entries, qorv_mode at 3 has
    // four.
    const struct { const char* id; int maxValue; } cases[] {
        { "qorv_mode", 3 },   { "qorv_length", 13 }, { "color_type", 15 }, { "ramp_shape", 5 },
        { "ramp_rate", 10 },  { "seq_length", 63 },  { "dip1_src", 2 },    { "loop_speed", 2 },
        { "loop_bars", 4 },   { "qorv_reach", 2 },   { "filter_type", 6 }, { "env_trigger", 3 },
        { "echo_type", 3 },   { "space_type", 5 },   { "echo_div", 13 },   { "motion_type", 15 },
    };

    for (const auto& c : cases)
    {
        const int i = paramIndexOf (c.id);
        ASSERT_GE (i, 0) << c.id;
        EXPECT_EQ (spec (i).kind, ParamKind::Choice) << c.id;
        EXPECT_EQ (spec (i).maxValue, (float) c.maxValue) << c.id;
    }
}

TEST (ParamTable, EightFloatsCarryASkewCentreInsideTheirRange)
{
    // A centre of 0 means no skew. The found set must equal this one exactly, so adding or
    // dropping a skew anywhere fails the test.
    const std::set<int> expected { 1, 5, 33, 35, 173, 177, 178, 180 };
    std::set<int> found;

    for (int i = 0; i < numParams; ++i)
    {
        const auto& e = spec (i);
        if (e.centre == 0.0f)
            continue;
        EXPECT_EQ (e.kind, ParamKind::Float) << e.id;
        EXPECT_GT (e.centre, e.minValue) << e.id;
        EXPECT_LT (e.centre, e.maxValue) << e.id;
        found.insert (i);
    }

    EXPECT_EQ (found, expected);
}

TEST (ParamTable, FamiliesSitAtTheirIndices)
{
    // Steps 1 to 16 sit at 78 to 93, the 16 DIP sources at 94 to 109, and steps 17 to 64 resume at
    // 110 and end at 157 (48 rows). param::step(k) must jump that gap.
    const struct { int index; const char* id; const char* name; } cases[] {
        { 42, "dip1_on", "DIP 1" },          { 43, "dip1_depth", "DIP 1 Depth" },
        { 44, "dip2_on", "DIP 2" },          { 73, "dip16_depth", "DIP 16 Depth" },
        { 78, "seq_step1", "Step 1" },       { 93, "seq_step16", "Step 16" },
        { 94, "dip1_src", "DIP 1 Source" },  { 109, "dip16_src", "DIP 16 Source" },
        { 110, "seq_step17", "Step 17" },    { 157, "seq_step64", "Step 64" },
        { 158, "loop_level", "Loop Level" }, { 173, "filter_cutoff", "Cutoff" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (spec (c.index).id, c.id);
        EXPECT_EQ (spec (c.index).name, c.name);
    }

    // The helpers are checked for every k and j, not only at the sampled rows above.
    for (int k = 0; k < param::numSteps; ++k)
        EXPECT_EQ (spec (param::step (k)).id, "seq_step" + std::to_string (k + 1));

    for (int j = 0; j < param::numDips; ++j)
    {
        const auto n = std::to_string (j + 1);
        EXPECT_EQ (spec (param::dipOn (j)).id, "dip" + n + "_on");
        EXPECT_EQ (spec (param::dipDepth (j)).id, "dip" + n + "_depth");
        EXPECT_EQ (spec (param::dipSource (j)).id, "dip" + n + "_src");
        EXPECT_EQ (spec (param::dipOn (j)).defaultValue, 0.0f);
        EXPECT_EQ (spec (param::dipDepth (j)).defaultValue, 0.5f);
    }
}

TEST (ParamTable, StepCountTextsNameTheNumberOfSteps)
{
    const auto& choices = spec (param::seqLength).choices;
    ASSERT_EQ (choices.size(), 64u);
    EXPECT_EQ (choices[0], "1 STEP");
    EXPECT_EQ (choices[1], "2 STEPS");
    EXPECT_EQ (choices[63], "64 STEPS");
    // The default doubles as an entry index; "16 STEPS" requires a default of 15.
    EXPECT_EQ (choices[(size_t) spec (param::seqLength).defaultValue], "16 STEPS");
}

TEST (ParamTable, SwitchesStartAsTheUserExpects)
{
    // The module switches form one contiguous index range, and every switch in it starts on.
    for (int i = param::firstModuleSwitch; i <= param::lastModuleSwitch; ++i)
        EXPECT_EQ (spec (i).defaultValue, 1.0f) << spec (i).id;

    for (const auto* id : { "bypass", "qorv_capture", "loop_reverse" })
        EXPECT_EQ (spec (paramIndexOf (id)).defaultValue, 0.0f) << id;

    EXPECT_EQ (spec (param::loopSync).defaultValue, 1.0f);
}

TEST (ParamTable, EveryRowBelongsToTheModuleItsIdentifierNames)
{
    // A row filed under the wrong module would be reset, rolled and shown with another module.
    const struct
    {
        Module module;
        std::vector<std::string> prefixes;
        const char* onSwitch;
    } modules[] {
        { Module::Qorv, { "qorv_" }, "qorv_on" },       { Module::Filter, { "filter_" }, "filter_on" },
        { Module::Env, { "env_" }, "env_on" },          { Module::Color, { "color_" }, "color_on" },
        { Module::Motion, { "motion_" }, "motion_on" }, { Module::Age, { "age_" }, "age_on" },
        { Module::Echo, { "echo_" }, "echo_on" },       { Module::Space, { "space_" }, "space_on" },
        { Module::Output, { "wet_mix", "output_gain", "bypass" }, nullptr },
        { Module::Ramp, { "ramp_" }, "ramp_on" },       { Module::Steps, { "seq_", "steps_on" }, "steps_on" },
        { Module::Dips, { "dip" }, nullptr },           { Module::Looper, { "loop_" }, nullptr },
    };
    // The list must name every module once, or the filed count below cannot reach the table size.
    ASSERT_EQ (std::size (modules), (size_t) numModules);

    const auto& specs = paramSpecs();
    for (const auto& m : modules)
    {
        SCOPED_TRACE (moduleName (m.module));
        for (int i : paramsOf (m.module))
        {
            const auto& id = specs[(size_t) i].id;
            // rfind(p, 0) == 0 tests for a prefix. The Output module lists its three full
            // identifiers because they share no prefix.
            EXPECT_TRUE (std::any_of (m.prefixes.begin(), m.prefixes.end(),
                                      [&id] (const std::string& p) { return id.rfind (p, 0) == 0; }))
                << id;
        }
        const int on = switchOf (m.module);
        // switchOf returns a negative index for a module without a switch, which is compared with
        // the empty string.
        EXPECT_EQ (on < 0 ? std::string() : specs[(size_t) on].id, m.onSwitch != nullptr ? m.onSwitch : "");
    }

    size_t filed = 0;
    for (int m = 0; m < numModules; ++m)
        filed += paramsOf ((Module) m).size();
    // The per-module counts must sum to the table size, so no row is left unfiled.
    EXPECT_EQ (filed, specs.size()) << "every parameter in exactly one module";
}

TEST (ParamTable, GroupsAreTheIndexRangesTheDipTemplatesWake)
{
    // A template wakes an effect through its first block of settings; the effect's switch, its
    // kind and every later setting (the reach, the looper ...) belong to no group.
    const struct
    {
        int first, last;
        Group group;
    } ranges[] {
        { -3, -1, Group::Other },   { 0, 11, Group::Qorv },    { 12, 15, Group::Color },
        { 16, 19, Group::Motion },  { 20, 24, Group::Age },    { 25, 30, Group::Echo },
        { 31, 36, Group::Space },   { 37, numParams + 2, Group::Other },
    };
    // The ranges reach past both ends of the table, -3 to -1 and up to numParams + 2, and those
    // indices must also fall to Other.
    for (const auto& r : ranges)
        for (int i = r.first; i <= r.last; ++i)
            EXPECT_EQ (groupOfParam (i), r.group) << i;
}

TEST (ParamTable, OnlyContinuousSettingsGlideAndEveryShownRowHasItsTexts)
{
    // A choice that glided would pass through the choices between; a control without its help
    // text would show no tooltip.
    for (const auto& spec : paramSpecs())
    {
        // Only floats may glide and only choices may be marked as a kind; every row needs help
        // text.
        if (spec.glides)
        {
            EXPECT_EQ (spec.kind, ParamKind::Float) << spec.id;
        }
        if (spec.isKind)
        {
            EXPECT_EQ (spec.kind, ParamKind::Choice) << spec.id;
        }
        EXPECT_FALSE (spec.help.empty()) << spec.id;
    }
}

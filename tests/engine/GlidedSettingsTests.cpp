// The rows of the parameter table that say they glide and the settings the engine glides are one
// set: a row marked to glide lands in exactly one glided field of a unit's settings, and no field
// is glided for a row that is not marked.

#include "engine/GlidedSettings.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qorv::kyt;

TEST (GlidedSettings, EveryRowMarkedToGlideIsGlidedOnceAndNoOtherRowIs)
{
    std::vector<int> timesGlided ((size_t) numParams, 0);
    glided::eachList ([&] (const auto& list)
    {
        for (const auto& field : list)
        {
            ASSERT_GE (field.param, 0);
            ASSERT_LT (field.param, numParams);
            ++timesGlided[(size_t) field.param];
        }
    });

    const auto& specs = paramSpecs();
    int marked = 0;
    for (int i = 0; i < numParams; ++i)
    {
        const auto& spec = specs[(size_t) i];
        marked += spec.glides ? 1 : 0;
        EXPECT_EQ (timesGlided[(size_t) i], spec.glides ? 1 : 0) << spec.id;
    }
    EXPECT_GT (marked, 0);
}

TEST (GlidedSettings, AFieldGlidesFromWhereItWasAndOnlyItsOwn)
{
    // The walk hands each listed field to the glide with its parameter and writes back what comes
    // out; the fields it does not list stay as the settings map made them.
    AgeSettings age { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.75f, 32 };
    std::vector<int> asked;
    glideFields (age, glided::age, [&] (int which, float target, bool jump)
    {
        EXPECT_FALSE (jump);
        asked.push_back (which);
        return target + 1.0f;
    });
    EXPECT_EQ (asked, (std::vector<int> { param::ageWow, param::ageFlutter, param::ageSaturate, param::ageLoss, param::ageDropout }));
    EXPECT_FLOAT_EQ (age.wow, 1.1f);
    EXPECT_FLOAT_EQ (age.dropout, 1.5f);
    EXPECT_FLOAT_EQ (age.switchGain, 0.75f);
    EXPECT_EQ (age.chunkLength, 32);
}

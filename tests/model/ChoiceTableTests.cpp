/*
 * Checks the shared choice lists against the parameter table and against the lengths the engine
 * reads from them. Each list is a fixed array of Choice entries, and the two helpers flatten one
 * into its texts or its values, so every test compares plain vectors and a mismatch prints the
 * whole list.
 */
#include "model/ChoiceTables.h"
#include "model/ParamSpec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qorv::kyt;

namespace
{
    // The array is taken by reference, so its size is deduced and every entry is copied; passing a
    // pointer would not compile here.
    template <typename Value, std::size_t size>
    std::vector<std::string> textsOf (const Choice<Value> (&list)[size])
    {
        std::vector<std::string> texts;
        for (const auto& choice : list)
            texts.emplace_back (choice.text);
        return texts;
    }

    template <typename Value, std::size_t size>
    std::vector<double> valuesOf (const Choice<Value> (&list)[size])
    {
        std::vector<double> values;
        for (const auto& choice : list)
            values.push_back ((double) choice.value);
        return values;
    }
} // namespace

// Each of the note-length and rate lists feeds two parameters, so one edit to a list shows up in
// both rows and must still match the texts the table hands to hosts.
TEST (ChoiceTables, EveryParameterShowsTheTextsOfTheValuesTheEngineUses)
{
    const struct
    {
        const char* id;
        std::vector<std::string> texts;
    } cases[] {
        { "qorv_length", textsOf (noteLengthChoices) }, { "echo_div", textsOf (noteLengthChoices) },
        { "ramp_rate", textsOf (rateChoices) },         { "seq_rate", textsOf (rateChoices) },
        { "loop_speed", textsOf (loopSpeedChoices) },   { "loop_bars", textsOf (loopBarChoices) },
    };

    for (const auto& c : cases)
    {
        const int index = paramIndexOf (c.id);
        ASSERT_GE (index, 0) << c.id;
        EXPECT_EQ (paramSpecs()[(size_t) index].choices, c.texts) << c.id;
    }
}

// Values count quarter notes: "1/4" is 1.0 and a bar is 4.0. A dotted length is 1.5 times the
// plain one (1/8D = 0.5 × 1.5 = 0.75) and a triplet two thirds of it (1/8T = 0.5 × 2/3 = 1/3).
// FREE in the loop bars is 0.
TEST (ChoiceTables, EachTextStandsForItsLength)
{
    const struct
    {
        std::vector<std::string> texts;
        std::vector<double> values;
        std::vector<std::string> expectedTexts;
        std::vector<double> expectedValues;
    } cases[] {
        { textsOf (noteLengthChoices), valuesOf (noteLengthChoices),
          { "1/32", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2", "1 BAR", "2 BARS", "4 BARS" },
          { 0.125, 1.0 / 6.0, 0.25, 0.375, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0, 1.5, 2.0, 4.0, 8.0, 16.0 } },
        { textsOf (rateChoices), valuesOf (rateChoices),
          { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1 BAR", "2 BARS", "4 BARS", "8 BARS", "16 BARS" },
          { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0 } },
        { textsOf (loopSpeedChoices), valuesOf (loopSpeedChoices), { "1/2x", "1x", "2x" }, { 0.5, 1.0, 2.0 } },
        { textsOf (loopBarChoices), valuesOf (loopBarChoices), { "FREE", "1 BAR", "2 BARS", "4 BARS", "8 BARS" },
          { 0.0, 1.0, 2.0, 4.0, 8.0 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.texts, c.expectedTexts);
        EXPECT_EQ (c.values, c.expectedValues) << c.texts.front();
    }
}

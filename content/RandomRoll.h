#pragma once

// RANDOM: new values for chosen categories of the sound, by an amount from 0 (nothing moves) to 1
// (everything takes its new value). Pure function on a parameter vector; message thread.

#include "model/ParamSpec.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace qorv::kyt
{

/** One of the nine RANDOM categories: the key of its chip (its module's name), the chip's help
    text and the parameters a roll moves for it, in the order it moves them: the rows of its
    module that RANDOM moves, the module's kind first. */
struct RandomCategory
{
    juce::String name;
    juce::String help;
    std::vector<int> parameterIndices;
};

/** The nine categories in the order they are rolled and described: QORV, COLOR, MOTION, AGE,
    ECHO, SPACE, DIPS, STEPS, LOOPER. Built on first use. DIPS has no parameters of its own (it
    is random DIPs); STEPS also gets a new pattern and length. */
const std::vector<RandomCategory>& randomCategories();

/** What a roll without a choice of its own takes (a MIDI RANDOM without an editor, the RANDOM
    dock before the user chose): QORV, COLOR and DIPS at amount 0.6. */
const juce::StringArray& defaultRollKeys();
inline constexpr float defaultRollAmount = 0.6f;

/** Rolls the categories whose names equal one of the keys (exact compare; other keys are
    ignored, repeats and order make no difference) by amount (clamped to 0..1).

    A new target is drawn for every rollable parameter first, whatever the keys (42 to 46
    draws). Then each chosen category in table order: a choice or switch takes its target when
    amount beats a fresh draw, a continuous value moves towards its target by amount in its
    normalised range. STEPS then blends in a random pattern and draws whether to take its
    length; DIPS last: random DIPs, their depths scaled by 0.35 + 0.65 * amount.

    Amount 0 (or less, or not a number) changes nothing: after the targets are drawn the values
    come back as they were, DIPs included.

    description is replaced by the rolled category names joined with " + ", DIPS with the new
    RAMP shape and rate, for example "QORV + COLOR + DIPS (RISE 1/4)". Every random value comes
    from r; the order of the draws is part of the result. */
ParamVector rollRandom (ParamVector values, const juce::StringArray& keys, float amount, juce::Random& r,
                        juce::String& description);

} // namespace qorv::kyt

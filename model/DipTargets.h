#pragma once

// What each of the sixteen DIPs moves: one table for the engine, which applies the DIPs, for the
// content that writes DIP settings (templates, random DIPs) and for the editor that names them.
// Plain constants, safe anywhere; only the group of a parameter reads the parameter table.

#include "model/ParamSpec.h"

#include <array>

namespace qorv::kyt
{

/** The groups that can be asleep and woken, in the order they are woken. */
inline constexpr int numWakeableGroups = 6;

/** The group of a parameter (its row's): the effect whose settings it belongs to. Indices outside
    the table are Other. */
inline Group groupOfParam (int index)
{
    return index >= 0 && index < numParams ? paramSpecs()[(size_t) index].group : Group::Other;
}

/** One DIP's target: the parameter it moves, its name as the user reads it, and its group. */
struct DipTarget
{
    int param;
    const char* name;
    Group group;
};

/** DIP 1 to 16. COLOR and MOTION keep their slot names here; the knob names of the effect in
    the slot are a separate lookup (`effectKnobName`). */
inline constexpr std::array<DipTarget, param::numDips> dipTargets { {
    { param::qorvFocus, "FOCUS", Group::Qorv },
    { param::qorvSpeed, "SPEED", Group::Qorv },
    { param::qorvPitch, "PITCH", Group::Qorv },
    { param::qorvBlur, "BLUR", Group::Qorv },
    { param::qorvDensity, "DENSITY", Group::Qorv },
    { param::qorvRegen, "REGEN", Group::Qorv },
    { param::qorvMix, "QORV MIX", Group::Qorv },
    { param::colorA, "COLOR A", Group::Color },
    { param::colorB, "COLOR B", Group::Color },
    { param::motionA, "MOTION A", Group::Motion },
    { param::motionB, "MOTION B", Group::Motion },
    { param::ageWow, "AGE", Group::Age },
    { param::echoLevel, "ECHO", Group::Echo },
    { param::echoFeedback, "ECHO FB", Group::Echo },
    { param::spaceLevel, "SPACE", Group::Space },
    { param::wetMix, "MIX", Group::Mix },
} };

namespace detail
{
    template <typename T, typename Field>
    constexpr std::array<T, param::numDips> dipColumn (Field field) noexcept
    {
        std::array<T, param::numDips> column {};
        for (size_t j = 0; j < column.size(); ++j)
            column[j] = field (dipTargets[j]);
        return column;
    }
} // namespace detail

/** The parameter DIP j (0..15) moves. */
inline constexpr std::array<int, param::numDips> dipTargetParams =
    detail::dipColumn<int> ([] (const DipTarget& t) constexpr { return t.param; });

/** The display name of DIP j (0..15). */
inline constexpr std::array<const char*, param::numDips> dipTargetNames =
    detail::dipColumn<const char*> ([] (const DipTarget& t) constexpr { return t.name; });

/** The AGE DIP (DIP 12) moves its target and the four other AGE amounts with it, by one amount. */
inline constexpr int ageDip = 11;
inline constexpr std::array<int, 5> ageDipParams {
    param::ageWow, param::ageFlutter, param::ageSaturate, param::ageLoss, param::ageDropout,
};

static_assert (dipTargetParams[ageDip] == ageDipParams[0]);
static_assert (dipTargetParams[0] == 1 && dipTargetParams[7] == 13 && dipTargetParams[15] == 37);

} // namespace qorv::kyt

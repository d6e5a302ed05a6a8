#pragma once

// What each of the sixteen DIPs moves: one table for the engine, which applies the DIPs, for the
// content that writes DIP settings (templates, random DIPs) and for the editor that names them.
// Plain constants, safe anywhere.

#include "model/ParamSpec.h"

#include <array>

namespace qorv::kyt
{

/** The effect group a DIP or a parameter belongs to. A group that is switched off ("asleep") is
    woken when a DIP that needs it is switched on. Mix (the DIP on `wet_mix`) is never woken;
    Other is every parameter outside the groups. */
enum class Group : int
{
    Qorv = 0,
    Color = 1,
    Motion = 2,
    Age = 3,
    Echo = 4,
    Space = 5,
    Mix = 6,
    Other = 7
};

/** The groups that can be asleep and woken, in the order they are woken. */
inline constexpr int numWakeableGroups = 6;

/** The group of a parameter: the effect whose settings it belongs to. Indices outside the
    effects (the mix, output, modulation and everything after) are Other. */
constexpr Group groupOfParam (int index) noexcept
{
    if (index < 0)
        return Group::Other;
    if (index <= param::qorvReverse)
        return Group::Qorv;
    if (index <= param::colorMix)
        return Group::Color;
    if (index <= param::motionMix)
        return Group::Motion;
    if (index <= param::ageDropout)
        return Group::Age;
    if (index <= param::echoPingpong)
        return Group::Echo;
    if (index <= param::spaceFreeze)
        return Group::Space;
    return Group::Other;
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

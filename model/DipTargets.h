#pragma once

// What each of the sixteen DIPs moves. One table for the engine, which applies the DIPs, and for
// the content that writes DIP settings (templates, random DIPs). Plain constants, safe anywhere.

#include "model/ParamSpec.h"

#include <array>

namespace qorv::kyt
{

/** The parameter DIP j (0..15) moves. */
inline constexpr std::array<int, param::numDips> dipTargetParams {
    param::qorvFocus,    param::qorvSpeed, param::qorvPitch, param::qorvBlur,     param::qorvDensity, param::qorvRegen,
    param::qorvMix,      param::colorA,    param::colorB,    param::motionA,      param::motionB,     param::ageWow,
    param::echoLevel,    param::echoFeedback, param::spaceLevel, param::wetMix,
};

/** The AGE DIP (DIP 12) moves its target and the four other AGE amounts with it, by one amount. */
inline constexpr int ageDip = 11;
inline constexpr std::array<int, 5> ageDipParams {
    param::ageWow, param::ageFlutter, param::ageSaturate, param::ageLoss, param::ageDropout,
};

static_assert (dipTargetParams[ageDip] == ageDipParams[0]);

} // namespace qorv::kyt

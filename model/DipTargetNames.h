#pragma once

#include <array>

namespace qorv::kyt
{

/** What each of the sixteen DIPs moves, DIP 1 to 16, as the user reads it. COLOR and MOTION keep
    their slot names here; the effect-dependent knob names are a separate lookup. */
inline constexpr std::array<const char*, 16> dipTargetNames { "FOCUS",   "SPEED",    "PITCH",    "BLUR",
                                                              "DENSITY", "REGEN",    "QORV MIX", "COLOR A",
                                                              "COLOR B", "MOTION A", "MOTION B", "AGE",
                                                              "ECHO",    "ECHO FB",  "SPACE",    "MIX" };

} // namespace qorv::kyt

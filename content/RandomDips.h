#pragma once

// DIPS RANDOM: a new random DIP set over a parameter vector. Pure function; message thread.

#include "content/DipWriter.h"

namespace qorv::kyt
{

/** Switches on 2 to 5 random DIPs with random signed depths and sources (all other DIPs off,
    their depths and sources kept), gives RAMP a random shape and rate, wakes with random settings
    every effect a chosen DIP needs that was asleep, sets `seq_gate` to 0, and gives STEPS a new
    random pattern, rate and glide when a chosen DIP follows STEPS. description is replaced by a
    line that says what was drawn, for example
    "RISE 1/4:  SPACE +58%  SPEED -12% (STEPS)   |   STEPS 1/32 x4   |   ON: PULSE, SPACE".
    Every random value is drawn from r; the order of the draws is part of the result. */
ParamVector randomizeDips (ParamVector values, juce::Random& r, juce::String& description);

/** The random settings that wake a group, drawn from r in list order (none for Mix and Other). */
WakeList randomWake (Group group, juce::Random& r);

} // namespace qorv::kyt

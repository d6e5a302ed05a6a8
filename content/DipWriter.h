#pragma once

// Writing a set of DIPs into a parameter vector, shared by the DIP templates and random DIPs:
// the RAMP setting, sixteen depths, and the effects the new DIPs need woken when they are off.
// Pure functions on copies of the vector; message thread.

#include "model/DipTargets.h"
#include "model/ParamSpec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace qorv::kyt
{

/** (parameter index, plain value) pairs, applied over a vector in list order. */
using WakeList = std::vector<std::pair<int, float>>;

/** Sixteen DIP depths, DIP 1 to 16; 0 means the DIP is off. */
using DipDepths = std::array<float, param::numDips>;

/** A group is asleep when its effect is switched off in the sense the DIPs care about: no mode,
    no effect type or no mix, no AGE amount, no ECHO or SPACE level. Mix and Other never are.
    The module switches play no part. */
bool isAsleep (const ParamVector& values, Group group) noexcept;

/** What wakes a group that its own wake values left asleep, in the order written. */
const WakeList& groupDefaults (Group group);

/** The parameters of a group that describe how it sounds once awake: what a saved template
    records to wake it, and the only parameters a template read from a file may set. */
const std::vector<int>& groupWakeParams (Group group);

/** Writes `ramp_shape` (clamped to 1..5, so RAMP is never OFF afterwards), `ramp_rate` (clamped
    to 0..10) and the sixteen DIPs: a DIP is on when its depth is not 0 (a depth that is not a
    number counts as 0), then its depth is clamped to -1..1; a DIP that is off keeps its depth.
    Sources are not touched. Each group 0..5 that a DIP switched on needs and that was asleep in
    the values as given gets the pairs wakeFor returns (called once, in group order; indices
    outside the table and values that are not numbers are skipped), and its defaults when it is
    still asleep after them. A group that was awake is never changed. */
ParamVector writeDips (ParamVector values, int shape, int rate, const DipDepths& depths,
                       const std::function<WakeList (Group)>& wakeFor);

/** The display name of DIP j (0..15). For COLOR A/B and MOTION A/B it is the knob name of the
    effect in that slot ("DRIVE", "TONE"), or the slot's own name while the slot is OFF; prefix,
    when given, is emptied and set to "COLOR" or "MOTION" for those four DIPs. Out-of-range DIP
    indices read as the nearest DIP. */
juce::String dipTargetName (const ParamVector& values, int j, juce::String* prefix = nullptr);

} // namespace qorv::kyt

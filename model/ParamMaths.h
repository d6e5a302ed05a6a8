#pragma once

// Defaults and the normalised (0..1) form of every parameter, with the host parameters' skew.
// Plain C++, so the engine and the content can use it without the framework's processor module.

#include "model/ParamSpec.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

/** Fills values with every parameter's default. */
void paramDefaults (float* values) noexcept;
ParamVector paramDefaults() noexcept;

/** The skew of a parameter's normalised range: the centre lands at 0.5; 1 when the centre is
    not strictly inside the range. Shared by the host parameters and the engine's own mapping,
    so a value computed in the normalised domain lands where the host's knob would put it. */
float paramSkew (const ParamSpec& spec) noexcept;

/** What the mapping to 0..1 needs of a parameter: its range and its skew, with the skew's
    inverse, worked out once. */
struct ParamRange
{
    float minValue = 0.0f, maxValue = 1.0f;
    float skew = 1.0f, inverseSkew = 1.0f;

    float normalise (float v) const noexcept
    {
        float t = (v - minValue) / (maxValue - minValue);
        t = std::clamp (t, 0.0f, 1.0f);
        return skew != 1.0f ? std::pow (t, skew) : t;
    }

    float denormalise (float t) const noexcept
    {
        t = std::clamp (t, 0.0f, 1.0f);
        if (skew != 1.0f)
            t = std::pow (t, inverseSkew);
        return (maxValue - minValue) * t + minValue;
    }
};

/** Every parameter's range in index order (numParams entries), for code that maps many values:
    one lookup instead of one per value. Built on first use from any thread, like the table. */
const ParamRange* paramRanges() noexcept;

/** Plain value <-> 0..1, with the host parameters' skew. Safe on the audio thread once the
    table exists (the first processor builds it). Out-of-range indices use the nearest entry. */
float normaliseParam (int index, float plainValue) noexcept;
float denormaliseParam (int index, float normalisedValue) noexcept;

} // namespace qorv::kyt

#pragma once

// Defaults and the normalised (0..1) form of every parameter, with the host parameters' skew.
// Plain C++, so the engine and the content can use it without the framework's processor module.

#include "model/ParamSpec.h"

namespace qorv::kyt
{

/** Fills values with every parameter's default. */
void paramDefaults (float* values) noexcept;
ParamVector paramDefaults() noexcept;

/** The skew of a parameter's normalised range: the centre lands at 0.5; 1 when the centre is
    not strictly inside the range. Shared by the host parameters and the engine's own mapping,
    so a value computed in the normalised domain lands where the host's knob would put it. */
float paramSkew (const ParamSpec& spec) noexcept;

/** Plain value <-> 0..1, with the host parameters' skew. Safe on the audio thread once the
    table exists (the first processor builds it). Out-of-range indices use the nearest entry. */
float normaliseParam (int index, float plainValue) noexcept;
float denormaliseParam (int index, float normalisedValue) noexcept;

} // namespace qorv::kyt

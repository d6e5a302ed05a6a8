#pragma once

#include "core/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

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

/** The host's text for a Float parameter's plain value. maximumLength is ignored. */
juce::String paramValueToText (const ParamSpec& spec, float value, int maximumLength);

/** The host parameter object that stands for one table entry. */
std::unique_ptr<juce::RangedAudioParameter> makeHostParameter (const ParamSpec& spec);

} // namespace qorv::kyt

#pragma once

#include "model/ParamMaths.h"
#include "model/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qorv::kyt
{

/** The host's text for a Float parameter's plain value. maximumLength is ignored. */
juce::String paramValueToText (const ParamSpec& spec, float value, int maximumLength);

/** The host parameter object that stands for one table entry. */
std::unique_ptr<juce::RangedAudioParameter> makeHostParameter (const ParamSpec& spec);

} // namespace qorv::kyt

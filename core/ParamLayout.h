#pragma once

#include "model/ParamMaths.h"
#include "model/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qorv::kyt
{

/** The host's text for a Float parameter's plain value. maximumLength is ignored. */
juce::String paramValueToText (const ParamSpec& spec, float value, int maximumLength);

/** The plain value a typed or host-given text stands for: the inverse of paramValueToText, so
    every text the host shows reads back as the value it shows. The unit in the text counts
    ("250 ms" of a parameter in seconds is 0.25, "2 kHz" is 2000); without one, the number is in
    the unit the parameter's texts use (a share shown in per cent is read in per cent, a time in
    seconds in seconds). Text without a number gives 0 of that unit. */
float paramValueFromText (const ParamSpec& spec, const juce::String& text);

/** The host parameter object that stands for one table entry. */
std::unique_ptr<juce::RangedAudioParameter> makeHostParameter (const ParamSpec& spec);

} // namespace qorv::kyt

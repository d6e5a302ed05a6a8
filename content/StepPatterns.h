#pragma once

// Ready-made sequences for STEPS: the factory patterns of the PATTERNS menu and random patterns.
// Plain data and pure functions; message thread.

#include "model/ParamSpec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace qorv::kyt
{

/** One step pattern. All 64 steps are always filled, also those past the length. */
struct StepPattern
{
    juce::String name;
    std::array<float, param::numSteps> steps {}; // each 0..1
    int length = 16;                              // how many steps play, 1..64
};

/** The 18 factory patterns, in menu order (menu item n is pattern n - 1). Built on first use. */
const std::vector<StepPattern>& buildPatterns();

/** A new pattern named "RANDOM": a length of 4, 8, 16, 32 or 64 steps, and all 64 steps drawn as
    gates, five levels or a smooth line. The draws from r and their order are part of the
    result: 66 draws for gates and smooth lines, 130 for five levels. */
StepPattern randomPattern (juce::Random& r);

/** Step formulas the factory presets share with the patterns, for k = 0..63. */
float gateBuildStep (int k) noexcept;
float robotStep (int k) noexcept;

/** Writes a pattern into a parameter vector: all 64 steps, and `seq_length` as the length
    (clamped to 1..64) minus one. Rate, glide and gate stay. */
void writeSteps (ParamVector& values, const std::array<float, param::numSteps>& steps, int length) noexcept;
inline void writePattern (ParamVector& values, const StepPattern& pattern) noexcept
{
    writeSteps (values, pattern.steps, pattern.length);
}

} // namespace qorv::kyt

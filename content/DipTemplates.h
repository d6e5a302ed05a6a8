#pragma once

// DIP templates: named arrangements of the sixteen DIPs with the RAMP setting, the effects they
// need and optionally a step sequence. The 30 factory templates, applying one to a parameter
// vector, and naming the template a vector currently equals. Pure functions; message thread.

#include "content/DipWriter.h"

#include <initializer_list>

namespace qorv::kyt
{

/** (DIP index 0..15, depth) pairs. */
using DipList = std::initializer_list<std::pair<int, float>>;

struct DipTemplate
{
    DipTemplate() = default;

    /** Every field at its initial value, then the name, shape, rate, the listed depths and the
        wake list. Listed DIP indices outside 0..15 are ignored. */
    DipTemplate (juce::String templateName, int rampShape, int rampRate, DipList dips, WakeList wakeList);

    juce::String name;                                 // shown in menus and undo names; identity for matching
    int shape = 1;                                     // `ramp_shape`, 1..5
    int rate = 8;                                      // `ramp_rate`, 0..10
    DipDepths depth {};                                // 0 = the DIP is off
    std::array<bool, param::numDips> followsSteps {};  // the DIP takes its movement from STEPS
    std::array<bool, param::numDips> followsEnv {};    // ... from ENV (wins over followsSteps)
    WakeList wake;                                     // values that wake asleep groups, in list order
    bool hasSteps = false;                             // the template carries a step sequence
    std::array<float, param::numSteps> steps {};       // 0..1
    int stepLength = 16;                               // steps that play, 1..64
    int stepRate = 2;                                  // `seq_rate`, 0..10
    float stepGlide = 0.0f;                            // `seq_glide`
    float stepGate = 0.0f;                             // `seq_gate`

    /** The `dipN_src` value of DIP j: 2 ENV, 1 STEPS, 0 RAMP. */
    int sourceOf (int j) const noexcept;
};

/** A template whose DIPs follow STEPS (shape BOUNCE, rate 1 BAR) and that carries steps: the
    listed values (at most 64), then every later step i repeats step i mod length. */
DipTemplate makeStepsTemplate (juce::String name, DipList dips, WakeList wake, std::initializer_list<float> stepValues,
                               int length, int stepRate, float glide, float gate);

/** A template whose DIPs follow ENV (shape BOUNCE, rate 1 BAR). */
DipTemplate makeEnvTemplate (juce::String name, DipList dips, WakeList wake);

/** The 30 factory templates in menu order. Built on first use. */
const std::vector<DipTemplate>& factoryDipTemplates();

/** The template's DIPs over the values (`writeDips`, waking asleep groups from the template's
    own wake list, by the group of each pair's parameter), the sources of the DIPs that are on,
    its steps when it has them, and `seq_gate` (the template's gate, or 0 without steps). */
ParamVector applyDipTemplate (ParamVector values, const DipTemplate& t);

/** The name of the first template the values equal: same RAMP shape and rate, the same DIPs on,
    each with its depth (within 0.005) and source. A template without DIPs equals the values only
    through its steps (all of them, the length, rate, glide and gate), so it never claims a vector
    merely for having every DIP off. Empty when none matches or RAMP is OFF. Wake values are not
    compared. */
juce::String matchingTemplateName (const ParamVector& values, const std::vector<DipTemplate>& templates);

} // namespace qorv::kyt

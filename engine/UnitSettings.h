#pragma once

// The one place that reads the parameter vector for the engine's units: each call maps the
// values of one chunk to one unit's settings. Whole-number and choice parameters are rounded and
// held to the range the parameter table gives them; the values choices stand for come from the
// choice tables. What the engine itself owns (smoothed switch gains and knobs, the chunk's clock,
// tempo and events) it adds to the settings after the mapping.

#include "model/ParamSpec.h"
#include "engine/age/Age.h"
#include "engine/echo/EchoUnit.h"
#include "engine/effects/EffectSlot.h"
#include "engine/Envelope.h"
#include "engine/Filter.h"
#include "engine/player/MemoryQorv.h"
#include "engine/store/MemoryStore.h"
#include "engine/Modulation.h"
#include "engine/space/SpaceUnit.h"

#include <array>

namespace qorv::kyt
{

/** What the engine's own stages need for a chunk: the module switches, the targets of its
    smoothers and the output stage. */
struct MixSettings
{
    // Module switches; each gain glides to 1 or 0 over 10 ms.
    bool qorvOn = true, filterOn = true, ageOn = true, echoOn = true, spaceOn = true;

    bool bypass = false;
    float wetMix = 1.0f;       // 0..1
    float outputGain = 1.0f;   // linear, from `output_gain` in dB
    float qorvMix = 0.0f;      // the memory qorv's share of the wet input, 0..1; 0 while it is OFF or switched off
    float colorA = 0.5f, colorB = 0.5f;
    float colorMix = 0.0f;     // 0 while COLOR is switched off
    float motionA = 0.5f, motionB = 0.5f;
    float motionMix = 0.0f;    // 0 while MOTION is switched off
    bool loopOnTop = false;    // the looper plays over the finished sound, not into the effects
    bool capture = false;      // the memory stands still

    // The steps' gate, from the plain (unmodulated) values: a low step ducks the wet sound.
    bool stepsOn = true;
    float stepsGate = 0.0f;    // 0..1
};

class UnitSettings
{
public:
    /** Reads the ranges of the whole-number and choice parameters from the parameter table.
        Message thread (the table may be built here). */
    UnitSettings();

    /** An int or choice parameter: the nearest whole number, held to its range in the table. */
    int choice (const ParamVector& values, int index) const noexcept;

    /** RAMP, STEPS and the DIPs, from the plain values (they are what moves the others). */
    ModulationSettings modulation (const ParamVector& params) const noexcept;
    RampSettings ramp (const ParamVector& params) const noexcept;
    StepsSettings steps (const ParamVector& params) const noexcept;
    DipSettings dips (const ParamVector& params) const noexcept;

    /** Every other unit from the modulated values. The fields the engine owns keep their
        defaults: the chunk's events (ENV), its clock and tempo (memory qorv, writer, slots), the
        switch gains and chunk lengths (writer, FILTER, AGE); the slots' knobs are the plain
        ones, which the engine replaces with its smoothed knobs. */
    MixSettings mix (const ParamVector& mod, const ParamVector& params) const noexcept;
    EnvelopeSettings envelope (const ParamVector& mod) const noexcept;
    QorvSettings qorv (const ParamVector& mod) const noexcept;
    WriterSettings writer (const ParamVector& mod) const noexcept;
    FilterSettings filter (const ParamVector& mod) const noexcept;
    AgeSettings age (const ParamVector& mod) const noexcept;
    SlotSettings color (const ParamVector& mod) const noexcept;
    SlotSettings motion (const ParamVector& mod) const noexcept;

    /** ECHO's and SPACE's send before their switch gains; the engine skips a stage whose send is
        silent before it asks for the rest. */
    float echoLevel (const ParamVector& mod) const noexcept;
    float spaceLevel (const ParamVector& mod) const noexcept;

    /** ECHO at a tempo. `level` is left at 0 for the engine's send. */
    EchoSettings echo (const ParamVector& mod, double samplesPerBeat) const noexcept;

    /** SPACE, with `freeze` set when the frozen room holds (SPACE on, not bypassed). `level` is
        left at 0 for the engine's send. */
    SpaceSettings space (const ParamVector& mod) const noexcept;

private:
    SlotSettings slot (const ParamVector& mod, int typeIndex, int aIndex, int bIndex) const noexcept;

    std::array<int, numParams> lowest {};
    std::array<int, numParams> highest {};
};

} // namespace qorv::kyt

/*
 * Maps one chunk's parameter vector to the settings of each engine unit. The constructor copies
 * each parameter's lowest and highest value from the parameter table into two int arrays. choice()
 * then rounds a value and holds it to those bounds, and every mapping below reads its choice and
 * whole-number parameters through it. RAMP, STEPS and the DIPs read the plain values, and the
 * other units read the modulated vector. Bypass caps echo feedback and room decay, and any field
 * not set here keeps its struct default.
 */
#include "engine/UnitSettings.h"

#include "model/ChoiceTables.h"
#include "dsp/DspShared.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    // Bypass lets the echoes and the room ring out, but never build up.
    constexpr float bypassFeedbackLimit = 0.5f;
    // Both limits are caps applied with std::min only while bypass is on; smaller values pass
    // unchanged.
    constexpr float bypassDecayLimit = 2.0f; // seconds

    bool on (const ParamVector& values, int index) noexcept
    {
        // The index is cast straight to size_t with no check, so it must be a valid parameter
        // index.
        return readBool (values[(size_t) index]);
    }

    /** A DIP's source as choice() reads it over its range 0..2 (halves away from zero, NaN 0),
        by two comparisons: sixteen of them are read every chunk. */
    DipSource dipSourceOf (float value) noexcept
    {
        // Example: 0.4 gives 0, 0.5 and 1.49 give 1, and 1.5 gives 2. NaN fails both comparisons
        // and gives 0, a value above 2 still gives 2, and a value below 0 gives 0.
        return (DipSource) ((value >= 0.5f ? 1 : 0) + (value >= 1.5f ? 1 : 0));
    }
} // namespace

UnitSettings::UnitSettings()
{
    const auto& specs = paramSpecs();
    // There is one entry for every parameter, continuous ones too, so choice() can index any
    // parameter.
    for (int i = 0; i < numParams; ++i)
    {
        // The int casts truncate toward zero, so a table bound that is not a whole number loses
        // its fraction here.
        lowest[(size_t) i] = (int) specs[(size_t) i].minValue;
        highest[(size_t) i] = (int) specs[(size_t) i].maxValue;
    }
}

int UnitSettings::choice (const ParamVector& values, int index) const noexcept
{
    // These bounds keep the indices used below for rateChoices and noteLengthChoices within each
    // parameter's range.
    return readInt (values[(size_t) index], lowest[(size_t) index], highest[(size_t) index]);
}

//==============================================================================
RampSettings UnitSettings::ramp (const ParamVector& params) const noexcept
{
    return { (RampShape) choice (params, param::rampShape), rateChoices[choice (params, param::rampRate)].value };
}

StepsSettings UnitSettings::steps (const ParamVector& params) const noexcept
{
    StepsSettings s;
    s.stepBeats = rateChoices[choice (params, param::seqRate)].value;
    // The length parameter is zero-based: a choice of 0 gives one step, and 15 gives sixteen.
    s.length = choice (params, param::seqLength) + 1;
    s.glide = params[param::seqGlide];
    // This keeps the address of the caller's vector, so the vector must stay alive while these
    // settings are used.
    s.pattern = &params;
    return s;
}

DipSettings UnitSettings::dips (const ParamVector& params) const noexcept
{
    DipSettings s;
    for (int j = 0; j < param::numDips; ++j)
    {
        auto& dip = s.dips[(size_t) j];
        dip.on = on (params, param::dipOn (j));
        if (! dip.on)
            continue; // a DIP that is off moves nothing, whatever its depth and source
        // Only a DIP that is on gets its depth and source read; an off DIP keeps the struct's
        // defaults.
        dip.depth = params[(size_t) param::dipDepth (j)];
        dip.source = dipSourceOf (params[(size_t) param::dipSource (j)]);
    }
    // RAMP counts as active only when it is switched on and its shape is not Off, so either
    // setting silences it.
    s.rampActive = on (params, param::rampOn) && (RampShape) choice (params, param::rampShape) != RampShape::Off;
    s.stepsOn = on (params, param::stepsOn);
    s.envOn = on (params, param::envOn);
    return s;
}

ModulationSettings UnitSettings::modulation (const ParamVector& params) const noexcept
{
    // All three readings come from the same plain vector; no modulation enters here.
    return { ramp (params), steps (params), dips (params) };
}

//==============================================================================
MixSettings UnitSettings::mix (const ParamVector& mod, const ParamVector& params) const noexcept
{
    MixSettings s;
    s.qorvOn = on (mod, param::qorvOn);
    s.filterOn = on (mod, param::filterOn);
    s.ageOn = on (mod, param::ageOn);
    s.echoOn = on (mod, param::echoOn);
    s.spaceOn = on (mod, param::spaceOn);

    s.bypass = on (mod, param::bypass);
    s.wetMix = mod[param::wetMix];
    // Converts decibels to linear gain: 0 dB gives 1, -6 dB gives about 0.501, and +6 dB gives
    // about 1.995.
    s.outputGain = std::pow (10.0f, mod[param::outputGain] / 20.0f);
    // The memory qorv's share drops to 0 when its mode is off or its module switch is off.
    const bool qorvSounds = (QorvMode) choice (mod, param::qorvMode) != QorvMode::off && s.qorvOn;
    s.qorvMix = qorvSounds ? mod[param::qorvMix] : 0.0f;
    s.colorA = mod[param::colorA];
    s.colorB = mod[param::colorB];
    s.colorMix = on (mod, param::colorOn) ? mod[param::colorMix] : 0.0f;
    s.motionA = mod[param::motionA];
    s.motionB = mod[param::motionB];
    s.motionMix = on (mod, param::motionOn) ? mod[param::motionMix] : 0.0f;
    // Only choice 1 places the loop on top; every other choice leaves it false.
    s.loopOnTop = choice (mod, param::loopPlace) == 1;
    s.capture = on (mod, param::qorvCapture);

    // These two come from params, not mod, so the gate follows the sequence as set rather than as
    // modulated.
    s.stepsOn = on (params, param::stepsOn);
    s.stepsGate = params[param::seqGate];
    return s;
}

EnvelopeSettings UnitSettings::envelope (const ParamVector& mod) const noexcept
{
    return { mod[param::envAttack],  mod[param::envDecay], mod[param::envSustain], mod[param::envRelease],
             (EnvTrigger) choice (mod, param::envTrigger), mod[param::envThreshold] };
}

QorvSettings UnitSettings::qorv (const ParamVector& mod) const noexcept
{
    QorvSettings s;
    s.mode = (QorvMode) choice (mod, param::qorvMode);
    s.reach = (ReachMode) choice (mod, param::qorvReach);
    s.lengthBeats = noteLengthChoices[choice (mod, param::qorvLength)].value;
    s.focus = mod[param::qorvFocus];
    s.barsAgo = choice (mod, param::qorvBarsAgo);
    // Held to the memory's bar marks rather than the knob's range: one either side of them reads
    // as a bar that is not in the memory.
    s.songBar = readInt (mod[param::qorvSongBar], 0, MemoryStore::numBarStarts + 1);
    s.speed = mod[param::qorvSpeed];
    s.pitch = mod[param::qorvPitch];
    s.reverse = on (mod, param::qorvReverse);
    s.blur = mod[param::qorvBlur];
    s.density = mod[param::qorvDensity];
    s.capture = on (mod, param::qorvCapture);
    s.grainSize = mod[param::qorvSize];
    return s;
}

WriterSettings UnitSettings::writer (const ParamVector& mod) const noexcept
{
    WriterSettings s;
    s.regen = mod[param::qorvRegen];
    s.capture = on (mod, param::qorvCapture);
    return s;
}

FilterSettings UnitSettings::filter (const ParamVector& mod) const noexcept
{
    // The last field is the envelope switch, taken from the modulated vector.
    return { choice (mod, param::filterType), mod[param::filterCutoff], mod[param::filterReso],
             mod[param::filterDrive],         mod[param::filterEnv],    on (mod, param::envOn) };
}

AgeSettings UnitSettings::age (const ParamVector& mod) const noexcept
{
    return { mod[param::ageWow], mod[param::ageFlutter], mod[param::ageSaturate], mod[param::ageLoss],
             mod[param::ageDropout] };
}

// Shared by color and motion: only the type goes through choice(), while a and b are taken as they
// are.
SlotSettings UnitSettings::slot (const ParamVector& mod, int typeIndex, int aIndex, int bIndex) const noexcept
{
    SlotSettings s;
    s.type = choice (mod, typeIndex);
    s.a = mod[(size_t) aIndex];
    s.b = mod[(size_t) bIndex];
    return s;
}

SlotSettings UnitSettings::color (const ParamVector& mod) const noexcept
{
    return slot (mod, param::colorType, param::colorA, param::colorB);
}

SlotSettings UnitSettings::motion (const ParamVector& mod) const noexcept
{
    return slot (mod, param::motionType, param::motionA, param::motionB);
}

float UnitSettings::echoLevel (const ParamVector& mod) const noexcept
{
    return mod[param::echoLevel];
}

float UnitSettings::spaceLevel (const ParamVector& mod) const noexcept
{
    return mod[param::spaceLevel];
}

EchoSettings UnitSettings::echo (const ParamVector& mod, double samplesPerBeat) const noexcept
{
    const bool bypass = on (mod, param::bypass);
    EchoSettings s;
    // Gives a time in samples: a note length of 0.5 beats at 22050 samples per beat becomes 11025
    // samples.
    s.time = noteLengthChoices[choice (mod, param::echoDiv)].value * samplesPerBeat;
    // Example: while bypassed, a feedback of 0.8 becomes 0.5 and a feedback of 0.3 stays 0.3.
    s.feedback = bypass ? std::min (mod[param::echoFeedback], bypassFeedbackLimit) : mod[param::echoFeedback];
    // An exponential map from the knob: 0 gives 500, 0.5 gives about 2449, and 1 gives 12000.
    s.tone = 500.0f * std::pow (24.0f, mod[param::echoTone]);
    s.wow = mod[param::echoWow];
    s.pingPong = on (mod, param::echoPingpong);
    s.level = 0.0f;
    s.kind = choice (mod, param::echoType);
    return s;
}

SpaceSettings UnitSettings::space (const ParamVector& mod) const noexcept
{
    const bool bypass = on (mod, param::bypass);
    SpaceSettings s;
    s.size = mod[param::spaceSize];
    // While bypassed, a decay of 5 seconds is cut to 2 seconds and a shorter one stays as it is.
    s.decay = bypass ? std::min (mod[param::spaceDecay], bypassDecayLimit) : mod[param::spaceDecay];
    s.damp = mod[param::spaceDamp];
    s.preDelay = mod[param::spacePre];
    // Nothing new enters a frozen room; a bypassed one rings out.
    s.freeze = on (mod, param::spaceFreeze) && on (mod, param::spaceOn) && ! bypass;
    s.level = 0.0f;
    s.kind = choice (mod, param::spaceType);
    return s;
}

} // namespace qorv::kyt

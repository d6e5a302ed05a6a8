/*
 * Builds the blocks of (parameter index, value) pairs that the factory presets are put together
 * from, and appends finished presets to a list owned by the caller. Each block function returns a
 * new vector with its pairs in a fixed order. Choice values such as modes, effect types and other
 * enums are stored as their integer value converted to float. Blocks are joined with the header's
 * operator+, so a preset's pairs keep the order its blocks are written in. PresetList holds a
 * reference to the vector it fills, so that vector must outlive it.
 */
#include "content/FactoryPresetBlocks.h"

#include <algorithm>

namespace qorv::kyt::presets
{

namespace
{
    // Choice parameters hold the enumerator's integer as a float: an enumerator whose value is 3
    // is stored as 3.0f. Both overloads exist only so the blocks below can write modes and effect
    // types the same way.
    float value (EffectType t) noexcept { return (float) (int) t; }
    float value (QorvMode m) noexcept { return (float) (int) m; }
} // namespace

Pairs repeatCore (int length, float wet)
{
    // The length is a note-length index from namespace note, written as a float. For example,
    // note::bar1 is index 11 and is stored as 11.0f.
    return { { param::qorvMode, value (QorvMode::repeat) }, { param::qorvLength, (float) length },
             { param::wetMix, wet } };
}

Pairs grainCore (float sizeMs, float density, float blur, float wet)
{
    // The length is fixed at note::bar1 whatever the caller wants, so a GRAIN preset that needs
    // another length has to write its pairs itself. The size is passed through in milliseconds.
    return { { param::qorvMode, value (QorvMode::grain) },
             { param::qorvLength, (float) note::bar1 },
             { param::qorvSize, sizeMs },
             { param::qorvDensity, density },
             { param::qorvBlur, blur },
             { param::wetMix, wet } };
}

Pairs pulseCore (int length, float density, float blur, float sizeMs, float wet)
{
    // The argument order here is length, density, blur, size. This differs from grainCore, which
    // takes the size first, so check the position of each number when copying values between the
    // two.
    return { { param::qorvMode, value (QorvMode::pulse) },
             { param::qorvLength, (float) length },
             { param::qorvDensity, density },
             { param::qorvBlur, blur },
             { param::qorvSize, sizeMs },
             { param::wetMix, wet } };
}

Pairs colorSlot (EffectType type, float a, float b, float mix)
{
    // colorSlot and motionSlot write the same four kinds of value to two separate parameter sets.
    // The same effect type can therefore sit in both slots at once.
    return { { param::colorType, value (type) }, { param::colorA, a }, { param::colorB, b }, { param::colorMix, mix } };
}

Pairs motionSlot (EffectType type, float a, float b, float mix)
{
    return { { param::motionType, value (type) }, { param::motionA, a }, { param::motionB, b },
             { param::motionMix, mix } };
}

Pairs age (float wow, float flutter, float saturate, float loss, float dropout)
{
    return { { param::ageWow, wow },
             { param::ageFlutter, flutter },
             { param::ageSaturate, saturate },
             { param::ageLoss, loss },
             { param::ageDropout, dropout } };
}

Pairs echo (float level, int div, float feedback, float tone)
{
    // div is a note-length index and is stored as a float. The level, feedback and tone are passed
    // through unclamped.
    return { { param::echoLevel, level }, { param::echoDiv, (float) div }, { param::echoFeedback, feedback },
             { param::echoTone, tone } };
}

Pairs space (float level, float size, float decaySeconds, float damp)
{
    return { { param::spaceLevel, level }, { param::spaceSize, size }, { param::spaceDecay, decaySeconds },
             { param::spaceDamp, damp } };
}

Pairs ramp (RampShape shape, int rampRate)
{
    // rampRate is a rate index from namespace rate. For example, rate::bars2 is index 7 and is
    // stored as 7.0f.
    return { { param::rampShape, (float) (int) shape }, { param::rampRate, (float) rampRate } };
}

Pairs dipOn (int j, float depth)
{
    // Writes no source pair, so the DIP keeps whatever source the parameter already holds.
    return { { param::dipOn (j), 1.0f }, { param::dipDepth (j), depth } };
}

Pairs dipOnSteps (int j, float depth)
{
    // Same as dipOn plus a third pair, which stores DipSource::Steps as its integer in float form.
    return { { param::dipOn (j), 1.0f }, { param::dipDepth (j), depth },
             { param::dipSource (j), (float) (int) DipSource::Steps } };
}

Pairs dipOnEnv (int j, float depth)
{
    return { { param::dipOn (j), 1.0f }, { param::dipDepth (j), depth },
             { param::dipSource (j), (float) (int) DipSource::Env } };
}

Pairs steps (int stepRate, float glide, float gate, std::initializer_list<float> levels)
{
    // Levels beyond param::numSteps are dropped. count is what decides both the length pair and
    // how many step pairs are written.
    const int count = std::min ((int) levels.size(), param::numSteps);
    // The length is stored as count minus one: 16 levels give 15.0f and 8 levels give 7.0f. An
    // empty list gives -1.0f and no step pairs.
    Pairs pairs { { param::seqRate, (float) stepRate }, { param::seqLength, (float) (count - 1) },
                  { param::seqGlide, glide }, { param::seqGate, gate } };
    // k counts the levels already written. The range-for cannot stop early, so the check skips the
    // levels past count.
    int k = 0;
    for (const float level : levels)
        if (k < count)
            pairs.push_back ({ param::step (k++), level });
    return pairs;
}

Pairs robotSteps (std::function<float (int)> generator, float gate)
{
    // The rate is fixed at 1/16 (rate index 2), glide is fixed at 0, and the length always covers
    // all numSteps steps.
    Pairs pairs { { param::seqRate, (float) rate::r1_16 }, { param::seqLength, (float) (param::numSteps - 1) },
                  { param::seqGlide, 0.0f }, { param::seqGate, gate } };
    // The generator is called once for each index from 0 to numSteps - 1. Its result is clamped,
    // so 1.5 becomes 1.0 and -0.2 becomes 0.0.
    for (int i = 0; i < param::numSteps; ++i)
        pairs.push_back ({ param::step (i), std::clamp (generator (i), 0.0f, 1.0f) });
    return pairs;
}

Pairs looper (int place, float fade, int speed, bool reverse, int bars)
{
    // reverse becomes 1.0f or 0.0f. loopSync is always written as 1.0f, because the block has no
    // argument for it.
    return { { param::loopPlace, (float) place }, { param::loopFade, fade },
             { param::loopSpeed, (float) speed }, { param::loopReverse, reverse ? 1.0f : 0.0f },
             { param::loopBars, (float) bars },   { param::loopSync, 1.0f } };
}

Pairs filter (FilterType type, float cutoffHz, float resonance, float drive, float envAmount)
{
    return { { param::filterType, (float) (int) type }, { param::filterCutoff, cutoffHz },
             { param::filterReso, resonance }, { param::filterDrive, drive }, { param::filterEnv, envAmount } };
}

Pairs env (EnvTrigger trigger, float attack, float decay, float sustain, float release, float thresholdDb)
{
    // The threshold is passed in dB as the last argument. The trigger is stored as its enum
    // integer.
    return { { param::envTrigger, (float) (int) trigger }, { param::envAttack, attack }, { param::envDecay, decay },
             { param::envSustain, sustain }, { param::envRelease, release }, { param::envThreshold, thresholdDb } };
}

//==============================================================================
void PresetList::addPreset (const char* name, const char* category, Pairs pairs)
{
    // Presets are appended in call order. Duplicate names are not checked.
    list.push_back ({ name, category, std::move (pairs) });
}

// These three helpers only fix the category string and forward the pairs unchanged.
void PresetList::addLooperPreset (const char* name, Pairs pairs) { addPreset (name, "LOOPER", std::move (pairs)); }
void PresetList::addFilterPreset (const char* name, Pairs pairs) { addPreset (name, "FILTER", std::move (pairs)); }
void PresetList::addRobotPreset (const char* name, Pairs pairs) { addPreset (name, "ROBOT", std::move (pairs)); }

void PresetList::addEchoPreset (const char* name, EchoKind kind, Pairs pairs)
{
    // The echoType pair is always the first pair, ahead of every pair the caller passes. If the
    // caller's pairs also set echoType, that pair comes later in the list.
    addPreset (name, "ECHO", set (param::echoType, (float) (int) kind) + pairs);
}

void PresetList::addSpacePreset (const char* name, SpaceKind kind, Pairs pairs)
{
    addPreset (name, "SPACE", set (param::spaceType, (float) (int) kind) + pairs);
}

} // namespace qorv::kyt::presets

#pragma once

// The pieces the factory presets are written from: the value blocks (each always writes all of
// its pairs, in its order), single pairs, and names for the choice indices the presets use.
// Only the preset list's own files include this.

#include "content/FactoryPresets.h"
#include "engine/echo/EchoUnit.h"
#include "engine/Envelope.h"
#include "engine/Filter.h"
#include "engine/player/MemoryQorv.h"
#include "engine/Modulation.h"
#include "engine/space/SpaceUnit.h"
#include "model/EffectType.h"
#include "model/ParamSpec.h"

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace qorv::kyt::presets
{

using Pairs = std::vector<std::pair<int, float>>;

// Short names for the choice types, so a preset reads as one line of settings.
using ET = EffectType;
using FT = FilterType;
using RS = RampShape;
using EK = EchoKind;
using SK = SpaceKind;
using ETr = EnvTrigger;

/** Blocks and single pairs are put together in the order a preset names them. */
inline Pairs operator+ (Pairs a, const Pairs& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** Indices of the note-length choices (`qorv_length`, `echo_div`). */
namespace note
{
    enum : int
    {
        n1_32 = 0,
        n1_16T,
        n1_16,
        n1_16D,
        n1_8T,
        n1_8,
        n1_8D,
        n1_4T,
        n1_4,
        n1_4D,
        n1_2,
        bar1,
        bars2,
        bars4
    };
}

/** Indices of the rate choices (`ramp_rate`, `seq_rate`). */
namespace rate
{
    enum : int
    {
        r1_64 = 0,
        r1_32,
        r1_16,
        r1_8,
        r1_4,
        r1_2,
        bar1,
        bars2,
        bars4,
        bars8,
        bars16
    };
}

/** The sixteen DIPs by what they move, 0-based as the parameter helpers count them. */
namespace dip
{
    enum : int
    {
        focus = 0,
        speed,
        pitch,
        blur,
        density,
        regen,
        qorvMix,
        colorA,
        colorB,
        motionA,
        motionB,
        age,
        echo,
        echoFeedback,
        space,
        mix
    };
}

/** `loop_place`, `loop_speed` and `loop_bars` choices. */
namespace loop
{
    enum : int
    {
        throughFx = 0,
        onTop = 1
    };
    enum : int
    {
        halfSpeed = 0,
        normalSpeed = 1,
        doubleSpeed = 2
    };
    enum : int
    {
        free = 0,
        bar1,
        bars2,
        bars4,
        bars8
    };
}

/** One single pair. */
inline Pairs set (int index, float value)
{
    return { { index, value } };
}

// The cores of the memory qorv's three modes. GRAIN always plays a window of one bar.
Pairs repeatCore (int length, float wet);
Pairs grainCore (float sizeMs, float density, float blur, float wet);
Pairs pulseCore (int length, float density, float blur, float sizeMs, float wet);

Pairs colorSlot (EffectType type, float a, float b, float mix);
Pairs motionSlot (EffectType type, float a, float b, float mix);
Pairs age (float wow, float flutter, float saturate, float loss, float dropout);
Pairs echo (float level, int div, float feedback, float tone);
Pairs space (float level, float size, float decaySeconds, float damp);
Pairs ramp (RampShape shape, int rampRate);

/** DIP j (0..15) switched on with a depth; it follows RAMP, the default source. */
Pairs dipOn (int j, float depth);

/** DIP j (0..15) switched on with a depth, following STEPS. */
Pairs dipOnSteps (int j, float depth);

/** DIP j (0..15) switched on with a depth, following ENV. */
Pairs dipOnEnv (int j, float depth);

/** The STEPS block: rate, length (the number of levels given: 8, 16 or 64), glide, gate, then
    the levels from `seq_step1` on. */
Pairs steps (int stepRate, float glide, float gate, std::initializer_list<float> levels);

/** 64 steps at 1/16 from a step formula (each level clamped to 0..1), no glide, a gate level. */
Pairs robotSteps (std::function<float (int)> generator, float gate);

Pairs looper (int place, float fade, int speed, bool reverse, int bars);
Pairs filter (FilterType type, float cutoffHz, float resonance, float drive, float envAmount);
Pairs env (EnvTrigger trigger, float attack, float decay, float sustain, float release, float thresholdDb);

/** The list under construction and the functions that append to it. */
class PresetList
{
public:
    explicit PresetList (std::vector<FactoryPreset>& listToFill) : list (listToFill) {}

    void addPreset (const char* name, const char* category, Pairs pairs);
    void addLooperPreset (const char* name, Pairs pairs);
    void addFilterPreset (const char* name, Pairs pairs);
    void addRobotPreset (const char* name, Pairs pairs);
    /** Kind (an `echo_type`) first, then the given pairs. */
    void addEchoPreset (const char* name, EchoKind kind, Pairs pairs);
    /** Kind (a `space_type`) first, then the given pairs. */
    void addSpacePreset (const char* name, SpaceKind kind, Pairs pairs);

    std::vector<FactoryPreset>& list;
};

/** The 128 presets of the packs: REPEAT 15, GRAIN 15, PULSE 14, TAPE 12, SPACE 15, MOTION 11,
    DRUMS 10, VOCALS 8, KEYS & GUITAR 8, EXPERIMENTAL 12, PERFORMANCE 8, in that order. */
void addPresetPacks (PresetList& presets);

} // namespace qorv::kyt::presets

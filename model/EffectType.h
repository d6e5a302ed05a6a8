#pragma once

// The effects an effect slot (COLOR, MOTION) can hold, with the names of their two knobs. Shared
// by the engine, the editor's FX page and the DIP target names. Plain C++.

namespace qorv::kyt
{

/** Values of `color_type` and `motion_type`. */
enum class EffectType : int
{
    Off = 0,
    Drive = 1,
    Fold = 2,
    Lofi = 3,
    Chorus = 4,
    Phaser = 5,
    Flanger = 6,
    Ring = 7,
    Stutter = 8,
    Resonator = 9,
    TapeStop = 10,
    FreqShift = 11,
    Echo = 12,
    Space = 13,
    Filter = 14,
    DjFilter = 15
};

inline constexpr int numEffectTypes = 16;

/** The names of the types, in value order; also the choice texts of the two type parameters. */
inline constexpr const char* effectTypeNames[numEffectTypes] {
    "OFF",     "DRIVE",     "FOLD",      "LOFI",       "CHORUS", "PHASER", "FLANGER", "RING",
    "STUTTER", "RESONATOR", "TAPE STOP", "FREQ SHIFT", "ECHO",   "SPACE",  "FILTER",  "DJ FILTER"
};

/** Knob names: type t has its A name at 2t and its B name at 2t + 1. */
inline constexpr const char* effectKnobNames[2 * numEffectTypes] {
    "A",        "B",      // OFF
    "DRIVE",    "TONE",   // DRIVE
    "FOLD",     "BIAS",   // FOLD
    "BITS",     "RATE",   // LOFI
    "SPEED",    "DEPTH",  // CHORUS
    "SPEED",    "FEEDBK", // PHASER
    "SPEED",    "FEEDBK", // FLANGER
    "FREQ",     "SHAPE",  // RING
    "LENGTH",   "REPEAT", // STUTTER
    "PITCH",    "DECAY",  // RESONATOR
    "TIME",     "STOP",   // TAPE STOP
    "SHIFT",    "FEEDBK", // FREQ SHIFT
    "TIME",     "FEEDBK", // ECHO
    "SIZE",     "DECAY",  // SPACE
    "CUTOFF",   "RESO",   // FILTER
    "LP <> HP", "RESO"    // DJ FILTER
};

/** The name of knob 0 (A) or 1 (B) of a type; types out of range read as OFF. */
constexpr const char* effectKnobName (int type, int knob) noexcept
{
    const int t = type >= 0 && type < numEffectTypes ? type : 0;
    return effectKnobNames[2 * t + (knob != 0 ? 1 : 0)];
}

/** Types whose output level follows their input level (a slow gain that undoes what the effect
    adds or takes away in loudness). */
constexpr bool effectMatchesLoudness (EffectType type) noexcept
{
    switch (type)
    {
        case EffectType::Drive:
        case EffectType::Fold:
        case EffectType::Phaser:
        case EffectType::Flanger:
        case EffectType::Resonator:
        case EffectType::FreqShift:
            return true;
        default:
            return false;
    }
}

} // namespace qorv::kyt

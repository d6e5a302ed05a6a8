#pragma once

// What the looper takes from the modulated parameter values once per chunk.

#include "model/ParamSpec.h"

namespace qorv::kyt
{

/** The looper's settings for one chunk. The defaults are what the looper holds before its first
    chunk. */
struct LoopSettings
{
    float level = 1.0f;          // `loop_level`, 0..1: playback level
    float fade = 0.0f;           // `loop_fade`, 0..1: loss per pass while playing, half the level at 1
    double speed = 1.0;          // `loop_speed`: 0.5, 1 or 2
    bool reverse = false;        // `loop_reverse`
    bool sync = true;            // `loop_sync`: a new recording follows the bars
    int bars = 0;                // `loop_bars`: 0 (FREE), 1, 2, 4 or 8 bars to record
    double pitch = 0.0;          // `loop_pitch`, -24..24 semitones
    bool stretch = true;         // `loop_tempo` is "STRETCH": the host tempo does not change the pitch
    double sectionStart = 0.0;   // `loop_start` / `loop_end`: the played section as fractions of the
    double sectionEnd = 1.0;     //   loop, 0 <= start <= 0.99, start + 0.01 <= end <= 1
};

/** The settings from the modulated parameter values. Values that cannot be read (NaN, out of
    range) read as the nearest sane setting: silence for the level, no fade, no shift, the whole
    loop. */
LoopSettings loopSettingsFrom (const ParamVector& mod) noexcept;

} // namespace qorv::kyt

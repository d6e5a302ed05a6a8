#pragma once

// Small facts and helpers that several engine stages share. Plain C++: no framework GUI, no
// processor.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/Tanh.h"
#include "dsp/simd/Batch.h"

namespace qorv::kyt
{

/** What the audio callback tells the engine about the host's transport for each sub-block. */
struct TransportInfo
{
    double bpm = 120.0;        // 120 when the host reports none
    double ppq = 0.0;          // host position in beats (quarter notes)
    std::uint8_t isPlaying = 0;
    std::uint8_t hasPpq = 0;   // the host reports a position
};

/** One MIDI note event of the current sub-block, for the ENV MIDI trigger. */
struct NoteEvent
{
    int offset = 0;            // sample index within the sub-block
    std::uint8_t on = 0;       // 1 note-on with velocity > 0; 0 note-off (or velocity 0)
};

inline constexpr int beatsPerBar = 4;

/** An int or choice parameter: nearest whole number (halves away from zero), clamped. */
inline int readInt (float value, int lo, int hi) noexcept
{
    if (! (value == value)) // NaN
        return lo;
    const float limited = std::clamp (value, (float) lo - 1.0f, (float) hi + 1.0f);
    // lround without the library call: a half added away from zero in double is exact for any
    // float this small, and the cast truncates towards zero.
    const double away = limited < 0.0f ? (double) limited - 0.5 : (double) limited + 0.5;
    return std::clamp ((int) away, lo, hi);
}

/** A bool parameter is on from 0.5. */
inline bool readBool (float value) noexcept
{
    return value >= 0.5f;
}

/** x below the knee; above it, a tanh curve that approaches knee + width. */
inline float softClip (float x, float knee, float width) noexcept
{
    const float magnitude = std::abs (x);
    if (magnitude <= knee)
        return x;
    const float shaped = knee + width * std::tanh ((magnitude - knee) / width);
    return x < 0.0f ? -shaped : shaped;
}

/** A setting clamped to lo..hi; NaN reads as lo. */
template <typename T>
T clampSetting (T value, T lo, T hi) noexcept
{
    return value >= lo ? std::min (value, hi) : lo;
}

/** The part of x after its whole number, always in [0, 1), also for negative x; 0 for a value
    that is not finite. */
inline double fraction (double x) noexcept
{
    if (! std::isfinite (x))
        return 0.0;
    const double p = x - std::floor (x);
    return p < 1.0 ? p : 0.0; // a tiny negative x rounds up to exactly 1
}

/** fraction (x) for an x not below 0, typically a phase in [0, 1) plus a step of less than a
    cycle: then the same value without the floor, which is a library call on the baseline
    instruction set. */
inline double wrapOnce (double x) noexcept
{
    if (x < 1.0)
        return x;
    return x < 2.0 ? x - 1.0 : fraction (x);
}

/** Below -400 dB a value that recirculates in a feedback path is silence. */
inline constexpr float recirculationFloor = 1.0e-20f;

/** A value that recirculates in a feedback path is set to 0 once it has decayed below
    `threshold`, far below hearing, so it never reaches the slow denormal range. */
inline float flushTiny (float x, float threshold = recirculationFloor) noexcept
{
    return std::abs (x) < threshold ? 0.0f : x;
}

/** Catmull-Rom through y0..y1 with ym1 before and y2 after, at 0 <= t < 1; reproduces a ramp
    exactly. On batches lane by lane: `Spread::all` fills one with a constant (simd::Load<W>, or
    a stereo frame, whose own catmullRom in StereoPair.h comes here). */
template <typename Spread, typename V>
QORV_SIMD_INLINE V catmullRomLanes (V ym1, V y0, V y1, V y2, V t) noexcept
{
    const V half = Spread::all (0.5f);
    const V c1 = half * (y1 - ym1);
    const V c2 = ym1 - Spread::all (2.5f) * y0 + Spread::all (2.0f) * y1 - half * y2;
    const V c3 = half * (y2 - ym1) + Spread::all (1.5f) * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

inline float catmullRom (float ym1, float y0, float y1, float y2, float t) noexcept
{
    return catmullRomLanes<simd::Load<1>> (ym1, y0, y1, y2, t);
}

/** Samples per beat at a tempo: below 20 bpm a beat lasts 3 s; above 400 bpm counts as 400. */
inline double samplesPerBeat (double bpm, double sampleRate) noexcept
{
    if (! (bpm >= 20.0))
        return 3.0 * sampleRate;
    return 60.0 / std::min (bpm, 400.0) * sampleRate;
}

/** floor(x) as a whole number of beats, bars or slices. Positions far outside any song (and NaN)
    are held at +-2^53 so the conversion is always defined. */
inline std::int64_t floorToInt64 (double x) noexcept
{
    constexpr double limit = 9007199254740992.0; // 2^53, still exact in a double
    if (! (x > -limit))
        return (std::int64_t) -limit;
    if (x >= limit)
        return (std::int64_t) limit;
    return (std::int64_t) std::floor (x);
}

} // namespace qorv::kyt

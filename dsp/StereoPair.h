#pragma once

// A left and a right sample taken as one value, for a stereo stage that does the same arithmetic
// on both channels. On x86-64 the pair sits in one SSE register (left, right, and the same again in
// the upper two lanes, so those lanes never hold anything the lower ones do not), and each
// operation is one instruction for both channels; elsewhere it is two floats. Every operation is
// the IEEE float operation of the plain per-channel code, lane by lane, so either form gives the
// bits that code gives. The compiler does not pair two scalar channels by itself, hence the
// intrinsics. Plain C++ otherwise; audio thread.

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorv::kyt
{

struct StereoPair
{
#if defined(__SSE2__)
    __m128 v;

    static StereoPair of (float left, float right) noexcept { return { _mm_setr_ps (left, right, left, right) }; }
    static StereoPair all (float x) noexcept { return { _mm_set1_ps (x) }; }
    /** Left and right from p[0] and p[1]. */
    static StereoPair load (const float* p) noexcept
    {
        const __m128 two = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)));
        return { _mm_movelh_ps (two, two) };
    }
    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    /** Left to p[0], right to p[1]. */
    void store (float* p) const noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (v)); }

    friend StereoPair operator+ (StereoPair a, StereoPair b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend StereoPair operator- (StereoPair a, StereoPair b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend StereoPair operator* (StereoPair a, StereoPair b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend StereoPair operator/ (StereoPair a, StereoPair b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

    /** std::clamp of each channel: x below lo gives lo, above hi gives hi, else x (NaN stays NaN). */
    friend StereoPair clampEach (StereoPair x, float lo, float hi) noexcept
    {
        // max (a, b) and min (a, b) give b unless a compares beyond it, as std::clamp's tests do.
        return { _mm_min_ps (_mm_set1_ps (hi), _mm_max_ps (_mm_set1_ps (lo), x.v)) };
    }

    /** flushTiny of each channel: 0 where |x| < threshold. */
    friend StereoPair flushTinyEach (StereoPair x, float threshold) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v);
        return { _mm_andnot_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (threshold)), x.v) };
    }
#else
    float l, r;

    static StereoPair of (float left, float right) noexcept { return { left, right }; }
    static StereoPair all (float x) noexcept { return { x, x }; }
    static StereoPair load (const float* p) noexcept { return { p[0], p[1] }; }
    float left() const noexcept { return l; }
    float right() const noexcept { return r; }
    void store (float* p) const noexcept
    {
        p[0] = l;
        p[1] = r;
    }

    friend StereoPair operator+ (StereoPair a, StereoPair b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend StereoPair operator- (StereoPair a, StereoPair b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend StereoPair operator* (StereoPair a, StereoPair b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend StereoPair operator/ (StereoPair a, StereoPair b) noexcept { return { a.l / b.l, a.r / b.r }; }

    friend StereoPair clampEach (StereoPair x, float lo, float hi) noexcept
    {
        return { std::clamp (x.l, lo, hi), std::clamp (x.r, lo, hi) };
    }

    friend StereoPair flushTinyEach (StereoPair x, float threshold) noexcept
    {
        return { std::abs (x.l) < threshold ? 0.0f : x.l, std::abs (x.r) < threshold ? 0.0f : x.r };
    }
#endif

    friend StereoPair operator* (StereoPair a, float b) noexcept { return a * all (b); }
    friend StereoPair operator* (float a, StereoPair b) noexcept { return all (a) * b; }
    friend StereoPair operator+ (StereoPair a, float b) noexcept { return a + all (b); }
};

/** catmullRom of both channels, in the same operations and order. */
inline StereoPair catmullRom (StereoPair ym1, StereoPair y0, StereoPair y1, StereoPair y2, StereoPair t) noexcept;
inline StereoPair catmullRom (StereoPair ym1, StereoPair y0, StereoPair y1, StereoPair y2, float t) noexcept
{
    return catmullRom (ym1, y0, y1, y2, StereoPair::all (t));
}

/** catmullRom with each lane's own position. */
inline StereoPair catmullRom (StereoPair ym1, StereoPair y0, StereoPair y1, StereoPair y2, StereoPair t) noexcept
{
    const StereoPair c1 = 0.5f * (y1 - ym1);
    const StereoPair c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const StereoPair c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

/** One step of a one-pole follower of each channel (follow in Smoother.h). */
inline StereoPair followEach (StereoPair state, StereoPair target, float coef) noexcept
{
    return state + (target - state) * coef;
}

/** padeTanh of each channel (DspShared.h), in the same operations and order. */
inline StereoPair padeTanhEach (StereoPair x) noexcept
{
    x = clampEach (x, -3.0f, 3.0f);
    const StereoPair x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

} // namespace qorv::kyt

#pragma once

// Two floats side by side: a stereo sample (left, right) or two neighbouring values of a run. At
// width 1 a plain pair; wider, lanes 0 and 1 of a register (F2), the lanes above not looked at.
// A pair widens into the pair of doubles of the same width (Pairs<W>, in Batch.h) and narrows
// back, so a formula that needs double precision runs on both channels, or on two values, at once.
// Also here: at four lanes, a second stereo pair stacked above the first (FILTER's two stages
// side by side, the second a sample behind the first), and what a formula written for one double
// and for a pair of them needs beside Batch.h's and Stereo.h's arithmetic (division, a constant in
// both).
// Every operation is the plain one lane by lane (the bit contract of Batch.h). Audio-thread safe.

#include "dsp/simd/Batch.h"
#include "dsp/simd/Stereo.h"

namespace qorv::kyt::simd
{

//==============================================================================
// The pair of floats at width 1.

struct FloatPair
{
    float low, high;
};
QORV_SIMD_INLINE FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { a.low + b.low, a.high + b.high }; }
QORV_SIMD_INLINE FloatPair operator- (FloatPair a, FloatPair b) noexcept { return { a.low - b.low, a.high - b.high }; }
QORV_SIMD_INLINE FloatPair operator* (FloatPair a, FloatPair b) noexcept { return { a.low * b.low, a.high * b.high }; }
QORV_SIMD_INLINE FloatPair min (FloatPair a, FloatPair b) noexcept { return { min (a.low, b.low), min (a.high, b.high) }; }
QORV_SIMD_INLINE FloatPair flushBelow (FloatPair x, FloatPair floor) noexcept
{
    return { flushBelow (x.low, floor.low), flushBelow (x.high, floor.high) };
}
QORV_SIMD_INLINE void store (float* p, FloatPair x) noexcept { p[0] = x.low, p[1] = x.high; }
QORV_SIMD_INLINE float low (FloatPair x) noexcept { return x.low; }
QORV_SIMD_INLINE float high (FloatPair x) noexcept { return x.high; }
/** Each float as a double (exact), and each double to the nearest float. */
QORV_SIMD_INLINE Pair widen (FloatPair x) noexcept { return { (double) x.low, (double) x.high }; }
QORV_SIMD_INLINE FloatPair narrow (Pair x) noexcept { return { (float) x.low, (float) x.high }; }

template <int W>
struct FloatPairs;
template <>
struct FloatPairs<1>
{
    using Type = FloatPair;
    static QORV_SIMD_INLINE FloatPair of (float low, float high) noexcept { return { low, high }; }
    static QORV_SIMD_INLINE FloatPair all (float x) noexcept { return { x, x }; }
    /** p[0] and p[1], at any address. */
    static QORV_SIMD_INLINE FloatPair at (const float* p) noexcept { return { p[0], p[1] }; }
};

//==============================================================================
// The pair of floats in a register, at every width that has one.

#if QORV_SIMD_FOUR
struct F2
{
    __m128 v;
};
QORV_SIMD_INLINE F2 operator+ (F2 a, F2 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F2 operator- (F2 a, F2 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F2 operator* (F2 a, F2 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F2 min (F2 a, F2 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F2 flushBelow (F2 x, F2 floor) noexcept { return { flushBelow (F4 { x.v }, F4 { floor.v }).v }; }
/** Lanes 0 and 1 to p[0] and p[1]: one 64-bit store, at any address. */
QORV_SIMD_INLINE void store (float* p, F2 x) noexcept { _mm_storel_epi64 ((__m128i*) p, _mm_castps_si128 (x.v)); }
QORV_SIMD_INLINE float low (F2 x) noexcept { return _mm_cvtss_f32 (x.v); }
QORV_SIMD_INLINE float high (F2 x) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (1, 1, 1, 1))); }
QORV_SIMD_INLINE D2 widen (F2 x) noexcept { return { _mm_cvtps_pd (x.v) }; }
QORV_SIMD_INLINE F2 narrow (D2 x) noexcept { return { _mm_cvtpd_ps (x.v) }; }

template <int W>
struct FloatPairs
{
    using Type = F2;
    /** Built from the two floats in registers: no load that would wait for their stores. */
    static QORV_SIMD_INLINE F2 of (float low, float high) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (low), _mm_set_ss (high)) }; }
    static QORV_SIMD_INLINE F2 all (float x) noexcept { return { _mm_set1_ps (x) }; }
    /** p[0] and p[1] (the lanes above 0): one 64-bit load, at any address. */
    static QORV_SIMD_INLINE F2 at (const float* p) noexcept { return { _mm_castsi128_ps (_mm_loadl_epi64 ((const __m128i*) p)) }; }

    // A second pair above the first, in four lanes: lanes 0 and 1 one stage's left and right,
    // lanes 2 and 3 the next stage's.

    /** below in lanes 0 and 1, above in lanes 2 and 3. */
    static QORV_SIMD_INLINE F4 stacked (F2 below, F2 above) noexcept { return { _mm_movelh_ps (below.v, above.v) }; }
    /** The pair in lanes 0 and 1, and the pair in lanes 2 and 3. */
    static QORV_SIMD_INLINE F2 below (F4 x) noexcept { return { x.v }; }
    static QORV_SIMD_INLINE F2 above (F4 x) noexcept { return { _mm_movehl_ps (x.v, x.v) }; }
    /** Lanes 2 and 3 to p[0] and p[1]: one 64-bit store. */
    static QORV_SIMD_INLINE void storeAbove (float* p, F4 x) noexcept { _mm_storeh_pi ((__m64*) p, x.v); }
    /** A pair's high float in lanes 0 and 1, its low one in lanes 2 and 3: two neighbouring
        values of a run, the later for the stage below, the earlier for the stage above (which
        runs a sample behind). */
    static QORV_SIMD_INLINE F4 laterBelowEarlierAbove (F2 x) noexcept { return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (0, 0, 1, 1)) }; }
};
#endif

//==============================================================================
// Pairs of doubles: what a formula written for one double and for a pair needs beside Batch.h's.

/** x, in every double of a D (a double, a Pair or a D2). */
template <typename D>
QORV_SIMD_INLINE D both (double x) noexcept;
template <>
QORV_SIMD_INLINE double both<double> (double x) noexcept { return x; }
template <>
QORV_SIMD_INLINE Pair both<Pair> (double x) noexcept { return { x, x }; }
#if defined(__SSE2__)
template <>
QORV_SIMD_INLINE D2 both<D2> (double x) noexcept { return { _mm_set1_pd (x) }; }
#endif

QORV_SIMD_INLINE Pair operator/ (Pair a, Pair b) noexcept { return { a.low / b.low, a.high / b.high }; }

} // namespace qorv::kyt::simd

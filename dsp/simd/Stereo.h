#pragma once

// Two of a kind side by side: the two channels of a stereo frame as one batch, two frames as one
// batch, and two reads of a ring worked out together (a pair of doubles, a pair of ints).
//
// A stage that does the same arithmetic on its left and right channel runs both through one
// Stereo<W>: at width 1 two floats, wider one SSE register holding [left, right, left, right], so
// the upper lanes never hold anything the lower ones do not and each operation is one instruction
// for both channels. The compiler does not pair two scalar channels by itself. StereoTwice<W> is
// two frames, [first left, first right, second left, second right]: at width 1 two Stereo<1>,
// wider the same register type as one frame. Every operation is the plain per-channel code's IEEE
// operation lane by lane, so each width gives the bits width 1 gives (see Batch.h). Eight lanes
// keep the four-lane register: a frame has two channels.

#include "dsp/simd/Batch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qorv::kyt::simd
{

//==============================================================================
// One frame, and two frames, at width 1.

/** A frame as two floats. */
struct StereoFloats
{
    float l, r;

    static QORV_SIMD_INLINE StereoFloats of (float left, float right) noexcept { return { left, right }; }
    static QORV_SIMD_INLINE StereoFloats all (float x) noexcept { return { x, x }; }
    /** Left and right from p[0] and p[1]. */
    static QORV_SIMD_INLINE StereoFloats load (const float* p) noexcept { return { p[0], p[1] }; }
    QORV_SIMD_INLINE float left() const noexcept { return l; }
    QORV_SIMD_INLINE float right() const noexcept { return r; }
    /** Left to p[0], right to p[1]. */
    QORV_SIMD_INLINE void store (float* p) const noexcept
    {
        p[0] = l;
        p[1] = r;
    }

    friend QORV_SIMD_INLINE StereoFloats operator+ (StereoFloats a, StereoFloats b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend QORV_SIMD_INLINE StereoFloats operator- (StereoFloats a, StereoFloats b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend QORV_SIMD_INLINE StereoFloats operator* (StereoFloats a, StereoFloats b) noexcept { return { a.l * b.l, a.r * b.r }; }
    friend QORV_SIMD_INLINE StereoFloats operator/ (StereoFloats a, StereoFloats b) noexcept { return { a.l / b.l, a.r / b.r }; }

    /** std::clamp of each channel: x below lo gives lo, above hi gives hi, else x (NaN stays NaN). */
    friend QORV_SIMD_INLINE StereoFloats clampEach (StereoFloats x, float lo, float hi) noexcept
    {
        return { std::clamp (x.l, lo, hi), std::clamp (x.r, lo, hi) };
    }
    /** flushTiny of each channel: 0 where |x| < threshold. */
    friend QORV_SIMD_INLINE StereoFloats flushTinyEach (StereoFloats x, float threshold) noexcept
    {
        return { std::abs (x.l) < threshold ? 0.0f : x.l, std::abs (x.r) < threshold ? 0.0f : x.r };
    }
    /** The channels swapped: left from right, right from left. */
    friend QORV_SIMD_INLINE StereoFloats crossed (StereoFloats x) noexcept { return { x.r, x.l }; }
};

/** Two frames as two StereoFloats. */
struct StereoFloatsTwice
{
    StereoFloats a, b;

    /** Frames p[0, 1] and p[2, 3]. */
    static QORV_SIMD_INLINE StereoFloatsTwice loadTwo (const float* p) noexcept { return { StereoFloats::load (p), StereoFloats::load (p + 2) }; }
    static QORV_SIMD_INLINE StereoFloatsTwice loadTwoAligned (const float* p) noexcept { return loadTwo (p); }
    static QORV_SIMD_INLINE StereoFloatsTwice all (float x) noexcept { return { StereoFloats::all (x), StereoFloats::all (x) }; }
    QORV_SIMD_INLINE void storeTwoAligned (float* p) const noexcept
    {
        a.store (p);
        b.store (p + 2);
    }

    friend QORV_SIMD_INLINE StereoFloatsTwice operator+ (StereoFloatsTwice x, StereoFloatsTwice y) noexcept { return { x.a + y.a, x.b + y.b }; }
    friend QORV_SIMD_INLINE StereoFloatsTwice operator- (StereoFloatsTwice x, StereoFloatsTwice y) noexcept { return { x.a - y.a, x.b - y.b }; }
    friend QORV_SIMD_INLINE StereoFloatsTwice operator* (StereoFloatsTwice x, StereoFloatsTwice y) noexcept { return { x.a * y.a, x.b * y.b }; }
    friend QORV_SIMD_INLINE StereoFloatsTwice operator/ (StereoFloatsTwice x, StereoFloatsTwice y) noexcept { return { x.a / y.a, x.b / y.b }; }
    friend QORV_SIMD_INLINE StereoFloatsTwice clampEach (StereoFloatsTwice x, float lo, float hi) noexcept
    {
        return { clampEach (x.a, lo, hi), clampEach (x.b, lo, hi) };
    }
    friend QORV_SIMD_INLINE StereoFloatsTwice flushTinyEach (StereoFloatsTwice x, float threshold) noexcept
    {
        return { flushTinyEach (x.a, threshold), flushTinyEach (x.b, threshold) };
    }
    friend QORV_SIMD_INLINE StereoFloatsTwice crossed (StereoFloatsTwice x) noexcept { return { crossed (x.a), crossed (x.b) }; }
};

/** The first (second) frame of each of x and y, as two frames. */
QORV_SIMD_INLINE StereoFloatsTwice firsts (StereoFloatsTwice x, StereoFloatsTwice y) noexcept { return { x.a, y.a }; }
QORV_SIMD_INLINE StereoFloatsTwice seconds (StereoFloatsTwice x, StereoFloatsTwice y) noexcept { return { x.b, y.b }; }
/** The first (second) frame alone. */
QORV_SIMD_INLINE StereoFloats first (StereoFloatsTwice x) noexcept { return x.a; }
QORV_SIMD_INLINE StereoFloats second (StereoFloatsTwice x) noexcept { return x.b; }
/** The frames whose age is not above `limit`, the others silence: the first is ageOfFirst
    samples old, the second one younger. */
QORV_SIMD_INLINE StereoFloatsTwice keepNoOlderThan (StereoFloatsTwice x, int ageOfFirst, int limit) noexcept
{
    return { ageOfFirst > limit ? StereoFloats::all (0.0f) : x.a, ageOfFirst - 1 > limit ? StereoFloats::all (0.0f) : x.b };
}
/** Each of a pair of doubles as a float, in both channels of its frame. */
QORV_SIMD_INLINE StereoFloatsTwice framesOf (Pair p) noexcept
{
    return { StereoFloats::all ((float) p.low), StereoFloats::all ((float) p.high) };
}
/** Each of a pair of doubles as a float, in both channels of a frame of its own. */
QORV_SIMD_INLINE void spreadNarrowed (Pair p, StereoFloats& low, StereoFloats& high) noexcept
{
    low = StereoFloats::all ((float) p.low);
    high = StereoFloats::all ((float) p.high);
}

//==============================================================================
// One frame, or two, in one SSE register.

#if QORV_SIMD_FOUR
struct StereoF4
{
    __m128 v;

    static QORV_SIMD_INLINE StereoF4 of (float left, float right) noexcept { return { _mm_setr_ps (left, right, left, right) }; }
    static QORV_SIMD_INLINE StereoF4 all (float x) noexcept { return { _mm_set1_ps (x) }; }
    static QORV_SIMD_INLINE StereoF4 load (const float* p) noexcept
    {
        const __m128 two = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)));
        return { _mm_movelh_ps (two, two) };
    }
    QORV_SIMD_INLINE float left() const noexcept { return _mm_cvtss_f32 (v); }
    QORV_SIMD_INLINE float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    QORV_SIMD_INLINE void store (float* p) const noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (v)); }

    // As two frames.
    static QORV_SIMD_INLINE StereoF4 loadTwo (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    /** From an address aligned to 16 bytes. */
    static QORV_SIMD_INLINE StereoF4 loadTwoAligned (const float* p) noexcept { return { _mm_load_ps (p) }; }
    QORV_SIMD_INLINE void storeTwoAligned (float* p) const noexcept { _mm_store_ps (p, v); }

    friend QORV_SIMD_INLINE StereoF4 operator+ (StereoF4 a, StereoF4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend QORV_SIMD_INLINE StereoF4 operator- (StereoF4 a, StereoF4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend QORV_SIMD_INLINE StereoF4 operator* (StereoF4 a, StereoF4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend QORV_SIMD_INLINE StereoF4 operator/ (StereoF4 a, StereoF4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    friend QORV_SIMD_INLINE StereoF4 clampEach (StereoF4 x, float lo, float hi) noexcept
    {
        // max (a, b) and min (a, b) give b unless a compares beyond it, as std::clamp's tests do.
        return { _mm_min_ps (_mm_set1_ps (hi), _mm_max_ps (_mm_set1_ps (lo), x.v)) };
    }
    friend QORV_SIMD_INLINE StereoF4 flushTinyEach (StereoF4 x, float threshold) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v);
        return { _mm_andnot_ps (_mm_cmplt_ps (magnitude, _mm_set1_ps (threshold)), x.v) };
    }
    friend QORV_SIMD_INLINE StereoF4 crossed (StereoF4 x) noexcept { return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (2, 3, 0, 1)) }; }
};

QORV_SIMD_INLINE StereoF4 firsts (StereoF4 x, StereoF4 y) noexcept { return { _mm_movelh_ps (x.v, y.v) }; }
QORV_SIMD_INLINE StereoF4 seconds (StereoF4 x, StereoF4 y) noexcept { return { _mm_movehl_ps (y.v, x.v) }; }
QORV_SIMD_INLINE StereoF4 first (StereoF4 x) noexcept { return { _mm_movelh_ps (x.v, x.v) }; }
QORV_SIMD_INLINE StereoF4 second (StereoF4 x) noexcept { return { _mm_movehl_ps (x.v, x.v) }; }
QORV_SIMD_INLINE StereoF4 keepNoOlderThan (StereoF4 x, int ageOfFirst, int limit) noexcept
{
    const __m128i ages = _mm_setr_epi32 (ageOfFirst, ageOfFirst, ageOfFirst - 1, ageOfFirst - 1);
    return { _mm_andnot_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (ages, _mm_set1_epi32 (limit))), x.v) };
}
QORV_SIMD_INLINE StereoF4 framesOf (D2 p) noexcept
{
    const __m128 narrowed = _mm_cvtpd_ps (p.v);
    return { _mm_unpacklo_ps (narrowed, narrowed) };
}
QORV_SIMD_INLINE void spreadNarrowed (D2 p, StereoF4& low, StereoF4& high) noexcept
{
    const __m128 narrowed = _mm_cvtpd_ps (p.v);
    low.v = _mm_shuffle_ps (narrowed, narrowed, _MM_SHUFFLE (0, 0, 0, 0));
    high.v = _mm_shuffle_ps (narrowed, narrowed, _MM_SHUFFLE (1, 1, 1, 1));
}
#endif

#if QORV_SIMD_FOUR
using StereoWide = StereoF4;
#else
using StereoWide = StereoFloats; // never picked: a build without SIMD runs width 1 only
#endif
/** One frame at width W. */
template <int W>
using Stereo = std::conditional_t<W == 1, StereoFloats, StereoWide>;
/** Two frames at width W. */
template <int W>
using StereoTwice = std::conditional_t<W == 1, StereoFloatsTwice, StereoWide>;

template <typename S>
inline constexpr bool isStereo = std::is_same_v<S, StereoFloats> || std::is_same_v<S, StereoFloatsTwice>
#if QORV_SIMD_FOUR
                                 || std::is_same_v<S, StereoF4>
#endif
    ;

template <typename S, typename = std::enable_if_t<isStereo<S>>>
QORV_SIMD_INLINE S operator* (S a, float b) noexcept { return a * S::all (b); }
template <typename S, typename = std::enable_if_t<isStereo<S>>>
QORV_SIMD_INLINE S operator* (float a, S b) noexcept { return S::all (a) * b; }
template <typename S, typename = std::enable_if_t<isStereo<S>>>
QORV_SIMD_INLINE S operator+ (S a, float b) noexcept { return a + S::all (b); }

//==============================================================================
// Two reads of a ring side by side: a pair of doubles (Pairs<W> in Batch.h) and a pair of ints.

QORV_SIMD_INLINE Pair min (Pair a, Pair b) noexcept { return { min (a.low, b.low), min (a.high, b.high) }; }
QORV_SIMD_INLINE Pair max (Pair a, Pair b) noexcept { return { max (a.low, b.low), max (a.high, b.high) }; }
QORV_SIMD_INLINE bool any (PairMask m) noexcept { return m.low || m.high; }
QORV_SIMD_INLINE IntPair operator+ (IntPair a, IntPair b) noexcept { return { a.low + b.low, a.high + b.high }; }
QORV_SIMD_INLINE IntPair operator- (IntPair a, IntPair b) noexcept { return { a.low - b.low, a.high - b.high }; }
QORV_SIMD_INLINE PairMask less (IntPair a, IntPair b) noexcept { return { a.low < b.low, a.high < b.high }; }
QORV_SIMD_INLINE PairMask greater (IntPair a, IntPair b) noexcept { return { a.low > b.low, a.high > b.high }; }
QORV_SIMD_INLINE IntPair keepWhere (PairMask m, IntPair x) noexcept { return { m.low ? x.low : 0, m.high ? x.high : 0 }; }

#if QORV_SIMD_FOUR
QORV_SIMD_INLINE D2 min (D2 a, D2 b) noexcept { return { _mm_min_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 max (D2 a, D2 b) noexcept { return { _mm_max_pd (a.v, b.v) }; }
QORV_SIMD_INLINE bool any (D2 m) noexcept { return _mm_movemask_pd (m.v) != 0; }
QORV_SIMD_INLINE I2 operator+ (I2 a, I2 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I2 operator- (I2 a, I2 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I2 less (I2 a, I2 b) noexcept { return { _mm_cmplt_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I2 greater (I2 a, I2 b) noexcept { return { _mm_cmpgt_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I2 keepWhere (I2 m, I2 x) noexcept { return { _mm_and_si128 (m.v, x.v) }; }
#endif

/** A pair of ints at width W, both the same. */
template <int W>
struct IntPairs
{
#if QORV_SIMD_FOUR
    static QORV_SIMD_INLINE I2 all (int x) noexcept { return { _mm_set1_epi32 (x) }; }
#endif
};
template <>
struct IntPairs<1>
{
    static QORV_SIMD_INLINE IntPair all (int x) noexcept { return { x, x }; }
};

//==============================================================================
// Frames interleaved in memory: [left, right] pairs one after another, and the two channels of W
// frames as two batches.

/** a and b interleaved into p[0 .. 2 W - 1] (a[0], b[0], a[1], b[1] ...), p aligned to the
    batch's size. */
QORV_SIMD_INLINE void storeZipped (float* p, float a, float b) noexcept
{
    p[0] = a;
    p[1] = b;
}
/** storeZipped undone: the even floats of p into a, the odd ones into b. */
QORV_SIMD_INLINE void loadUnzipped (const float* p, float& a, float& b) noexcept
{
    a = p[0];
    b = p[1];
}
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE void storeZipped (float* p, F4 a, F4 b) noexcept
{
    _mm_store_ps (p, _mm_unpacklo_ps (a.v, b.v));
    _mm_store_ps (p + 4, _mm_unpackhi_ps (a.v, b.v));
}
QORV_SIMD_INLINE void loadUnzipped (const float* p, F4& a, F4& b) noexcept
{
    const __m128 low = _mm_load_ps (p), high = _mm_load_ps (p + 4);
    a.v = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
    b.v = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
}
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE void storeZipped (float* p, F8 a, F8 b) noexcept
{
    // The unpacks work in 128-bit halves: frames 0, 1, 4, 5 and 2, 3, 6, 7.
    const __m256 low = _mm256_unpacklo_ps (a.v, b.v), high = _mm256_unpackhi_ps (a.v, b.v);
    _mm256_store_ps (p, _mm256_permute2f128_ps (low, high, 0x20));
    _mm256_store_ps (p + 8, _mm256_permute2f128_ps (low, high, 0x31));
}
QORV_SIMD_INLINE void loadUnzipped (const float* p, F8& a, F8& b) noexcept
{
    const __m256 low = _mm256_load_ps (p), high = _mm256_load_ps (p + 8);
    // The shuffles give lanes 0, 1, 4, 5 | 2, 3, 6, 7: the middle pairs change places.
    const __m256 evens = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
    const __m256 odds = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
    a.v = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (evens), _MM_SHUFFLE (3, 1, 2, 0)));
    b.v = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (odds), _MM_SHUFFLE (3, 1, 2, 0)));
}
#endif

/** Asks the processor to bring the cache line holding p in ahead of a read. A hint: no value
    changes. */
QORV_SIMD_INLINE void prefetch (const void* p) noexcept { __builtin_prefetch (p, 0, 3); }

} // namespace qorv::kyt::simd

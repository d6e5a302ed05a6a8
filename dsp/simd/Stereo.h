#pragma once

// Two of a kind side by side: two floats as one batch (the two channels of a stereo frame, or two
// neighbouring values of a run), two frames as one batch, and two channels of W frames as two
// batches. Width 1 first, then four lanes (SSE2), then eight (AVX2), then what names them by width.
//
// A stage that does the same arithmetic on its left and right channel runs both through one
// Stereo<W>: at width 1 two floats, wider lanes 0 and 1 of an SSE register, so each operation is
// one instruction for both channels. The compiler does not pair two scalar channels by itself. The
// lanes above a frame are never looked at: what they hold (0, a copy, the next frame of a run) is
// no one's business.
// StereoTwice<W> is two frames, [first left, first right, second left, second right]: at width 1
// two Stereo<1>, wider the same register type as one frame. Two stereo stages side by side (FILTER's,
// the second a sample behind the first) are two frames. A frame widens into the pair of doubles of
// the same width (Pairs<W>, in Batch.h) and narrows back, so a formula that needs double precision
// runs on both channels, or on two values, at once. Every operation is the plain per-channel code's
// IEEE operation lane by lane, so each width gives the bits width 1 gives (see Batch.h). Eight lanes
// keep the four-lane register: a frame has two channels. A frame fills with its type's `all`.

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
    /** flushBelow (Batch.h) of each channel: 0 where |x| < threshold. */
    friend QORV_SIMD_INLINE StereoFloats flushTinyEach (StereoFloats x, float threshold) noexcept
    {
        return { flushBelow (x.l, threshold), flushBelow (x.r, threshold) };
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
    /** The second frame to p[0] and p[1]. */
    QORV_SIMD_INLINE void storeSecond (float* p) const noexcept { b.store (p); }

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

/** The first (second) frame of each of x and y, as two frames; a frame alone is its own first. */
QORV_SIMD_INLINE StereoFloatsTwice firsts (StereoFloatsTwice x, StereoFloatsTwice y) noexcept { return { x.a, y.a }; }
QORV_SIMD_INLINE StereoFloatsTwice firsts (StereoFloats x, StereoFloats y) noexcept { return { x, y }; }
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
/** Each float of x in both channels of a frame of its own, the right (the later of two values of
    a run) in the first. */
QORV_SIMD_INLINE StereoFloatsTwice framesRightFirst (StereoFloats x) noexcept
{
    return { StereoFloats::all (x.r), StereoFloats::all (x.l) };
}
QORV_SIMD_INLINE StereoFloats min (StereoFloats a, StereoFloats b) noexcept { return { min (a.l, b.l), min (a.r, b.r) }; }
/** Each float as a double (exact), and each double to the nearest float. */
QORV_SIMD_INLINE Pair widen (StereoFloats x) noexcept { return { (double) x.l, (double) x.r }; }
QORV_SIMD_INLINE StereoFloats narrow (Pair x) noexcept { return { (float) x.low, (float) x.high }; }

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

} // namespace qorv::kyt::simd

//==============================================================================
// Four lanes (SSE2): one frame (lanes 0 and 1), or two, in one SSE register.

#if QORV_SIMD_FOUR
namespace qorv::kyt::simd
{

struct StereoF4
{
    __m128 v;

    /** Built from the two floats in registers: no load that would wait for their stores. */
    static QORV_SIMD_INLINE StereoF4 of (float left, float right) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)) }; }
    static QORV_SIMD_INLINE StereoF4 all (float x) noexcept { return { _mm_set1_ps (x) }; }
    /** p[0] and p[1]: one 64-bit load, at any address. */
    static QORV_SIMD_INLINE StereoF4 load (const float* p) noexcept { return { _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))) }; }
    QORV_SIMD_INLINE float left() const noexcept { return _mm_cvtss_f32 (v); }
    QORV_SIMD_INLINE float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    QORV_SIMD_INLINE void store (float* p) const noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (v)); }

    // As two frames.
    static QORV_SIMD_INLINE StereoF4 loadTwo (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    /** From an address aligned to 16 bytes. */
    static QORV_SIMD_INLINE StereoF4 loadTwoAligned (const float* p) noexcept { return { _mm_load_ps (p) }; }
    QORV_SIMD_INLINE void storeTwoAligned (float* p) const noexcept { _mm_store_ps (p, v); }
    QORV_SIMD_INLINE void storeSecond (float* p) const noexcept { _mm_storeh_pi (reinterpret_cast<__m64*> (p), v); }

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
/** The first frame is where a frame is: lanes 0 and 1. */
QORV_SIMD_INLINE StereoF4 first (StereoF4 x) noexcept { return x; }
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
QORV_SIMD_INLINE StereoF4 framesRightFirst (StereoF4 x) noexcept { return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (0, 0, 1, 1)) }; }
QORV_SIMD_INLINE StereoF4 min (StereoF4 a, StereoF4 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
QORV_SIMD_INLINE D2 widen (StereoF4 x) noexcept { return { _mm_cvtps_pd (x.v) }; }
QORV_SIMD_INLINE StereoF4 narrow (D2 x) noexcept { return { _mm_cvtpd_ps (x.v) }; }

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

} // namespace qorv::kyt::simd
#endif

//==============================================================================
// Eight lanes (AVX2): the two channels of eight frames as two batches.

#if QORV_SIMD_EIGHT
namespace qorv::kyt::simd
{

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

} // namespace qorv::kyt::simd
#endif

//==============================================================================
// Every width: the frame types by width, and a frame times a float.

namespace qorv::kyt::simd
{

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



} // namespace qorv::kyt::simd

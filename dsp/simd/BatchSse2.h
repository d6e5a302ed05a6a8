#pragma once

// Four lanes of the SIMD vocabulary (Batch.h), SSE2: F4, I4, D4 and their mask M4; and the pair
// of doubles in one register (D2, I2 and their masks), which a build without SIMD keeps too
// (FILTER's coefficient series use it). Include Batch.h, not this.

#if defined(__SSE2__)
namespace qorv::kyt::simd
{

//==============================================================================
// Pairs in one register.

/** Two doubles, for the few loops that work in pairs (FILTER's coefficients, SPACE's
    oscillators); there in a plain build too. */
struct D2
{
    __m128d v;
};
/** The whole parts of a pair, as the cast truncates, in the low two int lanes. */
struct I2
{
    __m128i v;
};
/** The masks of a pair of doubles (64-bit lanes) and of a pair of ints (the low two 32-bit lanes). */
struct MD2
{
    __m128d v;
};
struct MI2
{
    __m128i v;
};
template <>
struct MaskOf<D2> { using Type = MD2; };
template <>
struct MaskOf<I2> { using Type = MI2; };

//==============================================================================
// Arithmetic, min and max.

QORV_SIMD_INLINE D2 operator+ (D2 a, D2 b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 operator- (D2 a, D2 b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 operator* (D2 a, D2 b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 operator/ (D2 a, D2 b) noexcept { return { _mm_div_pd (a.v, b.v) }; }

//==============================================================================
// Whole parts and powers of two of a pair (FILTER's coefficient series).

QORV_SIMD_INLINE I2 truncate (D2 x) noexcept { return { _mm_cvttpd_epi32 (x.v) }; }
QORV_SIMD_INLINE D2 toDouble (I2 x) noexcept { return { _mm_cvtepi32_pd (x.v) }; }
/** 2^x for whole x of at least -1022, straight into the exponent bits. */
QORV_SIMD_INLINE D2 doublePowerOfTwo (I2 x) noexcept
{
    const __m128i wide = _mm_unpacklo_epi32 (_mm_add_epi32 (x.v, _mm_set1_epi32 (1023)), _mm_setzero_si128());
    return { _mm_castsi128_pd (_mm_slli_epi64 (wide, 52)) };
}

//==============================================================================
// The pair at this width (Pairs<W>), its comparisons, and each of it spread into every lane.

QORV_SIMD_INLINE MD2 less (D2 a, D2 b) noexcept { return { _mm_cmplt_pd (a.v, b.v) }; }
QORV_SIMD_INLINE MD2 greaterEqual (D2 a, D2 b) noexcept { return { _mm_cmpge_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 keepWhere (MD2 m, D2 x) noexcept { return { _mm_and_pd (m.v, x.v) }; }
QORV_SIMD_INLINE D2 abs (D2 x) noexcept
{
    return { _mm_and_pd (x.v, _mm_castsi128_pd (_mm_set_epi32 (0x7fffffff, -1, 0x7fffffff, -1))) };
}
template <>
struct Fill<D2>
{
    static QORV_SIMD_INLINE D2 all (double x) noexcept { return { _mm_set1_pd (x) }; }
};
QORV_SIMD_INLINE int low (I2 x) noexcept { return _mm_cvtsi128_si32 (x.v); }
QORV_SIMD_INLINE int high (I2 x) noexcept { return _mm_cvtsi128_si32 (_mm_shuffle_epi32 (x.v, 1)); }

} // namespace qorv::kyt::simd
#endif

#if QORV_SIMD_FOUR
namespace qorv::kyt::simd
{

//==============================================================================
// The types.
/** Four floats. */
struct F4
{
    __m128 v;
};
/** Four ints. */
struct I4
{
    __m128i v;
};
/** Four doubles, as two pairs. */
struct D4
{
    __m128d low, high;
};
/** The mask of four lanes, whatever they hold (D4's lane j is lane j too). */
struct M4
{
    __m128 v;
};
template <>
struct Types<4>
{
    using Floats = F4;
    using Doubles = D4;
    using Ints = I4;
};
template <>
struct MaskOf<F4> { using Type = M4; };
template <>
struct MaskOf<I4> { using Type = M4; };
template <>
struct MaskOf<D4> { using Type = M4; };

//==============================================================================
// Arithmetic, min and max.

QORV_SIMD_INLINE F4 operator+ (F4 a, F4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 operator- (F4 a, F4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 operator* (F4 a, F4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 operator/ (F4 a, F4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
QORV_SIMD_INLINE I4 operator+ (I4 a, I4 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I4 operator- (I4 a, I4 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE D4 operator+ (D4 a, D4 b) noexcept { return { _mm_add_pd (a.low, b.low), _mm_add_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D4 operator- (D4 a, D4 b) noexcept { return { _mm_sub_pd (a.low, b.low), _mm_sub_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D4 operator* (D4 a, D4 b) noexcept { return { _mm_mul_pd (a.low, b.low), _mm_mul_pd (a.high, b.high) }; }
QORV_SIMD_INLINE F4 min (F4 a, F4 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 max (F4 a, F4 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
QORV_SIMD_INLINE D4 min (D4 a, D4 b) noexcept { return { _mm_min_pd (a.low, b.low), _mm_min_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D4 max (D4 a, D4 b) noexcept { return { _mm_max_pd (a.low, b.low), _mm_max_pd (a.high, b.high) }; }

//==============================================================================
// Filling, loading and storing. `Load<W>` names the width where no argument can.

template <>
struct Load<4>
{
    static QORV_SIMD_INLINE F4 all (float x) noexcept { return { _mm_set1_ps (x) }; }
    static QORV_SIMD_INLINE D4 all (double x) noexcept { return { _mm_set1_pd (x), _mm_set1_pd (x) }; }
    static QORV_SIMD_INLINE I4 all (int x) noexcept { return { _mm_set1_epi32 (x) }; }
    // Unaligned: on this baseline an aligned address costs nothing more through these.
    static QORV_SIMD_INLINE F4 at (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    static QORV_SIMD_INLINE D4 at (const double* p) noexcept { return { _mm_loadu_pd (p), _mm_loadu_pd (p + 2) }; }
    static QORV_SIMD_INLINE I4 at (const int* p) noexcept { return { _mm_loadu_si128 ((const __m128i*) p) }; }
    static QORV_SIMD_INLINE F4 aligned (const float* p) noexcept { return { _mm_load_ps (p) }; }
    static QORV_SIMD_INLINE D4 aligned (const double* p) noexcept { return { _mm_load_pd (p), _mm_load_pd (p + 2) }; }
    static QORV_SIMD_INLINE I4 aligned (const int* p) noexcept { return { _mm_load_si128 ((const __m128i*) p) }; }
    static QORV_SIMD_INLINE I4 counting (int first) noexcept { return { _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3)) }; }
};
QORV_SIMD_INLINE void store (float* p, F4 x) noexcept { _mm_storeu_ps (p, x.v); }
QORV_SIMD_INLINE void store (double* p, D4 x) noexcept { _mm_storeu_pd (p, x.low), _mm_storeu_pd (p + 2, x.high); }
QORV_SIMD_INLINE void store (int* p, I4 x) noexcept { _mm_storeu_si128 ((__m128i*) p, x.v); }
template <>
QORV_SIMD_INLINE void storeAligned (float* p, F4 x) noexcept { _mm_store_ps (p, x.v); }
template <>
QORV_SIMD_INLINE void storeAligned (double* p, D4 x) noexcept { _mm_store_pd (p, x.low), _mm_store_pd (p + 2, x.high); }

//==============================================================================
// Comparisons and masks (see BatchPlain.h).

QORV_SIMD_INLINE M4 less (F4 a, F4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
QORV_SIMD_INLINE M4 equal (F4 a, F4 b) noexcept { return { _mm_cmpeq_ps (a.v, b.v) }; }
QORV_SIMD_INLINE M4 less (I4 a, I4 b) noexcept { return { _mm_castsi128_ps (_mm_cmplt_epi32 (a.v, b.v)) }; }
QORV_SIMD_INLINE M4 equal (I4 a, I4 b) noexcept { return { _mm_castsi128_ps (_mm_cmpeq_epi32 (a.v, b.v)) }; }
QORV_SIMD_INLINE F4 keepWhere (M4 m, F4 x) noexcept { return { _mm_and_ps (m.v, x.v) }; }
QORV_SIMD_INLINE I4 keepWhere (M4 m, I4 x) noexcept { return { _mm_and_si128 (_mm_castps_si128 (m.v), x.v) }; }
QORV_SIMD_INLINE F4 zeroWhere (M4 m, F4 x) noexcept { return { _mm_andnot_ps (m.v, x.v) }; }
QORV_SIMD_INLINE I4 zeroWhere (M4 m, I4 x) noexcept { return { _mm_andnot_si128 (_mm_castps_si128 (m.v), x.v) }; }
QORV_SIMD_INLINE bool any (M4 m) noexcept { return _mm_movemask_ps (m.v) != 0; }
QORV_SIMD_INLINE bool all (M4 m) noexcept { return _mm_movemask_ps (m.v) == 0xf; }
QORV_SIMD_INLINE I4 minusOneWhere (M4 m) noexcept { return { _mm_castps_si128 (m.v) }; }

//==============================================================================
// The flush of tiny values (see BatchPlain.h), |x| and -x.

QORV_SIMD_INLINE F4 flushBelow (F4 x, F4 floor) noexcept
{
    const __m128 magnitude = _mm_and_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    return { _mm_andnot_ps (_mm_cmplt_ps (magnitude, floor.v), x.v) };
}
QORV_SIMD_INLINE M4 belowFloor (F4 x, F4 floor) noexcept
{
    return { _mm_cmplt_ps (_mm_and_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))), floor.v) };
}
QORV_SIMD_INLINE F4 abs (F4 x) noexcept { return { _mm_and_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))) }; }
QORV_SIMD_INLINE F4 squareRoot (F4 x) noexcept { return { _mm_sqrt_ps (x.v) }; }
QORV_SIMD_INLINE F4 negate (F4 x) noexcept { return { _mm_xor_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000))) }; }

//==============================================================================
// Blends, and masks on doubles.

QORV_SIMD_INLINE F4 select (M4 m, F4 a, F4 b) noexcept { return { _mm_or_ps (_mm_and_ps (m.v, a.v), _mm_andnot_ps (m.v, b.v)) }; }
QORV_SIMD_INLINE I4 select (M4 m, I4 a, I4 b) noexcept
{
    const __m128i mask = _mm_castps_si128 (m.v);
    return { _mm_or_si128 (_mm_and_si128 (mask, a.v), _mm_andnot_si128 (mask, b.v)) };
}
QORV_SIMD_INLINE M4 lessEqual (F4 a, F4 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
QORV_SIMD_INLINE D4 keepWhere (M4 m, D4 x) noexcept
{
    return { _mm_and_pd (_mm_castps_pd (_mm_unpacklo_ps (m.v, m.v)), x.low),
             _mm_and_pd (_mm_castps_pd (_mm_unpackhi_ps (m.v, m.v)), x.high) };
}

//==============================================================================
// Conversions: narrowing (double to float), to and from int.

QORV_SIMD_INLINE F4 narrow (D4 x) noexcept { return { _mm_movelh_ps (_mm_cvtpd_ps (x.low), _mm_cvtpd_ps (x.high)) }; }
QORV_SIMD_INLINE I4 truncate (D4 x) noexcept { return { _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (x.low), _mm_cvttpd_epi32 (x.high)) }; }
QORV_SIMD_INLINE D4 widen (F4 x) noexcept { return { _mm_cvtps_pd (x.v), _mm_cvtps_pd (_mm_movehl_ps (x.v, x.v)) }; }
QORV_SIMD_INLINE I4 roundToInt (F4 x) noexcept { return { _mm_cvtps_epi32 (x.v) }; }
QORV_SIMD_INLINE F4 toFloat (I4 x) noexcept { return { _mm_cvtepi32_ps (x.v) }; }
QORV_SIMD_INLINE D4 toDouble (I4 x) noexcept
{
    return { _mm_cvtepi32_pd (x.v), _mm_cvtepi32_pd (_mm_unpackhi_epi64 (x.v, x.v)) };
}
QORV_SIMD_INLINE F4 powerOfTwo (I4 x) noexcept
{
    return { _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (x.v, _mm_set1_epi32 (127)), 23)) };
}
QORV_SIMD_INLINE unsigned int laneBits (__m128i x, int j) noexcept
{
    const __m128i at = j == 0 ? x : j == 1 ? _mm_shuffle_epi32 (x, _MM_SHUFFLE (1, 1, 1, 1))
                               : j == 2 ? _mm_unpackhi_epi32 (x, x)
                                        : _mm_shuffle_epi32 (x, _MM_SHUFFLE (3, 3, 3, 3));
    return (unsigned int) _mm_cvtsi128_si32 (at);
}
QORV_SIMD_INLINE int lane (I4 x, int j) noexcept { return (int) laneBits (x.v, j); }

//==============================================================================
// Transposes and folds.

QORV_SIMD_INLINE void transpose (F4 (&rows)[4]) noexcept { _MM_TRANSPOSE4_PS (rows[0].v, rows[1].v, rows[2].v, rows[3].v); }
QORV_SIMD_INLINE float largestLane (F4 x) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, x.v);
    const float a = lanes[0] < lanes[1] ? lanes[1] : lanes[0], b = lanes[2] < lanes[3] ? lanes[3] : lanes[2];
    return a < b ? b : a;
}

//==============================================================================
// Double comparisons (lane j of the mask for double j), and masks combined.

namespace detail
{
    QORV_SIMD_INLINE __m128 pairMasks (__m128d low, __m128d high) noexcept
    {
        return _mm_shuffle_ps (_mm_castpd_ps (low), _mm_castpd_ps (high), _MM_SHUFFLE (2, 0, 2, 0));
    }
} // namespace detail
QORV_SIMD_INLINE M4 less (D4 a, D4 b) noexcept
{
    return { detail::pairMasks (_mm_cmplt_pd (a.low, b.low), _mm_cmplt_pd (a.high, b.high)) };
}
QORV_SIMD_INLINE M4 greater (D4 a, D4 b) noexcept
{
    return { detail::pairMasks (_mm_cmpgt_pd (a.low, b.low), _mm_cmpgt_pd (a.high, b.high)) };
}
QORV_SIMD_INLINE M4 lessEqual (D4 a, D4 b) noexcept
{
    return { detail::pairMasks (_mm_cmple_pd (a.low, b.low), _mm_cmple_pd (a.high, b.high)) };
}
QORV_SIMD_INLINE M4 andNot (M4 a, M4 b) noexcept { return { _mm_andnot_ps (a.v, b.v) }; }
QORV_SIMD_INLINE M4 both (M4 a, M4 b) noexcept { return { _mm_and_ps (a.v, b.v) }; }

//==============================================================================
// The pair at this width (Pairs<W>), its comparisons, and each of it spread into every lane.

template <int W>
struct Pairs
{
    using Type = D2;
    static QORV_SIMD_INLINE D2 of (double low, double high) noexcept { return { _mm_setr_pd (low, high) }; }
    static QORV_SIMD_INLINE D2 all (double x) noexcept { return { _mm_set1_pd (x) }; }
};
QORV_SIMD_INLINE D2 min (D2 a, D2 b) noexcept { return { _mm_min_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 max (D2 a, D2 b) noexcept { return { _mm_max_pd (a.v, b.v) }; }
QORV_SIMD_INLINE bool any (MD2 m) noexcept { return _mm_movemask_pd (m.v) != 0; }
QORV_SIMD_INLINE I2 operator+ (I2 a, I2 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I2 operator- (I2 a, I2 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE MI2 less (I2 a, I2 b) noexcept { return { _mm_cmplt_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE MI2 greater (I2 a, I2 b) noexcept { return { _mm_cmpgt_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I2 keepWhere (MI2 m, I2 x) noexcept { return { _mm_and_si128 (m.v, x.v) }; }
template <int W>
struct IntPairs
{
    static QORV_SIMD_INLINE I2 all (int x) noexcept { return { _mm_set1_epi32 (x) }; }
};
QORV_SIMD_INLINE D2 wrapAtOne (D2 p) noexcept
{
    const __m128d one = _mm_set1_pd (1.0);
    return { _mm_sub_pd (p.v, _mm_and_pd (_mm_cmpge_pd (p.v, one), one)) };
}
QORV_SIMD_INLINE double low (D2 p) noexcept { return _mm_cvtsd_f64 (p.v); }
QORV_SIMD_INLINE double high (D2 p) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (p.v, p.v)); }
QORV_SIMD_INLINE D4 spreadLow (D2 p, Load<4>) noexcept
{
    const __m128d both = _mm_unpacklo_pd (p.v, p.v);
    return { both, both };
}
QORV_SIMD_INLINE D4 spreadHigh (D2 p, Load<4>) noexcept
{
    const __m128d both = _mm_unpackhi_pd (p.v, p.v);
    return { both, both };
}

//==============================================================================
// Chains of stages side by side, one stage a lane (SPRING's allpasses): what moves from lane to
// lane.

template <>
QORV_SIMD_INLINE F4 firstLane<4> (float x) noexcept { return { _mm_set_ss (x) }; }
QORV_SIMD_INLINE F4 shiftIn (F4 a, F4 enter) noexcept
{
    return { _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (a.v), 4)), enter.v) };
}
QORV_SIMD_INLINE F4 lastOf (F4 x) noexcept { return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (3, 3, 3, 3)) }; }
QORV_SIMD_INLINE float lastLane (F4 x) noexcept { return _mm_cvtss_f32 (lastOf (x).v); }
QORV_SIMD_INLINE M4 greater (I4 a, I4 b) noexcept { return { _mm_castsi128_ps (_mm_cmpgt_epi32 (a.v, b.v)) }; }

} // namespace qorv::kyt::simd
#endif

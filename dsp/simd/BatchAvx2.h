/*
 * Eight-lane AVX2 batches (floats, ints, doubles) and their mask, with arithmetic, loads and
 * stores, masks, conversions and an 8 by 8 transpose. Types<8> and the MaskOf specialisations let
 * a kernel templated on W name these types, so the same kernel source compiles here as at the
 * other widths. A D8 is two 256-bit registers of four doubles, so each double operation runs
 * twice. A mask has one 32-bit lane per value, all ones or all zeros, also for doubles, whose
 * compares are packed by detail::quadMasks.
 */
#pragma once

// Eight lanes of the SIMD vocabulary (Batch.h), AVX2: F8, I8, D8 and their mask M8. They exist
// only in the translation units built with -mavx2 (the *Avx2.cpp kernel files). Include Batch.h,
// not this.

#if QORV_SIMD_EIGHT
namespace qorv::kyt::simd
{

//==============================================================================
// The types.

struct F8
{
    __m256 v;
};
struct I8
{
    __m256i v;
};
struct D8
{
    // low holds doubles 0 .. 3 and high holds doubles 4 .. 7; every load, store and conversion
    // keeps that split.
    __m256d low, high;
};
/** The mask of eight lanes, whatever they hold. */
struct M8
{
    // Each lane is all ones where the comparison held and zero where it did not. For a D8, lane j
    // stands for double j, so one mask serves floats, ints and doubles of the same eight values.
    __m256 v;
};
template <>
struct Types<8>
{
    using Floats = F8;
    using Doubles = D8;
    using Ints = I8;
};
// The float, int and double batches share M8, so a mask from a float comparison can pick between
// ints or doubles of the same lanes.
template <>
struct MaskOf<F8> { using Type = M8; };
template <>
struct MaskOf<I8> { using Type = M8; };
template <>
struct MaskOf<D8> { using Type = M8; };

//==============================================================================
// Arithmetic, min and max.

QORV_SIMD_INLINE F8 operator+ (F8 a, F8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F8 operator- (F8 a, F8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F8 operator* (F8 a, F8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F8 operator/ (F8 a, F8 b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
QORV_SIMD_INLINE I8 operator+ (I8 a, I8 b) noexcept { return { _mm256_add_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I8 operator- (I8 a, I8 b) noexcept { return { _mm256_sub_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE D8 operator+ (D8 a, D8 b) noexcept { return { _mm256_add_pd (a.low, b.low), _mm256_add_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D8 operator- (D8 a, D8 b) noexcept { return { _mm256_sub_pd (a.low, b.low), _mm256_sub_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D8 operator* (D8 a, D8 b) noexcept { return { _mm256_mul_pd (a.low, b.low), _mm256_mul_pd (a.high, b.high) }; }
// The instructions' own rule: when either operand is a NaN, the second operand is returned, so min
// (NaN, b) is b but min (a, NaN) is the NaN.
QORV_SIMD_INLINE F8 min (F8 a, F8 b) noexcept { return { _mm256_min_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F8 max (F8 a, F8 b) noexcept { return { _mm256_max_ps (a.v, b.v) }; }
QORV_SIMD_INLINE D8 min (D8 a, D8 b) noexcept { return { _mm256_min_pd (a.low, b.low), _mm256_min_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D8 max (D8 a, D8 b) noexcept { return { _mm256_max_pd (a.low, b.low), _mm256_max_pd (a.high, b.high) }; }

//==============================================================================
// Filling, loading and storing. `Load<W>` names the width where no argument can.

template <>
struct Load<8>
{
    static QORV_SIMD_INLINE F8 all (float x) noexcept { return { _mm256_set1_ps (x) }; }
    static QORV_SIMD_INLINE D8 all (double x) noexcept { return { _mm256_set1_pd (x), _mm256_set1_pd (x) }; }
    static QORV_SIMD_INLINE I8 all (int x) noexcept { return { _mm256_set1_epi32 (x) }; }
    static QORV_SIMD_INLINE F8 at (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    // Reads eight doubles, p [0] to p [7], into the two halves; p needs no alignment.
    static QORV_SIMD_INLINE D8 at (const double* p) noexcept { return { _mm256_loadu_pd (p), _mm256_loadu_pd (p + 4) }; }
    static QORV_SIMD_INLINE I8 at (const int* p) noexcept { return { _mm256_loadu_si256 ((const __m256i*) p) }; }
    // p must be 32-byte aligned; the aligned loads fault otherwise.
    static QORV_SIMD_INLINE F8 aligned (const float* p) noexcept { return { _mm256_load_ps (p) }; }
    static QORV_SIMD_INLINE D8 aligned (const double* p) noexcept { return { _mm256_load_pd (p), _mm256_load_pd (p + 4) }; }
    static QORV_SIMD_INLINE I8 aligned (const int* p) noexcept { return { _mm256_load_si256 ((const __m256i*) p) }; }
    // Lane i holds first + i, for example counting (16) gives 16 to 23.
    static QORV_SIMD_INLINE I8 counting (int first) noexcept
    {
        return { _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)) };
    }
};
QORV_SIMD_INLINE void store (float* p, F8 x) noexcept { _mm256_storeu_ps (p, x.v); }
QORV_SIMD_INLINE void store (double* p, D8 x) noexcept { _mm256_storeu_pd (p, x.low), _mm256_storeu_pd (p + 4, x.high); }
QORV_SIMD_INLINE void store (int* p, I8 x) noexcept { _mm256_storeu_si256 ((__m256i*) p, x.v); }
// p must be 32-byte aligned.
template <>
QORV_SIMD_INLINE void storeAligned (float* p, F8 x) noexcept { _mm256_store_ps (p, x.v); }
template <>
QORV_SIMD_INLINE void storeAligned (double* p, D8 x) noexcept { _mm256_store_pd (p, x.low), _mm256_store_pd (p + 4, x.high); }

//==============================================================================
// Two four-lane halves: lanes 0 .. 3 from one address, 4 .. 7 from another (aligned), and the
// halves of a batch apart.

template <>
struct Halves<8>
{
    // Each address must be 16-byte aligned, since each half is a 128-bit aligned load.
    static QORV_SIMD_INLINE F8 aligned (const float* low, const float* high) noexcept
    {
        return { _mm256_set_m128 (_mm_load_ps (high), _mm_load_ps (low)) };
    }
    // Each address here must be 32-byte aligned and supplies four doubles.
    static QORV_SIMD_INLINE D8 aligned (const double* low, const double* high) noexcept
    {
        return { _mm256_load_pd (low), _mm256_load_pd (high) };
    }
    static QORV_SIMD_INLINE I8 aligned (const int* low, const int* high) noexcept
    {
        return { _mm256_set_m128i (_mm_load_si128 ((const __m128i*) high), _mm_load_si128 ((const __m128i*) low)) };
    }
};
/** The high half first: where low and high are one address, the two halves hold the same values. */
QORV_SIMD_INLINE void storeHalvesAligned (float* low, float* high, F8 x) noexcept
{
    _mm_store_ps (high, _mm256_extractf128_ps (x.v, 1));
    _mm_store_ps (low, _mm256_castps256_ps128 (x.v));
}
QORV_SIMD_INLINE void storeHalvesAligned (double* low, double* high, D8 x) noexcept
{
    _mm256_store_pd (high, x.high);
    _mm256_store_pd (low, x.low);
}
// The low half is a register reinterpretation with no data movement; the high half needs an
// extract of lanes 4 .. 7.
QORV_SIMD_INLINE F4 lowHalf (F8 x) noexcept { return { _mm256_castps256_ps128 (x.v) }; }
QORV_SIMD_INLINE F4 highHalf (F8 x) noexcept { return { _mm256_extractf128_ps (x.v, 1) }; }

//==============================================================================
// Comparisons and masks (see BatchPlain.h).

QORV_SIMD_INLINE M8 less (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS) }; }
QORV_SIMD_INLINE M8 equal (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_EQ_OQ) }; }
// AVX2 has only a greater-than compare for 32-bit ints, so a < b is taken as b > a. The result is
// reinterpreted as float bits to become an M8.
QORV_SIMD_INLINE M8 less (I8 a, I8 b) noexcept { return { _mm256_castsi256_ps (_mm256_cmpgt_epi32 (b.v, a.v)) }; }
QORV_SIMD_INLINE M8 equal (I8 a, I8 b) noexcept { return { _mm256_castsi256_ps (_mm256_cmpeq_epi32 (a.v, b.v)) }; }
// A bitwise AND, which depends on each mask lane being all ones or all zeros.
QORV_SIMD_INLINE F8 keepWhere (M8 m, F8 x) noexcept { return { _mm256_and_ps (m.v, x.v) }; }
QORV_SIMD_INLINE I8 keepWhere (M8 m, I8 x) noexcept { return { _mm256_and_si256 (_mm256_castps_si256 (m.v), x.v) }; }
QORV_SIMD_INLINE F8 zeroWhere (M8 m, F8 x) noexcept { return { _mm256_andnot_ps (m.v, x.v) }; }
QORV_SIMD_INLINE I8 zeroWhere (M8 m, I8 x) noexcept { return { _mm256_andnot_si256 (_mm256_castps_si256 (m.v), x.v) }; }
// movemask gathers the sign bit of each lane, one bit per lane; 0xff means all eight lanes are
// set.
QORV_SIMD_INLINE bool any (M8 m) noexcept { return _mm256_movemask_ps (m.v) != 0; }
QORV_SIMD_INLINE bool all (M8 m) noexcept { return _mm256_movemask_ps (m.v) == 0xff; }
// A true lane, read as an int, is -1 and a false lane is 0.
QORV_SIMD_INLINE I8 minusOneWhere (M8 m) noexcept { return { _mm256_castps_si256 (m.v) }; }

//==============================================================================
// The flush of tiny values (see BatchPlain.h), |x| and -x.

QORV_SIMD_INLINE F8 flushBelow (F8 x, F8 floor) noexcept
{
    // Clearing the sign bit gives |x|, and the andnot zeroes each lane whose magnitude is below
    // floor. With floor 1e-15, a lane of -3e-20 becomes 0 while 2e-10 stays. A NaN compares false,
    // so it passes through.
    const __m256 magnitude = _mm256_and_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
    return { _mm256_andnot_ps (_mm256_cmp_ps (magnitude, floor.v, _CMP_LT_OS), x.v) };
}
QORV_SIMD_INLINE M8 belowFloor (F8 x, F8 floor) noexcept
{
    return { _mm256_cmp_ps (_mm256_and_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))), floor.v, _CMP_LT_OS) };
}
QORV_SIMD_INLINE F8 abs (F8 x) noexcept
{
    return { _mm256_and_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))) };
}
QORV_SIMD_INLINE F8 squareRoot (F8 x) noexcept { return { _mm256_sqrt_ps (x.v) }; }
// Flips only the sign bit, so 0 becomes -0 and a NaN keeps its payload.
QORV_SIMD_INLINE F8 negate (F8 x) noexcept
{
    return { _mm256_xor_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 ((int) 0x80000000))) };
}

//==============================================================================
// Blends, and masks on doubles.

QORV_SIMD_INLINE F8 select (M8 m, F8 a, F8 b) noexcept
{
    // Lanes where the mask is set come from a, the rest from b.
    return { _mm256_or_ps (_mm256_and_ps (m.v, a.v), _mm256_andnot_ps (m.v, b.v)) };
}
QORV_SIMD_INLINE I8 select (M8 m, I8 a, I8 b) noexcept
{
    const __m256i mask = _mm256_castps_si256 (m.v);
    return { _mm256_or_si256 (_mm256_and_si256 (mask, a.v), _mm256_andnot_si256 (mask, b.v)) };
}
QORV_SIMD_INLINE M8 lessEqual (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LE_OS) }; }
QORV_SIMD_INLINE D8 keepWhere (M8 m, D8 x) noexcept
{
    // Duplicates each 32-bit mask lane into both halves of a 64-bit lane. Mask lanes 0 .. 3 cover
    // the low register and lanes 4 .. 7 the high, so each double is kept or zeroed by its own
    // lane.
    const __m256 low = _mm256_permutevar8x32_ps (m.v, _mm256_setr_epi32 (0, 0, 1, 1, 2, 2, 3, 3));
    const __m256 high = _mm256_permutevar8x32_ps (m.v, _mm256_setr_epi32 (4, 4, 5, 5, 6, 6, 7, 7));
    return { _mm256_and_pd (_mm256_castps_pd (low), x.low), _mm256_and_pd (_mm256_castps_pd (high), x.high) };
}

//==============================================================================
// Conversions: narrowing (double to float), to and from int.

QORV_SIMD_INLINE F8 narrow (D8 x) noexcept
{
    // Each half narrows to four floats under the current rounding mode; the low half fills lanes 0
    // .. 3.
    return { _mm256_set_m128 (_mm256_cvtpd_ps (x.high), _mm256_cvtpd_ps (x.low)) };
}
QORV_SIMD_INLINE I8 truncate (D8 x) noexcept
{
    // Truncates toward zero; a value outside the int range gives 0x80000000 in that lane.
    return { _mm256_set_m128i (_mm256_cvttpd_epi32 (x.high), _mm256_cvttpd_epi32 (x.low)) };
}
QORV_SIMD_INLINE D8 widen (F8 x) noexcept
{
    return { _mm256_cvtps_pd (_mm256_castps256_ps128 (x.v)), _mm256_cvtps_pd (_mm256_extractf128_ps (x.v, 1)) };
}
// Rounds under the current mode, to nearest even by default, so 2.5 gives 2 and 3.5 gives 4.
QORV_SIMD_INLINE I8 roundToInt (F8 x) noexcept { return { _mm256_cvtps_epi32 (x.v) }; }
QORV_SIMD_INLINE F8 toFloat (I8 x) noexcept { return { _mm256_cvtepi32_ps (x.v) }; }
QORV_SIMD_INLINE D8 toDouble (I8 x) noexcept
{
    return { _mm256_cvtepi32_pd (_mm256_castsi256_si128 (x.v)), _mm256_cvtepi32_pd (_mm256_extracti128_si256 (x.v, 1)) };
}
QORV_SIMD_INLINE F8 powerOfTwo (I8 x) noexcept
{
    // Builds 2^x by placing x + 127 in the float exponent field. It holds for x from -126 to 127;
    // for example, x = 3 puts 130 in the exponent, which reads as 8.0f.
    return { _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (x.v, _mm256_set1_epi32 (127)), 23)) };
}
QORV_SIMD_INLINE int lane (I8 x, int j) noexcept
{
    // Picks the 128-bit half from j, then lane j & 3 within it; j = 6 reads lane 2 of the high
    // half.
    return (int) laneBits (j < 4 ? _mm256_castsi256_si128 (x.v) : _mm256_extracti128_si256 (x.v, 1), j & 3);
}

//==============================================================================
// Transposes and folds.

QORV_SIMD_INLINE void transpose (F8 (&rows)[8]) noexcept
{
    // After the transpose, rows [k] lane i holds what rows [i] lane k held. The unpacks interleave
    // pairs of rows within each 128-bit half, the shuffles gather four rows of one column per
    // half, and the cross-half permutes join the columns.
    __m256 low[4], high[4], four[8];
    for (int i = 0; i < 4; ++i)
    {
        low[i] = _mm256_unpacklo_ps (rows[2 * i].v, rows[2 * i + 1].v);
        high[i] = _mm256_unpackhi_ps (rows[2 * i].v, rows[2 * i + 1].v);
    }
    for (int i = 0; i < 2; ++i)
    {
        // four [4 i + c] now holds column c in its low half and column c + 4 in its high half, for
        // rows 4 i to 4 i + 3.
        four[4 * i] = _mm256_shuffle_ps (low[2 * i], low[2 * i + 1], _MM_SHUFFLE (1, 0, 1, 0));
        four[4 * i + 1] = _mm256_shuffle_ps (low[2 * i], low[2 * i + 1], _MM_SHUFFLE (3, 2, 3, 2));
        four[4 * i + 2] = _mm256_shuffle_ps (high[2 * i], high[2 * i + 1], _MM_SHUFFLE (1, 0, 1, 0));
        four[4 * i + 3] = _mm256_shuffle_ps (high[2 * i], high[2 * i + 1], _MM_SHUFFLE (3, 2, 3, 2));
    }
    for (int j = 0; j < 4; ++j)
    {
        // 0x20 joins the two low halves, giving column j; 0x31 joins the two high halves, giving
        // column j + 4.
        rows[j].v = _mm256_permute2f128_ps (four[j], four[4 + j], 0x20);
        rows[4 + j].v = _mm256_permute2f128_ps (four[j], four[4 + j], 0x31);
    }
}

//==============================================================================
// Double comparisons (lane j of the mask for double j), and masks combined.

namespace detail
{
    // Each 64-bit compare lane is all ones or all zeros, so the 32 bits taken from it carry the
    // same answer.
    QORV_SIMD_INLINE __m256 quadMasks (__m256d low, __m256d high) noexcept
    {
        // The two masks' low halves side by side come out as lanes 0, 1, 4, 5 | 2, 3, 6, 7: the
        // middle pairs change places.
        const __m256 mixed = _mm256_shuffle_ps (_mm256_castpd_ps (low), _mm256_castpd_ps (high), _MM_SHUFFLE (2, 0, 2, 0));
        return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (mixed), _MM_SHUFFLE (3, 1, 2, 0)));
    }
} // namespace detail
QORV_SIMD_INLINE M8 less (D8 a, D8 b) noexcept
{
    return { detail::quadMasks (_mm256_cmp_pd (a.low, b.low, _CMP_LT_OS), _mm256_cmp_pd (a.high, b.high, _CMP_LT_OS)) };
}
QORV_SIMD_INLINE M8 greater (D8 a, D8 b) noexcept
{
    return { detail::quadMasks (_mm256_cmp_pd (a.low, b.low, _CMP_GT_OS), _mm256_cmp_pd (a.high, b.high, _CMP_GT_OS)) };
}
QORV_SIMD_INLINE M8 lessEqual (D8 a, D8 b) noexcept
{
    return { detail::quadMasks (_mm256_cmp_pd (a.low, b.low, _CMP_LE_OS), _mm256_cmp_pd (a.high, b.high, _CMP_LE_OS)) };
}
// The result is b with a's lanes cleared, that is, the lanes set in b and not in a.
QORV_SIMD_INLINE M8 andNot (M8 a, M8 b) noexcept { return { _mm256_andnot_ps (a.v, b.v) }; }
QORV_SIMD_INLINE M8 both (M8 a, M8 b) noexcept { return { _mm256_and_ps (a.v, b.v) }; }

//==============================================================================
// The pair at this width (Pairs<W>), its comparisons, and each of it spread into every lane.

QORV_SIMD_INLINE D8 spreadLow (D2 p, Load<8>) noexcept
{
    // Copies the pair's first double into all eight lanes; the unused Load<8> argument only picks
    // this width's overload.
    const __m256d all = _mm256_broadcastsd_pd (p.v);
    return { all, all };
}
QORV_SIMD_INLINE D8 spreadHigh (D2 p, Load<8>) noexcept
{
    // The permute index 1 selects the pair's second double for every lane.
    const __m256d all = _mm256_permute4x64_pd (_mm256_castpd128_pd256 (p.v), _MM_SHUFFLE (1, 1, 1, 1));
    return { all, all };
}

} // namespace qorv::kyt::simd
#endif

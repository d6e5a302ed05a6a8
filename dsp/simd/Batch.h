#pragma once

// The one SIMD vocabulary of the engine: a batch of floats, doubles and ints for each width the
// engine runs at, and the few operations whose instructions differ between widths. A hot loop is
// written once over these (a kernel templated on the width W); plain float, double and int are
// width 1 and the reference every other width must match.
//
// The bit contract. Every width gives the same bits as width 1 because each lane goes through the
// very same IEEE operations in the very same order: no operation here reassociates, estimates a
// reciprocal or fuses a multiply and an add. The last needs the compiler too: all engine and dsp
// code is built with -ffp-contract=off (set once, in the top CMakeLists.txt), so a build with
// -mfma or -march=native keeps every a * b + c as two roundings. Min and max are the instructions'
// own (a < b ? a : b, the second operand for a NaN), rounding to int is to nearest as the current
// mode rounds (as lrintf), truncation is the cast's.
//
// Width 4 is SSE2 (the x86-64 baseline), width 8 AVX2: its types exist only in the translation
// units built with -mavx2, the per-width kernel files. Every operation is forced inline, so no copy
// of one compiled for AVX2 can be picked by the linker for code that runs without it.
// Audio-thread safe: registers and the memory they are given, nothing else.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if ! defined(QORV_SIMD_PLAIN) && defined(__SSE2__)
#define QORV_SIMD_FOUR 1
#endif
#if ! defined(QORV_SIMD_PLAIN) && defined(__AVX2__)
#define QORV_SIMD_EIGHT 1
#include <immintrin.h>
#endif

#define QORV_SIMD_INLINE inline __attribute__ ((always_inline))

namespace qorv::kyt::simd
{
/** The width every processor this build runs on has: the loops that do not pick a width per call
    run at it (the same bits as any other width). */
#if QORV_SIMD_FOUR
inline constexpr int baseWidth = 4;
#else
inline constexpr int baseWidth = 1;
#endif
} // namespace qorv::kyt::simd

namespace qorv::kyt::simd
{

//==============================================================================
// Short loops in unit code. A loop too short to be worth a call into the per-width kernel files
// is written over the batch in the unit's own file, which is built for the base width: picked at
// width W, it runs inlineLanes<W> lanes, W where the base width holds that many (plain, four) and
// four where the picker chose eight.

template <int W>
inline constexpr int inlineLanes = W < baseWidth ? W : baseWidth;

//==============================================================================
// The types, width by width.

#if QORV_SIMD_FOUR
/** Four floats. A mask is a batch whose lanes are all ones or all zeros. */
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
#endif
#if defined(__SSE2__)
/** Two doubles, for the few loops that work in pairs (FILTER's coefficients, SPACE's
    oscillators); there in a plain build too. */
struct D2
{
    __m128d v;
};
#endif
#if QORV_SIMD_EIGHT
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
    __m256d low, high;
};
#endif

template <int W>
struct Types;
template <>
struct Types<1>
{
    using Floats = float;
    using Doubles = double;
    using Ints = int;
};
#if QORV_SIMD_FOUR
template <>
struct Types<4>
{
    using Floats = F4;
    using Doubles = D4;
    using Ints = I4;
};
#endif
#if QORV_SIMD_EIGHT
template <>
struct Types<8>
{
    using Floats = F8;
    using Doubles = D8;
    using Ints = I8;
};
#endif

template <int W>
using Floats = typename Types<W>::Floats;
template <int W>
using Doubles = typename Types<W>::Doubles;
template <int W>
using Ints = typename Types<W>::Ints;

//==============================================================================
// Arithmetic. Width 1 is the language's own.

#if QORV_SIMD_FOUR
QORV_SIMD_INLINE F4 operator+ (F4 a, F4 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 operator- (F4 a, F4 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 operator* (F4 a, F4 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 operator/ (F4 a, F4 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
QORV_SIMD_INLINE I4 operator+ (I4 a, I4 b) noexcept { return { _mm_add_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I4 operator- (I4 a, I4 b) noexcept { return { _mm_sub_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE D4 operator+ (D4 a, D4 b) noexcept { return { _mm_add_pd (a.low, b.low), _mm_add_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D4 operator- (D4 a, D4 b) noexcept { return { _mm_sub_pd (a.low, b.low), _mm_sub_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D4 operator* (D4 a, D4 b) noexcept { return { _mm_mul_pd (a.low, b.low), _mm_mul_pd (a.high, b.high) }; }
#endif
#if defined(__SSE2__)
QORV_SIMD_INLINE D2 operator+ (D2 a, D2 b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 operator- (D2 a, D2 b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 operator* (D2 a, D2 b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 operator/ (D2 a, D2 b) noexcept { return { _mm_div_pd (a.v, b.v) }; }
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 operator+ (F8 a, F8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F8 operator- (F8 a, F8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F8 operator* (F8 a, F8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F8 operator/ (F8 a, F8 b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
QORV_SIMD_INLINE I8 operator+ (I8 a, I8 b) noexcept { return { _mm256_add_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I8 operator- (I8 a, I8 b) noexcept { return { _mm256_sub_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE D8 operator+ (D8 a, D8 b) noexcept { return { _mm256_add_pd (a.low, b.low), _mm256_add_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D8 operator- (D8 a, D8 b) noexcept { return { _mm256_sub_pd (a.low, b.low), _mm256_sub_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D8 operator* (D8 a, D8 b) noexcept { return { _mm256_mul_pd (a.low, b.low), _mm256_mul_pd (a.high, b.high) }; }
#endif

/** The instructions' min and max: a < b ? a : b, so b where either is a NaN or both are zeros. */
QORV_SIMD_INLINE float min (float a, float b) noexcept { return a < b ? a : b; }
QORV_SIMD_INLINE float max (float a, float b) noexcept { return a > b ? a : b; }
QORV_SIMD_INLINE double min (double a, double b) noexcept { return a < b ? a : b; }
QORV_SIMD_INLINE double max (double a, double b) noexcept { return a > b ? a : b; }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE F4 min (F4 a, F4 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 max (F4 a, F4 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
QORV_SIMD_INLINE D4 min (D4 a, D4 b) noexcept { return { _mm_min_pd (a.low, b.low), _mm_min_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D4 max (D4 a, D4 b) noexcept { return { _mm_max_pd (a.low, b.low), _mm_max_pd (a.high, b.high) }; }
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 min (F8 a, F8 b) noexcept { return { _mm256_min_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F8 max (F8 a, F8 b) noexcept { return { _mm256_max_ps (a.v, b.v) }; }
QORV_SIMD_INLINE D8 min (D8 a, D8 b) noexcept { return { _mm256_min_pd (a.low, b.low), _mm256_min_pd (a.high, b.high) }; }
QORV_SIMD_INLINE D8 max (D8 a, D8 b) noexcept { return { _mm256_max_pd (a.low, b.low), _mm256_max_pd (a.high, b.high) }; }
#endif

//==============================================================================
// Filling, loading and storing. `Load<W>` names the width where no argument can.

template <int W>
struct Load;

template <>
struct Load<1>
{
    static QORV_SIMD_INLINE float all (float x) noexcept { return x; }
    static QORV_SIMD_INLINE double all (double x) noexcept { return x; }
    static QORV_SIMD_INLINE int all (int x) noexcept { return x; }
    static QORV_SIMD_INLINE float at (const float* p) noexcept { return *p; }
    static QORV_SIMD_INLINE double at (const double* p) noexcept { return *p; }
    static QORV_SIMD_INLINE int at (const int* p) noexcept { return *p; }
    /** From an address aligned to the batch's size: the load may fold into the instruction. */
    template <typename T>
    static QORV_SIMD_INLINE auto aligned (const T* p) noexcept { return at (p); }
    /** Lanes 0, 1, ... counting up from `first`. */
    static QORV_SIMD_INLINE int counting (int first) noexcept { return first; }
};

QORV_SIMD_INLINE void store (float* p, float x) noexcept { *p = x; }
QORV_SIMD_INLINE void store (double* p, double x) noexcept { *p = x; }
QORV_SIMD_INLINE void store (int* p, int x) noexcept { *p = x; }
/** To an address aligned to the batch's size. */
template <typename T, typename V>
QORV_SIMD_INLINE void storeAligned (T* p, V x) noexcept;
template <>
QORV_SIMD_INLINE void storeAligned (float* p, float x) noexcept { *p = x; }
template <>
QORV_SIMD_INLINE void storeAligned (double* p, double x) noexcept { *p = x; }

#if QORV_SIMD_FOUR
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
#endif
#if QORV_SIMD_EIGHT
template <>
struct Load<8>
{
    static QORV_SIMD_INLINE F8 all (float x) noexcept { return { _mm256_set1_ps (x) }; }
    static QORV_SIMD_INLINE D8 all (double x) noexcept { return { _mm256_set1_pd (x), _mm256_set1_pd (x) }; }
    static QORV_SIMD_INLINE I8 all (int x) noexcept { return { _mm256_set1_epi32 (x) }; }
    static QORV_SIMD_INLINE F8 at (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    static QORV_SIMD_INLINE D8 at (const double* p) noexcept { return { _mm256_loadu_pd (p), _mm256_loadu_pd (p + 4) }; }
    static QORV_SIMD_INLINE I8 at (const int* p) noexcept { return { _mm256_loadu_si256 ((const __m256i*) p) }; }
    static QORV_SIMD_INLINE F8 aligned (const float* p) noexcept { return { _mm256_load_ps (p) }; }
    static QORV_SIMD_INLINE D8 aligned (const double* p) noexcept { return { _mm256_load_pd (p), _mm256_load_pd (p + 4) }; }
    static QORV_SIMD_INLINE I8 aligned (const int* p) noexcept { return { _mm256_load_si256 ((const __m256i*) p) }; }
    static QORV_SIMD_INLINE I8 counting (int first) noexcept
    {
        return { _mm256_add_epi32 (_mm256_set1_epi32 (first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)) };
    }
};
QORV_SIMD_INLINE void store (float* p, F8 x) noexcept { _mm256_storeu_ps (p, x.v); }
QORV_SIMD_INLINE void store (double* p, D8 x) noexcept { _mm256_storeu_pd (p, x.low), _mm256_storeu_pd (p + 4, x.high); }
QORV_SIMD_INLINE void store (int* p, I8 x) noexcept { _mm256_storeu_si256 ((__m256i*) p, x.v); }
template <>
QORV_SIMD_INLINE void storeAligned (float* p, F8 x) noexcept { _mm256_store_ps (p, x.v); }
template <>
QORV_SIMD_INLINE void storeAligned (double* p, D8 x) noexcept { _mm256_store_pd (p, x.low), _mm256_store_pd (p + 4, x.high); }
#endif

//==============================================================================
// A constant kept in its register: out of the compiler's sight, so that a loop does not rebuild
// it from memory in every pass. A plain float is left as it is.

QORV_SIMD_INLINE float keepInRegister (float x) noexcept { return x; }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE F4 keepInRegister (F4 x) noexcept
{
    __asm__ ("" : "+x"(x.v));
    return x;
}
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 keepInRegister (F8 x) noexcept
{
    __asm__ ("" : "+x"(x.v));
    return x;
}
#endif

//==============================================================================
// Comparisons and masks. At width 1 a mask is a bool; wider, a float or int batch of all-ones or
// all-zero lanes.

QORV_SIMD_INLINE bool less (float a, float b) noexcept { return a < b; }
/** a == b: false for a NaN, so equal (x, x) marks the lanes that are numbers. */
QORV_SIMD_INLINE bool equal (float a, float b) noexcept { return a == b; }
QORV_SIMD_INLINE bool less (int a, int b) noexcept { return a < b; }
QORV_SIMD_INLINE bool equal (int a, int b) noexcept { return a == b; }
QORV_SIMD_INLINE bool greater (double a, double b) noexcept { return a > b; }
/** x where the mask holds, else 0. */
QORV_SIMD_INLINE float keepWhere (bool m, float x) noexcept { return m ? x : 0.0f; }
QORV_SIMD_INLINE int keepWhere (bool m, int x) noexcept { return m ? x : 0; }
/** 0 where the mask holds, else x. */
QORV_SIMD_INLINE float zeroWhere (bool m, float x) noexcept { return m ? 0.0f : x; }
QORV_SIMD_INLINE int zeroWhere (bool m, int x) noexcept { return m ? 0 : x; }
QORV_SIMD_INLINE bool any (bool m) noexcept { return m; }
/** Whether the mask holds in every lane. */
QORV_SIMD_INLINE bool all (bool m) noexcept { return m; }
/** -1 where the mask holds (an int mask's lanes, added to a count, take one off), else 0. */
QORV_SIMD_INLINE int minusOneWhere (bool m) noexcept { return m ? -1 : 0; }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE F4 less (F4 a, F4 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
QORV_SIMD_INLINE F4 equal (F4 a, F4 b) noexcept { return { _mm_cmpeq_ps (a.v, b.v) }; }
QORV_SIMD_INLINE I4 less (I4 a, I4 b) noexcept { return { _mm_cmplt_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE I4 equal (I4 a, I4 b) noexcept { return { _mm_cmpeq_epi32 (a.v, b.v) }; }
/** A double comparison's mask, as float lanes in the doubles' order. */
QORV_SIMD_INLINE F4 greater (D4 a, D4 b) noexcept
{
    return { _mm_shuffle_ps (_mm_castpd_ps (_mm_cmpgt_pd (a.low, b.low)), _mm_castpd_ps (_mm_cmpgt_pd (a.high, b.high)),
                             _MM_SHUFFLE (2, 0, 2, 0)) };
}
QORV_SIMD_INLINE F4 keepWhere (F4 m, F4 x) noexcept { return { _mm_and_ps (m.v, x.v) }; }
QORV_SIMD_INLINE I4 keepWhere (I4 m, I4 x) noexcept { return { _mm_and_si128 (m.v, x.v) }; }
QORV_SIMD_INLINE F4 zeroWhere (F4 m, F4 x) noexcept { return { _mm_andnot_ps (m.v, x.v) }; }
QORV_SIMD_INLINE I4 zeroWhere (I4 m, I4 x) noexcept { return { _mm_andnot_si128 (m.v, x.v) }; }
QORV_SIMD_INLINE bool any (F4 m) noexcept { return _mm_movemask_ps (m.v) != 0; }
QORV_SIMD_INLINE bool all (F4 m) noexcept { return _mm_movemask_ps (m.v) == 0xf; }
QORV_SIMD_INLINE bool any (I4 m) noexcept { return _mm_movemask_ps (_mm_castsi128_ps (m.v)) != 0; }
QORV_SIMD_INLINE I4 minusOneWhere (F4 m) noexcept { return { _mm_castps_si128 (m.v) }; }
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 less (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OS) }; }
QORV_SIMD_INLINE F8 equal (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_EQ_OQ) }; }
QORV_SIMD_INLINE I8 less (I8 a, I8 b) noexcept { return { _mm256_cmpgt_epi32 (b.v, a.v) }; }
QORV_SIMD_INLINE I8 equal (I8 a, I8 b) noexcept { return { _mm256_cmpeq_epi32 (a.v, b.v) }; }
QORV_SIMD_INLINE F8 greater (D8 a, D8 b) noexcept
{
    // The two masks' low halves side by side come out as lanes 0, 1, 4, 5 | 2, 3, 6, 7: the
    // middle pairs change places.
    const __m256 mixed = _mm256_shuffle_ps (_mm256_castpd_ps (_mm256_cmp_pd (a.low, b.low, _CMP_GT_OS)),
                                            _mm256_castpd_ps (_mm256_cmp_pd (a.high, b.high, _CMP_GT_OS)),
                                            _MM_SHUFFLE (2, 0, 2, 0));
    return { _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (mixed), _MM_SHUFFLE (3, 1, 2, 0))) };
}
QORV_SIMD_INLINE F8 keepWhere (F8 m, F8 x) noexcept { return { _mm256_and_ps (m.v, x.v) }; }
QORV_SIMD_INLINE I8 keepWhere (I8 m, I8 x) noexcept { return { _mm256_and_si256 (m.v, x.v) }; }
QORV_SIMD_INLINE F8 zeroWhere (F8 m, F8 x) noexcept { return { _mm256_andnot_ps (m.v, x.v) }; }
QORV_SIMD_INLINE I8 zeroWhere (I8 m, I8 x) noexcept { return { _mm256_andnot_si256 (m.v, x.v) }; }
QORV_SIMD_INLINE bool any (F8 m) noexcept { return _mm256_movemask_ps (m.v) != 0; }
QORV_SIMD_INLINE bool all (F8 m) noexcept { return _mm256_movemask_ps (m.v) == 0xff; }
QORV_SIMD_INLINE bool any (I8 m) noexcept { return _mm256_testz_si256 (m.v, m.v) == 0; }
QORV_SIMD_INLINE I8 minusOneWhere (F8 m) noexcept { return { _mm256_castps_si256 (m.v) }; }
#endif

//==============================================================================
// The flush of tiny values: a value that recirculates is set to 0 once its magnitude is below
// `floor`, so it never reaches the slow denormal range. At width 1 this is DspShared's flushTiny.

QORV_SIMD_INLINE float flushBelow (float x, float floor) noexcept { return std::abs (x) < floor ? 0.0f : x; }
/** Where flushBelow sets x to 0. */
QORV_SIMD_INLINE bool belowFloor (float x, float floor) noexcept { return std::abs (x) < floor; }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE F4 flushBelow (F4 x, F4 floor) noexcept
{
    const __m128 magnitude = _mm_and_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    return { _mm_andnot_ps (_mm_cmplt_ps (magnitude, floor.v), x.v) };
}
QORV_SIMD_INLINE F4 belowFloor (F4 x, F4 floor) noexcept
{
    return { _mm_cmplt_ps (_mm_and_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))), floor.v) };
}
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 flushBelow (F8 x, F8 floor) noexcept
{
    const __m256 magnitude = _mm256_and_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
    return { _mm256_andnot_ps (_mm256_cmp_ps (magnitude, floor.v, _CMP_LT_OS), x.v) };
}
QORV_SIMD_INLINE F8 belowFloor (F8 x, F8 floor) noexcept
{
    return { _mm256_cmp_ps (_mm256_and_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))), floor.v, _CMP_LT_OS) };
}
#endif

/** |x|, by its sign bit. */
QORV_SIMD_INLINE float abs (float x) noexcept { return std::abs (x); }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE F4 abs (F4 x) noexcept { return { _mm_and_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))) }; }
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 abs (F8 x) noexcept
{
    return { _mm256_and_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff))) };
}
#endif

/** -x, by its sign bit. */
QORV_SIMD_INLINE float negate (float x) noexcept { return -x; }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE F4 negate (F4 x) noexcept { return { _mm_xor_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000))) }; }
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 negate (F8 x) noexcept
{
    return { _mm256_xor_ps (x.v, _mm256_castsi256_ps (_mm256_set1_epi32 ((int) 0x80000000))) };
}
#endif

//==============================================================================
// Blends, and float masks on doubles.

/** a where the mask holds, else b: the instructions' and, andnot and or. */
QORV_SIMD_INLINE float select (bool m, float a, float b) noexcept { return m ? a : b; }
QORV_SIMD_INLINE int select (bool m, int a, int b) noexcept { return m ? a : b; }
QORV_SIMD_INLINE bool lessEqual (float a, float b) noexcept { return a <= b; }
/** A float mask on doubles (lane j of the mask for double j): x where it holds, else 0. */
QORV_SIMD_INLINE double keepWhere (bool m, double x) noexcept { return m ? x : 0.0; }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE F4 select (F4 m, F4 a, F4 b) noexcept { return { _mm_or_ps (_mm_and_ps (m.v, a.v), _mm_andnot_ps (m.v, b.v)) }; }
QORV_SIMD_INLINE I4 select (I4 m, I4 a, I4 b) noexcept
{
    return { _mm_or_si128 (_mm_and_si128 (m.v, a.v), _mm_andnot_si128 (m.v, b.v)) };
}
QORV_SIMD_INLINE F4 lessEqual (F4 a, F4 b) noexcept { return { _mm_cmple_ps (a.v, b.v) }; }
QORV_SIMD_INLINE D4 keepWhere (F4 m, D4 x) noexcept
{
    return { _mm_and_pd (_mm_castps_pd (_mm_unpacklo_ps (m.v, m.v)), x.low),
             _mm_and_pd (_mm_castps_pd (_mm_unpackhi_ps (m.v, m.v)), x.high) };
}
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 select (F8 m, F8 a, F8 b) noexcept
{
    return { _mm256_or_ps (_mm256_and_ps (m.v, a.v), _mm256_andnot_ps (m.v, b.v)) };
}
QORV_SIMD_INLINE I8 select (I8 m, I8 a, I8 b) noexcept
{
    return { _mm256_or_si256 (_mm256_and_si256 (m.v, a.v), _mm256_andnot_si256 (m.v, b.v)) };
}
QORV_SIMD_INLINE F8 lessEqual (F8 a, F8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LE_OS) }; }
QORV_SIMD_INLINE D8 keepWhere (F8 m, D8 x) noexcept
{
    const __m256 low = _mm256_permutevar8x32_ps (m.v, _mm256_setr_epi32 (0, 0, 1, 1, 2, 2, 3, 3));
    const __m256 high = _mm256_permutevar8x32_ps (m.v, _mm256_setr_epi32 (4, 4, 5, 5, 6, 6, 7, 7));
    return { _mm256_and_pd (_mm256_castps_pd (low), x.low), _mm256_and_pd (_mm256_castps_pd (high), x.high) };
}
#endif

//==============================================================================
// Conversions: narrowing (double to float), to and from int, int16 pairs widened.

/** The float nearest each double, as the cast rounds. */
QORV_SIMD_INLINE float narrow (double x) noexcept { return (float) x; }
/** The whole part of each double, as the cast truncates. */
QORV_SIMD_INLINE int truncate (double x) noexcept { return (int) x; }
/** Each float as a double (exact). */
QORV_SIMD_INLINE double widen (float x) noexcept { return (double) x; }
/** Each float rounded to the nearest int (ties to even), as lrintf in the default mode. Where no
    int holds it (NaN too) the conversion instruction gives the lowest int, at every width; lrintf
    would be a library call a value. */
#if defined(__SSE2__)
QORV_SIMD_INLINE int roundToInt (float x) noexcept { return _mm_cvtss_si32 (_mm_set_ss (x)); }
#else
QORV_SIMD_INLINE int roundToInt (float x) noexcept { return (int) std::lrintf (x); }
#endif
QORV_SIMD_INLINE float toFloat (int x) noexcept { return (float) x; }
QORV_SIMD_INLINE double toDouble (int x) noexcept { return (double) x; }
/** 2^x for a whole x in -126 .. 127, straight into the exponent bits. */
QORV_SIMD_INLINE float powerOfTwo (int x) noexcept
{
    const auto bits = (std::uint32_t) (x + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return scale;
}
/** A pair of int16 (low, high) side by side in an int32, each widened to an int. */
QORV_SIMD_INLINE int lowInt16 (int pair) noexcept { return (int) (std::int16_t) (std::uint16_t) ((std::uint32_t) pair & 0xffffu); }
QORV_SIMD_INLINE int highInt16 (int pair) noexcept { return pair >> 16; }
/** Lane j of an int batch. */
QORV_SIMD_INLINE int lane (int x, int) noexcept { return x; }

#if QORV_SIMD_FOUR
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
QORV_SIMD_INLINE I4 lowInt16 (I4 pairs) noexcept { return { _mm_madd_epi16 (pairs.v, _mm_set1_epi32 (1)) }; }
QORV_SIMD_INLINE I4 highInt16 (I4 pairs) noexcept { return { _mm_srai_epi32 (pairs.v, 16) }; }
QORV_SIMD_INLINE unsigned int laneBits (__m128i x, int j) noexcept
{
    const __m128i at = j == 0 ? x : j == 1 ? _mm_shuffle_epi32 (x, _MM_SHUFFLE (1, 1, 1, 1))
                               : j == 2 ? _mm_unpackhi_epi32 (x, x)
                                        : _mm_shuffle_epi32 (x, _MM_SHUFFLE (3, 3, 3, 3));
    return (unsigned int) _mm_cvtsi128_si32 (at);
}
QORV_SIMD_INLINE int lane (I4 x, int j) noexcept { return (int) laneBits (x.v, j); }
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 narrow (D8 x) noexcept
{
    return { _mm256_set_m128 (_mm256_cvtpd_ps (x.high), _mm256_cvtpd_ps (x.low)) };
}
QORV_SIMD_INLINE I8 truncate (D8 x) noexcept
{
    return { _mm256_set_m128i (_mm256_cvttpd_epi32 (x.high), _mm256_cvttpd_epi32 (x.low)) };
}
QORV_SIMD_INLINE D8 widen (F8 x) noexcept
{
    return { _mm256_cvtps_pd (_mm256_castps256_ps128 (x.v)), _mm256_cvtps_pd (_mm256_extractf128_ps (x.v, 1)) };
}
QORV_SIMD_INLINE I8 roundToInt (F8 x) noexcept { return { _mm256_cvtps_epi32 (x.v) }; }
QORV_SIMD_INLINE F8 toFloat (I8 x) noexcept { return { _mm256_cvtepi32_ps (x.v) }; }
QORV_SIMD_INLINE D8 toDouble (I8 x) noexcept
{
    return { _mm256_cvtepi32_pd (_mm256_castsi256_si128 (x.v)), _mm256_cvtepi32_pd (_mm256_extracti128_si256 (x.v, 1)) };
}
QORV_SIMD_INLINE F8 powerOfTwo (I8 x) noexcept
{
    return { _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (x.v, _mm256_set1_epi32 (127)), 23)) };
}
QORV_SIMD_INLINE I8 lowInt16 (I8 pairs) noexcept { return { _mm256_madd_epi16 (pairs.v, _mm256_set1_epi32 (1)) }; }
QORV_SIMD_INLINE I8 highInt16 (I8 pairs) noexcept { return { _mm256_srai_epi32 (pairs.v, 16) }; }
QORV_SIMD_INLINE int lane (I8 x, int j) noexcept
{
    return (int) laneBits (j < 4 ? _mm256_castsi256_si128 (x.v) : _mm256_extracti128_si256 (x.v, 1), j & 3);
}
#endif

//==============================================================================
// Reads from rings: lane j reads from its own line at its own index.

/** Lane j: lines[j][index_j], and in `next` lines[j][index_j + 1] (the two slots side by side,
    so no index may be the ring's last). One 64-bit load a lane where the width has them. The
    indices are never below 0. */
QORV_SIMD_INLINE void pairsAt (const float* const* lines, int index, float& y0, float& y1) noexcept
{
    y0 = lines[0][index];
    y1 = lines[0][index + 1];
}
/** Lane j: lines[j][index_j] and lines[j][after_j], for reads that may straddle the wrap. */
QORV_SIMD_INLINE void slotsAt (const float* const* lines, int index, int after, float& y0, float& y1) noexcept
{
    y0 = lines[0][index];
    y1 = lines[0][after];
}
/** Lane j reads from `line` itself (one ring, one index a lane). */
QORV_SIMD_INLINE void pairsAt (const float* line, int index, float& y0, float& y1) noexcept
{
    y0 = line[index];
    y1 = line[index + 1];
}

#if QORV_SIMD_FOUR
namespace detail
{
    /** Two neighbouring floats from `a` into the low half, from `b` into the high half. */
    QORV_SIMD_INLINE __m128 twoPairs (const float* a, const float* b) noexcept
    {
        return _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) a), (const __m64*) b);
    }
    /** Four pairs (y0, y1) as two registers of (y0, y1, y0, y1): the y0 and the y1 apart. */
    QORV_SIMD_INLINE void unzip (__m128 low, __m128 high, __m128& y0, __m128& y1) noexcept
    {
        y0 = _mm_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
        y1 = _mm_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
    }
} // namespace detail

QORV_SIMD_INLINE void pairsAt (const float* const* lines, I4 index, F4& y0, F4& y1) noexcept
{
    const __m128 low = detail::twoPairs (lines[0] + laneBits (index.v, 0), lines[1] + laneBits (index.v, 1));
    const __m128 high = detail::twoPairs (lines[2] + laneBits (index.v, 2), lines[3] + laneBits (index.v, 3));
    detail::unzip (low, high, y0.v, y1.v);
}
QORV_SIMD_INLINE void pairsAt (const float* line, I4 index, F4& y0, F4& y1) noexcept
{
    const __m128 low = detail::twoPairs (line + laneBits (index.v, 0), line + laneBits (index.v, 1));
    const __m128 high = detail::twoPairs (line + laneBits (index.v, 2), line + laneBits (index.v, 3));
    detail::unzip (low, high, y0.v, y1.v);
}
QORV_SIMD_INLINE void slotsAt (const float* const* lines, I4 index, I4 after, F4& y0, F4& y1) noexcept
{
    alignas (16) int from[4], to[4];
    _mm_store_si128 ((__m128i*) from, index.v);
    _mm_store_si128 ((__m128i*) to, after.v);
    y0.v = _mm_setr_ps (lines[0][from[0]], lines[1][from[1]], lines[2][from[2]], lines[3][from[3]]);
    y1.v = _mm_setr_ps (lines[0][to[0]], lines[1][to[1]], lines[2][to[2]], lines[3][to[3]]);
}
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE void pairsAt (const float* const* lines, I8 index, F8& y0, F8& y1) noexcept
{
    const __m128i low = _mm256_castsi256_si128 (index.v), high = _mm256_extracti128_si256 (index.v, 1);
    const __m256 a = _mm256_set_m128 (detail::twoPairs (lines[4] + laneBits (high, 0), lines[5] + laneBits (high, 1)),
                                      detail::twoPairs (lines[0] + laneBits (low, 0), lines[1] + laneBits (low, 1)));
    const __m256 b = _mm256_set_m128 (detail::twoPairs (lines[6] + laneBits (high, 2), lines[7] + laneBits (high, 3)),
                                      detail::twoPairs (lines[2] + laneBits (low, 2), lines[3] + laneBits (low, 3)));
    y0.v = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    y1.v = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
}
QORV_SIMD_INLINE void pairsAt (const float* line, I8 index, F8& y0, F8& y1) noexcept
{
    const float* const lines[8] { line, line, line, line, line, line, line, line };
    pairsAt (lines, index, y0, y1);
}
QORV_SIMD_INLINE void slotsAt (const float* const* lines, I8 index, I8 after, F8& y0, F8& y1) noexcept
{
    alignas (32) int from[8], to[8];
    _mm256_store_si256 ((__m256i*) from, index.v);
    _mm256_store_si256 ((__m256i*) to, after.v);
    y0.v = _mm256_setr_ps (lines[0][from[0]], lines[1][from[1]], lines[2][from[2]], lines[3][from[3]],
                           lines[4][from[4]], lines[5][from[5]], lines[6][from[6]], lines[7][from[7]]);
    y1.v = _mm256_setr_ps (lines[0][to[0]], lines[1][to[1]], lines[2][to[2]], lines[3][to[3]],
                           lines[4][to[4]], lines[5][to[5]], lines[6][to[6]], lines[7][to[7]]);
}
#endif

//==============================================================================
// Reads from stereo rings of int16 (the memory): lane j reads the four frames from index_j - 1,
// each as its [left, right] pair of int16 in one int (left in the low half), one batch per frame,
// for lowInt16 and highInt16 to widen. The four frames lie inside the rings (no wrap); the
// indices are never below 1.

QORV_SIMD_INLINE void stereoRunsAt (const std::int16_t* left, const std::int16_t* right, int index, int (&frames)[4]) noexcept
{
    for (int k = 0; k < 4; ++k)
        frames[k] = (int) ((std::uint32_t) (std::uint16_t) left[index - 1 + k] | (std::uint32_t) (std::uint16_t) right[index - 1 + k] << 16);
}

#if QORV_SIMD_FOUR
namespace detail
{
    /** The four frames from index - 1 as [left, right] pairs: one 64-bit load from each ring. */
    QORV_SIMD_INLINE __m128i stereoRun (const std::int16_t* left, const std::int16_t* right, std::uint32_t index) noexcept
    {
        return _mm_unpacklo_epi16 (_mm_loadl_epi64 ((const __m128i*) (left + index - 1)),
                                   _mm_loadl_epi64 ((const __m128i*) (right + index - 1)));
    }
} // namespace detail

QORV_SIMD_INLINE void stereoRunsAt (const std::int16_t* left, const std::int16_t* right, I4 index, I4 (&frames)[4]) noexcept
{
    // The indices come out two at a time; each lane's run of pairs is turned into one batch per frame.
    const auto at01 = (std::uint64_t) _mm_cvtsi128_si64 (index.v);
    const auto at23 = (std::uint64_t) _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (index.v, index.v));
    const __m128i r0 = detail::stereoRun (left, right, (std::uint32_t) at01);
    const __m128i r1 = detail::stereoRun (left, right, (std::uint32_t) (at01 >> 32));
    const __m128i r2 = detail::stereoRun (left, right, (std::uint32_t) at23);
    const __m128i r3 = detail::stereoRun (left, right, (std::uint32_t) (at23 >> 32));
    const __m128i early01 = _mm_unpacklo_epi32 (r0, r1);
    const __m128i late01 = _mm_unpackhi_epi32 (r0, r1);
    const __m128i early23 = _mm_unpacklo_epi32 (r2, r3);
    const __m128i late23 = _mm_unpackhi_epi32 (r2, r3);
    frames[0].v = _mm_unpacklo_epi64 (early01, early23);
    frames[1].v = _mm_unpackhi_epi64 (early01, early23);
    frames[2].v = _mm_unpacklo_epi64 (late01, late23);
    frames[3].v = _mm_unpackhi_epi64 (late01, late23);
}
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE void stereoRunsAt (const std::int16_t* left, const std::int16_t* right, I8 index, I8 (&frames)[4]) noexcept
{
    // As at four lanes, each 128-bit half for its four lanes.
    const __m128i indexLow = _mm256_castsi256_si128 (index.v);
    const __m128i indexHigh = _mm256_extracti128_si256 (index.v, 1);
    const auto at01 = (std::uint64_t) _mm_cvtsi128_si64 (indexLow);
    const auto at23 = (std::uint64_t) _mm_extract_epi64 (indexLow, 1);
    const auto at45 = (std::uint64_t) _mm_cvtsi128_si64 (indexHigh);
    const auto at67 = (std::uint64_t) _mm_extract_epi64 (indexHigh, 1);
    const auto runs = [left, right] (std::uint64_t high, std::uint64_t low) {
        return _mm256_set_m128i (detail::stereoRun (left, right, (std::uint32_t) high),
                                 detail::stereoRun (left, right, (std::uint32_t) low));
    };
    const __m256i r0 = runs (at45, at01);
    const __m256i r1 = runs (at45 >> 32, at01 >> 32);
    const __m256i r2 = runs (at67, at23);
    const __m256i r3 = runs (at67 >> 32, at23 >> 32);
    const __m256i early01 = _mm256_unpacklo_epi32 (r0, r1);
    const __m256i late01 = _mm256_unpackhi_epi32 (r0, r1);
    const __m256i early23 = _mm256_unpacklo_epi32 (r2, r3);
    const __m256i late23 = _mm256_unpackhi_epi32 (r2, r3);
    frames[0].v = _mm256_unpacklo_epi64 (early01, early23);
    frames[1].v = _mm256_unpackhi_epi64 (early01, early23);
    frames[2].v = _mm256_unpacklo_epi64 (late01, late23);
    frames[3].v = _mm256_unpackhi_epi64 (late01, late23);
}
#endif

//==============================================================================
// Transposes and folds.

/** W rows of W floats turned round in place: row j becomes column j. */
QORV_SIMD_INLINE void transpose (float (&)[1]) noexcept {}
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE void transpose (F4 (&rows)[4]) noexcept { _MM_TRANSPOSE4_PS (rows[0].v, rows[1].v, rows[2].v, rows[3].v); }
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE void transpose (F8 (&rows)[8]) noexcept
{
    __m256 low[4], high[4], four[8];
    for (int i = 0; i < 4; ++i)
    {
        low[i] = _mm256_unpacklo_ps (rows[2 * i].v, rows[2 * i + 1].v);
        high[i] = _mm256_unpackhi_ps (rows[2 * i].v, rows[2 * i + 1].v);
    }
    for (int i = 0; i < 2; ++i)
    {
        four[4 * i] = _mm256_shuffle_ps (low[2 * i], low[2 * i + 1], _MM_SHUFFLE (1, 0, 1, 0));
        four[4 * i + 1] = _mm256_shuffle_ps (low[2 * i], low[2 * i + 1], _MM_SHUFFLE (3, 2, 3, 2));
        four[4 * i + 2] = _mm256_shuffle_ps (high[2 * i], high[2 * i + 1], _MM_SHUFFLE (1, 0, 1, 0));
        four[4 * i + 3] = _mm256_shuffle_ps (high[2 * i], high[2 * i + 1], _MM_SHUFFLE (3, 2, 3, 2));
    }
    for (int j = 0; j < 4; ++j)
    {
        rows[j].v = _mm256_permute2f128_ps (four[j], four[4 + j], 0x20);
        rows[4 + j].v = _mm256_permute2f128_ps (four[j], four[4 + j], 0x31);
    }
}
#endif

/** The largest lane, as a loop of std::max over the lanes in pairs gives it. */
QORV_SIMD_INLINE float largestLane (float x) noexcept { return x; }
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE float largestLane (F4 x) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, x.v);
    const float a = lanes[0] < lanes[1] ? lanes[1] : lanes[0], b = lanes[2] < lanes[3] ? lanes[3] : lanes[2];
    return a < b ? b : a;
}
#endif

/** The 8-point Walsh-Hadamard transform in place, on any width (lane by lane): row j, column m of
    the matrix is (-1)^popcount(j & m). Unnormalised. */
template <typename V>
QORV_SIMD_INLINE void hadamard8 (V (&v)[8]) noexcept
{
    for (int h = 1; h < 8; h *= 2)
        for (int j = 0; j < 8; ++j)
            if ((j & h) == 0)
            {
                const V a = v[j], b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
}

//==============================================================================
// Pairs of doubles (for the filter's coefficient series): width 2 at double precision.

template <>
struct Load<2>
{
#if defined(__SSE2__)
    static QORV_SIMD_INLINE D2 all (double x) noexcept { return { _mm_set1_pd (x) }; }
#endif
};

/** 2^x for a whole x in 0 .. 31, as a double. */
QORV_SIMD_INLINE double doublePowerOfTwo (int x) noexcept { return (double) (1u << x); }
#if defined(__SSE2__)
/** The whole parts of a pair, as the cast truncates, in the low two int lanes. */
struct I2
{
    __m128i v;
};
QORV_SIMD_INLINE I2 truncate (D2 x) noexcept { return { _mm_cvttpd_epi32 (x.v) }; }
QORV_SIMD_INLINE D2 toDouble (I2 x) noexcept { return { _mm_cvtepi32_pd (x.v) }; }
/** 2^x for whole x of at least -1022, straight into the exponent bits. */
QORV_SIMD_INLINE D2 doublePowerOfTwo (I2 x) noexcept
{
    const __m128i wide = _mm_unpacklo_epi32 (_mm_add_epi32 (x.v, _mm_set1_epi32 (1023)), _mm_setzero_si128());
    return { _mm_castsi128_pd (_mm_slli_epi64 (wide, 52)) };
}
#endif


//==============================================================================
// Double comparisons as float masks (lanes in the doubles' order), and masks combined.

QORV_SIMD_INLINE bool less (double a, double b) noexcept { return a < b; }
QORV_SIMD_INLINE bool lessEqual (double a, double b) noexcept { return a <= b; }
/** Where a does not hold and b does: the instructions' andnot. */
QORV_SIMD_INLINE bool andNot (bool a, bool b) noexcept { return ! a && b; }
/** A float mask as an int mask. */
QORV_SIMD_INLINE bool intMask (bool m) noexcept { return m; }
#if QORV_SIMD_FOUR
namespace detail
{
    QORV_SIMD_INLINE __m128 pairMasks (__m128d low, __m128d high) noexcept
    {
        return _mm_shuffle_ps (_mm_castpd_ps (low), _mm_castpd_ps (high), _MM_SHUFFLE (2, 0, 2, 0));
    }
} // namespace detail
QORV_SIMD_INLINE F4 less (D4 a, D4 b) noexcept
{
    return { detail::pairMasks (_mm_cmplt_pd (a.low, b.low), _mm_cmplt_pd (a.high, b.high)) };
}
QORV_SIMD_INLINE F4 lessEqual (D4 a, D4 b) noexcept
{
    return { detail::pairMasks (_mm_cmple_pd (a.low, b.low), _mm_cmple_pd (a.high, b.high)) };
}
QORV_SIMD_INLINE F4 andNot (F4 a, F4 b) noexcept { return { _mm_andnot_ps (a.v, b.v) }; }
QORV_SIMD_INLINE I4 intMask (F4 m) noexcept { return { _mm_castps_si128 (m.v) }; }
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE F8 less (D8 a, D8 b) noexcept
{
    const __m256 mixed = _mm256_shuffle_ps (_mm256_castpd_ps (_mm256_cmp_pd (a.low, b.low, _CMP_LT_OS)),
                                            _mm256_castpd_ps (_mm256_cmp_pd (a.high, b.high, _CMP_LT_OS)),
                                            _MM_SHUFFLE (2, 0, 2, 0));
    return { _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (mixed), _MM_SHUFFLE (3, 1, 2, 0))) };
}
QORV_SIMD_INLINE F8 lessEqual (D8 a, D8 b) noexcept
{
    const __m256 mixed = _mm256_shuffle_ps (_mm256_castpd_ps (_mm256_cmp_pd (a.low, b.low, _CMP_LE_OS)),
                                            _mm256_castpd_ps (_mm256_cmp_pd (a.high, b.high, _CMP_LE_OS)),
                                            _MM_SHUFFLE (2, 0, 2, 0));
    return { _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (mixed), _MM_SHUFFLE (3, 1, 2, 0))) };
}
QORV_SIMD_INLINE F8 andNot (F8 a, F8 b) noexcept { return { _mm256_andnot_ps (a.v, b.v) }; }
QORV_SIMD_INLINE I8 intMask (F8 m) noexcept { return { _mm256_castps_si256 (m.v) }; }
#endif

//==============================================================================
// Two doubles stepped side by side (SPACE's two line oscillators): a pair in one register where
// the width has them, two plain doubles at width 1. `spread` gives each of a width's lanes one of
// the pair.

/** The pair at width 1. */
struct Pair
{
    double low, high;
};
QORV_SIMD_INLINE Pair operator+ (Pair a, Pair b) noexcept { return { a.low + b.low, a.high + b.high }; }
QORV_SIMD_INLINE Pair operator- (Pair a, Pair b) noexcept { return { a.low - b.low, a.high - b.high }; }
QORV_SIMD_INLINE Pair operator* (Pair a, Pair b) noexcept { return { a.low * b.low, a.high * b.high }; }
/** Each of the pair less 1 where it is 1 or more (taking 0 from the rest leaves them as they
    are): a phase in 0 .. 1 stepped by less than 1 wraps back into 0 .. 1. */
QORV_SIMD_INLINE Pair wrapAtOne (Pair p) noexcept
{
    return { p.low >= 1.0 ? p.low - 1.0 : p.low, p.high >= 1.0 ? p.high - 1.0 : p.high };
}
QORV_SIMD_INLINE double low (Pair p) noexcept { return p.low; }
QORV_SIMD_INLINE double high (Pair p) noexcept { return p.high; }
/** A comparison of two pairs, and the whole parts of a pair, at width 1. */
struct PairMask
{
    bool low, high;
};
struct IntPair
{
    int low, high;
};
QORV_SIMD_INLINE PairMask less (Pair a, Pair b) noexcept { return { a.low < b.low, a.high < b.high }; }
QORV_SIMD_INLINE PairMask greaterEqual (Pair a, Pair b) noexcept { return { a.low >= b.low, a.high >= b.high }; }
QORV_SIMD_INLINE Pair keepWhere (PairMask m, Pair x) noexcept { return { m.low ? x.low : 0.0, m.high ? x.high : 0.0 }; }
QORV_SIMD_INLINE Pair abs (Pair x) noexcept { return { std::abs (x.low), std::abs (x.high) }; }
QORV_SIMD_INLINE IntPair truncate (Pair x) noexcept { return { (int) x.low, (int) x.high }; }
QORV_SIMD_INLINE Pair toDouble (IntPair x) noexcept { return { (double) x.low, (double) x.high }; }
QORV_SIMD_INLINE int low (IntPair x) noexcept { return x.low; }
QORV_SIMD_INLINE int high (IntPair x) noexcept { return x.high; }
#if defined(__SSE2__)
QORV_SIMD_INLINE D2 less (D2 a, D2 b) noexcept { return { _mm_cmplt_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 greaterEqual (D2 a, D2 b) noexcept { return { _mm_cmpge_pd (a.v, b.v) }; }
QORV_SIMD_INLINE D2 keepWhere (D2 m, D2 x) noexcept { return { _mm_and_pd (m.v, x.v) }; }
QORV_SIMD_INLINE D2 abs (D2 x) noexcept
{
    return { _mm_and_pd (x.v, _mm_castsi128_pd (_mm_set_epi32 (0x7fffffff, -1, 0x7fffffff, -1))) };
}
QORV_SIMD_INLINE int low (I2 x) noexcept { return _mm_cvtsi128_si32 (x.v); }
QORV_SIMD_INLINE int high (I2 x) noexcept { return _mm_cvtsi128_si32 (_mm_shuffle_epi32 (x.v, 1)); }
#endif

template <int W>
struct Pairs
{
#if QORV_SIMD_FOUR
    using Type = D2;
    static QORV_SIMD_INLINE D2 of (double low, double high) noexcept { return { _mm_setr_pd (low, high) }; }
    static QORV_SIMD_INLINE D2 all (double x) noexcept { return { _mm_set1_pd (x) }; }
#endif
};
template <>
struct Pairs<1>
{
    using Type = Pair;
    static QORV_SIMD_INLINE Pair of (double low, double high) noexcept { return { low, high }; }
    static QORV_SIMD_INLINE Pair all (double x) noexcept { return { x, x }; }
};

/** The pair's low (high) double in every lane of a width. */
QORV_SIMD_INLINE double spreadLow (Pair p, Load<1>) noexcept { return p.low; }
QORV_SIMD_INLINE double spreadHigh (Pair p, Load<1>) noexcept { return p.high; }
#if QORV_SIMD_FOUR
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
#endif
#if QORV_SIMD_EIGHT
QORV_SIMD_INLINE D8 spreadLow (D2 p, Load<8>) noexcept
{
    const __m256d all = _mm256_broadcastsd_pd (p.v);
    return { all, all };
}
QORV_SIMD_INLINE D8 spreadHigh (D2 p, Load<8>) noexcept
{
    const __m256d all = _mm256_permute4x64_pd (_mm256_castpd128_pd256 (p.v), _MM_SHUFFLE (1, 1, 1, 1));
    return { all, all };
}
#endif


//==============================================================================
// Chains of stages side by side, one stage a lane (SPRING's allpasses): what moves from lane to
// lane.

/** x in lane 0, the other lanes 0. */
template <int W>
QORV_SIMD_INLINE Floats<W> firstLane (float x) noexcept;
template <>
QORV_SIMD_INLINE float firstLane<1> (float x) noexcept { return x; }
/** The lanes of a moved up by one, lane 0 from lane 0 of enter. */
QORV_SIMD_INLINE float shiftIn (float, float enter) noexcept { return enter; }
/** The last lane in every lane. */
QORV_SIMD_INLINE float lastOf (float x) noexcept { return x; }
/** The last lane. */
QORV_SIMD_INLINE float lastLane (float x) noexcept { return x; }
QORV_SIMD_INLINE bool greater (int a, int b) noexcept { return a > b; }
#if QORV_SIMD_FOUR
template <>
QORV_SIMD_INLINE F4 firstLane<4> (float x) noexcept { return { _mm_set_ss (x) }; }
QORV_SIMD_INLINE F4 shiftIn (F4 a, F4 enter) noexcept
{
    return { _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (a.v), 4)), enter.v) };
}
QORV_SIMD_INLINE F4 lastOf (F4 x) noexcept { return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (3, 3, 3, 3)) }; }
QORV_SIMD_INLINE float lastLane (F4 x) noexcept { return _mm_cvtss_f32 (lastOf (x).v); }
/** a where the int mask holds, else b (at width 1 the blends' select (bool, float, float)). */
QORV_SIMD_INLINE F4 select (I4 m, F4 a, F4 b) noexcept
{
    const __m128 mask = _mm_castsi128_ps (m.v);
    return { _mm_or_ps (_mm_and_ps (mask, a.v), _mm_andnot_ps (mask, b.v)) };
}
QORV_SIMD_INLINE I4 greater (I4 a, I4 b) noexcept { return { _mm_cmpgt_epi32 (a.v, b.v) }; }
#endif

} // namespace qorv::kyt::simd

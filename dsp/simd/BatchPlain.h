#pragma once

// Width 1 of the SIMD vocabulary (Batch.h): plain float, double and int, the reference every
// other width must match, and what every width shares (the templates that name a width, the
// pair of doubles at width 1). Include Batch.h, not this.

namespace qorv::kyt::simd
{
/** The width every processor this build runs on has: the loops that do not pick a width per call
    run at it (the same bits as any other width). */
#if QORV_SIMD_FOUR
inline constexpr int baseWidth = 4;
#else
inline constexpr int baseWidth = 1;
#endif

//==============================================================================
// Short loops in unit code. A loop too short to be worth a call into the per-width kernel files
// is written over the batch in the unit's own file, which is built for the base width: picked at
// width W, it runs inlineLanes<W> lanes, W where the base width holds that many (plain, four) and
// four where the picker chose eight.

template <int W>
inline constexpr int inlineLanes = W < baseWidth ? W : baseWidth;


//==============================================================================
// The types, width by width.


template <int W>
struct Types;
template <>
struct Types<1>
{
    using Floats = float;
    using Doubles = double;
    using Ints = int;
};

template <int W>
using Floats = typename Types<W>::Floats;
template <int W>
using Doubles = typename Types<W>::Doubles;
template <int W>
using Ints = typename Types<W>::Ints;


//==============================================================================
// Arithmetic. Width 1 is the language's own.


/** The instructions' min and max: a < b ? a : b, so b where either is a NaN or both are zeros. */
QORV_SIMD_INLINE float min (float a, float b) noexcept { return a < b ? a : b; }
QORV_SIMD_INLINE float max (float a, float b) noexcept { return a > b ? a : b; }
QORV_SIMD_INLINE double min (double a, double b) noexcept { return a < b ? a : b; }
QORV_SIMD_INLINE double max (double a, double b) noexcept { return a > b ? a : b; }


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

/** A batch of two halves from two addresses: Halves<W>::aligned (low, high), at eight lanes
    (BatchAvx2.h); with storeHalvesAligned, lowHalf and highHalf there. */
template <int W>
struct Halves;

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



//==============================================================================
// Comparisons and masks. A comparison gives a Mask<B> of its batch B, and a mask is only ever
// used to pick: keepWhere, zeroWhere, select, any, all (no arithmetic on it). At width 1 a mask is
// a bool; wider, the one mask of the width's register: a comparison of floats, of ints and of
// doubles at width W gives the same Mask<W lanes>, lane j for lane j, so it picks floats, ints or
// doubles alike. A pair (below) has its own mask.

template <typename B>
struct MaskOf;
template <typename B>
using Mask = typename MaskOf<B>::Type;
template <>
struct MaskOf<float> { using Type = bool; };
template <>
struct MaskOf<double> { using Type = bool; };
template <>
struct MaskOf<int> { using Type = bool; };
// Wider, a mask is a register whose lanes' bits are all ones (it holds) or all zeros: M4, M8
// (BatchSse2.h, BatchAvx2.h), and for the pairs MD2, MI2.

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
/** Whether the mask holds in any lane. */
QORV_SIMD_INLINE bool any (bool m) noexcept { return m; }
/** Whether the mask holds in every lane. */
QORV_SIMD_INLINE bool all (bool m) noexcept { return m; }
/** Where both masks hold. */
QORV_SIMD_INLINE bool both (bool a, bool b) noexcept { return a && b; }
/** -1 where the mask holds (added to a count, takes one off), else 0. */
QORV_SIMD_INLINE int minusOneWhere (bool m) noexcept { return m ? -1 : 0; }


//==============================================================================
// The flush of tiny values: a value that recirculates is set to 0 once its magnitude is below
// `floor`, so it never reaches the slow denormal range. At width 1 this is DspShared's flushTiny.

QORV_SIMD_INLINE float flushBelow (float x, float floor) noexcept { return std::abs (x) < floor ? 0.0f : x; }
/** Where flushBelow sets x to 0. */
QORV_SIMD_INLINE bool belowFloor (float x, float floor) noexcept { return std::abs (x) < floor; }

/** |x|, by its sign bit. */
QORV_SIMD_INLINE float abs (float x) noexcept { return std::abs (x); }

/** The square root, correctly rounded at every width (NaN below 0). Not `sqrt`, which would hide
    the library's for doubles from code in this namespace. */
QORV_SIMD_INLINE float squareRoot (float x) noexcept { return std::sqrt (x); }

/** -x, by its sign bit. */
QORV_SIMD_INLINE float negate (float x) noexcept { return -x; }


//==============================================================================
// Blends, and masks on doubles.

/** a where the mask holds, else b: the instructions' and, andnot and or. */
QORV_SIMD_INLINE float select (bool m, float a, float b) noexcept { return m ? a : b; }
QORV_SIMD_INLINE int select (bool m, int a, int b) noexcept { return m ? a : b; }
QORV_SIMD_INLINE bool lessEqual (float a, float b) noexcept { return a <= b; }
/** A mask on doubles: x where it holds, else 0. */
QORV_SIMD_INLINE double keepWhere (bool m, double x) noexcept { return m ? x : 0.0; }


//==============================================================================
// Conversions: narrowing (double to float), to and from int.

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
/** Lane j of an int batch. */
QORV_SIMD_INLINE int lane (int x, int) noexcept { return x; }



//==============================================================================
// Transposes and folds.

/** W rows of W floats turned round in place: row j becomes column j. */
QORV_SIMD_INLINE void transpose (float (&)[1]) noexcept {}

/** The largest lane, as a loop of std::max over the lanes in pairs gives it. */
QORV_SIMD_INLINE float largestLane (float x) noexcept { return x; }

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

/** 2^x for a whole x in 0 .. 31, as a double. */
QORV_SIMD_INLINE double doublePowerOfTwo (int x) noexcept { return (double) (1u << x); }



//==============================================================================
// Double comparisons, and masks combined.

QORV_SIMD_INLINE bool less (double a, double b) noexcept { return a < b; }
QORV_SIMD_INLINE bool lessEqual (double a, double b) noexcept { return a <= b; }
/** Where a does not hold and b does: the instructions' andnot. */
QORV_SIMD_INLINE bool andNot (bool a, bool b) noexcept { return ! a && b; }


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
template <>
struct MaskOf<Pair> { using Type = PairMask; };
template <>
struct MaskOf<IntPair> { using Type = PairMask; };
QORV_SIMD_INLINE PairMask less (Pair a, Pair b) noexcept { return { a.low < b.low, a.high < b.high }; }
QORV_SIMD_INLINE PairMask greaterEqual (Pair a, Pair b) noexcept { return { a.low >= b.low, a.high >= b.high }; }
QORV_SIMD_INLINE Pair keepWhere (PairMask m, Pair x) noexcept { return { m.low ? x.low : 0.0, m.high ? x.high : 0.0 }; }
QORV_SIMD_INLINE Pair abs (Pair x) noexcept { return { std::abs (x.low), std::abs (x.high) }; }
QORV_SIMD_INLINE IntPair truncate (Pair x) noexcept { return { (int) x.low, (int) x.high }; }
QORV_SIMD_INLINE Pair toDouble (IntPair x) noexcept { return { (double) x.low, (double) x.high }; }
QORV_SIMD_INLINE int low (IntPair x) noexcept { return x.low; }
QORV_SIMD_INLINE int high (IntPair x) noexcept { return x.high; }

/** The pair at width W: Pairs<W>::Type, filled by Pairs<W>::of and Pairs<W>::all. */
template <int W>
struct Pairs;
template <>
struct Pairs<1>
{
    using Type = Pair;
    static QORV_SIMD_INLINE Pair of (double low, double high) noexcept { return { low, high }; }
    static QORV_SIMD_INLINE Pair all (double x) noexcept { return { x, x }; }
};

QORV_SIMD_INLINE Pair operator/ (Pair a, Pair b) noexcept { return { a.low / b.low, a.high / b.high }; }
QORV_SIMD_INLINE Pair min (Pair a, Pair b) noexcept { return { min (a.low, b.low), min (a.high, b.high) }; }
QORV_SIMD_INLINE Pair max (Pair a, Pair b) noexcept { return { max (a.low, b.low), max (a.high, b.high) }; }
QORV_SIMD_INLINE bool any (PairMask m) noexcept { return m.low || m.high; }
QORV_SIMD_INLINE IntPair operator+ (IntPair a, IntPair b) noexcept { return { a.low + b.low, a.high + b.high }; }
QORV_SIMD_INLINE IntPair operator- (IntPair a, IntPair b) noexcept { return { a.low - b.low, a.high - b.high }; }
QORV_SIMD_INLINE PairMask less (IntPair a, IntPair b) noexcept { return { a.low < b.low, a.high < b.high }; }
QORV_SIMD_INLINE PairMask greater (IntPair a, IntPair b) noexcept { return { a.low > b.low, a.high > b.high }; }
QORV_SIMD_INLINE IntPair keepWhere (PairMask m, IntPair x) noexcept { return { m.low ? x.low : 0, m.high ? x.high : 0 }; }

/** A pair of ints at width W, both the same: IntPairs<W>::all. */
template <int W>
struct IntPairs;
template <>
struct IntPairs<1>
{
    static QORV_SIMD_INLINE IntPair all (int x) noexcept { return { x, x }; }
};

/** The broadcast by type, for a formula written once over a type (a double, a Pair or a D2):
    Fill<T>::all (x), x in every double of a T. */
template <typename T>
struct Fill;
template <>
struct Fill<double>
{
    static QORV_SIMD_INLINE double all (double x) noexcept { return x; }
};
template <>
struct Fill<Pair>
{
    static QORV_SIMD_INLINE Pair all (double x) noexcept { return { x, x }; }
};

/** The pair's low (high) double in every lane of a width. */
QORV_SIMD_INLINE double spreadLow (Pair p, Load<1>) noexcept { return p.low; }
QORV_SIMD_INLINE double spreadHigh (Pair p, Load<1>) noexcept { return p.high; }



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

} // namespace qorv::kyt::simd

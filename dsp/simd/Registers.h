#pragma once

// Two helpers that change no bit and exist for the instruction counts alone (bench.sh
// --instructions measures them): what the compiler does not do by itself.
// - keepInRegister: a constant batch hidden from the optimiser, so that a loop keeps it in its
//   register. Left in sight, the compiler folds the constant into every instruction that uses it,
//   a load from memory each time, in every pass of the voice loops, where the register is free.
// - addInRegisterOf: a batch of doubles spans two registers at four and eight lanes (the low one
//   holds the first half of the lanes). Where only the lanes of one register can have anything to
//   add (SPACE's settled lines outside CLOUD: one swinging line in a group), the add is done in
//   that register alone and the other register's arithmetic is never done: half the adds and
//   multiplies of the swing, every line every sample. The coupling to the lines that swing is
//   asserted where it is used (engine/space/LineKernels.inl).
// Audio-thread safe.

#include "dsp/simd/Batch.h"

namespace qorv::kyt::simd
{

QORV_SIMD_INLINE float keepInRegister (float x) noexcept { return x; }

/** d + x in the register of d that holds lane `lane`, d as it is in the other: the same bits as
    d + x where x is 0 in every lane of the other register and d there is not -0. At width 1 the
    one lane is the register. */
template <int lane>
QORV_SIMD_INLINE double addInRegisterOf (double d, double x) noexcept
{
    static_assert (lane == 0);
    return d + x;
}

} // namespace qorv::kyt::simd

#if QORV_SIMD_FOUR
namespace qorv::kyt::simd
{

QORV_SIMD_INLINE F4 keepInRegister (F4 x) noexcept
{
    __asm__ ("" : "+x"(x.v));
    return x;
}

namespace detail
{
    QORV_SIMD_INLINE __m128d addRegisters (__m128d a, __m128d b) noexcept { return _mm_add_pd (a, b); }
} // namespace detail

} // namespace qorv::kyt::simd
#endif

#if QORV_SIMD_EIGHT
namespace qorv::kyt::simd
{

QORV_SIMD_INLINE F8 keepInRegister (F8 x) noexcept
{
    __asm__ ("" : "+x"(x.v));
    return x;
}

namespace detail
{
    QORV_SIMD_INLINE __m256d addRegisters (__m256d a, __m256d b) noexcept { return _mm256_add_pd (a, b); }
} // namespace detail

} // namespace qorv::kyt::simd
#endif

#if QORV_SIMD_FOUR
namespace qorv::kyt::simd
{

/** addInRegisterOf at four and eight lanes (D4, D8), after both widths' adds. */
template <int lane, typename D>
QORV_SIMD_INLINE D addInRegisterOf (D d, D x) noexcept
{
    constexpr int lanes = (int) (sizeof (D) / sizeof (double));
    static_assert (lane >= 0 && lane < lanes);
    if constexpr (lane < lanes / 2)
        d.low = detail::addRegisters (d.low, x.low);
    else
        d.high = detail::addRegisters (d.high, x.high);
    return d;
}

} // namespace qorv::kyt::simd
#endif

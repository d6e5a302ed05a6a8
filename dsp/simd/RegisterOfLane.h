#pragma once

// What works on only the register of a batch of doubles that holds one lane. A batch of doubles
// spans two registers at four and eight lanes (the low one holds the first half of the lanes);
// where a kernel knows that the lanes of one register alone have anything to add (SPACE's lines
// outside CLOUD: one swinging line in a group), the other register is left as it is and its
// arithmetic is never done. Audio-thread safe.

#include "dsp/simd/Batch.h"

namespace qorv::kyt::simd
{

namespace detail
{
#if QORV_SIMD_FOUR
    QORV_SIMD_INLINE __m128d addRegisters (__m128d a, __m128d b) noexcept { return _mm_add_pd (a, b); }
#endif
#if QORV_SIMD_EIGHT
    QORV_SIMD_INLINE __m256d addRegisters (__m256d a, __m256d b) noexcept { return _mm256_add_pd (a, b); }
#endif
} // namespace detail

#if QORV_SIMD_FOUR
/** d + x in the register of d that holds lane `lane`, d as it is in the other: the same bits as
    d + x where x is 0 in every lane of the other register and d there is not -0. */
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
#endif

/** At width 1 the one lane is the register. */
template <int lane>
QORV_SIMD_INLINE double addInRegisterOf (double d, double x) noexcept
{
    static_assert (lane == 0);
    return d + x;
}

} // namespace qorv::kyt::simd

#pragma once

// A sine and cosine pair turned on from sample to sample by a rotation instead of a sine call per
// sample: the one rotor of every oscillator, window and modulation in the engine that steps by an
// angle. Templated on its value type: a float or a double, a batch or pair of the SIMD vocabulary
// (several rotors side by side, one a lane), or a stereo frame. Audio-thread safe.
//
// A rotor follows its angle only as well as the turns are exact: every user works the pair out
// afresh (exactly) every so many samples, at a larger step or where its phase jumps, so the
// rounding of the turns cannot build up. When it does so is the user's (a countdown, a table of
// due anchors); the turn, the exact pair and the series of a small turn are here.

#include <cmath>
#include "dsp/simd/Batch.h"

namespace qorv::kyt
{

/** The sine and cosine of one angle, or of one per lane. As a turn (`by`) it is the rotation by
    its angle. The turn is written in the same operations and order at every value type, so each
    lane of a batch gives the bits a plain rotor gives. */
template <typename T>
struct Rotor
{
    T sine, cosine;

    /** Turned on by the angle of `by`. */
    QORV_SIMD_INLINE Rotor turned (const Rotor& by) const noexcept
    {
        return { sine * by.cosine + cosine * by.sine, cosine * by.cosine - sine * by.sine };
    }
    QORV_SIMD_INLINE void turn (const Rotor& by) noexcept { *this = turned (by); }
};

/** The pair at `angle` (radians), worked out exactly: an anchor. */
QORV_SIMD_INLINE Rotor<double> rotorAt (double angle) noexcept
{
    return { std::sin (angle), std::cos (angle) };
}

/** Two plain rotors side by side in a pair of the vocabulary at width W (one register of two
    doubles where the width has them), and each of them back out of it. */
template <int W>
QORV_SIMD_INLINE Rotor<typename simd::Pairs<W>::Type> pairOf (const Rotor<double>& low, const Rotor<double>& high) noexcept
{
    return { simd::Pairs<W>::of (low.sine, high.sine), simd::Pairs<W>::of (low.cosine, high.cosine) };
}
template <typename P>
QORV_SIMD_INLINE Rotor<double> lowOf (const Rotor<P>& pair) noexcept
{
    return { simd::low (pair.sine), simd::low (pair.cosine) };
}
template <typename P>
QORV_SIMD_INLINE Rotor<double> highOf (const Rotor<P>& pair) noexcept
{
    return { simd::high (pair.sine), simd::high (pair.cosine) };
}

namespace rotorSeries
{
    /** 1 - x^2 / ((from - 1) from) (1 - x^2 / ((from + 1) (from + 2)) (...)), the powers up to
        `last`: the series of the sine over its first term (from 3) or of the cosine (from 2),
        nested so that each term costs a product. The reciprocals are worked out when compiled:
        a division costs as much as the rest. */
    template <int from, int last>
    QORV_SIMD_INLINE double nested (double x2) noexcept
    {
        constexpr double reciprocal = 1.0 / (double) ((from - 1) * from);
        if constexpr (from + 2 > last)
            return 1.0 - x2 * reciprocal;
        else
            return 1.0 - x2 * reciprocal * nested<from + 2, last> (x2);
    }
} // namespace rotorSeries

/** The turn by a small angle (radians) from the series of its sine and cosine, the sine through
    the odd powers and the cosine through the even powers up to `power`: for a turn of a few
    hundredths of a cycle the next term lies below double's resolution, and the series costs far
    less than a sine and a cosine call. */
template <int power>
QORV_SIMD_INLINE Rotor<double> smallTurn (double angle) noexcept
{
    static_assert (power >= 3, "a turn needs the sine's second term at least");
    const double a2 = angle * angle;
    return { angle * rotorSeries::nested<3, power> (a2), rotorSeries::nested<2, power> (a2) };
}

} // namespace qorv::kyt

#pragma once

// A sine and cosine pair turned on from sample to sample by a rotation instead of a sine call per
// sample: the one rotor of every oscillator, window and modulation in the engine that steps by an
// angle. Templated on its value type: a float or a double, a batch or pair of the SIMD vocabulary
// (several rotors side by side, one a lane), or a stereo frame. Audio-thread safe.
//
// A rotor follows its angle only as well as the turns are exact: it is worked out afresh (exactly)
// every so many samples, at a larger step or where its phase jumps, so the rounding of the turns
// cannot build up. AnchoredRotor keeps that countdown and does the exact recompute itself, so an
// oscillator only steps it; the voice windows, many voices whose anchors fall on different
// samples, keep a table of due anchors instead. The turn, the exact pair and the series of a small
// turn are here.

#include <cmath>
#include <type_traits>
#include "dsp/simd/Batch.h"

namespace qorv::kyt
{

/** (sin a, cos a) of one angle a, or of one per lane. As a turn (`by`) it is the rotation by
    its angle. The turn is written in the same operations and order at every value type, so each
    lane of a batch gives the bits a plain rotor gives. */
template <typename T>
struct Rotor
{
    T sine, cosine;

    /** (sin (a + b), cos (a + b)) = (s cb + c sb, c cb - s sb): turned on by the angle b of `by`. */
    QORV_SIMD_INLINE Rotor turned (const Rotor& by) const noexcept
    {
        return { sine * by.cosine + cosine * by.sine, cosine * by.cosine - sine * by.sine };
    }
    QORV_SIMD_INLINE void turn (const Rotor& by) noexcept { *this = turned (by); }
};

/** (sin a, cos a) at the angle a (radians), worked out exactly: an anchor. */
QORV_SIMD_INLINE Rotor<double> rotorAt (double angle) noexcept
{
    return { std::sin (angle), std::cos (angle) };
}

/** (low, high): two plain rotors side by side in a pair of the vocabulary at width W (one register
    of two doubles where the width has them), and each of them back out of it. */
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

/** (sin a, cos a) at each of two angles side by side (radians), worked out exactly lane by lane:
    the anchor of two rotors in a pair, with the bits of two plain anchors. */
QORV_SIMD_INLINE Rotor<simd::Pair> rotorAt (simd::Pair angles) noexcept
{
    return pairOf<1> (rotorAt (simd::low (angles)), rotorAt (simd::high (angles)));
}
#if QORV_SIMD_FOUR
QORV_SIMD_INLINE Rotor<simd::D2> rotorAt (simd::D2 angles) noexcept
{
    return pairOf<4> (rotorAt (simd::low (angles)), rotorAt (simd::high (angles)));
}
#endif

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

/** (x - x^3/3! + ..., 1 - x^2/2! + ...): the turn by a small angle x (radians) from the series of
    its sine and cosine, the sine through the odd powers and the cosine through the even powers up
    to `power`: for a turn of a few hundredths of a cycle the next term lies below double's
    resolution, and the series costs far less than a sine and a cosine call. */
template <int power>
QORV_SIMD_INLINE Rotor<double> smallTurn (double angle) noexcept
{
    static_assert (power >= 3, "a turn needs the sine's second term at least");
    const double a2 = angle * angle;
    return { angle * rotorSeries::nested<3, power> (a2), rotorSeries::nested<2, power> (a2) };
}

/** z[n] = (sin a[n], cos a[n]) where an anchor is due, else z[n] = z[n-1] turned by b[n]: a rotor
    that keeps itself exact. It anchors on its first step, `anchorSamples` steps after its last
    anchor and wherever the caller asks, so the rounding of the turns never builds up over more
    than anchorSamples of them; its user only steps it, handing over the turn b and the angle a of
    the step, each taken only where it is used. The interval is the user's: every oscillator keeps
    the one its sound was made with.

    T: a double, or a pair of the vocabulary (two rotors side by side, one a lane, that anchor
    together). A unit keeps the pair at width 1 (simd::Pair) and its kernel steps a copy at its
    own width (atWidth), which gives each lane the bits of a plain rotor. Value-initialised it
    anchors on its first step. Audio-thread safe. */
template <typename T, int anchorSamples>
class AnchoredRotor
{
public:
    static_assert (anchorSamples >= 1, "a rotor anchors at least on every step");

    // Forced inline, as every operation of the vocabulary: no copy built for one instruction set
    // can stand in for another's.
    QORV_SIMD_INLINE AnchoredRotor() noexcept {}

    /** z[n]: the pair after the last step. */
    QORV_SIMD_INLINE const Rotor<T>& now() const noexcept { return at; }
    QORV_SIMD_INLINE T sine() const noexcept { return at.sine; }
    QORV_SIMD_INLINE T cosine() const noexcept { return at.cosine; }

    /** z[n] = rotorAt (angle()) where an anchor is due (on the first step, anchorSamples steps
        after the last anchor, or where `anchorNow`), else z[n] = z[n-1].turned (by). `by` is a
        Rotor<T> or a callable giving one, `angle` a callable giving the angle in radians (a T);
        each is called only on the steps that use it. */
    template <typename By, typename Angle>
    QORV_SIMD_INLINE void step (const By& by, Angle&& angle, bool anchorNow = false) noexcept
    {
        if (--countdown < 0 || anchorNow)
        {
            at = rotorAt (angle());
            countdown = anchorSamples - 1;
        }
        else if constexpr (std::is_invocable_v<const By&>)
            at.turn (by());
        else
            at.turn (by);
    }

    /** The next step anchors, whatever the countdown: for a phase that jumped or a turn that
        changed since the last step. */
    QORV_SIMD_INLINE void anchorNext() noexcept { countdown = 0; }

    /** The same rotors, countdown and all, with their pair at width W (W 1: the plain pair a unit
        keeps between its runs). */
    template <int W>
    QORV_SIMD_INLINE AnchoredRotor<typename simd::Pairs<W>::Type, anchorSamples> atWidth() const noexcept
    {
        return { pairOf<W> (lowOf (at), highOf (at)), countdown };
    }

private:
    template <typename, int>
    friend class AnchoredRotor;

    QORV_SIMD_INLINE AnchoredRotor (const Rotor<T>& pair, int steps) noexcept : at (pair), countdown (steps) {}

    Rotor<T> at { simd::Fill<T>::all (0.0), simd::Fill<T>::all (1.0) };
    int countdown = 0; // steps that turn before the next anchor; 0: the next step anchors
};

} // namespace qorv::kyt

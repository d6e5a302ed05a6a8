#pragma once

// sin (2 pi phase) and cos (2 pi phase) for an oscillator phase that moves up or down by up to a
// twentieth of a cycle a sample, without trig calls per sample. Plain C++, audio-thread safe.

#include "dsp/PhaseRotor.h"

namespace qorv::kyt
{

/** Steps of up to a twentieth of a cycle either way: to the 12th power, the next term of the
    series lies below 1e-13, and the values stay within about 1e-14 of the exact ones. */
struct QuadratureRotorRule
{
    static constexpr double largestTurn = 0.05; // cycles, either way
    static constexpr int seriesPower = 12;
    static constexpr bool eitherWay = true;
    static constexpr double noStep = 2.0; // a step is never beyond 0.5
};

/** (sin 2 pi phase, cos 2 pi phase) for the phase an oscillator hands it each sample (0..1,
    stepping either way, wrapping at 1), followed as PhaseRotor follows it. */
class QuadratureRotor : public PhaseRotor<QuadratureRotorRule>
{
public:
    void turnTo (double phase) noexcept
    {
        follow (phase, false, [&] { return cycle * phase; });
    }

    double sine() const noexcept { return rotor.sine(); }
    double cosine() const noexcept { return rotor.cosine(); }
};

} // namespace qorv::kyt

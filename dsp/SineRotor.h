#pragma once

// sin (2 pi phase + offset) for an oscillator phase that moves a little every sample, without a
// sine call per sample. Plain C++, audio-thread safe.

#include "dsp/PhaseRotor.h"

namespace qorv::kyt
{

/** The steps of a modulation oscillator are far below a hundredth of a cycle, forwards: a series
    to the 8th power keeps the values within about 1e-14 of the exact sine. */
struct SineRotorRule
{
    static constexpr double largestTurn = 0.01; // cycles
    static constexpr int seriesPower = 8;
    static constexpr bool eitherWay = false;
    static constexpr double noStep = -1.0; // a forward step is never below 0
};

/** sin (2 pi phase + offset) for the phase an oscillator hands it each sample, followed as
    PhaseRotor follows it; a new offset anchors it too. */
class SineRotor : public PhaseRotor<SineRotorRule>
{
public:
    double sine (double phase, double offset = 0.0) noexcept
    {
        follow (phase, offset != heldOffset, [&] { return cycle * phase + offset; });
        heldOffset = offset; // where it differed, the rotor anchored at it
        return rotor.sine();
    }

private:
    double heldOffset = 0.0;
};

} // namespace qorv::kyt

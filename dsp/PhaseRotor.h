#pragma once

// The sine and cosine of an oscillator's phase that moves a little every sample, without trig
// calls per sample: the follower SineRotor and QuadratureRotor are made of. Plain C++,
// audio-thread safe.

#include "dsp/Rotor.h"

#include <cmath>

namespace qorv::kyt
{

/** (sin a[n], cos a[n]) at a[n] = 2 pi p[n] + o, p the phase an oscillator hands it each sample
    (in cycles, wrapping at 1) and o the offset its user adds: between two phases the pair turns on
    by the step (smallTurn, the Rule's seriesPower) in an AnchoredRotor, which works it out exactly
    every anchorSamples; so it does after a step beyond the Rule's largestTurn, where the caller
    asks and on the first call. A Rule that turns eitherWay takes a step of up to half a cycle either way; otherwise a
    step is forwards only, one from just below 1 to just above 0 among them. Any sequence of phases
    is safe; a value-initialised follower starts exactly. */
template <typename Rule>
class PhaseRotor
{
public:
    static constexpr int anchorSamples = 32;
    static constexpr double largestTurn = Rule::largestTurn; // cycles
    // twoPi, written here so that including this header brings no names of Constants.h along.
    static constexpr double cycle = 2.0 * 3.14159265358979323846; // radians

protected:
    /** On to `phase`; where it anchors, at the angle `angleAt()` gives (radians). */
    template <typename AngleAt>
    void follow (double phase, bool anchorNow, AngleAt angleAt) noexcept
    {
        double step = phase - heldPhase;
        if constexpr (Rule::eitherWay)
        {
            if (step >= 0.5)
                step -= 1.0;
            else if (step < -0.5)
                step += 1.0;
        }
        else if (step < 0.0)
        {
            step += 1.0;
        }

        // An oscillator at a steady rate steps by one of very few values (its increment, rounded
        // to the spacing of the phases around it): the turn for the last step serves again.
        const auto turnByStep = [&]() noexcept
        {
            if (step != turnStep)
            {
                turn = smallTurn<Rule::seriesPower> (cycle * step);
                turnStep = step;
            }
            return turn;
        };
        rotor.step (turnByStep, angleAt, ! turnsBy (step) || anchorNow);
        heldPhase = phase;
    }

    AnchoredRotor<double, anchorSamples> rotor;

private:
    static bool turnsBy (double step) noexcept
    {
        if constexpr (Rule::eitherWay)
            return std::abs (step) <= largestTurn;
        else
            return step <= largestTurn;
    }

    double heldPhase = -2.0; // no phase yet: the first call starts exactly
    double turnStep = Rule::noStep; // the step `turn` is for; noStep: none (never a step that turns)
    Rotor<double> turn { 0.0, 1.0 };
};

} // namespace qorv::kyt

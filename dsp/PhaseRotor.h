#pragma once

// The sine and cosine of an oscillator's phase that moves a little every sample, without trig
// calls per sample: the follower SineRotor and QuadratureRotor are made of. Plain C++,
// audio-thread safe.

#include "dsp/Rotor.h"

#include <cmath>

namespace qorv::kyt
{

/** Follows the phase an oscillator hands it each sample (in cycles, wrapping at 1) and keeps the
    sine and cosine of its angle. Between two phases it turns them on by the step (smallTurn, the
    Rule's seriesPower); every anchorSamples, after a step beyond the Rule's largestTurn, where the
    caller asks and on the first call it works them out exactly, so the rounding of the turns cannot
    build up. A Rule that turns eitherWay takes a step of up to half a cycle either way; otherwise a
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

        if (--countdown < 0 || ! turnsBy (step) || anchorNow)
        {
            at = rotorAt (angleAt());
            countdown = anchorSamples - 1;
        }
        else
        {
            // An oscillator at a steady rate steps by one of very few values (its increment, rounded
            // to the spacing of the phases around it): the turn for the last step serves again.
            if (step != turnStep)
            {
                turn = smallTurn<Rule::seriesPower> (cycle * step);
                turnStep = step;
            }
            at.turn (turn);
        }
        heldPhase = phase;
    }

    Rotor<double> at { 0.0, 1.0 };

private:
    static bool turnsBy (double step) noexcept
    {
        if constexpr (Rule::eitherWay)
            return std::abs (step) <= largestTurn;
        else
            return step <= largestTurn;
    }

    double heldPhase = -2.0; // no phase yet: the first call starts exactly
    int countdown = 0;
    double turnStep = Rule::noStep; // the step `turn` is for; noStep: none (never a step that turns)
    Rotor<double> turn { 0.0, 1.0 };
};

} // namespace qorv::kyt

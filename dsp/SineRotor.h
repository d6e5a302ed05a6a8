#pragma once

// sin (2 pi phase + offset) for an oscillator phase that moves a little every sample, without a
// sine call per sample. Plain C++, audio-thread safe.

#include <cmath>

namespace qorv::kyt
{

/** Follows the phase an oscillator hands it each sample and gives sin (2 pi phase + offset). Between
    two phases it turns the sine and cosine on by the step, a rotation whose sine and cosine come
    from short series (the steps of a modulation oscillator are far below a hundredth of a cycle);
    every anchorSamples, after a larger step and on the first call it works the value out exactly,
    so the rounding of the turns cannot build up: the values stay within about 1e-14 of the exact
    sine. A phase that wraps from just below 1 to just above 0 is a small step too. Any sequence of
    phases is safe; a value-initialised rotor starts exactly. */
class SineRotor
{
public:
    static constexpr int anchorSamples = 32;
    static constexpr double largestTurn = 0.01; // cycles
    // twoPi, written here so that including this header brings no names of Constants.h along.
    static constexpr double cycle = 2.0 * 3.14159265358979323846; // radians

    double sine (double phase, double offset = 0.0) noexcept
    {
        double step = phase - heldPhase;
        if (step < 0.0)
            step += 1.0;

        if (--countdown < 0 || ! (step <= largestTurn) || offset != heldOffset)
        {
            const double angle = cycle * phase + offset;
            s = std::sin (angle);
            c = std::cos (angle);
            countdown = anchorSamples - 1;
            heldOffset = offset;
        }
        else
        {
            // An oscillator at a steady rate steps by one of very few values (its increment, rounded
            // to the spacing of the phases around it): the turn for the last step serves again.
            if (step != turnStep)
            {
                const double d = cycle * step;
                const double d2 = d * d;
                // Products with the reciprocals, not quotients: a division costs as much as the rest.
                constexpr double r6 = 1.0 / 6.0, r20 = 1.0 / 20.0, r42 = 1.0 / 42.0;
                constexpr double r12 = 1.0 / 12.0, r30 = 1.0 / 30.0, r56 = 1.0 / 56.0;
                turnSin = d * (1.0 - d2 * r6 * (1.0 - d2 * r20 * (1.0 - d2 * r42)));
                turnCos = 1.0 - d2 * 0.5 * (1.0 - d2 * r12 * (1.0 - d2 * r30 * (1.0 - d2 * r56)));
                turnStep = step;
            }
            const double newSin = s * turnCos + c * turnSin;
            c = c * turnCos - s * turnSin;
            s = newSin;
        }
        heldPhase = phase;
        return s;
    }

private:
    double heldPhase = -2.0; // no phase yet: the first call starts exactly
    double heldOffset = 0.0;
    double s = 0.0;
    double c = 1.0;
    int countdown = 0;
    double turnStep = -1.0; // the step turnSin and turnCos are for; -1: none (a step is never below 0)
    double turnSin = 0.0, turnCos = 1.0;
};

} // namespace qorv::kyt

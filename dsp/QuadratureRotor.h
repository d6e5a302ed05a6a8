#pragma once

// sin (2 pi phase) and cos (2 pi phase) for an oscillator phase that moves up or down by up to a
// twentieth of a cycle a sample, without trig calls per sample. Plain C++, audio-thread safe.

#include <cmath>

namespace qorv::kyt
{

/** Follows the phase an oscillator hands it each sample (0..1, stepping either way, wrapping at
    1) and gives the sine and cosine of that angle. Between two phases it turns both on by the step,
    a rotation whose sine and cosine come from short series; every anchorSamples, after a larger
    step and on the first call it works them out exactly, so the rounding of the turns cannot build
    up: the values stay within about 1e-14 of the exact ones. Any sequence of phases is safe; a
    value-initialised rotor starts exactly. */
class QuadratureRotor
{
public:
    static constexpr int anchorSamples = 32;
    static constexpr double largestTurn = 0.05; // cycles, either way
    static constexpr double cycle = 2.0 * 3.14159265358979323846; // radians

    void turnTo (double phase) noexcept
    {
        double step = phase - heldPhase;
        if (step >= 0.5)
            step -= 1.0;
        else if (step < -0.5)
            step += 1.0;

        if (--countdown < 0 || ! (std::abs (step) <= largestTurn))
        {
            const double angle = cycle * phase;
            s = std::sin (angle);
            c = std::cos (angle);
            countdown = anchorSamples - 1;
        }
        else
        {
            // A steady rate steps by one of very few values: the turn for the last step serves again.
            if (step != turnStep)
            {
                const double d = cycle * step;
                const double d2 = d * d;
                // To the 11th power: for a turn of a twentieth of a cycle the next term is below 1e-13.
                constexpr double r6 = 1.0 / 6.0, r20 = 1.0 / 20.0, r42 = 1.0 / 42.0, r72 = 1.0 / 72.0, r110 = 1.0 / 110.0;
                constexpr double r12 = 1.0 / 12.0, r30 = 1.0 / 30.0, r56 = 1.0 / 56.0, r90 = 1.0 / 90.0, r132 = 1.0 / 132.0;
                turnSin = d * (1.0 - d2 * r6 * (1.0 - d2 * r20 * (1.0 - d2 * r42 * (1.0 - d2 * r72 * (1.0 - d2 * r110)))));
                turnCos = 1.0 - d2 * 0.5 * (1.0 - d2 * r12 * (1.0 - d2 * r30 * (1.0 - d2 * r56 * (1.0 - d2 * r90 * (1.0 - d2 * r132)))));
                turnStep = step;
            }
            const double newSin = s * turnCos + c * turnSin;
            c = c * turnCos - s * turnSin;
            s = newSin;
        }
        heldPhase = phase;
    }

    double sine() const noexcept { return s; }
    double cosine() const noexcept { return c; }

private:
    double heldPhase = -2.0; // no phase yet: the first call starts exactly
    double s = 0.0;
    double c = 1.0;
    int countdown = 0;
    double turnStep = 2.0; // the step turnSin and turnCos are for; 2: none (a step is never beyond 0.5)
    double turnSin = 0.0, turnCos = 1.0;
};

} // namespace qorv::kyt

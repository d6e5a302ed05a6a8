#pragma once

// Coefficients of one-pole smoothers and filters, and the prewarped tangent of a
// state-variable filter. Computed in double; callers store them in the precision they run in.

#include "dsp/Constants.h"

#include <cmath>

namespace qorv::kyt
{

/** The share of the way to its target that a one-pole smoother with a time constant of
    `timeConstantSamples` covers in `samplesPerStep` samples: 1 - exp(-samplesPerStep / time
    constant). Stepped once per sample it covers 63 % in one time constant. */
inline double onePoleFromSamples (double timeConstantSamples, double samplesPerStep = 1.0) noexcept
{
    return 1.0 - std::exp (-samplesPerStep / timeConstantSamples);
}

/** The same for a time constant in seconds at a sample rate. */
inline double onePoleFromSeconds (double seconds, double sampleRate, double samplesPerStep = 1.0) noexcept
{
    return onePoleFromSamples (seconds * sampleRate, samplesPerStep);
}

/** onePoleFromSeconds as the float a per-sample smoother steps with. */
inline float smoothingCoef (double seconds, double sampleRate, double samplesPerStep = 1.0) noexcept
{
    return (float) onePoleFromSeconds (seconds, sampleRate, samplesPerStep);
}

/** The coefficient of a one-pole low-pass whose corner lies at `radiansPerSample`:
    1 - exp(-w). */
inline double onePoleFromAngle (double radiansPerSample) noexcept
{
    return 1.0 - std::exp (-radiansPerSample);
}

/** The coefficient of a one-pole low-pass with its corner at `hz`: 1 - exp(-2 pi hz / rate). */
inline double onePoleFromHz (double hz, double sampleRate) noexcept
{
    return onePoleFromAngle (twoPi * hz / sampleRate);
}

/** The pole of that low-pass, exp(-2 pi hz / rate): the share of its state kept per sample
    (its coefficient is 1 - pole). */
inline double poleFromHz (double hz, double sampleRate) noexcept
{
    return std::exp (-(twoPi * hz / sampleRate));
}

/** tan(pi hz / rate): the integrator gain g of a trapezoidal state-variable filter or the
    tangent of a first-order allpass with its corner at `hz`. */
inline double prewarp (double hz, double sampleRate) noexcept
{
    return std::tan (pi * hz / sampleRate);
}

} // namespace qorv::kyt

#pragma once

// The state-variable filter in trapezoidal (zero-delay feedback) form: one set of coefficients
// for a cutoff and a damping, and the two integrator states of one channel. The outputs are
// the low-pass and the band-pass; the high-pass and the notch are mixes of those with the input.
// Plain C++, audio thread.

#include "dsp/DspShared.h"

namespace qorv::kyt
{

/** Coefficients for an integrator gain g (prewarp of the cutoff) and a damping k = 1 / Q. */
struct SvfCoefficients
{
    float a1 = 1.0f;
    float a2 = 0.0f;
    float a3 = 0.0f;

    SvfCoefficients() = default;

    SvfCoefficients (float g, float k) noexcept
        : a1 (1.0f / (1.0f + g * (g + k))), a2 (g * a1), a3 (g * a2)
    {
    }
};

/** One step's outputs. */
struct SvfOutputs
{
    float low = 0.0f;
    float band = 0.0f;

    /** The high-pass of input x at damping k. */
    float high (float x, float k) const noexcept { return x - k * band - low; }

    /** The notch of input x at damping k. */
    float notch (float x, float k) const noexcept { return x - k * band; }
};

/** The two integrators of one channel. */
struct SvfState
{
    float ic1 = 0.0f;
    float ic2 = 0.0f;

    SvfOutputs tick (float x, const SvfCoefficients& c) noexcept
    {
        const float e = x - ic2;
        const float band = c.a1 * ic1 + c.a2 * e;
        const float low = ic2 + c.a2 * ic1 + c.a3 * e;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return { low, band };
    }

    /** Integrators that have decayed below `threshold` are set to 0, so a dying resonance never
        reaches the slow denormal range. */
    void flush (float threshold = recirculationFloor) noexcept
    {
        ic1 = flushTiny (ic1, threshold);
        ic2 = flushTiny (ic2, threshold);
    }
};

} // namespace qorv::kyt

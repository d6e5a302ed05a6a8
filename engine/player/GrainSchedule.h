#pragma once

// When GRAIN starts its grains and which slice PULSE tested last.

#include "dsp/DspShared.h"

#include <cstdint>

namespace qorv::kyt
{

/** GRAIN's countdown to its next grain and its phase through the window, a sample at a time, and
    the slice PULSE tested last. Audio thread. */
struct GrainSchedule
{
    double countdown = 0.0;      // samples until GRAIN's next grain, which starts where it falls to 0 or below
    double phase = 0.0;          // GRAIN's place in the window, [0, 1): where around it grains start
    std::int64_t lastSlice = -1; // -1: none since the mode began

    /** `phase` moved on by `step` and wrapped into [0, 1). */
    static double phaseAfter (double phase, double step) noexcept
    {
        // The phase stays in [0, 1) nearly always, where fraction () would give it back as it is.
        const double next = phase + step;
        return next >= 0.0 && next < 1.0 ? next : fraction (next);
    }

    /** One sample on: whether a grain starts in it. */
    bool grainDue() noexcept
    {
        countdown -= 1.0;
        return countdown <= 0.0;
    }

    /** How many of the next `samples` pass before the one in which a grain starts (all of them
        when none does), counted down as grainDue counts. */
    int samplesBeforeGrain (int samples) const noexcept
    {
        // Above the number of samples, the countdown stays above 1 before each step, where taking
        // 1 off is exact.
        if (countdown > (double) samples)
            return samples;
        double left = countdown;
        for (int k = 0; k < samples; ++k)
        {
            left -= 1.0;
            if (left <= 0.0)
                return k;
        }
        return samples;
    }

    /** Whether PULSE's clock is in `slice` afresh, to be tested once. */
    bool newSlice (std::int64_t slice) noexcept
    {
        if (slice == lastSlice)
            return false;
        lastSlice = slice;
        return true;
    }
};

} // namespace qorv::kyt

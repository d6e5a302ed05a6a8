#pragma once

// SHIMMER's shifter: two windows half a cycle apart read the reverb's own output at twice the
// speed, an octave up, and feed it back into the input through a saturator. Audio thread apart
// from prepare.

#include "dsp/DelayLine.h"

namespace qorv::kyt::spaceParts
{

class ShimmerShifter
{
public:
    /** Sizes the line (0.1 s + 8) and the windows for the rate. Message thread. */
    void prepare (double rate);
    void clear() noexcept;

    /** Adds the shifted feedback of the outputs `feed` (each sample's shifter hears the output of
        the sample before) into the input y, flushed. */
    void feedBack (const float* feed, float* y, int n) noexcept;
    /** The last output of a run, which the next run's first sample hears. */
    void keepLast (float lastFeed) noexcept { lastOutput = lastFeed; }

    int length() const noexcept { return line.length(); }

private:
    DelayLine<> line;
    double windowPhase = 0.0;   // the two windows, [0, 1)
    float lastOutput = 0.0f;    // mono output of the previous sample
    float highPassState = 0.0f;
    float highPassCoef = 0.0f;
    double windowSamples = 0.0; // a window's length
    double step = 0.0;          // 1 / windowSamples: the windows' phase step per sample
};

} // namespace qorv::kyt::spaceParts

#pragma once

// SPACE's input diffuser: the pre-delay, then four allpasses that smear the input into a wash
// before it enters the lines. Audio thread apart from prepare.

#include "engine/space/LineNetwork.h"

#include "dsp/DelayLine.h"

#include <array>

namespace qorv::kyt::spaceParts
{

class InputDiffuser
{
public:
    static constexpr int numAllpasses = 4;

    /** Sizes the pre-delay (0.26 s + 8) and the allpasses for the rate. Message thread. */
    void prepare (double rate);
    /** Empties every buffer, as heard. */
    void clear() noexcept;

    /** The run's input y (n up to maxRun samples) delayed by preDelaySamples and diffused, in
        place. */
    void process (float* y, int n, int preDelaySamples, float diffusion) noexcept;

    int preDelayLength() const noexcept { return preDelay.length(); }
    int allpassLength (int k) const noexcept { return allpasses[(std::size_t) k].length(); }

private:
    void delay (float* y, int n, int back) noexcept;

    // Each buffer is a delay line whose reset costs nothing: from a reset on, every read of a
    // sample written before it counts as silence.
    DelayLine<> preDelay;
    std::array<DelayLine<>, numAllpasses> allpasses;
};

} // namespace qorv::kyt::spaceParts

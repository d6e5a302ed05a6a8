#pragma once

// RING and FREQ SHIFT: effects that move the frequencies of the sound by an oscillator's rate.

#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

struct RingState
{
    double phase = 0.0; // cycles, 0..1
};

/** Ring modulation by an oscillator of 20 Hz to 2 kHz (A) that B blends from a sine into a
    square. */
class Ring : public SlotEffect<RingState>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

struct FreqShiftState
{
    /** One second-order allpass in z^-2: y[n] = a (u[n] + y[n-2]) - u[n-2]. */
    struct AllpassSection
    {
        float in1 = 0.0f, in2 = 0.0f, out1 = 0.0f, out2 = 0.0f; // last two inputs and outputs
    };

    // Two chains of four sections per channel; the second chain is heard one sample late,
    // which puts it 90 degrees behind the first over the audio band.
    AllpassSection sections[2][4][2] {};
    float previousB[2] {};
    float out[2] {};  // the feedback sample, band-limited
    float low[2] {};  // feedback low-pass state
    float high[2] {}; // feedback high-pass state (the part taken away)
    double phase = 0.0;
};

/** A single-sideband shift of every frequency by -1 kHz .. +1 kHz (A, 0 at the centre), with
    feedback (B) that spirals the shift up or down. */
class FreqShift : public SlotEffect<FreqShiftState>
{
public:
    void prepare (double sampleRate) noexcept;
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    // The feedback's band limits.
    float lowCoef = 0.0f, highCoef = 0.0f;
};

} // namespace qorv::kyt::effects

#pragma once

// RING and FREQ SHIFT: effects that move the frequencies of the sound by an oscillator's rate.

#include "dsp/QuadratureRotor.h"
#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

struct RingState
{
    double phase = 0.0; // cycles, 0..1
    // Up to 2 kHz the oscillator steps by at most a twentieth of a cycle a sample from 40 kHz on,
    // the largest turn of the quadrature follower: its sine turns on instead of a sine call.
    QuadratureRotor oscillator;
    // The oscillator's step, worked out again only when A or the rate moves.
    float knob = -1.0f; // -1 none yet
    double sampleRate = 0.0;
    double increment = 0.0; // cycles per sample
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
    // Two chains of four second-order allpasses in z^-2 per channel, y[n] = a (u[n] + y[n-2]) -
    // u[n-2]; the second chain is heard one sample late, which puts it 90 degrees behind the
    // first over the audio band. Section by section, the four runs side by side (lane 2 x chain +
    // channel), so that one vector instruction steps a section of all four: the last two inputs
    // and outputs.
    alignas (16) float in1[4][4] {};
    alignas (16) float in2[4][4] {};
    alignas (16) float out1[4][4] {};
    alignas (16) float out2[4][4] {};
    float previousB[2] {};
    float out[2] {};  // the feedback sample, band-limited
    float low[2] {};  // feedback low-pass state
    float high[2] {}; // feedback high-pass state (the part taken away)
    double phase = 0.0;
    QuadratureRotor oscillator;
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

#pragma once

// CHORUS, PHASER and FLANGER: effects swept by a slow oscillator. A sets its rate, B the depth or
// the feedback.

#include "dsp/SineRotor.h"
#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

/** The slow oscillator that sweeps an effect: a phase and a sine of it for each channel. */
struct Sweep
{
    SineRotor sines[2]; // one a channel
    double phase = 0.0; // cycles, 0..1
    // The rate for a setting of A, worked out again only when A or the sample rate moves (A may
    // glide within a chunk).
    float rateKnob = -1.0f;
    double rateSampleRate = 0.0;
    double increment = 0.0; // cycles per sample

    /** The channel's sine at the phase, `offset` radians on. */
    double sineOf (int channel, double offset = 0.0) noexcept { return sines[channel].sine (phase, offset); }
    /** One sample on at lowestHz x range^a cycles a second. */
    void advance (double lowestHz, double range, float a, double sampleRate) noexcept;
};

/** Two voices on the short lines, each delayed 14 ms give or take up to 7.3 ms (B), a quarter of
    a cycle apart; the oscillator runs at 0.05 to 5 Hz (A). */
class Chorus : public SlotEffect<Sweep>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

struct PhaserState
{
    Sweep sweep;
    // Stage by stage, both channels side by side, so that one instruction runs a stage of both.
    alignas (16) float stages[6][2] {};
    alignas (16) float last[2] {}; // the feedback sample
    alignas (16) float inputLow[2] {}; // the DC blocker of the input into the loop
    double sampleRate = 0.0; // the rate the two below are for; 0 none yet
    double radiansPerHz = 0.0, highestCentre = 0.0;
};

/** Six first-order allpasses per channel swept between 200 Hz and 4 kHz, with feedback (B); the
    oscillator runs at 0.03 to 3 Hz (A). The input enters the loop with as much of its DC
    taken away as the loop adds. */
class Phaser : public SlotEffect<PhaserState>
{
public:
    void prepare (double sampleRate) noexcept;
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    float dcCoef = 0.0f;
};

struct FlangerState
{
    Sweep sweep;
    float last[2] {}; // the feedback sample
    float inputLow[2] {}; // the DC blocker of the input into the loop
};

/** A delay of 0.6 to 7.6 ms on the short lines with feedback (B); the oscillator runs at 0.02
    to 1 Hz (A). The input enters the loop with as much of its DC taken away as the loop adds. */
class Flanger : public SlotEffect<FlangerState>
{
public:
    void prepare (double sampleRate) noexcept;
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    float dcCoef = 0.0f;
};

} // namespace qorv::kyt::effects

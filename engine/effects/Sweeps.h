#pragma once

// CHORUS, PHASER and FLANGER: effects swept by a slow oscillator. A sets its rate, B the depth or
// the feedback.

#include "dsp/SineRotor.h"
#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

/** The sweep oscillator's rate for a setting of A, worked out again only when A or the sample
    rate moves (A may glide within a chunk). */
struct SweepRate
{
    float knob = -1.0f;
    double sampleRate = 0.0;
    double increment = 0.0; // cycles per sample
};

struct ChorusState
{
    SineRotor sines[2]; // the two sweeps
    SweepRate rate;
    double lfoPhase = 0.0; // cycles, 0..1
};

/** Two voices on the short lines, each delayed 14 ms give or take up to 7.3 ms (B), a quarter of
    a cycle apart; the oscillator runs at 0.05 to 5 Hz (A). */
class Chorus : public SlotEffect<ChorusState>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

struct PhaserState
{
    SineRotor sines[2]; // the two sweeps
    SweepRate rate;
    double lfoPhase = 0.0;
    // Stage by stage, both channels side by side, so that one instruction runs a stage of both.
    alignas (16) float stages[6][2] {};
    alignas (16) float last[2] {}; // the feedback sample
    double sampleRate = 0.0; // the rate the two below are for; 0 none yet
    double radiansPerHz = 0.0, highestCentre = 0.0;
};

/** Six first-order allpasses per channel swept between 200 Hz and 4 kHz, with feedback (B); the
    oscillator runs at 0.03 to 3 Hz (A). */
class Phaser : public SlotEffect<PhaserState>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

struct FlangerState
{
    SineRotor sines[2]; // the two sweeps
    SweepRate rate;
    double lfoPhase = 0.0;
    float last[2] {}; // the feedback sample
};

/** A delay of 0.6 to 7.6 ms on the short lines with feedback (B); the oscillator runs at 0.02
    to 1 Hz (A). */
class Flanger : public SlotEffect<FlangerState>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

} // namespace qorv::kyt::effects

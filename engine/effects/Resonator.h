#pragma once

// RESONATOR: a plucked-string loop on the short lines, tuned to a note.

#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

struct ResonatorState
{
    float low[2] {}; // the loop's damping low-pass
    float inputLow[2] {}; // the DC blocker of the input into the loop
    float loopLow[2] {};  // the DC blocker inside the loop
    // The loop lengths, worked out again only when A, the rate or the lines move.
    float knob = -1.0f; // -1 none yet
    double sampleRate = 0.0;
    int lineLength = 0;
    double periods[2] {};
};

/** A feedback loop tuned to MIDI note 24 to 96 (A; the right channel 12 cents above), that
    rings for longer as B rises. The input enters the loop without its DC, and the loop keeps out
    the DC its saturator makes of a lopsided wave. */
class Resonator : public SlotEffect<ResonatorState>
{
public:
    void prepare (double sampleRate) noexcept;
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    float dcCoef = 0.0f;     // the input's DC blocker
    float loopDcCoef = 0.0f; // the loop's
};

} // namespace qorv::kyt::effects

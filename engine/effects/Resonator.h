#pragma once

// RESONATOR: a plucked-string loop on the short lines, tuned to a note.

#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

struct ResonatorState
{
    float low[2] {}; // the loop's damping low-pass
    float loopLow[2] {}; // the loop's DC blocker
    // The loop lengths, worked out again only when A, the rate or the lines move.
    float knob = -1.0f; // -1 none yet
    double sampleRate = 0.0;
    int lineLength = 0;
    double periods[2] {};
};

/** A feedback loop tuned to MIDI note 24 to 96 (A; the right channel 12 cents above), that
    rings for longer as B rises. The loop keeps out DC, of its input or of its saturator. */
class Resonator : public SlotEffect<ResonatorState>
{
public:
    void prepare (double sampleRate) noexcept;
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    float loopDcCoef = 0.0f; // the loop's DC blocker
};

} // namespace qorv::kyt::effects

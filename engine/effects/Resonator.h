#pragma once

// RESONATOR: a plucked-string loop on the short lines, tuned to a note.

#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

/** A feedback loop tuned to MIDI note 24 to 96 (A; the right channel 12 cents above), that
    rings for longer as B rises. */
struct Resonator
{
    void prepare (double) noexcept {}
    void reset() noexcept { state = {}; }
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    struct State
    {
        float low[2] {}; // the loop's damping low-pass
    } state;
};

} // namespace qorv::kyt::effects

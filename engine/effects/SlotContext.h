#pragma once

// What an effect slot lends the effect it runs. Each effect of the slot is a small struct with the
// verbs every unit has: prepare (rate) works out its coefficients, reset () lets every running
// state go at constant cost, process (...) runs one stereo sample in place with the knobs A and B
// (0..1). The slot keeps one of each and runs the one its type names; the delay lines below are
// the slot's, shared by whichever effect runs on them. The slot has two sets: during a change of
// type the outgoing effect keeps its set and the incoming one gets the other.

#include "dsp/DelayLine.h"

namespace qorv::kyt::effects
{

struct SlotContext
{
    double sampleRate = 44100.0;
    double samplesPerBeat = 24000.0; // of the chunk, at least 1

    /** 50 ms (+ 8): CHORUS, FLANGER and RESONATOR. */
    DelayLine<2> shortLines;
    /** 0.75 s (+ 8): STUTTER and TAPE STOP. */
    DelayLine<2> longLines;

    /** The smoothed damping of FILTER and DJ FILTER. It glides on across changes of type (the
        slot hands it from the outgoing set to the incoming one) and is never reset, so moving
        between the two filters does not jump their resonance. */
    float filterDamping = 0.5f;
};

/** The verbs every effect with a running state shares: prepare works out nothing (an effect with
    coefficients hides it with its own), reset puts the state back where it starts, by value. */
template <typename State>
class SlotEffect
{
public:
    void prepare (double) noexcept {}
    void reset() noexcept { state = {}; }

protected:
    State state;
};

} // namespace qorv::kyt::effects

#pragma once

// STUTTER and TAPE STOP: effects that play back what the long lines have just recorded.

#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

struct StutterState
{
    int count = 0; // samples into the slice and its repeats
    int slice = 0; // samples of the slice
    int total = 0; // samples of the slice and its repeats; 0 none yet
    int fade = 0;  // samples of each join's crossfade in this cycle
    // The previous cycle's last repeat, its end read backwards, while the live input fades in:
    // the length of that crossfade (0 none), and the previous cycle's fade, which sets where the
    // backward read sits behind the write index.
    int handOver = 0;
    int handOverFade = 0;
};

/** Records a slice of 1/16 to 1 beat (A) and plays it 2 to 9 times in all (B); then records the
    next one. Every join crossfades over 5 ms, so the joins are as smooth as the sound itself: the
    live input into the first repeat's head; the end of each repeat into itself read backwards,
    and that into the next repeat's head or, after the last, into the live input. A repeat thus
    holds only what its slice holds. */
class Stutter : public SlotEffect<StutterState>
{
public:
    void prepare (double sampleRate) noexcept;
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    void startCycle (float a, float b, const SlotContext& slot) noexcept;

    int joinFade = 1; // samples of a join's crossfade at the prepared rate
};

struct TapeStopState
{
    double read = 0.0;  // read position in the long lines, in slots
    double speed = 1.0;
    float blend = 0.0f; // 0 the input passes, 1 the tape is heard
    // The speed's step, worked out again only when A or the rate moves.
    float knob = -1.0f; // -1 none yet
    double sampleRate = 0.0;
    double step = 0.0;
};

/** Slows the tape to a stop in 0.05 to 2 s (A) as B rises to 1 (B is how far it has stopped),
    and catches up with the input once it runs again. */
class TapeStop : public SlotEffect<TapeStopState>
{
public:
    void prepare (double sampleRate) noexcept;
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    float blendStep = 0.0f; // per sample: 5 ms from the input to the tape
};

} // namespace qorv::kyt::effects

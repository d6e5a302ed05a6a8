#pragma once

// DRIVE, FOLD and LOFI: effects that shape the level of each sample.

#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

struct DriveState
{
    float low[2] {}; // the tone split's low part
    float knob = -1.0f, gain = 1.0f, level = 1.0f; // A and what it sets; -1 none yet
};

/** A saturator with a tilt: A the drive, B the tone (0.5 flat, below darker, above brighter). */
class Drive : public SlotEffect<DriveState>
{
public:
    void prepare (double sampleRate) noexcept;
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    float toneCoef = 0.0f; // 1200 Hz one-pole that splits the low and the high part
};

struct FoldState
{
    float previous[2] {}, out[2] {}; // DC blocker
};

/** A sine wavefolder: A how often the wave folds, B a bias that adds even harmonics. */
class Fold : public SlotEffect<FoldState>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

struct LofiState
{
    float held[2] {};
    int hold = 0; // samples the held pair still stands
};

/** Bit reduction (A: 16 bits down to 3) and sample-and-hold (B: up to 48 samples held). */
class Lofi : public SlotEffect<LofiState>
{
public:
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;
};

} // namespace qorv::kyt::effects

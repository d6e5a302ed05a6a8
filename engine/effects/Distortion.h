#pragma once

// DRIVE, FOLD and LOFI: effects that shape the level of each sample.

#include "engine/effects/SlotContext.h"

namespace qorv::kyt::effects
{

/** A saturator with a tilt: A the drive, B the tone (0.5 flat, below darker, above brighter). */
struct Drive
{
    void prepare (double sampleRate) noexcept;
    void reset() noexcept { state = {}; }
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    float toneCoef = 0.0f; // 1200 Hz one-pole that splits the low and the high part
    struct State
    {
        float low[2] {};
    } state;
};

/** A sine wavefolder: A how often the wave folds, B a bias that adds even harmonics. */
struct Fold
{
    void prepare (double) noexcept {}
    void reset() noexcept { state = {}; }
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    struct State
    {
        float previous[2] {}, out[2] {}; // DC blocker
    } state;
};

/** Bit reduction (A: 16 bits down to 3) and sample-and-hold (B: up to 48 samples held). */
struct Lofi
{
    void prepare (double) noexcept {}
    void reset() noexcept { state = {}; }
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    struct State
    {
        float held[2] {};
        int hold = 0; // samples the held pair still stands
    } state;
};

} // namespace qorv::kyt::effects

#pragma once

// ECHO and SPACE in a slot: a whole delay or reverb unit of the slot's own. The slot makes the
// unit on the message thread and publishes it; these run it one sample at a time with settings
// drawn from the knobs once per chunk.

#include "engine/effects/SlotContext.h"

namespace qorv::kyt
{
class EchoUnit;
class SpaceUnit;
} // namespace qorv::kyt

namespace qorv::kyt::effects
{

/** A tape echo of 1/4 to 4 beats (A) with feedback (B), ping-pong, its tone at 6 kHz. */
struct Echo
{
    void prepare (double) noexcept {}
    /** Empties the unit at constant cost; the unit stays. */
    void reset() noexcept;
    /** Once per chunk while the type is ECHO: the published unit (null until it is made) and the
        knobs at the chunk's start (0..1). */
    void setSettings (EchoUnit* published, float a, float b, const SlotContext& slot) noexcept;
    bool hasUnit() const noexcept { return unit != nullptr; }
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    EchoUnit* unit = nullptr;
};

/** A hall of size A whose decay B sets from 0.3 to 20 s, at a level that falls as it grows. */
struct Space
{
    /** Pre-delay the unit gets, ms. */
    static constexpr float preDelayMs = 10.0f;

    void prepare (double) noexcept {}
    void reset() noexcept;
    void setSettings (SpaceUnit* published, float a, float b, const SlotContext& slot) noexcept;
    bool hasUnit() const noexcept { return unit != nullptr; }
    void process (float& left, float& right, float a, float b, SlotContext& slot) noexcept;

private:
    SpaceUnit* unit = nullptr;
};

} // namespace qorv::kyt::effects

#include "engine/effects/SlotUnits.h"

#include "dsp/DspShared.h"
#include "engine/echo/EchoUnit.h"
#include "engine/space/SpaceUnit.h"

#include <cmath>
#include <iterator>

namespace qorv::kyt::effects
{

namespace
{
    /** ECHO times in beats, chosen by A. */
    constexpr double echoBeats[] { 1.0 / 4.0, 1.0 / 3.0, 1.0 / 2.0, 2.0 / 3.0, 3.0 / 4.0, 1.0, 3.0 / 2.0, 2.0, 4.0 };
    constexpr int lastEchoTime = (int) std::size (echoBeats) - 1;

    /** A unit turns one sample pair into outputs that start at 0; they are added to the pair. */
    template <typename Unit>
    void runOneSample (Unit& unit, float& left, float& right) noexcept
    {
        const float inLeft = left, inRight = right;
        float outLeft = 0.0f, outRight = 0.0f;
        unit.process (&inLeft, &inRight, &outLeft, &outRight, 1);
        left += outLeft;
        right += outRight;
    }
} // namespace

void Echo::reset() noexcept
{
    if (unit != nullptr)
        unit->reset();
}

void Echo::setSettings (EchoUnit* published, float a, float b, const SlotContext& slot) noexcept
{
    // The unit's settings hold for the whole chunk, so its coefficients are worked out here once,
    // not for every sample.
    unit = published;
    if (unit == nullptr)
        return;

    EchoSettings settings;
    settings.time = slot.samplesPerBeat * echoBeats[readInt ((float) lastEchoTime * a, 0, lastEchoTime)];
    settings.feedback = b;
    settings.tone = 6000.0f;
    settings.wow = 0.15f;
    settings.pingPong = true;
    settings.level = 1.0f;
    settings.kind = (int) EchoKind::tape;
    unit->setSettings (settings);
}

void Echo::process (float& left, float& right, float, float, SlotContext&) noexcept
{
    runOneSample (*unit, left, right);
}

void Space::reset() noexcept
{
    if (unit != nullptr)
        unit->reset();
}

void Space::setSettings (SpaceUnit* published, float a, float b, const SlotContext&) noexcept
{
    unit = published;
    if (unit == nullptr)
        return;

    const float decay = 0.3f * std::pow (66.7f, b); // 0.3 .. 20 s
    SpaceSettings settings;
    settings.size = a;
    settings.decay = decay;
    settings.damp = 0.4f;
    settings.preDelay = preDelayMs;
    settings.freeze = false;
    settings.level = 1.0f / std::sqrt (1.0f + 0.25f * decay);
    settings.kind = (int) SpaceKind::hall;
    unit->setSettings (settings);
}

void Space::process (float& left, float& right, float, float, SlotContext&) noexcept
{
    runOneSample (*unit, left, right);
}

} // namespace qorv::kyt::effects

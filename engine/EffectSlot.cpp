#include "engine/EffectSlot.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "engine/EchoUnit.h"
#include "engine/SpaceUnit.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    constexpr double defaultRate = 44100.0;
    constexpr double shortLineSeconds = 0.05;
    constexpr double longLineSeconds = 0.75;
    constexpr int lineExtra = 8;
    constexpr double matchSeconds = 0.3;
} // namespace

EffectSlot::EffectSlot() noexcept = default;

EffectSlot::~EffectSlot() = default;

template <typename Visit>
void EffectSlot::withEffect (EffectType type, Visit&& visit)
{
    switch (type)
    {
        case EffectType::Drive:     visit (drive); break;
        case EffectType::Fold:      visit (fold); break;
        case EffectType::Lofi:      visit (lofi); break;
        case EffectType::Chorus:    visit (chorus); break;
        case EffectType::Phaser:    visit (phaser); break;
        case EffectType::Flanger:   visit (flanger); break;
        case EffectType::Ring:      visit (ring); break;
        case EffectType::Stutter:   visit (stutter); break;
        case EffectType::Resonator: visit (resonator); break;
        case EffectType::TapeStop:  visit (tapeStop); break;
        case EffectType::FreqShift: visit (freqShift); break;
        case EffectType::Echo:      visit (echo); break;
        case EffectType::Space:     visit (space); break;
        case EffectType::Filter:    visit (filter); break;
        case EffectType::DjFilter:  visit (djFilter); break;
        case EffectType::Off:       break;
    }
}

void EffectSlot::prepare (double rate)
{
    const double sampleRate = rate > 0.0 ? rate : defaultRate;
    context.sampleRate = sampleRate;
    matchCoef = smoothingCoef (matchSeconds, sampleRate);

    for (int t = 0; t < numEffectTypes; ++t)
        withEffect ((EffectType) t, [sampleRate] (auto& effect) { effect.prepare (sampleRate); });

    if (ownedEcho != nullptr)
        ownedEcho->prepare (sampleRate);
    if (ownedSpace != nullptr)
        ownedSpace->prepare (sampleRate);

    context.shortLines.prepare ((int) ((size_t) std::ceil (shortLineSeconds * sampleRate) + lineExtra));
    context.longLines.prepare ((int) ((size_t) std::ceil (longLineSeconds * sampleRate) + lineExtra));

    reset();
}

void EffectSlot::reset() noexcept
{
    match = {};
    context.shortLines.reset();
    context.longLines.reset();
    for (int t = 0; t < numEffectTypes; ++t)
        withEffect ((EffectType) t, [] (auto& effect) { effect.reset(); });
    // The units are cleared whether or not this chunk's settings have handed them to their effects.
    if (ownedEcho != nullptr)
        ownedEcho->reset();
    if (ownedSpace != nullptr)
        ownedSpace->reset();
    startFromSilence = false;
}

void EffectSlot::restartEffect() noexcept
{
    // Constant cost whatever the sample rate: this runs on the audio thread when a paused slot
    // resumes or the type changes. The lines are not filled: their reset makes what they held
    // read as silence.
    context.shortLines.reset();
    context.longLines.reset();
    withEffect (chunkType, [] (auto& effect) { effect.reset(); });
}

bool EffectSlot::hasEchoUnit() const noexcept
{
    return echoUnit.load (std::memory_order_acquire) != nullptr;
}

bool EffectSlot::hasSpaceUnit() const noexcept
{
    return spaceUnit.load (std::memory_order_acquire) != nullptr;
}

std::size_t EffectSlot::lineSamplesZeroed() const noexcept
{
    return context.shortLines.samplesZeroFilled() + context.longLines.samplesZeroFilled();
}

//==============================================================================
void EffectSlot::setSettings (const SlotSettings& settings) noexcept
{
    const auto type = (EffectType) (settings.type > 0 && settings.type < numEffectTypes ? settings.type : 0);
    if (type != chunkType)
        startFromSilence = true; // what the previous type left in the lines, filters and units goes
    chunkType = type;
    context.samplesPerBeat = settings.samplesPerBeat >= 1.0 ? settings.samplesPerBeat : 1.0;

    const float a = clampSetting (settings.a, 0.0f, 1.0f);
    const float b = clampSetting (settings.b, 0.0f, 1.0f);
    if (type == EffectType::Echo)
        echo.setSettings (echoUnit.load (std::memory_order_acquire), a, b, context);
    else if (type == EffectType::Space)
        space.setSettings (spaceUnit.load (std::memory_order_acquire), a, b, context);
}

void EffectSlot::process (float& left, float& right, float a, float b, float mix) noexcept
{
    const bool waitingForUnit = (chunkType == EffectType::Echo && ! echo.hasUnit())
                                || (chunkType == EffectType::Space && ! space.hasUnit());

    if (chunkType == EffectType::Off || ! (mix > 0.0f) || ! context.shortLines.isPrepared() || waitingForUnit)
    {
        startFromSilence = true;
        return;
    }

    // Whatever the lines, filters and units held when the slot paused, or under the previous type,
    // is stale now.
    if (startFromSilence)
    {
        restartEffect();
        startFromSilence = false;
    }

    a = clampSetting (a, 0.0f, 1.0f);
    b = clampSetting (b, 0.0f, 1.0f);
    const float dryLeft = left, dryRight = right;
    float wetLeft = left, wetRight = right;

    withEffect (chunkType, [&] (auto& effect) { effect.process (wetLeft, wetRight, a, b, context); });

    if (effectMatchesLoudness (chunkType))
        match.apply (dryLeft, dryRight, wetLeft, wetRight, matchCoef);
    else
        match.makeup = 1.0f;

    const float amount = std::min (1.0f, mix);
    left = dryLeft + amount * (wetLeft - dryLeft);
    right = dryRight + amount * (wetRight - dryRight);
}

void EffectSlot::LoudnessMatch::apply (float dryLeft, float dryRight, float& wetLeft, float& wetRight,
                                       float coef) noexcept
{
    const float pIn = (dryLeft * dryLeft + dryRight * dryRight) * 0.5f;
    const float pOut = (wetLeft * wetLeft + wetRight * wetRight) * 0.5f;
    powerIn = flushTiny (follow (powerIn, pIn, coef));
    powerOut = flushTiny (follow (powerOut, pOut, coef));
    if (powerIn > 1.0e-7f && powerOut > 1.0e-9f)
        makeup = follow (makeup, std::clamp (std::sqrt (powerIn / powerOut), 0.125f, 4.0f), coef);
    wetLeft *= makeup;
    wetRight *= makeup;
}

//==============================================================================
void EffectSlot::ensureUnit (int type)
{
    if (type == (int) EffectType::Echo && ownedEcho == nullptr)
    {
        auto unit = std::make_unique<EchoUnit>();
        unit->prepare (context.sampleRate);
        echoUnit.exchange (unit.get(), std::memory_order_seq_cst);
        ownedEcho = std::move (unit);
    }
    else if (type == (int) EffectType::Space && ownedSpace == nullptr)
    {
        auto unit = std::make_unique<SpaceUnit>();
        unit->prepare (context.sampleRate);
        spaceUnit.exchange (unit.get(), std::memory_order_seq_cst);
        ownedSpace = std::move (unit);
    }
}

} // namespace qorv::kyt

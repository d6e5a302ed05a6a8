#include "engine/EffectSlot.h"

#include "dsp/Coefficients.h"
#include "dsp/Fade.h"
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

    /** Whether a type's sound stays close to its input, in time and in pitch: two such types
        crossfade at equal gain. The others (delayed, shifted, repeated or slowed sound) are
        unrelated to it, and a crossfade with one of them keeps equal power. */
    constexpr bool effectFollowsInput (EffectType type) noexcept
    {
        switch (type)
        {
            case EffectType::Chorus:
            case EffectType::Ring:
            case EffectType::Stutter:
            case EffectType::TapeStop:
            case EffectType::FreqShift:
                return false;
            default:
                return true;
        }
    }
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
    matchCoef = smoothingCoef (matchSeconds, sampleRate);
    warmUpSamples = (int) std::lround (warmUpSeconds * sampleRate);
    change.prepare (changeFadeSeconds, sampleRate);
    inputFade.prepare (inputFadeSeconds, sampleRate);

    for (int t = 0; t < numEffectTypes; ++t)
        withEffect ((EffectType) t, [sampleRate] (auto& effect) { effect.prepare (sampleRate); });

    for (auto& lines : contexts)
    {
        lines.sampleRate = sampleRate;
        lines.shortLines.prepare ((int) ((size_t) std::ceil (shortLineSeconds * sampleRate) + lineExtra));
        lines.longLines.prepare ((int) ((size_t) std::ceil (longLineSeconds * sampleRate) + lineExtra));
    }

    // Both units are made here, whatever the type: a render faster than real time switches the
    // slot to ECHO or SPACE long before the message thread could make the unit, and would not hear
    // it until then.
    if (ownedEcho != nullptr)
        ownedEcho->prepare (sampleRate);
    else
        ensureUnit ((int) EffectType::Echo);
    if (ownedSpace != nullptr)
        ownedSpace->prepare (sampleRate);
    else
        ensureUnit ((int) EffectType::Space);

    reset();
}

void EffectSlot::reset() noexcept
{
    match = {};
    for (auto& lines : contexts)
    {
        lines.shortLines.reset();
        lines.longLines.reset();
    }
    for (int t = 0; t < numEffectTypes; ++t)
        withEffect ((EffectType) t, [] (auto& effect) { effect.reset(); });
    // The units are cleared whether or not this chunk's settings have handed them to their effects.
    if (ownedEcho != nullptr)
        ownedEcho->reset();
    if (ownedSpace != nullptr)
        ownedSpace->reset();

    current = 0;
    sounding = leaving = EffectType::Off;
    heard = restartPending = running = changing = false;
    change.jumpTo (true);
    inputFade.jumpTo (true);
}

bool EffectSlot::passesDry (EffectType type) const noexcept
{
    return type == EffectType::Off || (type == EffectType::Echo && ! echo.hasUnit())
           || (type == EffectType::Space && ! space.hasUnit());
}

void EffectSlot::restartEffect (EffectType type, effects::SlotContext& lines) noexcept
{
    // Constant cost whatever the sample rate: this runs on the audio thread when a paused slot
    // resumes or the type changes. The lines are not filled: their reset makes what they held
    // read as silence.
    lines.shortLines.reset();
    lines.longLines.reset();
    withEffect (type, [] (auto& effect) { effect.reset(); });
    // Mid-sound the effect's input fades in, so nothing it keeps (a line, a feedback loop, a
    // filter) starts with a step from silence into the middle of a waveform.
    inputFade.jumpTo (! running);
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
    std::size_t zeroed = 0;
    for (const auto& lines : contexts)
        zeroed += lines.shortLines.samplesZeroFilled() + lines.longLines.samplesZeroFilled();
    return zeroed;
}

//==============================================================================
void EffectSlot::setSettings (const SlotSettings& settings) noexcept
{
    const auto type = (EffectType) (settings.type > 0 && settings.type < numEffectTypes ? settings.type : 0);
    for (auto& lines : contexts)
        lines.samplesPerBeat = settings.samplesPerBeat >= 1.0 ? settings.samplesPerBeat : 1.0;

    if (type != sounding)
    {
        if (! heard)
            takeTypeAtOnce (type);
        else if (! changing)
            beginChange (type);
    }

    const float a = clampSetting (settings.a, 0.0f, 1.0f);
    const float b = clampSetting (settings.b, 0.0f, 1.0f);
    if (sounding == EffectType::Echo)
        echo.setSettings (echoUnit.load (std::memory_order_acquire), a, b, contexts[current]);
    else if (sounding == EffectType::Space)
        space.setSettings (spaceUnit.load (std::memory_order_acquire), a, b, contexts[current]);
}

void EffectSlot::takeTypeAtOnce (EffectType type) noexcept
{
    // What the previous type left in the lines, filters and units goes, and the loudness match
    // starts afresh, as after a reset.
    sounding = type;
    match = {};
    restartPending = true;
    changing = false;
}

void EffectSlot::beginChange (EffectType type) noexcept
{
    leaving = sounding;
    leavingMakeup = effectMatchesLoudness (leaving) ? match.makeup : 1.0f;
    // The old type's gain would be wrong for the new one: the match measures the new type afresh
    // while it warms up unheard.
    match = {};

    // The filters' damping glides on from the type going into the type coming.
    contexts[1 - current].filterDamping = contexts[current].filterDamping;
    current = 1 - current;
    sounding = type;
    restartPending = true;

    changing = true;
    warmUpLeft = warmUpSamples;
    change.jumpTo (false);
    changeEqualPower = ! effectFollowsInput (leaving) || ! effectFollowsInput (type);
}

void EffectSlot::pause() noexcept
{
    // A change under way has nothing left to fade: the type coming starts from silence when the
    // slot is heard again.
    heard = false;
    changing = false;
    restartPending = true;
}

void EffectSlot::runEffect (EffectType type, effects::SlotContext& lines, float& left, float& right, float a,
                            float b) noexcept
{
    if (passesDry (type))
        return;
    withEffect (type, [&] (auto& effect) { effect.process (left, right, a, b, lines); });
}

void EffectSlot::process (float& left, float& right, float a, float b, float mix) noexcept
{
    if (! (mix > 0.0f) || ! contexts[0].shortLines.isPrepared())
    {
        pause();
        running = true;
        return;
    }
    heard = true;

    // ECHO or SPACE waiting for its unit starts from silence once the unit is there.
    if (passesDry (sounding))
    {
        restartPending = true;
        running = true;
        if (! changing)
            return;
    }
    else if (restartPending)
    {
        // Whatever the lines, filters and units held when the slot paused, or under a previous
        // type, is stale now.
        restartEffect (sounding, contexts[current]);
        restartPending = false;
    }
    running = true;

    a = clampSetting (a, 0.0f, 1.0f);
    b = clampSetting (b, 0.0f, 1.0f);
    const float dryLeft = left, dryRight = right;
    float inLeft = left, inRight = right;
    if (! inputFade.isUp())
    {
        const float gain = inputFade.next (true);
        inLeft *= gain;
        inRight *= gain;
    }

    float wetLeft = inLeft, wetRight = inRight;
    runEffect (sounding, contexts[current], wetLeft, wetRight, a, b);
    if (effectMatchesLoudness (sounding))
        match.apply (inLeft, inRight, wetLeft, wetRight, matchCoef, changing && warmUpLeft > 0);
    else
        match.makeup = 1.0f;

    if (changing)
    {
        float oldLeft = dryLeft, oldRight = dryRight;
        runEffect (leaving, contexts[1 - current], oldLeft, oldRight, a, b);

        float share = 0.0f;
        if (warmUpLeft > 0)
            --warmUpLeft;
        else
            share = change.next (true);

        if (change.isUp())
        {
            changing = false; // from here on the new type alone
        }
        else
        {
            const auto gains = crossfadeGains (share, changeEqualPower);
            wetLeft = gains.out * leavingMakeup * oldLeft + gains.in * wetLeft;
            wetRight = gains.out * leavingMakeup * oldRight + gains.in * wetRight;
        }
    }

    const float amount = std::min (1.0f, mix);
    left = dryLeft + amount * (wetLeft - dryLeft);
    right = dryRight + amount * (wetRight - dryRight);
}

void EffectSlot::LoudnessMatch::apply (float dryLeft, float dryRight, float& wetLeft, float& wetRight,
                                       float coef, bool unheard) noexcept
{
    const float pIn = (dryLeft * dryLeft + dryRight * dryRight) * 0.5f;
    const float pOut = (wetLeft * wetLeft + wetRight * wetRight) * 0.5f;
    powerIn = flushTiny (follow (powerIn, pIn, coef));
    powerOut = flushTiny (follow (powerOut, pOut, coef));
    if (powerIn > 1.0e-7f && powerOut > 1.0e-9f)
    {
        // While unheard the gain takes the measured ratio at once: both powers started from 0
        // together, so it is the ratio of the two averages so far.
        const float target = std::clamp (std::sqrt (powerIn / powerOut), 0.125f, 4.0f);
        makeup = unheard ? target : follow (makeup, target, coef);
    }
    wetLeft *= makeup;
    wetRight *= makeup;
}

//==============================================================================
void EffectSlot::ensureUnit (int type)
{
    if (type == (int) EffectType::Echo && ownedEcho == nullptr)
    {
        auto unit = std::make_unique<EchoUnit>();
        unit->prepare (contexts[0].sampleRate);
        echoUnit.exchange (unit.get(), std::memory_order_seq_cst);
        ownedEcho = std::move (unit);
    }
    else if (type == (int) EffectType::Space && ownedSpace == nullptr)
    {
        auto unit = std::make_unique<SpaceUnit>();
        unit->prepare (contexts[0].sampleRate);
        spaceUnit.exchange (unit.get(), std::memory_order_seq_cst);
        ownedSpace = std::move (unit);
    }
}

} // namespace qorv::kyt

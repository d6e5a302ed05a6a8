#include "engine/effects/EffectSlot.h"

#include "dsp/Coefficients.h"
#include "dsp/Fade.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Stereo.h"
#include "dsp/simd/Steps.h"
#include "engine/echo/EchoUnit.h"
#include "engine/space/SpaceUnit.h"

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
    ringOutSamples = (int) std::lround (ringOutSeconds * sampleRate);
    change.prepare (changeFadeSeconds, sampleRate);
    ringOut.prepare (inputFadeSeconds, sampleRate);

    for (int t = 0; t < numEffectTypes; ++t)
        withEffect ((EffectType) t, [sampleRate] (auto& effect) { effect.prepare (sampleRate); });

    for (auto& lines : contexts)
    {
        lines.sampleRate = sampleRate;
        lines.shortLines.prepare ((int) ((size_t) std::ceil (shortLineSeconds * sampleRate) + lineExtra));
        lines.longLines.prepare ((int) ((size_t) std::ceil (longLineSeconds * sampleRate) + lineExtra));
    }

    // Both units are made here, whatever the type: a render faster than real time switches the
    // slot to ECHO or SPACE long before the message thread could make a unit, and would not hear
    // it until then.
    if (ownedEcho == nullptr)
        ownedEcho = std::make_unique<EchoUnit>();
    if (ownedSpace == nullptr)
        ownedSpace = std::make_unique<SpaceUnit>();
    ownedEcho->prepare (sampleRate);
    ownedSpace->prepare (sampleRate);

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
    // The units are cleared whether or not a chunk's settings have handed them to their effects
    // yet (once handed, the effects' resets above have cleared them already).
    if (ownedEcho != nullptr && ! echo.hasUnit())
        ownedEcho->reset();
    if (ownedSpace != nullptr && ! space.hasUnit())
        ownedSpace->reset();

    current = 0;
    sounding = leaving = EffectType::Off;
    heard = restartPending = running = changing = false;
    change.jumpTo (true);
    ringOut.reset();
}

bool EffectSlot::ringsOn (EffectType type) noexcept
{
    return type != EffectType::Off && type != EffectType::Stutter && type != EffectType::TapeStop;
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
    if (running)
        ringOut.restart();
    else
        ringOut.reset();
}

bool EffectSlot::hasEchoUnit() const noexcept
{
    return ownedEcho != nullptr;
}

bool EffectSlot::hasSpaceUnit() const noexcept
{
    return ownedSpace != nullptr;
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
        echo.setSettings (ownedEcho.get(), a, b, contexts[current]);
    else if (sounding == EffectType::Space)
        space.setSettings (ownedSpace.get(), a, b, contexts[current]);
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
    leavingA = lastA;
    leavingB = lastB;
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

void EffectSlot::runEffect (EffectType type, effects::SlotContext& lines, const float* inLeft, const float* inRight,
                            float* left, float* right, const float* a, const float* b, int count, bool fed) noexcept
{
    if (passesDry (type))
        return;
    // The units run the whole run at once and add their sound to the copy of the input.
    if (type == EffectType::Echo)
    {
        ownedEcho->feed (fed);
        ownedEcho->process (inLeft, inRight, left, right, count);
    }
    else if (type == EffectType::Space)
    {
        ownedSpace->feed (fed);
        ownedSpace->process (inLeft, inRight, left, right, count);
    }
    else
        withEffect (type, [&] (auto& effect) {
            for (int i = 0; i < count; ++i)
                effect.process (left[i], right[i], a[i], b[i], lines);
        });
}

void EffectSlot::process (float& left, float& right, float a, float b, float mix) noexcept
{
    process (&left, &right, &a, &b, &mix, 1);
}

void EffectSlot::process (float* left, float* right, const float* a, const float* b, const float* mix,
                          int count) noexcept
{
    const bool prepared = contexts[0].shortLines.isPrepared();
    if (prepared && ! changing && count > 0 && passesDry (sounding))
    {
        // Nothing sounds and nothing is changing: heard or paused, each run leaves the slot
        // waiting to start afresh, and only the last sample tells whether it is heard.
        heard = mix[count - 1] > 0.0f;
        restartPending = true;
        running = true;
        return;
    }
    for (int start = 0; start < count;)
    {
        if (! prepared || ! (mix[start] > 0.0f))
        {
            const int end = prepared ? silentUntil (mix, start + 1, count) : count;
            if (prepared)
                ringOnUnheard (left + start, right + start, a + start, b + start, end - start);
            else
                pause();
            running = true;
            start = end;
            continue;
        }
        int end = start + 1;
        while (end < count && end - start < maxRun && mix[end] > 0.0f)
            ++end;
        processHeard (left + start, right + start, a + start, b + start, mix + start, end - start);
        start = end;
    }
}

void EffectSlot::ringOnUnheard (const float* left, const float* right, const float* a, const float* b, int count) noexcept
{
    // A change under way, an effect that has stopped or does not ring on: nothing to run, and
    // pausing again changes nothing.
    if (changing || restartPending || passesDry (sounding) || ! ringsOn (sounding))
    {
        pause();
        return;
    }
    heard = false;
    ringOut.feed (false);

    const bool unit = sounding == EffectType::Echo || sounding == EffectType::Space;
    for (int start = 0; start < count; start += maxRun)
    {
        const int n = std::min (maxRun, count - start);
        const bool inputGone = ringOut.inputGone();
        alignas (16) float knobA[maxRun], knobB[maxRun];
        alignas (16) float inLeft[maxRun], inRight[maxRun], wetLeft[maxRun], wetRight[maxRun];
        for (int i = 0; i < n; ++i)
        {
            knobA[i] = clampSetting (a[start + i], 0.0f, 1.0f);
            knobB[i] = clampSetting (b[start + i], 0.0f, 1.0f);
            // The input fades out, so the lines and loops do not keep a step into silence.
            const float gain = ringOut.inputFading() ? ringOut.inputGain() : 0.0f;
            inLeft[i] = gain > 0.0f ? gain * left[start + i] : 0.0f;
            inRight[i] = gain > 0.0f ? gain * right[start + i] : 0.0f;
            wetLeft[i] = inLeft[i];
            wetRight[i] = inRight[i];
        }
        runEffect (sounding, contexts[current], inLeft, inRight, wetLeft, wetRight, knobA, knobB, n, false);

        bool silent = false;
        if (sounding == EffectType::Echo)
            silent = ! ownedEcho->holdsSound();
        else if (sounding == EffectType::Space)
            silent = ! ownedSpace->holdsSound();
        if (! unit)
        {
            // How long the output has stayed below the floor, sample by sample, so that it does not
            // depend on how the samples are split.
            const int loudest = inputGone ? QuietCount::lastLoud (wetLeft, wetRight, 1, n, silenceFloor) : -1;
            ringOut.quiet.countRun (inputGone, loudest, n);
            silent = ringOut.endRun (ringOutSamples);
        }
        if (silent)
        {
            // Rung out: it stops here and starts from silence when it is heard again.
            ringOut.clear();
            pause();
            return;
        }
    }
}

int EffectSlot::silentUntil (const float* mix, int start, int count) noexcept
{
    // Whole batches first: the first batch with a sample above 0 holds the end.
    constexpr int W = simd::baseWidth;
    using L = simd::Load<W>;
    int i = simd::overBatchesWhile<W> (start, count, [mix] (auto, int b) noexcept
    {
        return ! simd::any (simd::less (L::all (0.0f), L::at (mix + b)));
    });
    while (i < count && ! (mix[i] > 0.0f))
        ++i;
    return i;
}

int EffectSlot::samplesOfTheChange (int count) const noexcept
{
    if (! changing)
        return 0;
    auto probe = change;
    int warmUp = warmUpLeft;
    for (int i = 0; i < count; ++i)
    {
        if (warmUp > 0)
            --warmUp;
        else
            probe.next (true);
        if (probe.isUp())
            return i + 1;
    }
    return count;
}

void EffectSlot::processHeard (float* left, float* right, const float* a, const float* b, const float* mix,
                               int count) noexcept
{
    heard = true;
    ringOut.feed (true);
    ringOut.quiet.clear();

    // ECHO or SPACE waiting for its unit starts from silence once the unit is there.
    const bool dry = passesDry (sounding);
    if (dry)
    {
        restartPending = true;
        running = true;
        // Only the fade away from the old type touches the sound.
        count = samplesOfTheChange (count);
        if (count == 0)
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
    if (count <= 0)
        return;

    alignas (16) float knobA[maxRun], knobB[maxRun];
    alignas (16) float inLeft[maxRun], inRight[maxRun], wetLeft[maxRun], wetRight[maxRun];
    for (int i = 0; i < count; ++i)
    {
        knobA[i] = clampSetting (a[i], 0.0f, 1.0f);
        knobB[i] = clampSetting (b[i], 0.0f, 1.0f);
        inLeft[i] = left[i];
        inRight[i] = right[i];
    }
    lastA = knobA[count - 1];
    lastB = knobB[count - 1];
    for (int i = 0; i < count && ringOut.inputFading(); ++i)
    {
        const float gain = ringOut.inputGain();
        inLeft[i] *= gain;
        inRight[i] *= gain;
    }
    for (int i = 0; i < count; ++i)
    {
        wetLeft[i] = inLeft[i];
        wetRight[i] = inRight[i];
    }
    runEffect (sounding, contexts[current], inLeft, inRight, wetLeft, wetRight, knobA, knobB, count);
    if (! dry)
        ringOut.endRun (ringOutSamples); // fed, it never rings out here: it holds sound now

    // The loudness match, and where the crossfade of a change stands at each sample.
    const int changeCount = samplesOfTheChange (count);
    const bool matches = effectMatchesLoudness (sounding);
    alignas (16) float share[maxRun], matchTarget[maxRun];
    if (matches)
        match.measure (inLeft, inRight, wetLeft, wetRight, matchCoef, count, matchTarget);
    for (int i = 0; i < count; ++i)
    {
        if (matches)
            match.apply (matchTarget[i], wetLeft[i], wetRight[i], matchCoef, changing && warmUpLeft > 0);
        else
            match.makeup = 1.0f;

        if (changing)
        {
            share[i] = 0.0f;
            if (warmUpLeft > 0)
                --warmUpLeft;
            else
                share[i] = change.next (true);
            if (change.isUp())
                changing = false; // from here on the new type alone
        }
    }

    if (changeCount > 0)
    {
        // The old type plays on its own lines from the slot's input, without the input fade.
        alignas (16) float oldLeft[maxRun], oldRight[maxRun], oldA[maxRun], oldB[maxRun];
        for (int i = 0; i < changeCount; ++i)
        {
            oldLeft[i] = left[i];
            oldRight[i] = right[i];
            oldA[i] = leavingA;
            oldB[i] = leavingB;
        }
        runEffect (leaving, contexts[1 - current], left, right, oldLeft, oldRight, oldA, oldB, changeCount);

        // The sample on which the change completes has the new type alone.
        const int fading = changing ? changeCount : changeCount - 1;
        for (int i = 0; i < fading; ++i)
        {
            const auto gains = crossfadeGains (share[i], changeEqualPower);
            wetLeft[i] = gains.out * leavingMakeup * oldLeft[i] + gains.in * wetLeft[i];
            wetRight[i] = gains.out * leavingMakeup * oldRight[i] + gains.in * wetRight[i];
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const float amount = std::min (1.0f, mix[i]);
        left[i] += amount * (wetLeft[i] - left[i]);
        right[i] += amount * (wetRight[i] - right[i]);
    }
}

namespace
{
    /** The gain that brings the wet power to the dry, within -18 to +12 dB, or -1 where either
        is too quiet to measure: for a batch of samples (L loads it) or one. */
    template <typename L, typename F>
    QORV_SIMD_INLINE F matchingGain (F powerIn, F powerOut) noexcept
    {
        const auto measured = simd::both (simd::less (L::all (1.0e-7f), powerIn), simd::less (L::all (1.0e-9f), powerOut));
        const F ratio = powerIn / simd::select (measured, powerOut, L::all (1.0f));
        const F gain = simd::min (simd::max (simd::squareRoot (ratio), L::all (0.125f)), L::all (4.0f));
        return simd::select (measured, gain, L::all (-1.0f));
    }
} // namespace

void EffectSlot::LoudnessMatch::measure (const float* dryLeft, const float* dryRight, const float* wetLeft,
                                         const float* wetRight, float coef, int count, float* target) noexcept
{
    // The two powers side by side, in and out: each step of the two followers is one instruction.
    using Pair = simd::Stereo<simd::baseWidth>;
    alignas (16) float in[maxRun], out[maxRun];
    auto power = Pair::of (powerIn, powerOut);
    for (int i = 0; i < count; ++i)
    {
        const auto left = Pair::of (dryLeft[i], wetLeft[i]);
        const auto right = Pair::of (dryRight[i], wetRight[i]);
        power = flushTinyEach (follow (power, (left * left + right * right) * Pair::all (0.5f), Pair::all (coef)),
                               recirculationFloor);
        in[i] = power.left();
        out[i] = power.right();
    }
    powerIn = power.left();
    powerOut = power.right();
    // The gains a batch at a time, then the rest one by one: the same arithmetic either way.
    simd::overSamples<simd::baseWidth> (0, count, [&] (auto lanes, int i) noexcept
    {
        using L = simd::Load<decltype (lanes)::value>;
        simd::store (target + i, matchingGain<L> (L::at (in + i), L::at (out + i)));
    });
}

} // namespace qorv::kyt

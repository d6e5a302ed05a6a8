#include "engine/Envelope.h"

#include "dsp/Coefficients.h"
#include "dsp/Smoother.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    // The exponential stages cover 4.4 time constants in their set time (about -38 dB).
    constexpr double timeConstantsPerStage = 4.4;

    // Below this the decay counts as arrived and the release as silent.
    constexpr float settledLevel = 0.0001f;

    /** A stage length in samples; never shorter than one sample (NaN reads as one). */
    double stageSamples (float seconds, double rate) noexcept
    {
        const double samples = (double) seconds * rate;
        return samples > 1.0 ? samples : 1.0;
    }
} // namespace

Envelope::Envelope() noexcept
{
    prepare (48000.0);
}

void Envelope::prepare (double sampleRate) noexcept
{
    envRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    fastAttackCoef = smoothingCoef (0.0005, envRate);
    fastReleaseCoef = smoothingCoef (0.03, envRate);
    slowCoef = smoothingCoef (0.25, envRate);
    retriggerGap = (int) (0.06 * envRate);
    releaseHold = (int) (0.03 * envRate);
    reset();
}

void Envelope::reset() noexcept
{
    envStage = EnvStage::Idle;
    envLevel = 0.0f;
    envValue = 0.0f;
    fastFollower = 0.0f;
    slowAverage = 0.0f;
    onsetOpen = false;
    onsetArmed = true;
    holdCount = 0;
    sinceOnset = 0;
    lastBeat = noBeat;
    heldNotes = 0;
    notes = nullptr;
    noteCount = 0;
    chunkOffset = 0;
    sampleInChunk = 0;
    pendingStepAction = Action::Run;
}

void Envelope::setSettings (const EnvelopeSettings& settings) noexcept
{
    attackStep = (float) (1.0 / stageSamples (settings.attack, envRate));
    decayCoef = (float) std::exp (-timeConstantsPerStage / stageSamples (settings.decay, envRate));
    releaseCoef = (float) std::exp (-timeConstantsPerStage / stageSamples (settings.release, envRate));

    const float sustain = settings.sustain;
    sustainLevel = sustain > 0.0f ? std::min (sustain, 1.0f) : 0.0f;

    threshold = (float) std::pow (10.0, (double) settings.thresholdDb / 20.0);
    triggerKind = std::clamp (settings.trigger, EnvTrigger::Input, EnvTrigger::Beat);

    notes = settings.notes;
    noteCount = settings.notes != nullptr ? std::max (0, settings.noteCount) : 0;
    chunkOffset = settings.chunkOffset;
    sampleInChunk = 0;

    pendingStepAction = Action::Run;
    if (triggerKind == EnvTrigger::Steps && settings.stepTrigger != nullptr && *settings.stepTrigger != 0)
    {
        pendingStepAction = *settings.stepTrigger > 0 ? Action::Start : Action::Release;
        *settings.stepTrigger = 0;
    }
}

float Envelope::process (float inLeft, float inRight, double beatPosition, bool beatRunning) noexcept
{
    auto action = Action::Run;

    switch (triggerKind)
    {
        case EnvTrigger::Input:
            action = inputAction (inLeft, inRight);
            break;
        case EnvTrigger::Midi:
            action = midiAction (chunkOffset + sampleInChunk);
            break;
        case EnvTrigger::Steps:
            action = pendingStepAction; // only the chunk's first sample sees it
            pendingStepAction = Action::Run;
            break;
        case EnvTrigger::Beat:
            action = beatAction (beatPosition, beatRunning);
            break;
    }

    ++sampleInChunk;
    advance (action);
    return envValue;
}

void Envelope::process (const float* inLeft, const float* inRight, double beatStart, double beatPerSample,
                        bool beatRunning, float* values, int count) noexcept
{
    // The trigger is chosen once for the run, not at every sample.
    switch (triggerKind)
    {
        case EnvTrigger::Input:
            for (int i = 0; i < count; ++i)
            {
                advance (inputAction (inLeft[i], inRight[i]));
                values[i] = envValue;
            }
            break;
        case EnvTrigger::Midi:
            for (int i = 0; i < count; ++i)
            {
                advance (midiAction (chunkOffset + sampleInChunk + i));
                values[i] = envValue;
            }
            break;
        case EnvTrigger::Steps:
            for (int i = 0; i < count; ++i)
            {
                const auto action = pendingStepAction; // only the chunk's first sample sees it
                pendingStepAction = Action::Run;
                advance (action);
                values[i] = envValue;
            }
            break;
        case EnvTrigger::Beat:
            for (int i = 0; i < count; ++i)
            {
                advance (beatAction (beatStart + (beatRunning ? i * beatPerSample : 0.0), beatRunning));
                values[i] = envValue;
            }
            break;
    }
    sampleInChunk += count;
}

Envelope::Action Envelope::inputAction (float inLeft, float inRight) noexcept
{
    float x = std::max (std::abs (inLeft), std::abs (inRight));
    if (! std::isfinite (x))
        x = 0.0f; // a broken sample must not leave the followers NaN for good

    // The follower rises with the attack coefficient and falls with the release one. Noise makes
    // "is it rising" a coin toss, so instead of choosing a coefficient both steps are taken and the
    // larger kept: the attack's coefficient is the larger, so its step is the larger one exactly
    // when the input lies above the follower (the products and sums round monotonically), and the
    // release's otherwise. No branch, and no conversion of a comparison into a number on the
    // follower's path from one sample to the next.
    const float towards = x - fastFollower;
    fastFollower = std::max (fastFollower + towards * fastAttackCoef, fastFollower + towards * fastReleaseCoef);
    slowAverage = follow (slowAverage, fastFollower, slowCoef);
    sinceOnset = std::min (sinceOnset + 1, retriggerGap + 1);

    onsetArmed = onsetArmed | (fastFollower < rearmRatio * slowAverage);

    const bool onset = fastFollower > threshold && fastFollower > onsetRatio * slowAverage;
    if (onset && (! onsetOpen || (sinceOnset > retriggerGap && onsetArmed)))
    {
        onsetOpen = true;
        onsetArmed = false;
        sinceOnset = 0;
        holdCount = releaseHold;
        return Action::Start;
    }

    // The hold is not refilled while the level sits between half and the full threshold.
    if (onsetOpen && fastFollower < 0.5f * threshold)
    {
        if (--holdCount <= 0)
        {
            onsetOpen = false;
            return Action::Release;
        }
    }

    return Action::Run;
}

Envelope::Action Envelope::midiAction (int offsetInSubBlock) noexcept
{
    bool start = false;
    bool release = false;

    for (int n = 0; n < noteCount; ++n)
    {
        const auto& event = notes[n];
        if (event.offset != offsetInSubBlock)
            continue;

        if (event.on != 0)
        {
            ++heldNotes;
            start = true;
        }
        else if (heldNotes > 0)
        {
            // A note-off without a held note is ignored.
            if (--heldNotes == 0)
                release = true;
        }
    }

    if (start)
        return Action::Start;
    return release ? Action::Release : Action::Run;
}

Envelope::Action Envelope::beatAction (double beatPosition, bool beatRunning) noexcept
{
    const std::int64_t beat = floorToInt64 (beatPosition);

    if (beatRunning && beat != lastBeat)
    {
        lastBeat = beat;
        return Action::Start;
    }

    // A gate of half a beat, also while the clock stands still.
    if (isOpen() && beatPosition - (double) beat >= 0.5)
        return Action::Release;

    return Action::Run;
}

void Envelope::advance (Action action) noexcept
{
    if (action == Action::Start)
        envStage = EnvStage::Attack; // from the current level, so a retrigger does not click
    else if (action == Action::Release && envStage != EnvStage::Idle)
        envStage = EnvStage::Release;

    switch (envStage)
    {
        case EnvStage::Idle:
            break;

        case EnvStage::Attack:
            envLevel += attackStep;
            if (envLevel >= 1.0f)
            {
                envLevel = 1.0f;
                envStage = EnvStage::Decay;
            }
            break;

        case EnvStage::Decay:
            envLevel = (envLevel - sustainLevel) * decayCoef + sustainLevel;
            if (envLevel - sustainLevel < settledLevel)
            {
                envLevel = sustainLevel;
                envStage = EnvStage::Sustain;
            }
            break;

        case EnvStage::Sustain:
            envLevel = sustainLevel;
            break;

        case EnvStage::Release:
            envLevel *= releaseCoef;
            if (envLevel < settledLevel)
            {
                envLevel = 0.0f;
                envStage = EnvStage::Idle;
            }
            break;
    }

    envValue = envLevel;
}

} // namespace qorv::kyt

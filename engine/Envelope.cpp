#include "engine/Envelope.h"

#include "dsp/Coefficients.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"
#include "dsp/simd/Width.h"

#include <algorithm>
#include <cmath>
#include <limits>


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
    decayFor = releaseFor = thresholdDbFor = std::numeric_limits<float>::quiet_NaN(); // taken afresh at the new rate
    reset();
}

void Envelope::reset() noexcept
{
    envStage = EnvStage::Idle;
    envLevel = 0.0f;
    envValue = 0.0f;
    onset = {};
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
    // The library calls only where their setting moved (a NaN setting is taken again each chunk).
    if (! (settings.decay == decayFor))
    {
        decayFor = settings.decay;
        decayCoef = (float) std::exp (-timeConstantsPerStage / stageSamples (settings.decay, envRate));
    }
    if (! (settings.release == releaseFor))
    {
        releaseFor = settings.release;
        releaseCoef = (float) std::exp (-timeConstantsPerStage / stageSamples (settings.release, envRate));
    }

    const float sustain = settings.sustain;
    sustainLevel = sustain > 0.0f ? std::min (sustain, 1.0f) : 0.0f;

    if (! (settings.thresholdDb == thresholdDbFor))
    {
        thresholdDbFor = settings.thresholdDb;
        threshold = (float) std::pow (10.0, (double) settings.thresholdDb / 20.0);
    }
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

// The steps of every sample come first, so that the runs below take them inline.
inline float Envelope::levelOf (float inLeft, float inRight) noexcept
{
    const float x = std::max (std::abs (inLeft), std::abs (inRight));
    return std::isfinite (x) ? x : 0.0f; // a broken sample must not leave the followers NaN for good
}

namespace
{
    /** levelOf at a batch of samples: the larger magnitude (max (r, l) gives l unless l < r, as
        std::max (l, r) does), and 0 for a level that is not below infinity (infinite or NaN). */
    template <int W>
    QORV_SIMD_INLINE void levelsAt (const float* inLeft, const float* inRight, float* levels, int i) noexcept
    {
        using L = simd::Load<W>;
        const auto x = simd::max (simd::abs (L::at (inRight + i)), simd::abs (L::at (inLeft + i)));
        simd::store (levels + i, simd::keepWhere (simd::less (x, L::all (std::numeric_limits<float>::infinity())), x));
    }
} // namespace

void Envelope::levelsOf (simd::Width width, const float* inLeft, const float* inRight, float* levels, int count) noexcept
{
    simd::atWidth (width, [&] (auto picked) noexcept
    {
        constexpr int W = simd::inlineLanes<decltype (picked)::value>;
        simd::overSamples<W> (0, count, [=] (auto lanes, int i) noexcept
        {
            levelsAt<decltype (lanes)::value> (inLeft, inRight, levels, i);
        });
    });
}

inline Envelope::Action Envelope::inputAction (float x, Onset& o, const OnsetConstants& k) noexcept
{
    // The follower rises with the attack coefficient and falls with the release one. Noise makes
    // "is it rising" a coin toss, so instead of choosing a coefficient both steps are taken and the
    // larger kept: the attack's coefficient is the larger, so its step is the larger one exactly
    // when the input lies above the follower (the products and sums round monotonically), and the
    // release's otherwise. No branch, and no conversion of a comparison into a number on the
    // follower's path from one sample to the next.
    const float towards = x - o.fastFollower;
    o.fastFollower = std::max (o.fastFollower + towards * k.fastAttackCoef, o.fastFollower + towards * k.fastReleaseCoef);
    o.slowAverage = follow (o.slowAverage, o.fastFollower, k.slowCoef);
    o.sinceOnset = std::min (o.sinceOnset + 1, k.retriggerGap + 1);

    o.armed = o.armed | (o.fastFollower < rearmRatio * o.slowAverage);

    const bool onset = o.fastFollower > k.threshold && o.fastFollower > onsetRatio * o.slowAverage;
    if (onset && (! o.open || (o.sinceOnset > k.retriggerGap && o.armed)))
    {
        o.open = true;
        o.armed = false;
        o.sinceOnset = 0;
        o.holdCount = k.releaseHold;
        return Action::Start;
    }

    // The hold is not refilled while the level sits between half and the full threshold.
    if (o.open && o.fastFollower < 0.5f * k.threshold)
    {
        if (--o.holdCount <= 0)
        {
            o.open = false;
            return Action::Release;
        }
    }

    return Action::Run;
}

Envelope::Action Envelope::inputAction (float inLeft, float inRight) noexcept
{
    auto o = onset;
    const auto action = inputAction (levelOf (inLeft, inRight), o, onsetConstants());
    onset = o;
    return action;
}

inline void Envelope::advance (Action action, const Stages& k, EnvStage& stage, float& level) noexcept
{
    if (action == Action::Start)
        stage = EnvStage::Attack; // from the current level, so a retrigger does not click
    else if (action == Action::Release && stage != EnvStage::Idle)
        stage = EnvStage::Release;

    switch (stage)
    {
        case EnvStage::Idle:
            break;

        case EnvStage::Attack:
            level += k.attackStep;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = EnvStage::Decay;
            }
            break;

        case EnvStage::Decay:
            level = (level - k.sustainLevel) * k.decayCoef + k.sustainLevel;
            if (level - k.sustainLevel < settledLevel)
            {
                level = k.sustainLevel;
                stage = EnvStage::Sustain;
            }
            break;

        case EnvStage::Sustain:
            level = k.sustainLevel;
            break;

        case EnvStage::Release:
            level *= k.releaseCoef;
            if (level < settledLevel)
            {
                level = 0.0f;
                stage = EnvStage::Idle;
            }
            break;
    }
}

inline void Envelope::advance (Action action) noexcept
{
    advance (action, stages(), envStage, envLevel);
    envValue = envLevel;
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
        {
            // The run works on copies of the state: `values` may point anywhere, and each store
            // into it would otherwise send the loop back to the members.
            auto running = onset;
            const auto onsetK = onsetConstants();
            const auto stageK = stages();
            auto stage = envStage;
            float level = envLevel;
            // The input's levels need nothing of the state: they go first, a piece at a time.
            constexpr int piece = 64;
            alignas (16) float levels[piece];
            const auto width = simd::widest();
            for (int done = 0; done < count; done += piece)
            {
                const int n = std::min (piece, count - done);
                levelsOf (width, inLeft + done, inRight + done, levels, n);
                for (int i = 0; i < n; ++i)
                {
                    advance (inputAction (levels[i], running, onsetK), stageK, stage, level);
                    values[done + i] = level;
                }
            }
            onset = running;
            envStage = stage;
            envLevel = level;
            if (count > 0)
                envValue = level;
            break;
        }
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

} // namespace qorv::kyt

#include "engine/Filter.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    const float minCutoffLog2 = std::log2 (Filter::minCutoffHz);
    const float maxParamCutoffLog2 = std::log2 (Filter::maxCutoffHz);

    /** Per-sample coefficients of one state-variable stage with cutoff tangent g and damping k. */
    struct StageCoefs
    {
        float a1, a2, a3;

        StageCoefs (float g, float k) noexcept
        {
            a1 = 1.0f / (1.0f + g * (g + k));
            a2 = g * a1;
            a3 = g * a2;
        }
    };

    struct Taps
    {
        float lp, bp;
    };


    bool isLowPass (FilterType kind) noexcept
    {
        return kind == FilterType::lp24 || kind == FilterType::lp12;
    }

    bool isTwoStage (FilterType kind) noexcept
    {
        return kind == FilterType::lp24 || kind == FilterType::hp24;
    }
} // namespace

void Filter::prepare (double sampleRate) noexcept
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    cutoffGlide = smoothingCoef (0.002, rate);
    maxCutoffLog2 = (float) std::log2 (maxCutoffRatio * rate);
    piOverRate = (float) (3.14159265358979323846 / rate);
    reset();
}

void Filter::reset() noexcept
{
    clearState();
    active = false;
    gainStarted = false;
    gainFrom = gainTo = 0.0f;
    chunkSample = 0;
}

void Filter::clearState() noexcept
{
    for (auto& stage : stages)
        stage = Stage {};
    cutoffLog2 = -1.0f;
}

void Filter::flushTinyStates() noexcept
{
    // A decaying resonance would otherwise sink into denormal numbers where the engine does not
    // flush them (and cost nothing audible when cut here, far below the 24-bit floor).
    constexpr float tiny = 1.0e-15f;
    for (auto& stage : stages)
        for (int ch = 0; ch < 2; ++ch)
        {
            if (std::abs (stage.ic1[ch]) < tiny)
                stage.ic1[ch] = 0.0f;
            if (std::abs (stage.ic2[ch]) < tiny)
                stage.ic2[ch] = 0.0f;
        }
}

void Filter::setup (const FilterSettings& settings, int numSamples) noexcept
{
    chunkLength = std::max (1, numSamples);
    invChunkLength = 1.0f / (float) chunkLength;
    chunkSample = 0;

    kind = (FilterType) std::clamp (settings.type, (int) FilterType::off, (int) FilterType::notch);

    const float gain = clampSetting (settings.switchGain, 0.0f, 1.0f);
    gainFrom = gainStarted ? gainTo : gain;
    gainTo = gain;
    gainStarted = true;

    const bool wasActive = active;
    active = kind != FilterType::off && std::max (gainFrom, gainTo) > sleepGain;
    if (! active)
    {
        // A sleeping filter keeps nothing: an old resonance must not come back when it wakes.
        if (wasActive)
            clearState();
        return;
    }

    // The one-stage kinds leave stage two unused; it must not keep an old signal for later.
    if (! isTwoStage (kind) && ! stages[1].fresh)
        stages[1] = Stage {};

    const float resonance = clampSetting (settings.resonance, 0.0f, 1.0f);
    damping = 1.0f / (0.5f + 18.0f * resonance * resonance);
    bandGain = 1.0f + resonance;

    const float drive = clampSetting (settings.drive, 0.0f, 1.0f);
    driveGain = 1.0f + 8.0f * drive;
    driveNorm = 1.2f / std::sqrt (driveGain);
    driveMix = std::min (1.0f, drive / driveFadeSpan);

    baseCutoffLog2 = settings.cutoffHz > 0.0f ? std::log2 (settings.cutoffHz) : minCutoffLog2;
    envOctaves = settings.envOn ? 6.0f * clampSetting (settings.envDepth, -1.0f, 1.0f) : 0.0f;

    flushTinyStates();
}

namespace
{
    Taps tick (float& ic1, float& ic2, float s, const StageCoefs& c) noexcept
    {
        const float e = s - ic2;
        const float bp = c.a1 * ic1 + c.a2 * e;
        const float lp = ic2 + c.a2 * ic1 + c.a3 * e;
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;
        return { lp, bp };
    }
} // namespace

void Filter::process (float& left, float& right, float envValue) noexcept
{
    if (! active)
        return;

    if (chunkSample < chunkLength)
        ++chunkSample;
    const float gain = gainFrom + (gainTo - gainFrom) * ((float) chunkSample * invChunkLength);

    // Cutoff on the octave scale: the envelope moves it, the glide takes the steps out.
    const float target = clampSetting (baseCutoffLog2 + envValue * envOctaves, minCutoffLog2, maxParamCutoffLog2);
    if (cutoffLog2 < 0.0f)
        cutoffLog2 = target;
    else
        cutoffLog2 += (target - cutoffLog2) * cutoffGlide;

    const float g = std::tan (piOverRate * std::exp2 (std::min (cutoffLog2, maxCutoffLog2)));

    const float in[2] { left, right };
    float s[2] { left, right };
    if (driveMix > 0.0f)
        for (int ch = 0; ch < 2; ++ch)
            s[ch] += (std::tanh (driveGain * in[ch]) * driveNorm - in[ch]) * driveMix;

    // A stage that starts afresh under a low-pass rests at its input, so the output starts from
    // the signal instead of dipping to silence; the other kinds start from zero, which passes
    // the first sample.
    auto startStage = [this] (Stage& stage, const float* input)
    {
        if (! stage.fresh)
            return;
        stage.fresh = false;
        if (isLowPass (kind))
            for (int ch = 0; ch < 2; ++ch)
                stage.ic2[ch] = input[ch];
    };

    float filtered[2];
    Stage& one = stages[0];
    startStage (one, s);

    if (isTwoStage (kind))
    {
        const StageCoefs first (g, butterworthDamping);
        const StageCoefs second (g, damping);
        float mid[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const Taps t = tick (one.ic1[ch], one.ic2[ch], s[ch], first);
            mid[ch] = kind == FilterType::lp24 ? t.lp : s[ch] - butterworthDamping * t.bp - t.lp;
        }

        Stage& two = stages[1];
        startStage (two, mid);
        for (int ch = 0; ch < 2; ++ch)
        {
            const Taps t = tick (two.ic1[ch], two.ic2[ch], mid[ch], second);
            filtered[ch] = kind == FilterType::lp24 ? t.lp : mid[ch] - damping * t.bp - t.lp;
        }
    }
    else
    {
        const float k = kind == FilterType::notch ? std::max (damping, minNotchDamping) : damping;
        const StageCoefs coefs (g, k);
        for (int ch = 0; ch < 2; ++ch)
        {
            const Taps t = tick (one.ic1[ch], one.ic2[ch], s[ch], coefs);
            switch (kind)
            {
                case FilterType::lp12: filtered[ch] = t.lp; break;
                case FilterType::bp: filtered[ch] = t.bp * bandGain; break;
                case FilterType::hp12: filtered[ch] = s[ch] - k * t.bp - t.lp; break;
                default: filtered[ch] = s[ch] - k * t.bp; break; // notch
            }
        }
    }

    // The switch crossfades between the dry pair (before the drive) and the filtered one.
    left = in[0] + (filtered[0] - in[0]) * gain;
    right = in[1] + (filtered[1] - in[1]) * gain;
}

} // namespace qorv::kyt

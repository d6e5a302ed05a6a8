#include "engine/Filter.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    const float minCutoffLog2 = std::log2 (Filter::minCutoffHz);
    const float maxParamCutoffLog2 = std::log2 (Filter::maxCutoffHz);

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
    piOverRate = (float) (pi / rate);
    reset();
}

void Filter::reset() noexcept
{
    clearState();
    active = false;
    gainStarted = false;
    gain = {};
    progress.sample = 0;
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
        for (auto& channel : stage.channels)
            channel.flush (tiny);
}

void Filter::setSettings (const FilterSettings& settings) noexcept
{
    progress.begin (settings.chunkLength);

    kind = (FilterType) std::clamp (settings.type, (int) FilterType::off, (int) FilterType::notch);

    gain.moveTo (clampSetting (settings.switchGain, 0.0f, 1.0f), ! gainStarted);
    gainStarted = true;

    const bool wasActive = active;
    active = kind != FilterType::off && std::max (gain.from, gain.to) > sleepGain;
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

void Filter::process (float& left, float& right, float envValue) noexcept
{
    if (! active)
        return;

    const float switchGain = gain.at (progress.next());

    // Cutoff on the octave scale: the envelope moves it, the glide takes the steps out.
    const float target = clampSetting (baseCutoffLog2 + envValue * envOctaves, minCutoffLog2, maxParamCutoffLog2);
    cutoffLog2 = cutoffLog2 < 0.0f ? target : follow (cutoffLog2, target, cutoffGlide);

    if (cutoffLog2 != gCutoffLog2 || piOverRate != gPiOverRate)
    {
        gCutoffLog2 = cutoffLog2;
        gPiOverRate = piOverRate;
        g = std::tan (piOverRate * std::exp2 (std::min (cutoffLog2, maxCutoffLog2)));
    }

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
                stage.channels[ch].ic2 = input[ch];
    };

    float filtered[2];
    Stage& one = stages[0];
    startStage (one, s);

    if (isTwoStage (kind))
    {
        const SvfCoefficients first (g, butterworthDamping);
        const SvfCoefficients second (g, damping);
        float mid[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto t = one.channels[ch].tick (s[ch], first);
            mid[ch] = kind == FilterType::lp24 ? t.low : t.high (s[ch], butterworthDamping);
        }

        Stage& two = stages[1];
        startStage (two, mid);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto t = two.channels[ch].tick (mid[ch], second);
            filtered[ch] = kind == FilterType::lp24 ? t.low : t.high (mid[ch], damping);
        }
    }
    else
    {
        const float k = kind == FilterType::notch ? std::max (damping, minNotchDamping) : damping;
        const SvfCoefficients coefs (g, k);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto t = one.channels[ch].tick (s[ch], coefs);
            switch (kind)
            {
                case FilterType::lp12: filtered[ch] = t.low; break;
                case FilterType::bp: filtered[ch] = t.band * bandGain; break;
                case FilterType::hp12: filtered[ch] = t.high (s[ch], k); break;
                default: filtered[ch] = t.notch (s[ch], k); break;
            }
        }
    }

    // The switch crossfades between the dry pair (before the drive) and the filtered one.
    left = in[0] + (filtered[0] - in[0]) * switchGain;
    right = in[1] + (filtered[1] - in[1]) * switchGain;
}

} // namespace qorv::kyt

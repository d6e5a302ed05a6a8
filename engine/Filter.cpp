#include "engine/Filter.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Series.h"
#include "dsp/Tanh.h"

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
    change.prepare (changeFadeSeconds, rate);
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
    for (auto& voice : voices)
        voice = Voice { {}, voice.kind, false };
    cutoffLog2 = -1.0f;
    changing = false;
    change.jumpTo (true);
}

void Filter::flushTinyStates() noexcept
{
    // A decaying resonance would otherwise sink into denormal numbers where the engine does not
    // flush them (and cost nothing audible when cut here, far below the 24-bit floor).
    constexpr float tiny = 1.0e-15f;
    for (auto& voice : voices)
        for (auto& stage : voice.stages)
            for (auto& channel : stage.channels)
                channel.flush (tiny);
}

void Filter::setSettings (const FilterSettings& settings) noexcept
{
    progress.begin (settings.chunkLength);

    const auto kind = (FilterType) std::clamp (settings.type, (int) FilterType::off, (int) FilterType::notch);

    // The type is heard unless the switch has (all but) silenced the filter; OFF is heard too,
    // as the dry pair.
    const bool wasHeard = gainStarted && std::max (gain.from, gain.to) > sleepGain;
    gain.moveTo (clampSetting (settings.switchGain, 0.0f, 1.0f), ! gainStarted);
    gainStarted = true;

    const bool wasActive = active;
    if (kind != voices[current].kind)
    {
        if (! wasHeard)
        {
            voices[current] = Voice { {}, kind, false }; // nothing heard: nothing to fade from
            changing = false;
        }
        else if (! changing)
        {
            // The old type runs on while the new one fades in over it.
            voices[1 - current] = voiceAfter (voices[current], kind);
            current = 1 - current;
            changing = true;
            change.jumpTo (false);
        }
    }

    active = (voices[current].kind != FilterType::off || changing) && std::max (gain.from, gain.to) > sleepGain;
    if (! active)
    {
        // A sleeping filter keeps nothing: an old resonance must not come back when it wakes.
        if (wasActive)
            clearState();
        return;
    }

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
        // The same float steps as tan (piOverRate * exp2 (...)) in float, each value taken from
        // series that are exact to double precision: under an envelope the cutoff moves every
        // sample, and two library calls a sample were the filter's largest cost.
        const auto hz = (float) exp2Series ((double) std::min (cutoffLog2, maxCutoffLog2));
        g = (float) tanSeries ((double) (piOverRate * hz));
    }

    const float in[2] { left, right };
    float s[2] { left, right };
    if (driveMix > 0.0f)
        for (int ch = 0; ch < 2; ++ch)
            s[ch] += (closeTanh (driveGain * in[ch]) * driveNorm - in[ch]) * driveMix;

    float filtered[2];
    runVoice (voices[current], in, s, g, filtered);

    if (changing)
    {
        float old[2];
        runVoice (voices[1 - current], in, s, g, old);
        const float share = change.next (true);
        if (change.isUp())
        {
            changing = false; // from here on the new type alone
        }
        else
        {
            // Equal gain: both are filters of the one sound.
            for (int ch = 0; ch < 2; ++ch)
                filtered[ch] = old[ch] + share * (filtered[ch] - old[ch]);
        }
    }

    // The switch crossfades between the dry pair (before the drive) and the filtered one.
    left = in[0] + (filtered[0] - in[0]) * switchGain;
    right = in[1] + (filtered[1] - in[1]) * switchGain;
}

Filter::Voice Filter::voiceAfter (const Voice& old, FilterType kind) noexcept
{
    // LP 12, BP, HP 12 and NOTCH are outputs of one stage, and the 24 dB kinds share their first
    // stage: between two such kinds the new voice goes on from the old one's state, so it starts
    // without a transient. Any other stage starts at rest at its input, as a filter that has long
    // had the input's present value would be: for the low part of the sound that is close to
    // where it would be, and far closer than silence.
    Voice voice { {}, kind, true };
    if (old.kind != FilterType::off && kind != FilterType::off && isTwoStage (old.kind) == isTwoStage (kind))
        voice.stages[0] = old.stages[0];
    return voice;
}

void Filter::runVoice (Voice& voice, const float* in, const float* s, float g, float* filtered) const noexcept
{
    const FilterType kind = voice.kind;
    if (kind == FilterType::off)
    {
        filtered[0] = in[0];
        filtered[1] = in[1];
        return;
    }

    // A stage that starts afresh under a low-pass rests at its input, so the output starts from
    // the signal instead of dipping to silence; the other kinds start from zero, which passes
    // the first sample, unless a change started them (its crossfade takes care of the first
    // samples).
    const bool rest = isLowPass (kind) || voice.restsAtInput;
    auto startStage = [rest] (Stage& stage, const float* input)
    {
        if (! stage.fresh)
            return;
        stage.fresh = false;
        if (rest)
            for (int ch = 0; ch < 2; ++ch)
                stage.channels[ch].ic2 = input[ch];
    };

    Stage& one = voice.stages[0];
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

        Stage& two = voice.stages[1];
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
}

} // namespace qorv::kyt

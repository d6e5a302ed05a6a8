#include "engine/Filter.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Series.h"
#include "dsp/StereoPair.h"
#include "dsp/Tanh.h"
#include "dsp/simd/Stereo.h"
#include "dsp/simd/Width.h"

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

    /** The integrator gains of cutoffs (on the octave scale), one (F = float) or two at a time (F
        = simd::Stereo<W>): tan (scale * 2^min (cutoff, highest)) in float steps, each value taken
        from the double series. */
    template <typename F>
    QORV_SIMD_INLINE F gainsOf (F cutoffs, F highest, F scale) noexcept
    {
        const F hz = simd::narrow (exp2Series (simd::widen (simd::min (cutoffs, highest))));
        return simd::narrow (tanSeries (simd::widen (scale * hz)));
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
    resonance = {};
    drive = {};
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

    // A filter that wakes has nothing to move from.
    resonance.moveTo (clampSetting (settings.resonance, 0.0f, 1.0f), ! wasActive);
    drive.moveTo (clampSetting (settings.drive, 0.0f, 1.0f), ! wasActive);
    setShape (resonance.to, drive.to);

    baseCutoffLog2 = settings.cutoffHz > 0.0f ? std::log2 (settings.cutoffHz) : minCutoffLog2;
    envOctaves = settings.envOn ? 6.0f * clampSetting (settings.envDepth, -1.0f, 1.0f) : 0.0f;

    flushTinyStates();
}

void Filter::setShape (float newResonance, float newDrive) noexcept
{
    damping = 1.0f / (0.5f + 18.0f * newResonance * newResonance);
    bandGain = 1.0f + newResonance;

    driveGain = 1.0f + 8.0f * newDrive;
    driveNorm = 1.2f / std::sqrt (driveGain);
    driveMix = std::min (1.0f, newDrive / driveFadeSpan);
}

void Filter::process (float* left, float* right, const float* envValues, int count) noexcept
{
    // The loops are short and few: they run in this file's own lanes (see inlineLanes).
    simd::atWidth (simd::widest(), [&] (auto picked) noexcept
    {
        constexpr int W = simd::inlineLanes<decltype (picked)::value>;
        const bool shapeMoves = active && ! (resonance.from == resonance.to && drive.from == drive.to);
        const int piece = shapeMoves ? shapePiece : maxRun;
        for (int done = 0; done < count; done += piece)
        {
            const int n = std::min (piece, count - done);
            if (shapeMoves)
            {
                const float reached = std::min (1.0f, (float) (progress.sample + n) * progress.inverse);
                setShape (resonance.at (reached), drive.at (reached));
            }
            processRun<W> (left + done, right + done, envValues + done, n);
        }
        if (shapeMoves)
            setShape (resonance.to, drive.to);
    });
}

template <int W>
void Filter::processRun (float* left, float* right, const float* envValues, int count) noexcept
{
    if (! active)
        return;

    // The run goes stage by stage: the cutoffs, their gains and coefficients, the drive and each
    // filter stage over all its samples, the two channels of a stage side by side.
    alignas (16) float switchGain[maxRun], cutoffs[maxRun] {};
    for (int i = 0; i < count; ++i)
    {
        switchGain[i] = gain.at (progress.next());
        // Cutoff on the octave scale: the envelope moves it, the glide takes the steps out.
        const float target = clampSetting (baseCutoffLog2 + envValues[i] * envOctaves, minCutoffLog2, maxParamCutoffLog2);
        cutoffLog2 = cutoffLog2 < 0.0f ? target : follow (cutoffLog2, target, cutoffGlide);
        cutoffs[i] = cutoffLog2;
    }
    RunGains gains;
    workOutGains<W> (cutoffs, gains, count);

    // Left and right interleaved: in[2 i] and in[2 i + 1] are sample i.
    alignas (16) float in[2 * maxRun], s[2 * maxRun];
    for (int i = 0; i < count; ++i)
    {
        in[2 * i] = left[i];
        in[2 * i + 1] = right[i];
    }
    std::copy (in, in + 2 * count, s);
    if (driveMix > 0.0f)
    {
        alignas (16) float shaped[2 * maxRun];
        for (int j = 0; j < 2 * count; ++j)
            shaped[j] = driveGain * in[j];
        closeTanh (shaped, 2 * count);
        for (int j = 0; j < 2 * count; ++j)
            s[j] += (shaped[j] * driveNorm - in[j]) * driveMix;
    }

    alignas (16) float filtered[2 * maxRun];
    runVoice<W> (voices[current], in, s, gains, filtered, count);

    if (changing)
    {
        alignas (16) float old[2 * maxRun];
        runVoice<W> (voices[1 - current], in, s, gains, old, count);
        for (int i = 0; i < count; ++i)
        {
            const float share = change.next (true);
            if (change.isUp())
            {
                changing = false; // from here on the new type alone
                break;
            }
            // Equal gain: both are filters of the one sound.
            for (int ch = 0; ch < 2; ++ch)
                filtered[2 * i + ch] = old[2 * i + ch] + share * (filtered[2 * i + ch] - old[2 * i + ch]);
        }
    }

    // The switch crossfades between the dry pair (before the drive) and the filtered one.
    for (int i = 0; i < count; ++i)
    {
        left[i] = in[2 * i] + (filtered[2 * i] - in[2 * i]) * switchGain[i];
        right[i] = in[2 * i + 1] + (filtered[2 * i + 1] - in[2 * i + 1]) * switchGain[i];
    }
}

template <int W>
void Filter::workOutGains (const float* cutoffs, RunGains& gains, int count) noexcept
{
    // A settled cutoff needs no tan and no power.
    int i = 0;
    while (i < count && cutoffs[i] == gCutoffLog2 && piOverRate == gPiOverRate)
        gains.g[i++] = g;
    if (i == count)
        return;

    // The same float steps as tan (piOverRate * exp2 (...)) in float, each value taken from series
    // that are exact to double precision: under an envelope the cutoff moves every sample, and two
    // library calls a sample were the filter's largest cost. The gain depends on the cutoff alone,
    // so working it out for every sample gives what keeping the last one would. Two at a time
    // where the lanes hold a pair of doubles (the settled stretch before may leave an odd start).
    if constexpr (W > 1)
    {
        using Two = simd::Stereo<W>;
        for (; i + 1 < count; i += 2)
            gainsOf (Two::load (cutoffs + i), Two::all (maxCutoffLog2), Two::all (piOverRate)).store (gains.g + i);
    }
    for (; i < count; ++i)
        gains.g[i] = gainsOf (cutoffs[i], maxCutoffLog2, piOverRate);

    gCutoffLog2 = cutoffs[count - 1];
    gPiOverRate = piOverRate;
    g = gains.g[count - 1];
}

void Filter::RunCoefficients::set (const RunGains& gains, float k, int count) noexcept
{
    // As SvfCoefficients, a run at a time: the divisions go four to an instruction.
    for (int i = 0; i < count; ++i)
    {
        const float g = gains.g[i];
        a1[i] = 1.0f / (1.0f + g * (g + k));
        a2[i] = g * a1[i];
        a3[i] = g * a2[i];
    }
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

template <int W>
void Filter::runVoice (Voice& voice, const float* in, const float* s, const RunGains& gains, float* filtered,
                       int count) const noexcept
{
    const FilterType kind = voice.kind;
    if (kind == FilterType::off)
    {
        std::copy (in, in + 2 * count, filtered);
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
    RunCoefficients coefs;

    if (isTwoStage (kind))
    {
        // Where the lanes hold both stages side by side, one pass runs them.
        if constexpr (W >= 4)
        {
            Stage& second = voice.stages[1];
            const auto startTwo = [&] (const float* firstOut) { startStage (second, firstOut); };
            if (kind == FilterType::lp24)
                runStagePair<W, StageOutput::low> (one, second, s, gains, damping, filtered, count, startTwo);
            else
                runStagePair<W, StageOutput::high> (one, second, s, gains, damping, filtered, count, startTwo);
            return;
        }
        alignas (16) float mid[2 * maxRun];
        coefs.set (gains, butterworthDamping, count);
        if (kind == FilterType::lp24)
            runStage<StageOutput::low> (one, s, coefs, butterworthDamping, mid, count);
        else
            runStage<StageOutput::high> (one, s, coefs, butterworthDamping, mid, count);

        Stage& two = voice.stages[1];
        startStage (two, mid);
        coefs.set (gains, damping, count);
        if (kind == FilterType::lp24)
            runStage<StageOutput::low> (two, mid, coefs, damping, filtered, count);
        else
            runStage<StageOutput::high> (two, mid, coefs, damping, filtered, count);
    }
    else
    {
        const float k = kind == FilterType::notch ? std::max (damping, minNotchDamping) : damping;
        coefs.set (gains, k, count);
        switch (kind)
        {
            case FilterType::lp12: runStage<StageOutput::low> (one, s, coefs, k, filtered, count); break;
            case FilterType::bp: runStage<StageOutput::band> (one, s, coefs, k, filtered, count); break;
            case FilterType::hp12: runStage<StageOutput::high> (one, s, coefs, k, filtered, count); break;
            default: runStage<StageOutput::notch> (one, s, coefs, k, filtered, count); break;
        }
    }
}

template <int W, Filter::StageOutput output, typename StartTwo>
void Filter::runStagePair (Stage& one, Stage& two, const float* x, const RunGains& gains, float kTwo, float* y,
                           int count, StartTwo&& startTwo) noexcept
{
    // Lanes 0 and 1 are the first stage's left and right, lanes 2 and 3 the second's, which takes
    // what lanes 0 and 1 gave one step before. Each lane does RunCoefficients::set's and
    // runStage's operations in their order, so the run gives the bits of the two stages one after
    // the other in half the instructions.
    static_assert (output == StageOutput::low || output == StageOutput::high);
    static_assert (W == 4, "two stereo stages fill four lanes");
    if (count <= 0)
        return;

    using Frame = simd::Stereo<W>;
    using F = simd::StereoTwice<W>;
    const F k = firsts (Frame::all (butterworthDamping), Frame::all (kTwo));
    const F unit = F::all (1.0f), twice = F::all (2.0f);
    const auto statesOf = [] (const Stage& stage, float SvfState::*member)
    { return Frame::of (stage.channels[0].*member, stage.channels[1].*member); };
    F ic1 = firsts (statesOf (one, &SvfState::ic1), Frame::all (0.0f));
    F ic2 = firsts (statesOf (one, &SvfState::ic2), Frame::all (0.0f));
    const auto step = [&] (F in, F g)
    {
        const F a1 = unit / (unit + g * (g + k));
        const F a2 = g * a1;
        const F a3 = g * a2;
        const F e = in - ic2;
        const F band = a1 * ic1 + a2 * e;
        const F low = ic2 + a2 * ic1 + a3 * e;
        ic1 = twice * band - ic1;
        ic2 = twice * low - ic2;
        if constexpr (output == StageOutput::low)
            return low;
        else
            return in - k * band - low;
    };

    // The first stage's first sample alone (the second's lanes run on silence and are set after).
    F firstOut = step (firsts (Frame::load (x), Frame::all (0.0f)), F::all (gains.g[0]));
    float firstPair[2];
    first (firstOut).store (firstPair);
    startTwo (firstPair);
    ic1 = firsts (ic1, statesOf (two, &SvfState::ic1));
    ic2 = firsts (ic2, statesOf (two, &SvfState::ic2));

    for (int i = 1; i < count; ++i)
    {
        // The gains of sample i for the first stage and of sample i - 1 for the second.
        const F out = step (firsts (Frame::load (x + 2 * i), firstOut), framesRightFirst (Frame::load (gains.g + i - 1)));
        out.storeSecond (y + 2 * (i - 1));
        firstOut = out;
    }

    // The second stage's last sample alone: the first stage's lanes keep what they hold.
    const F firstIc1 = ic1, firstIc2 = ic2;
    step (firsts (firstOut, firstOut), F::all (gains.g[count - 1])).storeSecond (y + 2 * (count - 1));

    const auto keep = [] (Stage& stage, float SvfState::*member, Frame frame)
    {
        stage.channels[0].*member = frame.left();
        stage.channels[1].*member = frame.right();
    };
    keep (one, &SvfState::ic1, first (firstIc1));
    keep (one, &SvfState::ic2, first (firstIc2));
    keep (two, &SvfState::ic1, second (ic1));
    keep (two, &SvfState::ic2, second (ic2));
}

template <Filter::StageOutput output>
void Filter::runStage (Stage& stage, const float* x, const RunCoefficients& c, float k, float* y, int count) const noexcept
{
    // SvfState::tick on both channels at once, in its operations and order.
    auto& channels = stage.channels;
    auto ic1 = StereoPair::of (channels[0].ic1, channels[1].ic1);
    auto ic2 = StereoPair::of (channels[0].ic2, channels[1].ic2);
    for (int i = 0; i < count; ++i)
    {
        const auto in = StereoPair::load (x + 2 * i);
        const auto e = in - ic2;
        const auto band = c.a1[i] * ic1 + c.a2[i] * e;
        const auto low = ic2 + c.a2[i] * ic1 + c.a3[i] * e;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;

        if constexpr (output == StageOutput::low)
            low.store (y + 2 * i);
        else if constexpr (output == StageOutput::band)
            (band * bandGain).store (y + 2 * i);
        else if constexpr (output == StageOutput::high)
            (in - k * band - low).store (y + 2 * i);
        else
            (in - k * band).store (y + 2 * i);
    }
    channels[0].ic1 = ic1.left();
    channels[1].ic1 = ic1.right();
    channels[0].ic2 = ic2.left();
    channels[1].ic2 = ic2.right();
}

} // namespace qorv::kyt

#include "engine/Engine.h"

#include "dsp/Coefficients.h"
#include "dsp/DspShared.h"
#include "dsp/SafeInput.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    // Output stage: unity below 0.7, never above 0.89.
    constexpr float outputKnee = 0.7f;
    constexpr float outputWidth = 0.19f;

    constexpr double smoothSeconds = 0.004;
    constexpr double switchSeconds = 0.01;
    constexpr double gateSeconds = 0.0015;
    constexpr double settingSeconds = 0.01;
    constexpr float meterFall = 0.85f;

    // A send or switch gain below this (-120 dB) is off: its stage sleeps (ECHO and SPACE once
    // what they hold has rung out).
    constexpr float silentSend = 1.0e-6f;

    /** left[i] += addLeft[i], right[i] += addRight[i]. */
    void addInto (float* left, float* right, const float* addLeft, const float* addRight, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            left[i] += addLeft[i];
            right[i] += addRight[i];
        }
    }

    /** The largest magnitude of both channels and `peak`, NaN passed over as sample by sample. */
    float peakOf (const float* left, const float* right, int count, float peak) noexcept
    {
        constexpr int W = simd::baseWidth;
        using L = simd::Load<W>;
        int i = 0;
        if (count >= W)
        {
            auto lanes = L::all (peak);
            i = simd::overBatches<W> (0, count, [&] (auto, int b) noexcept
            {
                // max gives its second operand where either is NaN: a NaN right gives the left,
                // a NaN left gives NaN, which the next max passes over as sample by sample does.
                lanes = simd::max (simd::max (simd::abs (L::at (right + b)), simd::abs (L::at (left + b))), lanes);
            });
            peak = simd::largestLane (lanes);
        }
        // The rest into the peak itself, which the batches' lanes have joined by now.
        for (; i < count; ++i)
            peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
        return peak;
    }
} // namespace

Engine::Engine (const ParamVector& defaults)
    : params (defaults), mod (defaults)
{
    const auto& specs = paramSpecs();
    for (size_t i = 0; i < glides.size(); ++i)
        glides[i] = specs[i].glides;
    resetSmoothers();
}

void Engine::prepare (double newSampleRate, int newMaxBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    maxBlock = std::max (minBlock, newMaxBlock);

    // A new memory each time; the old one lives on only while the band or a reader holds it.
    ownStore = MemoryStore::make (sampleRate);
    writer.prepare (ownStore.get());
    reader.prepare (ownStore.get(), maxBlock);
    qorv.prepare (sampleRate, maxBlock);

    for (auto* buffer : { &dryLeft, &dryRight, &wetLeft, &wetRight })
        buffer->assign ((size_t) maxBlock, 0.0f);

    smoothCoef = smoothingCoef (smoothSeconds, sampleRate);
    onGainCoef = smoothingCoef (switchSeconds, sampleRate, maxChunk);
    gateCoef = smoothingCoef (gateSeconds, sampleRate);
    for (int n = 0; n <= maxChunk; ++n)
        settingCoefs[n] = smoothingCoef (settingSeconds, sampleRate, n);
    modulation.prepare (sampleRate);
    envelope.prepare (sampleRate);
    looper.prepare (sampleRate);
    filter.prepare (sampleRate);
    age.prepare (sampleRate);
    color.prepare (sampleRate);
    motion.prepare (sampleRate);
    echo.prepare (sampleRate);
    space.prepare (sampleRate);

    reset();
    ready.store (true, std::memory_order_release);
}

void Engine::resetSmoothers() noexcept
{
    const struct { Smoother* s; float value; } resets[] {
        { &qorvMixSmoothed, 0.0f }, { &dryGain, 1.0f },         { &wetGain, 0.0f },         { &outGain, 1.0f },
        { &bypassSmoothed, 0.0f },  { &colorASmoothed, 0.5f },  { &colorBSmoothed, 0.5f },  { &colorMixSmoothed, 0.0f },
        { &motionASmoothed, 0.5f }, { &motionBSmoothed, 0.5f }, { &motionMixSmoothed, 0.0f }, { &gateGain, 1.0f },
    };
    for (const auto& r : resets)
        r.s->settleAt (r.value);
    for (auto& g : onGain)
        g.settleAt (1.0f);
    settingsStarted = false;
}

float Engine::glide (int which, float target, bool jump) noexcept
{
    if (! glides[(size_t) which])
        return target;
    auto& s = glided[which];
    s.target = target;
    if (jump || ! settingsStarted || ! std::isfinite (target) || ! std::isfinite (s.value))
        s.value = target;
    else
    {
        // Arrives where a step no longer moves it, or within -120 dB of a setting of 0..1: a
        // setting glided to 0 then lets its stage sleep.
        s.step (settingCoef);
        if (std::abs (target - s.value) < silentSend)
            s.value = target;
    }
    return s.value;
}

void Engine::reset()
{
    if (ownStore != nullptr)
    {
        writer.reset();
        reader.reset();
    }
    qorv.reset();
    modulation.reset();
    envelope.reset();
    looper.reset();
    filter.reset();
    age.reset();
    color.reset();
    motion.reset();
    echo.reset();
    space.reset();
    resetSmoothers();
    for (auto& p : telemetry.playheads)
        p.store (-1.0f, std::memory_order_relaxed);
}

void Engine::setChunkTargets (const MixSettings& settings) noexcept
{
    const bool switches[numModules] { settings.qorvOn, settings.filterOn, settings.ageOn, settings.echoOn,
                                      settings.spaceOn };
    for (int m = 0; m < numModules; ++m)
    {
        // Arrives instead of creeping on through the denormals, so a stage switched off sleeps.
        onGain[m].target = switches[m] ? 1.0f : 0.0f;
        onGain[m].stepWithin (onGainCoef, silentSend);
    }

    bypassSmoothed.target = settings.bypass ? 1.0f : 0.0f;
    colorASmoothed.target = settings.colorA;
    colorBSmoothed.target = settings.colorB;
    colorMixSmoothed.target = settings.colorMix;
    motionASmoothed.target = settings.motionA;
    motionBSmoothed.target = settings.motionB;
    motionMixSmoothed.target = settings.motionMix;
    qorvMixSmoothed.target = settings.qorvMix;
    dryGain.target = settings.bypass ? 1.0f : 1.0f - settings.wetMix;
    wetGain.target = settings.wetMix;
    outGain.target = settings.outputGain;

    // The steps' gate: a low step ducks the wet sound by seq_gate.
    const float stepValue = modulation.steps().value();
    gateGain.target = settings.stepsOn ? 1.0f - settings.stepsGate * (1.0f - stepValue) : 1.0f;
}

void Engine::setUnitSettings (double chunkClock, double spb, int count) noexcept
{
    auto writing = settingsMap.writer (mod);
    glideAll (writing, glided::writer);
    writing.switchGain = onGain[qorvModule].value;
    writing.samplesPerBeat = spb;
    writer.setSettings (writing);

    auto playing = settingsMap.qorv (mod);
    glideAll (playing, glided::qorv);
    playing.chunkClock = chunkClock;
    playing.samplesPerBeat = spb;
    playing.chunkLength = count;
    qorv.setSettings (playing, reader);
    qorvReads = ! qorv.staysOff();

    auto env = settingsMap.envelope (mod);
    env.notes = notes;
    env.noteCount = noteCount;
    env.chunkOffset = chunkOffset;
    env.stepTrigger = &modulation.stepTrigger();
    envelope.setSettings (env);

    auto filtering = settingsMap.filter (mod);
    glideAll (filtering, glided::filter);
    filtering.switchGain = onGain[filterModule].value;
    filtering.chunkLength = count;
    filter.setSettings (filtering);

    auto ageing = settingsMap.age (mod);
    glideAll (ageing, glided::age);
    ageing.switchGain = onGain[ageModule].value;
    ageing.chunkLength = count;
    age.setSettings (ageing);

    // The slots' units take the knobs as they stand at the chunk's start, after their smoothing.
    auto colorSlot = settingsMap.color (mod);
    colorSlot.a = colorASmoothed.value;
    colorSlot.b = colorBSmoothed.value;
    colorSlot.samplesPerBeat = spb;
    color.setSettings (colorSlot);

    auto motionSlot = settingsMap.motion (mod);
    motionSlot.a = motionASmoothed.value;
    motionSlot.b = motionBSmoothed.value;
    motionSlot.samplesPerBeat = spb;
    motion.setSettings (motionSlot);
}

inline void Engine::playMemory (int count, const BeatClock& beat) noexcept
{
    auto& v = chunkValues;
    float* const dryL = dryLeft.data();
    float* const dryR = dryRight.data();

    // The writer takes frames begin .. end - 1 as one run where the memory qorv read nothing of
    // them meanwhile. The reader's "now" is then that of the run's last sample, just before its
    // frame is written, as sample by sample.
    const auto writeMemory = [&] (int begin, int end) {
        const int last = end - 1;
        if (last > begin)
        {
            writer.process (dryL, dryR, v.playedLeft, v.playedRight, begin, last, beat.start, beat.perSample, beat.running);
            reader.beginSample (writer);
        }
        writer.process (dryL, dryR, v.playedLeft, v.playedRight, last, end, beat.start, beat.perSample, beat.running);
    };

    const bool ageDraws = age.drawsAtRandom();
    if (! qorvReads)
    {
        // The memory qorv plays silence and draws nothing: only AGE's draws go by sample.
        qorv.passOff (count);
        std::fill (v.playedLeft, v.playedLeft + count, 0.0f);
        std::fill (v.playedRight, v.playedRight + count, 0.0f);
        if (ageDraws)
            age.draw (random, count);
        if (count > 0)
            writeMemory (0, count);
    }
    else for (int i = 0; i < count;)
    {
        // The memory qorv plays as many samples at once as it can without reading what the writer
        // writes in them, and draws at random only at a run's first sample: AGE's draws for the
        // run follow it, in the order sample by sample would take them.
        reader.beginSample (writer);
        StereoFrame played[MemoryQorv::maxRun];
        const int run = qorv.processRun (i, count - i, reader, random, played);
        for (int k = 0; k < run; ++k)
        {
            v.playedLeft[i + k] = played[k].left;
            v.playedRight[i + k] = played[k].right;
        }
        if (ageDraws)
            age.draw (random, run);
        // Only the chunk's last run leaves the reader where it stands: the next run begins it anew.
        if (i + run < count)
            writer.process (dryL, dryR, v.playedLeft, v.playedRight, i, i + run, beat.start, beat.perSample, beat.running);
        else
            writeMemory (i, i + run);
        i += run;
    }
    if (! ageDraws)
        age.drawQuietly (count);
}

inline void Engine::buildWetInput (int count) noexcept
{
    auto& v = chunkValues;
    const float* const dryL = dryLeft.data();
    const float* const dryR = dryRight.data();

    // The smoothers need nothing of the samples: they go after, four side by side.
    stepFour ({ &bypassSmoothed, &colorASmoothed, &colorBSmoothed, &colorMixSmoothed },
              { smoothCoef, smoothCoef, smoothCoef, smoothCoef }, { v.bypass, v.colorA, v.colorB, v.colorMix }, count);
    stepFour ({ &motionASmoothed, &motionBSmoothed, &motionMixSmoothed, &qorvMixSmoothed },
              { smoothCoef, smoothCoef, smoothCoef, smoothCoef }, { v.motionA, v.motionB, v.motionMix, v.qorvMix }, count);

    for (int i = 0; i < count; ++i)
    {
        const float inL = dryL[i], inR = dryR[i];
        const float wetIn = 1.0f - v.bypass[i];
        wetLeft[(size_t) i] = wetIn * (inL + v.qorvMix[i] * (v.playedLeft[i] - inL));
        wetRight[(size_t) i] = wetIn * (inR + v.qorvMix[i] * (v.playedRight[i] - inR));
    }
}

inline void Engine::mixDryAndWet (float* left, float* right, int count) noexcept
{
    auto& v = chunkValues;
    const float* const dryL = dryLeft.data();
    const float* const dryR = dryRight.data();
    const float* const wetL = wetLeft.data();
    const float* const wetR = wetRight.data();

    stepFour ({ &dryGain, &outGain, &wetGain, &gateGain }, { smoothCoef, smoothCoef, smoothCoef, gateCoef },
              { v.dryGain, v.outGain, v.wetGain, v.gateGain }, count);
    simd::overSamples<simd::baseWidth> (0, count, [&] (auto lanes, int i) noexcept
    {
        using L = simd::Load<decltype (lanes)::value>;
        const auto wetScale = L::at (v.wetGain + i) * L::at (v.gateGain + i);
        const auto dryScale = L::at (v.dryGain + i), out = L::at (v.outGain + i);
        simd::store (left + i, (L::at (dryL + i) * dryScale + L::at (wetL + i) * wetScale) * out);
        simd::store (right + i, (L::at (dryR + i) * dryScale + L::at (wetR + i) * wetScale) * out);
    });
}

inline void Engine::clipOutput (float* left, float* right, int count, float& outPeak) noexcept
{
    const auto clipSample = [&] (int i) noexcept
    {
        left[i] = softClip (left[i], outputKnee, outputWidth);
        right[i] = softClip (right[i], outputKnee, outputWidth);
        outPeak = std::max (outPeak, std::max (std::abs (left[i]), std::abs (right[i])));
    };

    // A batch of samples at a time where all of them lie below the knee and pass as they are.
    constexpr int W = simd::baseWidth;
    using L = simd::Load<W>;
    const auto knee = L::all (outputKnee);
    auto peak = L::all (outPeak);
    const int rest = simd::overBatches<W> (0, count, [&] (auto, int i) noexcept
    {
        const auto l = simd::abs (L::at (left + i)), r = simd::abs (L::at (right + i));
        if (simd::all (simd::lessEqual (l, knee)) && simd::all (simd::lessEqual (r, knee)))
        {
            peak = simd::max (peak, simd::max (l, r));
            return;
        }
        for (int k = i; k < i + W; ++k)
            clipSample (k);
    });
    // A peak ignores NaN whichever way it goes, so the lanes and the samples clipped one by one
    // may meet in any order.
    outPeak = std::max (outPeak, simd::largestLane (peak));

    // The rest one by one: a batch's test of the knee would only add work to a sample's own.
    for (int i = rest; i < count; ++i)
        clipSample (i);
}

double Engine::renderChunk (float* left, float* right, int count, const TransportInfo& transport,
                            float& inPeak, float& outPeak) noexcept
{
    const double spb = samplesPerBeat (transport.bpm, sampleRate);

    // The host's position drives the clock only while it plays and reports one; otherwise the
    // engine's own clock runs on from where it was, at the current tempo.
    const bool followHost = transport.isPlaying != 0 && transport.hasPpq != 0;
    const double chunkClock = followHost ? transport.ppq : clockPpq;

    BeatClock beat;
    beat.perSample = 1.0 / spb;
    beat.start = transport.hasPpq != 0 ? transport.ppq : chunkClock;
    beat.running = transport.hasPpq == 0 || transport.isPlaying != 0;

    modulation.setSettings (settingsMap.modulation (params));
    modulation.process (params, mod, chunkClock, spb, count, envelope.value(), random);
    telemetry.rampDisplayValue.store (modulation.ramp().displayValue(), std::memory_order_relaxed);
    telemetry.stepIndex.store (modulation.steps().index(), std::memory_order_relaxed);
    telemetry.stepValue.store (modulation.steps().value(), std::memory_order_relaxed);

    const auto settings = settingsMap.mix (mod, params);
    looper.beginChunk (loopSettingsFrom (mod), beat.start, spb);
    const bool loopOnTop = settings.loopOnTop;
    const bool capture = settings.capture;
    telemetry.captureOn.store (capture, std::memory_order_relaxed);

    reader.chooseMemory (fromStore, sampleRate, capture, writer);

    setChunkTargets (settings);
    settingCoef = settingCoefs[std::clamp (count, 0, maxChunk)];
    setUnitSettings (chunkClock, spb, count);

    // What must go sample by sample, in order: the looper and the memory (what GRAIN plays feeds
    // back into it). Every random draw happens in playMemory, in the order of the stages: GRAIN's,
    // then AGE's, for each sample.
    auto& v = chunkValues;
    // One bad sample from the host must not poison every filter and line for good: a NaN or an
    // infinity is silence, anything beyond +-1e6 held there.
    safeInputs<simd::baseWidth, Infinities::silenced> (left, dryLeft.data(), count);
    safeInputs<simd::baseWidth, Infinities::silenced> (right, dryRight.data(), count);
    // The envelope hears the input before the looper adds to it, and nothing in the loop below
    // reads it: it runs over the chunk first.
    float* const dryL = dryLeft.data();
    float* const dryR = dryRight.data();
    envelope.process (dryL, dryR, beat.start, beat.perSample, beat.running, v.envelope, count);
    // THROUGH FX: the looper hears the clean input and nothing of what follows, so it runs over the
    // chunk first; the wet buffers hold its playback until the wet path is built.
    if (! loopOnTop)
    {
        std::fill (wetLeft.begin(), wetLeft.begin() + count, 0.0f);
        std::fill (wetRight.begin(), wetRight.begin() + count, 0.0f);
        looper.process (dryL, dryR, wetLeft.data(), wetRight.data(), count, loopClock (beat, transport, spb));
    }
    // The looper's playback joins the input before the memory hears it; what the memory qorv plays
    // depends on neither.
    if (! loopOnTop)
        addInto (dryL, dryR, wetLeft.data(), wetRight.data(), count);
    inPeak = peakOf (dryL, dryR, count, inPeak);

    playMemory (count, beat);
    buildWetInput (count);

    // The wet path's stages, each over the whole chunk.
    float* const wetL = wetLeft.data();
    float* const wetR = wetRight.data();
    filter.process (wetL, wetR, v.envelope, count);
    color.process (wetL, wetR, v.colorA, v.colorB, v.colorMix, count);
    age.process (wetL, wetR, v.bypass, count);
    motion.process (wetL, wetR, v.motionA, v.motionB, v.motionMix, count);

    // ECHO, then SPACE, over the whole chunk.
    renderRinging (echo, settingsMap.echoLevel (mod) * onGain[echoModule].value, count,
                   [this, spb] (bool jump) noexcept { return echoSettings (spb, jump); });
    renderRinging (space, settingsMap.spaceLevel (mod) * onGain[spaceModule].value, count,
                   [this] (bool jump) noexcept { return spaceSettings (jump); });

    mixDryAndWet (left, right, count);
    if (loopOnTop)
        looper.process (left, right, left, right, count, loopClock (beat, transport, spb));

    clipOutput (left, right, count, outPeak);

    settingsStarted = true;
    clockPpq = chunkClock + count / spb;
    return clockPpq;
}

EchoSettings Engine::echoSettings (double spb, bool jump) noexcept
{
    auto settings = settingsMap.echo (mod, spb);
    glideAll (settings, glided::echo, jump);
    return settings;
}

SpaceSettings Engine::spaceSettings (bool jump) noexcept
{
    auto settings = settingsMap.space (mod);
    glideAll (settings, glided::space, jump);
    return settings;
}

template <typename Unit, typename SettingsFor>
void Engine::renderRinging (Unit& unit, float send, int count, SettingsFor&& settingsFor) noexcept
{
    // A send of 0 feeds the unit nothing, but what it holds rings on: a short dip finds the
    // repeats or the room as they were, a long one finds them decayed (a frozen room never
    // decays). The level glides in the unit, so the input is taken until what is heard of it has
    // fallen to 0 too; once the unit has rung out it sleeps here.
    const bool fed = send > silentSend || unit.heardLevel() > silentSend;
    unit.feed (fed);
    if (! fed && ! unit.holdsSound())
        return;

    // A unit that holds nothing has nothing to glide from.
    auto settings = settingsFor (! unit.holdsSound());
    settings.level = send > silentSend ? send : 0.0f;
    unit.setSettings (settings);

    // The unit reads each input sample before it adds into that sample of the output, so the wet
    // sound can be both.
    unit.process (wetLeft.data(), wetRight.data(), wetLeft.data(), wetRight.data(), count);
}

void Engine::publishSubBlock (float inPeak, float outPeak, const TransportInfo& transport) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    auto& shown = telemetry;

    shown.bpm.store (std::clamp (transport.bpm, 20.0, 400.0), relaxed);
    shown.hasPpq.store (transport.hasPpq != 0, relaxed);

    writer.publishCurrentBar();
    shown.nowPosition.store ((float) (reader.nowIndex() / std::max (1, reader.capacity())), relaxed);
    if (const auto* read = reader.store())
        shown.sourceBar.store (read->currentBar.load (relaxed), relaxed);
    shown.readingOther.store (reader.readingOther(), relaxed);

    const bool qorvSounding = qorv.activeMode() != QorvMode::off;
    shown.songBarStatus.store (qorvSounding ? (int) qorv.songBarStatus() : 0, relaxed);
    shown.windowStart.store (qorv.windowStartFraction(), relaxed);
    shown.windowLength.store (qorv.windowLengthFraction(), relaxed);

    float heads[Telemetry::numPlayheads];
    qorv.playheads (heads, Telemetry::numPlayheads);
    for (int h = 0; h < Telemetry::numPlayheads; ++h)
        shown.playheads[h].store (heads[h], relaxed);

    shown.inPeak.store (std::max (shown.inPeak.load (relaxed) * meterFall, inPeak), relaxed);
    shown.outPeak.store (std::max (shown.outPeak.load (relaxed) * meterFall, outPeak), relaxed);
    shown.envLevel.store (envelope.value(), relaxed);
    shown.envOpen.store (envelope.isOpen(), relaxed);
}

} // namespace qorv::kyt

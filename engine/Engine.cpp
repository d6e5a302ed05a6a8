#include "engine/Engine.h"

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
    constexpr float meterFall = 0.85f;

    // A send or switch gain below this (-120 dB) is off: its stage sleeps.
    constexpr float silentSend = 1.0e-6f;

    float cleanInput (float x) noexcept
    {
        return std::isfinite (x) ? safeInput (x) : 0.0f;
    }
} // namespace

Engine::Engine (const ParamVector& defaults)
    : params (defaults), mod (defaults)
{
    resetSmoothers();
}

void Engine::prepare (double newSampleRate, int newMaxBlock)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    maxBlock = std::max (minBlock, newMaxBlock);

    // A new memory each time; the old one lives on only while the band or a reader holds it.
    ownStore = MemoryStore::make (sampleRate);
    writer.setStore (ownStore.get());
    reader.prepare (ownStore.get(), maxBlock);
    qorv.prepare (sampleRate, maxBlock);

    for (auto* buffer : { &dryLeft, &dryRight, &wetLeft, &wetRight, &scratchLeft, &scratchRight })
        buffer->assign ((size_t) maxBlock, 0.0f);

    smoothCoef = smoothingCoef (smoothSeconds, sampleRate);
    onGainCoef = smoothingCoef (switchSeconds, sampleRate, maxChunk);
    gateCoef = smoothingCoef (gateSeconds, sampleRate);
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
    const struct { Smoothed* s; float value; } resets[] {
        { &qorvMixSmoothed, 0.0f }, { &dryGain, 1.0f },         { &wetGain, 0.0f },         { &outGain, 1.0f },
        { &bypassSmoothed, 0.0f },  { &colorASmoothed, 0.5f },  { &colorBSmoothed, 0.5f },  { &colorMixSmoothed, 0.0f },
        { &motionASmoothed, 0.5f }, { &motionBSmoothed, 0.5f }, { &motionMixSmoothed, 0.0f }, { &gateGain, 1.0f },
    };
    for (const auto& r : resets)
        r.s->value = r.s->target = r.value;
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
    echo.clear();
    space.clear();
    echoRunning = spaceRunning = false;
    resetSmoothers();
    for (auto& g : onGain)
        g = 1.0f;
    for (auto& p : telemetry.playheads)
        p.store (-1.0f, std::memory_order_relaxed);
}

void Engine::setChunkTargets() noexcept
{
    const auto on = [this] (int index) { return readBool (mod[(size_t) index]); };

    const bool switches[numModules] { on (param::qorvOn), on (param::filterOn), on (param::ageOn),
                                      on (param::echoOn), on (param::spaceOn) };
    for (int m = 0; m < numModules; ++m)
    {
        const float target = switches[m] ? 1.0f : 0.0f;
        onGain[m] += (target - onGain[m]) * onGainCoef;
        // Arrives instead of creeping on through the denormals, so a stage switched off sleeps.
        if (std::abs (target - onGain[m]) < silentSend)
            onGain[m] = target;
    }

    const bool bypass = on (param::bypass);
    const float wetMix = mod[param::wetMix];
    const bool qorvActive = readInt (mod[param::qorvMode], 0, 3) != 0 && on (param::qorvOn);

    bypassSmoothed.target = bypass ? 1.0f : 0.0f;
    colorASmoothed.target = mod[param::colorA];
    colorBSmoothed.target = mod[param::colorB];
    colorMixSmoothed.target = on (param::colorOn) ? mod[param::colorMix] : 0.0f;
    motionASmoothed.target = mod[param::motionA];
    motionBSmoothed.target = mod[param::motionB];
    motionMixSmoothed.target = on (param::motionOn) ? mod[param::motionMix] : 0.0f;
    qorvMixSmoothed.target = qorvActive ? mod[param::qorvMix] : 0.0f;
    dryGain.target = bypass ? 1.0f : 1.0f - wetMix;
    wetGain.target = wetMix;
    outGain.target = std::pow (10.0f, mod[param::outputGain] / 20.0f);

    // The steps' gate: a low step ducks the wet sound by seq_gate.
    const float stepValue = modulation.steps().value();
    gateGain.target = readBool (params[param::stepsOn]) ? 1.0f - params[param::seqGate] * (1.0f - stepValue) : 1.0f;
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

    modulation.processChunk (params, mod, chunkClock, spb, count, envelope.value(), random);
    telemetry.rampDisplayValue.store (modulation.ramp().displayValue(), std::memory_order_relaxed);
    telemetry.stepIndex.store (modulation.steps().index(), std::memory_order_relaxed);
    telemetry.stepValue.store (modulation.steps().value(), std::memory_order_relaxed);

    looper.beginChunk (loopSettingsFrom (mod), beat.start, spb);
    const bool loopOnTop = readInt (mod[param::loopPlace], 0, 1) == 1;
    const bool capture = readBool (mod[param::qorvCapture]);
    telemetry.captureOn.store (capture, std::memory_order_relaxed);

    reader.chooseMemory (fromStore, sampleRate, capture, writer);

    setChunkTargets();
    writer.beginChunk (mod[param::qorvRegen], onGain[qorvModule], capture, spb);
    qorv.beginChunk (mod, chunkClock, spb, reader);
    envelope.beginChunk (mod, notes, noteCount, chunkOffset, modulation.stepTrigger());
    filter.setup ({ readInt (mod[param::filterType], 0, 6), mod[param::filterCutoff], mod[param::filterReso],
                    mod[param::filterDrive], mod[param::filterEnv], readBool (mod[param::envOn]), onGain[filterModule] },
                  count);
    age.setup ({ mod[param::ageWow], mod[param::ageFlutter], mod[param::ageSaturate], mod[param::ageLoss],
                 mod[param::ageDropout], onGain[ageModule] },
               count);
    color.beginChunk (readInt (mod[param::colorType], 0, 15), colorASmoothed.value, colorBSmoothed.value, spb);
    motion.beginChunk (readInt (mod[param::motionType], 0, 15), motionASmoothed.value, motionBSmoothed.value, spb);

    for (int i = 0; i < count; ++i)
    {
        // One bad sample from the host must not poison every filter and line for good.
        float inL = cleanInput (left[i]), inR = cleanInput (right[i]);
        envelope.processSample (inL, inR, beat.at (i), beat.running);

        if (! loopOnTop)
        {
            float loopL = 0.0f, loopR = 0.0f;
            looper.processSample (inL, inR, loopL, loopR, loopClock (beat, transport, spb, i));
            inL += loopL;
            inR += loopR;
        }

        dryLeft[(size_t) i] = inL;
        dryRight[(size_t) i] = inR;
        inPeak = std::max (inPeak, std::max (std::abs (inL), std::abs (inR)));

        reader.beginSample (writer);
        const auto played = qorv.processSample (i, reader, random);
        writer.writeFrame ({ inL, inR }, played, beat.at (i), beat.running);

        for (auto* s : { &bypassSmoothed, &colorASmoothed, &colorBSmoothed, &colorMixSmoothed,
                         &motionASmoothed, &motionBSmoothed, &motionMixSmoothed, &qorvMixSmoothed })
            s->step (smoothCoef);

        const float wetIn = 1.0f - bypassSmoothed.value;
        float wetL = wetIn * (inL + qorvMixSmoothed.value * (played.left - inL));
        float wetR = wetIn * (inR + qorvMixSmoothed.value * (played.right - inR));

        filter.process (wetL, wetR, envelope.value());
        color.processSample (wetL, wetR, colorASmoothed.value, colorBSmoothed.value, colorMixSmoothed.value);
        age.process (wetL, wetR, bypassSmoothed.value, random);
        motion.processSample (wetL, wetR, motionASmoothed.value, motionBSmoothed.value, motionMixSmoothed.value);

        wetLeft[(size_t) i] = wetL;
        wetRight[(size_t) i] = wetR;
    }

    renderEcho (count, spb);
    renderSpace (count);

    for (int i = 0; i < count; ++i)
    {
        for (auto* s : { &dryGain, &outGain, &wetGain })
            s->step (smoothCoef);
        gateGain.step (gateCoef);

        const float wetScale = wetGain.value * gateGain.value;
        float outL = (dryLeft[(size_t) i] * dryGain.value + wetLeft[(size_t) i] * wetScale) * outGain.value;
        float outR = (dryRight[(size_t) i] * dryGain.value + wetRight[(size_t) i] * wetScale) * outGain.value;

        if (loopOnTop)
            looper.processSample (outL, outR, outL, outR, loopClock (beat, transport, spb, i));

        left[i] = softClip (outL, outputKnee, outputWidth);
        right[i] = softClip (outR, outputKnee, outputWidth);
        outPeak = std::max (outPeak, std::max (std::abs (left[i]), std::abs (right[i])));
    }

    clockPpq = chunkClock + count / spb;
    return clockPpq;
}

void Engine::renderEcho (int count, double spb) noexcept
{
    const float send = mod[param::echoLevel] * onGain[echoModule];
    if (! (send > silentSend))
    {
        if (echoRunning)
            echo.clear();
        echoRunning = false;
        return;
    }

    // Bypass lets the echoes ring out, but never build up.
    constexpr float bypassFeedbackLimit = 0.5f;
    const bool bypass = readBool (mod[param::bypass]);

    EchoSettings settings;
    settings.time = noteBeats[readInt (mod[param::echoDiv], 0, 13)] * spb;
    settings.feedback = bypass ? std::min (mod[param::echoFeedback], bypassFeedbackLimit) : mod[param::echoFeedback];
    settings.tone = 500.0f * std::pow (24.0f, mod[param::echoTone]);
    settings.wow = mod[param::echoWow];
    settings.pingPong = readBool (mod[param::echoPingpong]);
    settings.level = send;
    settings.kind = readInt (mod[param::echoType], 0, 3);

    std::copy (wetLeft.begin(), wetLeft.begin() + count, scratchLeft.begin());
    std::copy (wetRight.begin(), wetRight.begin() + count, scratchRight.begin());
    echo.process (scratchLeft.data(), scratchRight.data(), wetLeft.data(), wetRight.data(), count, settings);
    echoRunning = true;
}

void Engine::renderSpace (int count) noexcept
{
    const float send = mod[param::spaceLevel] * onGain[spaceModule];
    const bool bypass = readBool (mod[param::bypass]);
    const bool freezeInput = readBool (mod[param::spaceFreeze]) && readBool (mod[param::spaceOn]) && ! bypass;

    if (! (send > silentSend) && ! freezeInput)
    {
        if (spaceRunning)
            space.clear();
        spaceRunning = false;
        return;
    }

    // Bypass lets the room ring out, but shortly.
    constexpr float bypassDecayLimit = 2.0f;

    SpaceSettings settings;
    settings.size = mod[param::spaceSize];
    settings.decay = bypass ? std::min (mod[param::spaceDecay], bypassDecayLimit) : mod[param::spaceDecay];
    settings.damp = mod[param::spaceDamp];
    settings.preDelay = mod[param::spacePre];
    settings.freeze = freezeInput;
    settings.level = send;
    settings.kind = readInt (mod[param::spaceType], 0, 5);

    if (freezeInput)
    {
        // Nothing new enters a frozen room.
        std::fill (scratchLeft.begin(), scratchLeft.begin() + count, 0.0f);
        std::fill (scratchRight.begin(), scratchRight.begin() + count, 0.0f);
    }
    else
    {
        std::copy (wetLeft.begin(), wetLeft.begin() + count, scratchLeft.begin());
        std::copy (wetRight.begin(), wetRight.begin() + count, scratchRight.begin());
    }

    space.process (scratchLeft.data(), scratchRight.data(), wetLeft.data(), wetRight.data(), count, settings);
    spaceRunning = true;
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

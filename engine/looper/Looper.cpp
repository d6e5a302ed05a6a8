// The looper's per-chunk half: preparation, the hand-over of loops, the commands and their
// transitions, and what it publishes. The per-sample half is in LooperSample.cpp.

#include "engine/looper/Looper.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace qorv::kyt
{

Looper::Looper (LoopTelemetry& telemetry) noexcept
    : shown (telemetry), peaks (telemetry.peaks)
{
}

//==============================================================================
void Looper::prepare (double newRate)
{
    rate = positiveOr (newRate, defaultSampleRate);
    longest = std::max (1, (int) (maxSeconds * rate));
    crossfade = std::max (16, (int) (0.006 * rate));
    fadeStep = (float) (1.0 / (0.005 * rate));

    // Room for the seam tail of a full-length loop.
    buffers.prepare (longest + crossfade + 4);
    layerCopy.prepare();
    instantCopy.prepare();
    peaks.prepare (rate);
    shifter.prepare (rate);
    readFade.prepare (crossfade, rate);
    hostGain.prepare (0.005, rate);

    activeLayer = 0;
    otherLayer = 1;
    handOver.reset(); // a loop handed over for the old buffers is stale: buffer 2 is the spare again
    kept = {};

    clear();
}

void Looper::clear() noexcept
{
    static_cast<LoopPlayState&> (*this) = {};
    shifter.reset();
    readFade.stop();
    hostGain.jumpTo (true);
    peaks.clear();

    takePosted();
    heldCommands = 0;
    layerCopy.stop();
    publishState();
}

//==============================================================================
void Looper::beginChunk (const LoopSettings& chunkSettings, double ppq, double chunkSamplesPerBeat) noexcept
{
    // From here until process ends the chunk, a copy of the loop on its own may see writes.
    chunkMark.store ((chunkMark.load (std::memory_order_relaxed) + 1u) | 1u, std::memory_order_relaxed);

    peaks.beginChunk();

    int bits = takePosted() | heldCommands;
    heldCommands = 0;

    takeHandedOverLoop();
    layerCopy.beginChunk();

    // UNDO and REDO swap to the copy, which must be whole first: they wait (with whatever came
    // with them, to keep the order) until it is. CLEAR does not wait for it; it ends the overdub.
    // Every command waits for a crossfade of the read under way, a crossfade's length at most:
    // CLEAR, UNDO and REDO fade the read themselves, a new overdub's UNDO copy or a new recording
    // would write into the layer the read fading out still reads, and the order is kept.
    const bool swaps = (bits & (LoopCommand::undo | LoopCommand::redo)) != 0;
    if ((layerCopy.underWay() && swaps && (bits & LoopCommand::clear) == 0) || (readFade.running() && bits != 0))
    {
        heldCommands = bits;
        bits = 0;
    }

    // A setting that moves the read waits while a command fades it.
    takeSettings (chunkSettings, chunkSamplesPerBeat, (bits & (LoopCommand::clear | LoopCommand::undo | LoopCommand::redo)) != 0);

    applyCommands (bits, ppq, positiveOr (chunkSamplesPerBeat, samplesPerBeat));
    publishState();

    // The instant of a copy asked for is here: after the commands, before the chunk's samples.
    instantCopy.beginChunk (activeLayer, describe());
}

void Looper::takeSettings (const LoopSettings& chunkSettings, double chunkSamplesPerBeat, bool commandsFade) noexcept
{
    const LoopSettings before = settings;
    const double ratioBefore = pitchRatio;
    settings = chunkSettings;
    bool readStarts = false;
    if (movesTheRead (before, settings) && state != LoopState::Empty) // a cleared loop fades out as it went
    {
        if (! heard())
        {
            readFade.stop();
        }
        else if (readFade.running() || commandsFade)
        {
            // One read fades out at a time: a knob turned on keeps moving the read a crossfade
            // at a time.
            settings.reverse = before.reverse;
            settings.speed = before.speed;
            settings.sectionStart = before.sectionStart;
            settings.sectionEnd = before.sectionEnd;
            settings.pitch = before.pitch;
            settings.stretch = before.stretch;
        }
        else
        {
            readFade.start (readGoingOn (before, ratioBefore, position));
            readStarts = true;
        }
    }

    if (! (settings.pitch == pitchRatioOf)) // the power only where the pitch moved
    {
        pitchRatioOf = settings.pitch;
        pitchRatio = std::pow (2.0, settings.pitch / 12.0);
    }

    // The new read comes in under the crossfade, through the shifter or not as its ratio says.
    if (readStarts)
        shifted = PitchShifter::shifts (shifterRatio (positiveOr (chunkSamplesPerBeat, samplesPerBeat), playsSynced()));
}

bool Looper::movesTheRead (const LoopSettings& a, const LoopSettings& b) noexcept
{
    return a.reverse != b.reverse || a.speed != b.speed || a.sectionStart != b.sectionStart
           || a.sectionEnd != b.sectionEnd || a.pitch != b.pitch || a.stretch != b.stretch;
}

bool Looper::heard() const noexcept
{
    const bool playable = state == LoopState::Playing || state == LoopState::Dubbing || state == LoopState::Stopped;
    return playable && length > 0 && playGain > 0.0f && hostGain.value() > 0.0f;
}

LoopRead Looper::readGoingOn (const LoopSettings& s, double ratioOfPitch, double at) const noexcept
{
    const bool syncedPlayback = playsSynced();
    const double clockSpb = clockTempoValid ? clockTempo : samplesPerBeat;
    LoopRead going;
    going.left = activeLoop (0);
    going.right = activeLoop (1);
    going.direction = s.reverse ? -1.0 : 1.0;
    going.rate = syncedPlayback ? samplesPerBeat / clockSpb * s.speed : s.speed;
    going.ratio = shifterRatio (s, ratioOfPitch, clockSpb, syncedPlayback);
    going.shifting = shifted;
    going.phase = shifter.phaseNow();
    // A free loop's position has moved on to its next sample already; a synced loop's is that of
    // the last sample, the clock giving the next.
    going.position = syncedPlayback ? stepWithinSection (at, going.direction * going.rate, 0.0, length) : at;
    return going;
}

void Looper::takeHandedOverLoop() noexcept
{
    // A cleared loop's read fades out to its end first, a crossfade's length at most: cut short,
    // it would stop with a step.
    if (state == LoopState::Empty && readFade.running())
        return;

    // The UNDO buffer is given up: it becomes the next spare.
    int taken = 0;
    LoopSnapshot r;
    if (! handOver.take (otherLayer, taken, r))
        return;

    layerCopy.stop(); // its target is the message thread's now
    leavingDubGain = 0.0f;
    otherLayer = activeLayer;
    activeLayer = taken;

    length = std::clamp (r.length, 1, longest);
    synced = r.locked;
    startBeat = r.startBeat;
    loopBeats = r.loopBeats;
    samplesPerBeat = r.samplesPerBeat;
    layers = std::max (1, r.layers);
    state = r.state == (int) LoopState::Stopped ? LoopState::Stopped : LoopState::Playing;
    position = 0.0;
    playGain = 0.0f;
    dubGain = 0.0f;
    readFade.stop();
    runningOn = false;
    seamCountdown = 0;
    closeAtBar = false;
    lastDubFrame = -1;
    undoReady = false;
    redoReady = false;
    keptValid = false;
    peaks.startRefresh();
}

void Looper::applyCommands (int bits, double ppq, double chunkSamplesPerBeat) noexcept
{
    if ((bits & LoopCommand::clear) != 0)
    {
        clearCommand();
        return;
    }

    const bool canSwap = state != LoopState::Armed && state != LoopState::Recording;
    bool swapped = false;
    const int swapBits = bits & (LoopCommand::undo | LoopCommand::redo);
    if ((bits & LoopCommand::undo) != 0)
    {
        if (restoreKeptLoop())
            return;
        if (canSwap && undoReady)
        {
            swapLayers();
            undoReady = false;
            redoReady = true;
            layers = std::max (1, layers - 1);
            swapped = true;
        }
    }

    if ((bits & LoopCommand::redo) != 0 && ! swapped && canSwap && redoReady)
    {
        swapLayers();
        undoReady = true;
        redoReady = false;
        layers += 1;
    }

    peaks.refresh (buffers, activeLayer, length);

    // What came with a swap waits for its crossfade: a new overdub's UNDO copy would write into
    // the layer the read fading out still reads.
    if (swapBits != 0 && readFade.running())
    {
        heldCommands = bits & (LoopCommand::loop | LoopCommand::stop);
        return;
    }

    if ((bits & LoopCommand::loop) != 0)
        loopCommand (ppq, chunkSamplesPerBeat);
    if ((bits & LoopCommand::stop) != 0)
        stopCommand();
}

void Looper::clearCommand() noexcept
{
    // The loop stays in the active layer, so one UNDO can bring it back; a recording cannot.
    const bool keep = length > 0 && state != LoopState::Recording;
    const LoopSnapshot keptBefore = keep ? describe() : kept;
    const bool validBefore = keep || keptValid;

    // What was heard fades out over a crossfade rather than stopping at once. Nothing writes into
    // the layer it reads meanwhile: the commands wait for the fade.
    const bool fades = heard() && ! readFade.running();
    const LoopRead going = fades ? readGoingOn (settings, pitchRatio, position) : LoopRead {};
    const float gain = playGain * hostGain.value();

    clear();
    kept = keptBefore;
    keptValid = validBefore;
    if (fades)
    {
        readFade.start (going);
        clearedGain = gain;
    }
}

bool Looper::restoreKeptLoop() noexcept
{
    if (state != LoopState::Empty || ! keptValid)
        return false;

    length = kept.length;
    synced = kept.locked;
    startBeat = kept.startBeat;
    loopBeats = kept.loopBeats;
    samplesPerBeat = kept.samplesPerBeat;
    layers = kept.layers;
    state = kept.state == (int) LoopState::Stopped ? LoopState::Stopped : LoopState::Playing;
    position = 0.0;
    playGain = 0.0f;
    readFade.stop();
    runningOn = false;
    keptValid = false;
    peaks.startRefresh();
    return true;
}

void Looper::swapLayers() noexcept
{
    fadeTheReadAsItWent (position);
    // An overdub that sounds fades out of the layer it leaves and in again in the one it turns to,
    // so that neither holds a hard start or stop of it where the swap found the read.
    leavingDubLayer = activeLayer;
    leavingDubGain = dubGain;
    leavingDubFrame = lastDubFrame;
    dubGain = 0.0f;
    std::swap (activeLayer, otherLayer);
    peaks.startRefresh();
}

void Looper::loopCommand (double ppq, double chunkSamplesPerBeat) noexcept
{
    switch (state)
    {
        case LoopState::Empty:
            if (settings.sync)
            {
                state = LoopState::Armed;
                armBar = -1;
            }
            else
            {
                startRecording (ppq, chunkSamplesPerBeat);
            }
            break;
        case LoopState::Armed:
            disarm();
            break;
        case LoopState::Recording:
            if (settings.sync)
                closeAtBar = true;
            else
                closeLoop();
            break;
        case LoopState::Playing:
            leavingDubGain = 0.0f; // the copy overwrites that layer
            layerCopy.start (activeLayer, otherLayer, length + crossfade);
            undoReady = true;
            redoReady = false;
            layers += 1;
            state = LoopState::Dubbing;
            break;
        case LoopState::Dubbing:
            state = LoopState::Playing;
            break;
        case LoopState::Stopped:
            // Still fading out after a STOP: the read goes on under the restart.
            fadeTheReadAsItWent (position);
            state = LoopState::Playing;
            position = settings.reverse ? length - 1 : 0.0;
            break;
    }
}

void Looper::stopCommand() noexcept
{
    switch (state)
    {
        case LoopState::Playing:
        case LoopState::Dubbing:
            state = LoopState::Stopped;
            break;
        case LoopState::Armed:
            disarm();
            break;
        case LoopState::Recording:
            closeLoop();
            state = LoopState::Stopped;
            break;
        case LoopState::Empty:
        case LoopState::Stopped:
            break;
    }
}

//==============================================================================
LoopSnapshot Looper::describe() const noexcept
{
    return { (int) state, playsSynced(), loopBeats, startBeat, samplesPerBeat, layers, length };
}

void Looper::publishState() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    shown.state.store ((int) state, relaxed);
    shown.layers.store (layers, relaxed);
    shown.canUndo.store (undoReady || (state == LoopState::Empty && keptValid), relaxed);
    shown.canRedo.store (redoReady, relaxed);
    shown.locked.store (playsSynced(), relaxed);
    shown.waiting.store (waiting, relaxed);
    shown.loopBeats.store (loopBeats, relaxed);
    const int frames = state == LoopState::Recording ? recorded : length;
    shown.seconds.store (frames / rate, relaxed);
    shown.bins.store (std::min (numPeaks, (int) std::ceil (frames / (LoopPeaks::binSeconds * rate))), relaxed);
    handOver.publish (describe(), activeLayer);
}

LooperReadout Looper::readout() const noexcept
{
    LooperReadout r;
    r.state = state;
    r.length = length;
    r.recorded = recorded;
    r.startBeat = startBeat;
    r.loopBeats = loopBeats;
    r.samplesPerBeat = samplesPerBeat;
    r.activeLayer = activeLayer;
    r.crossfade = crossfade;
    r.bufferFrames = buffers.frames();
    r.settings = settings;
    r.framesCopiedThisChunk = layerCopy.framesCopiedThisChunk();
    r.framesCopiedAtOneInstant = instantCopy.framesCopiedThisChunk();
    r.framesScannedThisChunk = peaks.framesScannedThisChunk();
    r.refreshing = peaks.refreshing();
    return r;
}

//==============================================================================
bool Looper::handOverLoop (const float* left, const float* right, int frames, double rateOfAudio,
                           const LoopSnapshot& description)
{
    if (left == nullptr || buffers.frames() == 0)
        return false;
    if (rateOfAudio > 0.0 && std::abs (rateOfAudio - rate) > 0.5)
        return false;

    const int n = std::min (frames, longest);
    if (n < 2 * crossfade)
        return false;

    // The seam's crossfade frames after the loop read as silence.
    handOver.offer (left, right != nullptr ? right : left, n, crossfade, description);
    return true;
}

bool Looper::copyLoop (LoopAudio& out) const
{
    if (buffers.frames() == 0)
        return false;
    out.sampleRate = rate;
    return handOver.copyOut (out, longest);
}

bool Looper::copyLoopAtOneInstant (LoopAudio& out)
{
    if (buffers.frames() == 0)
        return false;
    out.sampleRate = rate;

    const auto giveUp = std::chrono::steady_clock::now() + patienceForOneInstant;
    while (std::chrono::steady_clock::now() < giveUp)
    {
        // Without audio (a host that stopped calling, a program without a device) nothing writes
        // into the loop and nobody would take a request.
        bool exists = false;
        if (copyWhileNoChunkRuns (out, exists))
            return exists;

        if (! instantCopy.ask())
        {
            // A copy taken before chunks stopped half-way is finished by the next ones.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            continue;
        }
        switch (awaitInstantCopy (out, giveUp))
        {
            case InstantCopy::Outcome::copied: return true;
            case InstantCopy::Outcome::noLoop: return false;
            case InstantCopy::Outcome::askAgain:
            case InstantCopy::Outcome::waiting: break;
        }
    }
    instantCopy.withdraw();
    return false;
}

bool Looper::copyWhileNoChunkRuns (LoopAudio& out, bool& exists) const
{
    const auto before = chunkMark.load (std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;
    // copyOut loads every sample with acquire order, so this load comes after all of them.
    exists = handOver.copyOut (out, longest);
    return chunkMark.load (std::memory_order_relaxed) == before;
}

InstantCopy::Outcome Looper::awaitInstantCopy (LoopAudio& out, std::chrono::steady_clock::time_point giveUp)
{
    // Chunks come in bursts, one host block at a time: a pause this long means none come now.
    constexpr auto noChunksFor = std::chrono::milliseconds (50);

    auto seen = chunkMark.load (std::memory_order_relaxed);
    auto lastChunk = std::chrono::steady_clock::now();
    for (;;)
    {
        const auto outcome = instantCopy.collect (out);
        if (outcome != InstantCopy::Outcome::waiting)
            return outcome;

        const auto now = std::chrono::steady_clock::now();
        const auto mark = chunkMark.load (std::memory_order_relaxed);
        if (mark != seen)
        {
            seen = mark;
            lastChunk = now;
        }
        else if (now - lastChunk > noChunksFor || now > giveUp)
        {
            // Taken back when not taken yet; a copy already under way is left to finish.
            instantCopy.withdraw();
            return InstantCopy::Outcome::waiting;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

} // namespace qorv::kyt

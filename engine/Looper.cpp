#include "engine/Looper.h"

#include "model/ChoiceTables.h"
#include "dsp/DspShared.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    constexpr int spareMask = 3;
    constexpr int copyAttempts = 16;   // a save gives up after this many swaps during its copy

    // The audio thread stores samples with release order (a plain store on x86): a message-thread
    // copy that loads a sample with acquire order and sees a write made after a description
    // change then also sees that change's sequence count, and discards the copy.
    constexpr auto sampleStore = std::memory_order_release;

    /** For settings whose low end is far from neutral (pitch, the section): NaN and infinities
        read as `fallback`, where clampSetting would read NaN as the low end. */
    float clampOr (float value, float lo, float hi, float fallback) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, lo, hi) : fallback;
    }

    double positiveOr (double value, double fallback) noexcept
    {
        return std::isfinite (value) && value > 0.0 ? value : fallback;
    }

    /** x modulo m in 0 .. m (m > 0). */
    double floorMod (double x, double m) noexcept
    {
        const double r = x - m * std::floor (x / m);
        return r >= m || r < 0.0 ? 0.0 : r;
    }

    bool sameSnapshot (const LoopSnapshot& a, const LoopSnapshot& b) noexcept
    {
        return a.state == b.state && a.locked == b.locked && a.loopBeats == b.loopBeats
               && a.startBeat == b.startBeat && a.samplesPerBeat == b.samplesPerBeat && a.layers == b.layers
               && a.length == b.length;
    }
} // namespace

Looper::Looper() noexcept
{
    for (auto& p : peaks)
        p.store (0.0f, std::memory_order_relaxed);
}

//==============================================================================
void Looper::prepare (double rate)
{
    sampleRate = positiveOr (rate, defaultSampleRate);
    maxFrames = std::max (1, (int) (maxSeconds * sampleRate));
    crossfade = std::max (16, (int) (0.006 * sampleRate));
    pitchWindow = std::max (64, (int) (0.05 * sampleRate));
    bufferFrames = maxFrames + crossfade + 4;

    for (auto& buffer : buffers)
        for (auto& channel : buffer)
        {
            // At the same size the buffers stay: their pages are mapped already, so filling them
            // costs a few ms, where fresh memory costs ~100 ms of page faults at 48 kHz.
            if (channel.size() == (size_t) bufferFrames)
            {
                for (auto& sample : channel)
                    sample.store (0.0f, std::memory_order_relaxed);
                continue;
            }
            std::vector<std::atomic<float>>().swap (channel); // free the old one first
            std::vector<std::atomic<float>> zeros ((size_t) bufferFrames); // value-initialised: 0
            channel.swap (zeros);
        }

    blockCopied.assign ((size_t) ((bufferFrames + copyBlockFrames - 1) / copyBlockFrames), 0u);
    copyEpoch = 0;
    stopLayerCopy();
    fadeStep = (float) (1.0 / (0.005 * sampleRate));

    activeLayer.store (0);
    otherLayer = 1;
    // A loop handed over for the old buffers is stale: drop it, buffer 2 is the spare again.
    restoredReady.store (2, std::memory_order_release);
    for (auto& r : restored)
        r = {};
    kept = {};
    lastPublishedLayer = -1;

    clear();
}

void Looper::clear() noexcept
{
    state = LoopState::Empty;
    length = 0;
    recorded = 0;
    position = 0.0;
    loopBeats = 0.0;
    layers = 0;
    playGain = 0.0f;
    dubGain = 0.0f;
    seamCountdown = 0;
    pitchPhase = 0.0;
    armBar = -1;
    closeBar = -1;
    peakBin = -1;
    lastDubFrame = -1;
    refreshCursor = -1;
    refreshPeak = 0.0f;
    closeAtBar = false;
    waiting = false;
    synced = false;
    undoReady = false;
    redoReady = false;
    keptValid = false;
    binPeak = 0.0f;
    for (auto& p : peaks)
        p.store (0.0f, std::memory_order_relaxed);

    command.exchange (0, std::memory_order_acquire);
    heldCommands = 0;
    stopLayerCopy();
    publishState();
}

//==============================================================================
void Looper::beginChunk (const ParamVector& mod, double ppq, double chunkSamplesPerBeat) noexcept
{
    framesCopiedThisChunk = 0;
    framesScannedThisChunk = 0;
    readSettings (mod);

    int bits = command.exchange (0, std::memory_order_acquire) | heldCommands;
    heldCommands = 0;

    takeRestoredLoop();
    continueLayerCopy();

    // UNDO and REDO swap to the copy, which must be whole first: they wait (with whatever came
    // with them, to keep the order) until it is. CLEAR does not wait; it ends the overdub.
    const bool swaps = (bits & (LoopCommand::undo | LoopCommand::redo)) != 0;
    if (copyEnd > 0 && swaps && (bits & LoopCommand::clear) == 0)
    {
        heldCommands = bits;
        bits = 0;
    }

    applyCommands (bits, ppq, positiveOr (chunkSamplesPerBeat, samplesPerBeat));
    publishState();
}

void Looper::readSettings (const ParamVector& mod) noexcept
{
    level = clampSetting (mod[param::loopLevel], 0.0f, 1.0f);
    fade = clampSetting (mod[param::loopFade], 0.0f, 1.0f);
    speed = loopSpeedChoices[readInt (mod[param::loopSpeed], 0, 2)].value;
    reverse = readBool (mod[param::loopReverse]);
    sync = readBool (mod[param::loopSync]);
    bars = loopBarChoices[readInt (mod[param::loopBars], 0, 4)].value;
    pitch = clampOr (mod[param::loopPitch], -24.0f, 24.0f, 0.0f);
    stretch = readInt (mod[param::loopTempo], 0, 1) == 0;

    const double a = clampOr (mod[param::loopStart], -1.0f, 2.0f, 0.0f);
    const double b = clampOr (mod[param::loopEnd], -1.0f, 2.0f, 1.0f);
    sectionStart = std::min (a, b) < 0.0 ? 0.0 : std::min (0.99, std::min (a, b));
    sectionEnd = std::max (a, b) < sectionStart + 0.01 ? sectionStart + 0.01 : std::min (1.0, std::max (a, b));
}

void Looper::takeRestoredLoop() noexcept
{
    int word = restoredReady.load (std::memory_order_acquire);
    if ((word & restoredReadyBit) == 0)
        return;

    // One exchange takes the loop and names the next spare: the UNDO buffer, given up here.
    // If the message thread took the spare back in the meantime, nothing is taken this chunk.
    const int spare = word & spareMask;
    if (! restoredReady.compare_exchange_strong (word, otherLayer, std::memory_order_acq_rel,
                                                 std::memory_order_acquire))
        return;

    stopLayerCopy(); // its target is the message thread's now
    otherLayer = activeLayer.load (std::memory_order_relaxed);
    activeLayer.store (spare);

    const LoopSnapshot& r = restored[spare];
    length = std::clamp (r.length, 1, maxFrames);
    synced = r.locked;
    startBeat = r.startBeat;
    loopBeats = r.loopBeats;
    samplesPerBeat = r.samplesPerBeat;
    layers = std::max (1, r.layers);
    state = r.state == (int) LoopState::Stopped ? LoopState::Stopped : LoopState::Playing;
    position = 0.0;
    playGain = 0.0f;
    dubGain = 0.0f;
    seamCountdown = 0;
    closeAtBar = false;
    lastDubFrame = -1;
    undoReady = false;
    redoReady = false;
    keptValid = false;
    refreshCursor = 0;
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

    refreshPeaks();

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

    clear();
    kept = keptBefore;
    keptValid = validBefore;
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
    keptValid = false;
    refreshCursor = 0;
    return true;
}

void Looper::swapLayers() noexcept
{
    const int was = activeLayer.load (std::memory_order_relaxed);
    activeLayer.store (otherLayer);
    otherLayer = was;
    refreshCursor = 0;
}

void Looper::loopCommand (double ppq, double chunkSamplesPerBeat) noexcept
{
    switch (state)
    {
        case LoopState::Empty:
            if (sync)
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
            state = LoopState::Empty;
            waiting = false;
            break;
        case LoopState::Recording:
            if (sync)
                closeAtBar = true;
            else
                closeLoop();
            break;
        case LoopState::Playing:
            startLayerCopy();
            undoReady = true;
            redoReady = false;
            layers += 1;
            state = LoopState::Dubbing;
            break;
        case LoopState::Dubbing:
            state = LoopState::Playing;
            break;
        case LoopState::Stopped:
            state = LoopState::Playing;
            position = reverse ? length - 1 : 0.0;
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
            state = LoopState::Empty;
            waiting = false;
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

void Looper::refreshPeaks() noexcept
{
    if (refreshCursor < 0 || length <= 0)
        return;

    // A bin may take several chunks at a high rate: its running peak waits in refreshPeak, and
    // the bin is published once it is whole, so the display never shows half a bin's peak.
    const int binWidth = std::max (1, (int) (0.05 * sampleRate));
    const int end = std::min (refreshCursor + refreshFramesPerChunk, length);
    int frame = refreshCursor;
    while (frame < end)
    {
        const int bin = frame / binWidth;
        if (frame == bin * binWidth) // every refresh starts at frame 0, a bin start
            refreshPeak = 0.0f;
        const int binEnd = std::min ((bin + 1) * binWidth, length);
        float peak = refreshPeak;
        for (const int last = std::min (binEnd, end); frame < last; ++frame)
            peak = std::max ({ peak, std::abs (activeSample (0, frame)), std::abs (activeSample (1, frame)) });
        refreshPeak = peak;
        if (frame == binEnd)
            peaks[std::min (bin, numPeaks - 1)].store (peak, std::memory_order_relaxed);
    }
    framesScannedThisChunk += end - refreshCursor;
    refreshCursor = end < length ? end : -1;
}

//==============================================================================
void Looper::startRecording (double ppq, double spb) noexcept
{
    stopLayerCopy();
    state = LoopState::Recording;
    recorded = 0;
    closeAtBar = false;
    closeBar = -1;
    peakBin = -1;
    binPeak = 0.0f;
    for (auto& p : peaks)
        p.store (0.0f, std::memory_order_relaxed);
    layers = 0;
    undoReady = false;
    redoReady = false;
    keptValid = false; // its audio is about to be overwritten
    synced = sync;
    startBeat = synced ? 4.0 * std::round (ppq / 4.0) : ppq;
    samplesPerBeat = positiveOr (spb, samplesPerBeat);
}

int Looper::wholeBarsRecorded() const noexcept
{
    // One frame of slack: a recording closed on a bar line holds the new bar's first frame too,
    // and a bar of a fractional number of frames may round either way.
    return (int) std::floor ((recorded + 1.0) / (beatsPerBar * samplesPerBeat));
}

void Looper::closeLoop (double beatsAtClose) noexcept
{
    const int shortest = std::min (2 * crossfade, maxFrames);
    length = std::max (recorded, shortest);
    loopBeats = 0.0;

    if (synced)
    {
        // A synced loop is played by mapping loopBeats of the clock onto length frames; unless
        // length = loopBeats x samplesPerBeat it would play at another speed and pitch than it
        // was recorded. So it closes on whole bars, and its samples per beat follow its length.
        if (beatsAtClose > 0.0)
        {
            loopBeats = beatsAtClose;
        }
        else if (const int wholeBars = wholeBarsRecorded(); wholeBars >= 1)
        {
            const auto barFrames = std::lround (beatsPerBar * samplesPerBeat * wholeBars);
            length = std::max (shortest, (int) std::min ((long) recorded, barFrames));
            loopBeats = (double) (beatsPerBar * wholeBars);
        }
        else
        {
            loopBeats = length / samplesPerBeat; // less than a bar: its true length in beats
        }
        samplesPerBeat = length / loopBeats;
    }

    state = LoopState::Playing;
    position = reverse ? length - 1 : 0.0;
    playGain = 0.0f;
    lastDubFrame = -1;
    layers = 1;
    closeAtBar = false;

    // The seam needs crossfade frames of what followed the loop's end; a recording cut back
    // already holds some or all of them.
    seamCountdown = crossfade - std::clamp (recorded - length, 0, crossfade);
    if (seamCountdown == 0)
        finishSeam();
}

void Looper::finishSeam() noexcept
{
    // The head starts with the sound that followed the end and fades into the recorded head.
    for (int frame = 0; frame < crossfade; frame += copyBlockFrames)
        ensureCopied (frame);
    ensureCopied (crossfade - 1);

    const int layer = activeLayer.load (std::memory_order_relaxed);
    for (int i = 0; i < crossfade; ++i)
    {
        const float t = (float) i / (float) crossfade;
        for (auto& channel : buffers[layer])
        {
            const float head = channel[(size_t) i].load (std::memory_order_relaxed);
            const float tail = channel[(size_t) (length + i)].load (std::memory_order_relaxed);
            channel[(size_t) i].store (head * t + tail * (1.0f - t), sampleStore);
        }
    }
}

//==============================================================================
void Looper::startLayerCopy() noexcept
{
    if (++copyEpoch == 0) // once in 2^32 overdubs the marks start over
    {
        std::fill (blockCopied.begin(), blockCopied.end(), 0u);
        copyEpoch = 1;
    }
    copyEnd = std::min (length + crossfade, bufferFrames);
    copyCursor = 0;
}

void Looper::continueLayerCopy() noexcept
{
    if (copyEnd <= 0)
        return;

    const int blocks = (copyEnd + copyBlockFrames - 1) / copyBlockFrames;
    int budget = copyFramesPerChunk;
    for (int looked = 0; budget > 0 && copyCursor < blocks && looked < 4 * copyFramesPerChunk / copyBlockFrames;
         ++copyCursor, ++looked)
    {
        if (blockCopied[(size_t) copyCursor] != copyEpoch)
        {
            copyBlock (copyCursor);
            budget -= copyBlockFrames;
        }
    }
    if (copyCursor >= blocks)
        stopLayerCopy();
}

void Looper::copyBlock (int block) noexcept
{
    const int first = block * copyBlockFrames;
    const int end = std::min (first + copyBlockFrames, copyEnd);
    const int from = activeLayer.load (std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c)
    {
        const auto& source = buffers[from][c];
        auto& target = buffers[otherLayer][c];
        for (int i = first; i < end; ++i)
            target[(size_t) i].store (source[(size_t) i].load (std::memory_order_relaxed), sampleStore);
    }
    blockCopied[(size_t) block] = copyEpoch;
    framesCopiedThisChunk += end - first;
}

void Looper::ensureCopied (int frame) noexcept
{
    if (copyEnd <= 0 || frame < 0 || frame >= copyEnd)
        return;
    const int block = frame / copyBlockFrames;
    if (blockCopied[(size_t) block] != copyEpoch)
        copyBlock (block);
}

//==============================================================================
void Looper::processSample (float inL, float inR, float& outL, float& outR, const LoopClock& clock) noexcept
{
    if (bufferFrames == 0)
        return;

    // What is recorded or dubbed stays for good: one NaN from the host would poison the loop.
    inL = safeInput (inL);
    inR = safeInput (inR);

    const double clockSpb = positiveOr (clock.samplesPerBeat, samplesPerBeat);
    const double barPosition = clock.ppq / beatsPerBar;
    const auto bar = (std::int64_t) std::floor (barPosition);
    bool hostStopped = clock.hasPpq && ! clock.isPlaying;

    if (state == LoopState::Armed)
    {
        waiting = hostStopped;
        if (hostStopped)
        {
            armBar = -1;
        }
        else if (armBar < 0)
        {
            if ((barPosition - (double) bar) * beatsPerBar * clockSpb < 1.0) // first sample of a bar
                startRecording (clock.ppq, clockSpb);
            else
                armBar = bar;
        }
        else if (bar != armBar)
        {
            startRecording (clock.ppq, clockSpb);
        }
    }

    if (state == LoopState::Empty || state == LoopState::Armed)
        return;

    if (state == LoopState::Recording)
    {
        if (synced && hostStopped)
        {
            // The host stopped a synced recording: keep its whole bars, or nothing.
            if (wholeBarsRecorded() < 1)
            {
                clear();
                return;
            }
            closeLoop();
        }
        else
        {
            writeFrame (recorded, inL, inR);
            updatePeakBin (recorded, std::max (std::abs (inL), std::abs (inR)));
            ++recorded;

            if (bars > 0 && recorded >= std::lround (clockSpb * beatsPerBar * bars))
            {
                closeLoop (synced ? (double) (beatsPerBar * bars) : 0.0);
            }
            else if (closeAtBar)
            {
                if (closeBar < 0)
                    closeBar = bar;
                if (bar != closeBar)
                    closeLoop();
            }
            if (state == LoopState::Recording && recorded >= maxFrames)
                closeLoop();
            return; // nothing is added while recording; the input passes
        }
    }

    if (length <= 0)
        return;

    // Seam: record the frames that follow the loop's end, then fade the head into them.
    if (seamCountdown > 0 && ! hostStopped)
    {
        const int frame = length + (crossfade - seamCountdown);
        ensureCopied (frame);
        writeFrame (frame, inL, inR);
        if (--seamCountdown == 0)
            finishSeam();
    }

    const double direction = reverse ? -1.0 : 1.0;
    const bool syncedPlayback = synced && loopBeats > 0.0;
    double rate = speed;

    if (syncedPlayback)
    {
        waiting = hostStopped;
        rate = samplesPerBeat / clockSpb * speed;
        const double span = sectionEnd - sectionStart;
        const double u = (clock.ppq - startBeat) * speed / (loopBeats * span);
        const double p = (u - std::floor (u)) * span;
        const double f = reverse ? sectionEnd - p : sectionStart + p;
        const double target = std::clamp (f * length, 0.0, length - 1.0e-6);

        // A jump of the clock restarts the fade-in. The distance runs both ways around the
        // section being played, so wrapping from its end to its start is no jump.
        const double s0 = sectionStart * length;
        const double s1 = sectionEnd * length;
        const bool inSection = position >= s0 && position <= s1;
        const double around = inSection ? s1 - s0 : (double) length;
        const double d = std::abs (target - position);
        if (std::min (d, std::max (0.0, around - d)) > 2.0 * rate + 4.0)
            playGain = 0.0f;
        position = target;
    }
    else
    {
        waiting = false;
        hostStopped = false;
    }

    const bool sounding = (state == LoopState::Playing || state == LoopState::Dubbing) && ! hostStopped;
    playGain = sounding ? std::min (1.0f, playGain + fadeStep) : std::max (0.0f, playGain - fadeStep);
    const bool dubbing = state == LoopState::Dubbing && ! hostStopped;
    dubGain = dubbing ? std::min (1.0f, dubGain + fadeStep) : std::max (0.0f, dubGain - fadeStep);
    if (playGain <= 0.0f && dubGain <= 0.0f)
        return;

    double ratio = std::pow (2.0, pitch / 12.0);
    if (syncedPlayback && stretch)
        ratio *= clockSpb / samplesPerBeat;
    const bool shifting = std::abs (ratio - 1.0) > 1.0e-6;

    const float readL = shifting ? readPitched (0, position, direction) : readLinear (0, position);
    const float readR = shifting ? readPitched (1, position, direction) : readLinear (1, position);
    outL += readL * level * playGain;
    outR += readR * level * playGain;
    if (shifting && ! waiting)
        pitchPhase = floorMod (pitchPhase + rate * (1.0 - ratio), (double) pitchWindow);

    // DUB and FADE touch each frame once per pass.
    const int frame = std::clamp ((int) position, 0, length - 1);
    if (frame != lastDubFrame && (dubGain > 0.0f || fade > 0.0f) && ! waiting)
    {
        const float keep = 1.0f - 0.5f * fade * playGain;
        const float newL = softClip (activeSample (0, frame) * keep + dubGain * inL, dubKnee, dubWidth);
        const float newR = softClip (activeSample (1, frame) * keep + dubGain * inR, dubKnee, dubWidth);
        ensureCopied (frame);
        writeFrame (frame, newL, newR);
        lastDubFrame = frame;
        updatePeakBin (frame, std::max (std::abs (newL), std::abs (newR)));
    }

    if (! syncedPlayback)
    {
        const double s0 = sectionStart * length;
        const double s1 = sectionEnd * length;
        double p = position + direction * speed;
        if (p >= s1)
            p = p - s1 + s0;
        if (p < s0)
            p = s1 - (s0 - p);
        if (p < s0 || p >= s1)
            p = s0;
        position = p;
    }

    uiPosition.store ((float) (position / length), std::memory_order_relaxed);
}

float Looper::activeSample (int channel, int frame) const noexcept
{
    return bufferSample (activeLayer.load (std::memory_order_relaxed), channel, frame);
}

void Looper::writeFrame (int frame, float left, float right) noexcept
{
    auto& layer = buffers[activeLayer.load (std::memory_order_relaxed)];
    layer[0][(size_t) frame].store (left, sampleStore);
    layer[1][(size_t) frame].store (right, sampleStore);
}

float Looper::readLinear (int channel, double frames) const noexcept
{
    const double wrapped = floorMod (frames, (double) length);
    const int i = std::clamp ((int) wrapped, 0, length - 1);
    const int next = i + 1 < length ? i + 1 : 0;
    const float a = activeSample (channel, i);
    const float b = activeSample (channel, next);
    return a + (b - a) * (float) (wrapped - i);
}

float Looper::readPitched (int channel, double atPosition, double direction) const noexcept
{
    // Two heads half a window apart, cross-faded by a triangle, so each is silent while its
    // delay wraps.
    const double window = pitchWindow;
    const double phase = pitchPhase;
    const double second = floorMod (phase / window + 0.5, 1.0) * window;
    const float head1 = readLinear (channel, atPosition - phase * direction);
    const float head2 = readLinear (channel, atPosition - second * direction);
    const auto gain1 = (float) (1.0 - std::abs (2.0 * phase / window - 1.0));
    return head1 * gain1 + head2 * (1.0f - gain1);
}

void Looper::updatePeakBin (int frame, float peak) noexcept
{
    const int bin = std::clamp ((int) (frame / (0.05 * sampleRate)), 0, numPeaks - 1);
    if (bin != peakBin)
    {
        peakBin = bin;
        binPeak = 0.0f;
    }
    binPeak = std::max (peak, binPeak);
    peaks[bin].store (binPeak, std::memory_order_relaxed);
}

//==============================================================================
LoopSnapshot Looper::describe() const noexcept
{
    return { (int) state, synced && loopBeats > 0.0, loopBeats, startBeat, samplesPerBeat, layers, length };
}

void Looper::publishState() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    uiState.store ((int) state, relaxed);
    uiLayers.store (layers, relaxed);
    uiCanUndo.store (undoReady || (state == LoopState::Empty && keptValid), relaxed);
    uiCanRedo.store (redoReady, relaxed);
    uiLocked.store (synced && loopBeats > 0.0, relaxed);
    uiWaiting.store (waiting, relaxed);
    uiLoopBeats.store (loopBeats, relaxed);
    const int frames = state == LoopState::Recording ? recorded : length;
    uiSeconds.store (frames / sampleRate, relaxed);
    uiBins.store (std::min (numPeaks, (int) std::ceil (frames / (0.05 * sampleRate))), relaxed);
    publishLoop();
}

void Looper::publishLoop() noexcept
{
    const LoopSnapshot now = describe();
    const int layer = activeLayer.load (std::memory_order_relaxed);
    if (layer == lastPublishedLayer && sameSnapshot (now, lastPublished))
        return;

    // Odd while the fields change. Each field is stored with release order, so a reader that
    // loads one of the new values with acquire order finds the odd count (or a later one).
    constexpr auto release = std::memory_order_release;
    const auto generation = published.generation.load (std::memory_order_relaxed);
    published.generation.store (generation + 1, std::memory_order_relaxed);
    published.layer.store (layer, release);
    published.state.store (now.state, release);
    published.locked.store (now.locked, release);
    published.loopBeats.store (now.loopBeats, release);
    published.startBeat.store (now.startBeat, release);
    published.samplesPerBeat.store (now.samplesPerBeat, release);
    published.layers.store (now.layers, release);
    published.length.store (now.length, release);
    published.generation.store (generation + 2, release);

    lastPublished = now;
    lastPublishedLayer = layer;
}

//==============================================================================
bool Looper::handOverLoop (const float* left, const float* right, int frames, double rate,
                           const LoopSnapshot& description)
{
    if (left == nullptr || bufferFrames == 0)
        return false;
    if (rate > 0.0 && std::abs (rate - sampleRate) > 0.5)
        return false;

    const int n = std::min (frames, maxFrames);
    if (n < 2 * crossfade)
        return false;
    if (right == nullptr)
        right = left;

    // Own the spare: a loop handed over before and not taken yet is taken back. From here until
    // the release store the audio thread neither reads nor writes this buffer.
    const int spare = restoredReady.fetch_and (~restoredReadyBit, std::memory_order_acq_rel) & spareMask;

    auto& target = buffers[spare];
    for (int i = 0; i < n; ++i)
    {
        target[0][(size_t) i].store (left[i], std::memory_order_relaxed);
        target[1][(size_t) i].store (right[i], std::memory_order_relaxed);
    }
    for (int i = n; i < n + crossfade; ++i)
    {
        target[0][(size_t) i].store (0.0f, std::memory_order_relaxed);
        target[1][(size_t) i].store (0.0f, std::memory_order_relaxed);
    }

    LoopSnapshot& r = restored[spare];
    r = description;
    r.length = n;
    r.loopBeats = std::isfinite (r.loopBeats) && r.loopBeats > 0.0 ? r.loopBeats : 0.0;
    r.locked = r.locked && r.loopBeats > 0.0;
    r.startBeat = std::isfinite (r.startBeat) ? r.startBeat : 0.0;
    r.samplesPerBeat = positiveOr (r.samplesPerBeat, 24000.0);
    r.layers = std::max (1, r.layers);

    restoredReady.store (spare | restoredReadyBit, std::memory_order_release);
    return true;
}

bool Looper::copyLoop (LoopAudio& out) const
{
    const auto copyFrames = [this, &out] (int buffer, int frames)
    {
        out.left.resize ((size_t) frames);
        out.right.resize ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            out.left[(size_t) i] = buffers[buffer][0][(size_t) i].load (std::memory_order_acquire);
            out.right[(size_t) i] = buffers[buffer][1][(size_t) i].load (std::memory_order_acquire);
        }
    };

    if (bufferFrames == 0)
        return false;
    out.sampleRate = sampleRate;

    // A loop handed over and not taken yet is the one the looper is about to play. Only this
    // thread writes that buffer, and once taken the audio thread only dubs into it.
    const int word = restoredReady.load (std::memory_order_acquire);
    if ((word & restoredReadyBit) != 0)
    {
        const int spare = word & spareMask;
        out.description = restored[spare];
        copyFrames (spare, restored[spare].length);
        return true;
    }

    constexpr auto acquire = std::memory_order_acquire;
    for (int attempt = 0; attempt < copyAttempts; ++attempt)
    {
        const auto before = published.generation.load (acquire);
        if ((before & 1u) != 0)
            continue;

        LoopSnapshot d;
        const int layer = published.layer.load (acquire);
        d.state = published.state.load (acquire);
        d.locked = published.locked.load (acquire);
        d.loopBeats = published.loopBeats.load (acquire);
        d.startBeat = published.startBeat.load (acquire);
        d.samplesPerBeat = published.samplesPerBeat.load (acquire);
        d.layers = published.layers.load (acquire);
        d.length = std::clamp (published.length.load (acquire), 0, maxFrames);

        const bool exists = d.length > 0 && d.state != (int) LoopState::Recording;
        if (exists)
            copyFrames (layer, d.length);

        if (published.generation.load (std::memory_order_relaxed) != before)
            continue; // swapped, cleared or recorded over meanwhile

        out.description = d;
        return exists;
    }
    return false;
}

} // namespace qorv::kyt

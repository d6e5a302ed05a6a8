#include "engine/player/QorvInternals.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Fade.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

//==============================================================================
void MemoryQorv::prepare (double newSampleRate, int newMaxBlock) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    maxBlock = std::max (1, newMaxBlock);
    xfStep = (float) (1.0 / (0.006 * sampleRate));
    rateGlideCoef = smoothingCoef (rateGlideSeconds, sampleRate);
    pool.prepare (sampleRate);
    reset();
}

void MemoryQorv::reset() noexcept
{
    mode = QorvMode::off;
    fade = 0.0f;
    barStatus = SongBarStatus::usable;
    repeatPhase = 0.0;
    winStart = 0.0;
    winLength = 0.0;
    blurOffset = 0.0;
    readPos = 0.0;
    readDelta = 0.0;
    travel = 0.0;
    velocityGlide.settleAt (1.0f);
    pitchGlide.settleAt (0.0f);
    ratioPitch = 0.0f;
    glidedRatio = 1.0;
    schedule = {};
    captureBegins = false;
    clearModeState();
}

void MemoryQorv::clearModeState() noexcept
{
    repeatRunning = false;
    heads.clear();
    pool.silenceAll();
    schedule.lastSlice = -1;
}

void MemoryQorv::shiftPositions (double frames) noexcept
{
    winStart += frames;
    readPos += frames;
    heads.shift (frames);
    for (auto& p : pool.position)
        p += frames;
}

//==============================================================================
void MemoryQorv::setSettings (const QorvSettings& settings, const MemoryReader& reader) noexcept
{
    targetMode = std::clamp (settings.mode, QorvMode::off, QorvMode::pulse);
    reach = std::clamp (settings.reach, ReachMode::now, ReachMode::songBar);
    chunkClock = std::isfinite (settings.chunkClock) ? settings.chunkClock : 0.0;
    beatSamples = settings.samplesPerBeat >= 1.0 ? settings.samplesPerBeat : 1.0;
    beats = settings.lengthBeats;
    noteSamples = beatSamples * beats;
    capacity = std::max (1, reader.capacity());

    maxWindow = std::min (longestWindowSeconds * sampleRate, windowShareOfMemory * capacity);
    window = noteSamples < shortestWindow ? shortestWindow : std::min (maxWindow, noteSamples);

    // The writer of another memory may be a few blocks ahead of the count we see.
    const double writerRoom = (double) (MemoryReader::leadBlocks * maxBlock + writerMarginFrames);
    limit = std::max (0.0, capacity - window - writerRoom);

    // A REPEAT window is held for a whole cycle while the writer moves on by the cycle's length,
    // and after the cycle the fading head plays on for 6 ms: it must not reach the window.
    const double xfSamples = 0.006 * sampleRate;
    const double fadingStep = 2.0 * highestRate * window / std::max (noteSamples, 1.0) + 2.0;
    const double cycleReserve = std::ceil (noteSamples + xfSamples * (1.0 + fadingStep)) + 2.0;
    repeatLimit = std::max (0.0, limit - cycleReserve);

    nowBack = clampSetting ((double) settings.focus, 0.0, 60.0) * sampleRate;
    const int barsAgo = settings.barsAgo;
    barsBack = std::max (0.0, barsAgo * beatsPerBar * beatSamples - window);
    songBar = settings.songBar;

    speed = clampSetting ((double) settings.speed, -2.0, 2.0);
    pitch = clampSetting ((double) settings.pitch, -24.0, 24.0);
    pitchRatio = std::exp2 (pitch / 12.0);
    direction = settings.reverse ? -1.0 : 1.0;
    velocityGlide.target = (float) (direction * speed);
    pitchGlide.target = (float) pitch;
    blur = clampSetting ((double) settings.blur, 0.0, 1.0);
    density = clampSetting ((double) settings.density, 0.0, 1.0);
    // Until the first sample of the chunk has seen it (a chunk that stays off has no voice).
    captureBegins = settings.capture && (captureBegins || ! capture);
    capture = settings.capture;

    const int sizeFrames = (int) (clampSetting ((double) settings.grainSize, 10.0, 1000.0) * 0.001 * sampleRate);
    grainLength = sizeFrames < 16 ? 16 : std::min (sizeFrames, (int) sampleRate);
    grainsPerSecond = std::pow (40.0, density);
    // The level follows size and density across the chunk, not in a step at its edge.
    grainNormaliseEnd = (float) (1.0 / std::sqrt (std::max (1.0, grainsPerSecond * grainLength / sampleRate)));
    grainNormaliseLeft = grainNormaliseEnd == grainNormalise || mode != QorvMode::grain ? 0 : std::max (1, settings.chunkLength);
    grainNormaliseStep = (grainNormaliseEnd - grainNormalise) / (float) std::max (1, grainNormaliseLeft);
    if (grainNormaliseLeft == 0)
        grainNormalise = grainNormaliseEnd;

    // How far back NOW and BARS AGO aim, outside REPEAT and in it.
    const double chunkBack0 = reach == ReachMode::barsAgo ? barsBack : nowBack;
    chunkBack[0] = backWithin (chunkBack0, limit);
    chunkBack[1] = backWithin (chunkBack0, repeatLimit);
    grainPhaseStep = direction * speed / std::max (noteSamples, 1.0);

    if (reader.frameShift() != 0)
        shiftPositions ((double) reader.frameShift());
}

StereoFrame MemoryQorv::process (int i, const MemoryReader& reader, juce::Random& random) noexcept
{
    if (captureBegins)
    {
        captureBegins = false;
        fadeOutBeforeNow (reader);
    }

    if (targetMode == mode)
    {
        fade = std::min (1.0f, fade + xfStep);
    }
    else
    {
        fade -= xfStep;
        if (fade <= 0.0f)
        {
            fade = 0.0f;
            mode = targetMode;
            clearModeState();
        }
    }

    if (mode == QorvMode::off)
        return {};

    // NOW and BARS AGO aim where the chunk's settings put them; SONG BAR where its bar began.
    barStatus = SongBarStatus::usable;
    double back = mode == QorvMode::repeat ? chunkBack[1] : chunkBack[0];
    if (reach == ReachMode::songBar && ! aimAtSongBar (reader, back))
        return {};

    // GRAIN has no use for the clock.
    StereoFrame out;
    switch (mode)
    {
        case QorvMode::repeat:
            out = repeat (chunkClock + i / beatSamples, back, reader, random);
            break;
        case QorvMode::grain:
            out = grain (back, reader, random);
            break;
        case QorvMode::pulse:
            out = pulse (chunkClock + i / beatSamples, back, reader, random);
            break;
        case QorvMode::off:
            break;
    }
    return out * fade;
}

int MemoryQorv::processRun (int i, int count, const MemoryReader& reader, juce::Random& random, StereoFrame* out) noexcept
{
    MemoryReader::RingSpan span;
    const int run = grainRun (std::min (count, maxRun), reader, span);
    if (run > 1)
    {
        // What process and grain do in each sample besides the voices, with no grain started.
        alignas (16) float fades[maxRun];
        float f = fade;
        double phase = schedule.phase;
        for (int k = 0; k < run; ++k)
        {
            f = std::min (1.0f, f + xfStep);
            fades[k] = f;
            phase = GrainSchedule::phaseAfter (phase, grainPhaseStep);
        }
        fade = f;
        schedule.phase = phase;
        // Above 1 before each of them (no grain starts), the countdown's steps are exact: one
        // subtraction gives what they give.
        schedule.countdown -= (double) run;
        barStatus = SongBarStatus::usable;
        winLength = window;
        winStart = (double) (reader.now() + run - 1) - chunkBack[0] - window;

        voicesInRing<true> (span, run, out);
        pool.endCalls (run);
        if (grainNormaliseLeft == 0)
            for (int k = 0; k < run; ++k)
                out[k] = out[k] * grainNormalise * fades[k];
        else
            for (int k = 0; k < run; ++k)
                out[k] = out[k] * nextNormalise() * fades[k];
        return run;
    }
    out[0] = process (i, reader, random);
    return 1;
}

void MemoryQorv::passOff (int count) noexcept
{
    // The step is positive: once the fade reaches 1 it stays there.
    float f = fade;
    for (int i = 0; i < count && f != 1.0f; ++i)
        f = std::min (1.0f, f + xfStep);
    fade = f;
}

bool MemoryQorv::aimAtSongBar (const MemoryReader& reader, double& back) noexcept
{
    const double modeLimit = mode == QorvMode::repeat ? repeatLimit : limit;
    const int bar = songBar - 1;
    const MemoryStore* store = reader.store();
    if (bar < 0 || bar >= MemoryStore::numBarStarts || store == nullptr)
    {
        barStatus = SongBarStatus::notInMemory;
        return false;
    }

    const auto start = store->barStart[bar].load (std::memory_order_relaxed);
    const auto age = reader.now() - start;
    // A bar is playable only while the whole window from its start can be read for as long
    // as the mode holds it.
    const auto tooOld = std::min ((std::int64_t) (playableShareOfMemory * capacity),
                                  (std::int64_t) std::floor (modeLimit + window) + 1);
    if (start < 0 || age >= tooOld)
    {
        barStatus = start < 0 ? SongBarStatus::notInMemory : SongBarStatus::overwritten;
        return false;
    }
    const double back0 = std::max (0.0, (double) age - window);

    back = backWithin (back0, modeLimit);
    return true;
}

double MemoryQorv::backWithin (double back0, double modeLimit) noexcept
{
    return back0 < 0.0 ? (double) nowGuardFrames : std::min (back0, modeLimit) + nowGuardFrames;
}

//==============================================================================
int MemoryQorv::activeVoices() const noexcept
{
    return __builtin_popcount (pool.activeMask & ((1u << numVoices) - 1u));
}

float MemoryQorv::ringFraction (double frame) const noexcept
{
    const double cap = capacity;
    double wrapped = frame - std::floor (frame / cap) * cap;
    if (! (wrapped < cap) || wrapped < 0.0)
        wrapped = 0.0;
    return (float) (wrapped / cap);
}

void MemoryQorv::playheads (float* fractions, int count) const noexcept
{
    int used = 0;
    if (mode == QorvMode::repeat && count > 0)
    {
        fractions[used++] = ringFraction (readPos);
    }
    else if (mode == QorvMode::grain || mode == QorvMode::pulse)
    {
        for (int v = 0; v < numVoices && used < count; ++v)
            if ((pool.activeMask & (1u << v)) != 0)
                fractions[used++] = ringFraction (pool.position[v]);
    }
    for (int k = used; k < count; ++k)
        fractions[k] = -1.0f;
}

float MemoryQorv::windowStartFraction() const noexcept
{
    return mode == QorvMode::off ? -1.0f : ringFraction (winStart);
}

float MemoryQorv::windowLengthFraction() const noexcept
{
    return mode == QorvMode::off ? 0.0f : (float) (winLength / capacity);
}

} // namespace qorv::kyt

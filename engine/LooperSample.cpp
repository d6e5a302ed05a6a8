// The looper's per-sample half: arming on the bar line, recording and closing a loop, the seam at
// its end, playback (free or locked to the clock, with the section, speed, reverse and pitch),
// the overdub and FADE. The per-chunk half (commands, hand-over, publishing) is in Looper.cpp.

#include "engine/Looper.h"

#include "dsp/DspShared.h"
#include "dsp/Fade.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    // See Looper.cpp: release order lets a message-thread copy notice a write made after a
    // description change.
    constexpr auto sampleStore = std::memory_order_release;
} // namespace

// The frame write and the steps of playback come first, so that processSample takes them inline.
inline void Looper::writeFrame (int frame, float left, float right) noexcept
{
    buffers.channel (activeLayer, 0)[frame].store (left, sampleStore);
    buffers.channel (activeLayer, 1)[frame].store (right, sampleStore);
}

inline Looper::ClockFollow Looper::clockFollow (double rateOfPlay) const noexcept
{
    ClockFollow c;
    c.sectionStart = settings.sectionStart;
    c.sectionEnd = settings.sectionEnd;
    c.span = c.sectionEnd - c.sectionStart;
    c.beatsOfSection = loopBeats * c.span;
    c.speed = settings.speed;
    c.reverse = settings.reverse;
    c.frames = (double) length;
    c.last = length - 1.0e-6;
    c.s0 = c.sectionStart * length;
    c.s1 = c.sectionEnd * length;
    c.jump = 2.0 * rateOfPlay + 4.0;
    return c;
}

inline double Looper::clockPasses (double ppq, const ClockFollow& c) const noexcept
{
    return (ppq - startBeat) * c.speed / c.beatsOfSection;
}

inline double Looper::clockTarget (double u, const ClockFollow& c, double& passesMade) noexcept
{
    // The whole number of passes changes once a pass: the floor is taken again only then.
    if (! (u >= passesMade && u < passesMade + 1.0))
        passesMade = std::floor (u);
    const double p = (u - passesMade) * c.span;
    const double f = c.reverse ? c.sectionEnd - p : c.sectionStart + p;
    return std::clamp (f * c.frames, 0.0, c.last);
}

inline void Looper::followClock (double ppq, const ClockFollow& c, double& at, double& passesMade, float& gain) const noexcept
{
    const double u = clockPasses (ppq, c);
    if (! std::isfinite (u))
    {
        // A clock and a loop description too far apart for a double (a damaged loop) give no
        // position: the loop stays silent rather than reading at a position that is not a number.
        gain = 0.0f;
        return;
    }
    const double target = clockTarget (u, c, passesMade);

    // A jump of the clock restarts the fade-in. The distance runs both ways around the section
    // being played, so wrapping from its end to its start is no jump.
    const bool inSection = at >= c.s0 && at <= c.s1;
    const double around = inSection ? c.s1 - c.s0 : c.frames;
    const double d = std::abs (target - at);
    if (std::min (d, std::max (0.0, around - d)) > c.jump)
        gain = 0.0f;
    at = target;
}

inline void Looper::dubSample (float inL, float inR, std::atomic<float>* const* active, double at, float play,
                                float dub, int& lastDub) noexcept
{
    // DUB and FADE touch each frame once per pass.
    const int frame = std::clamp ((int) at, 0, length - 1);
    if (frame == lastDub || ! (dub > 0.0f || settings.fade > 0.0f) || waiting)
        return;

    const float keep = 1.0f - 0.5f * settings.fade * play;
    auto& left = active[0][frame];
    auto& right = active[1][frame];
    const float newL = softClip (left.load (std::memory_order_relaxed) * keep + dub * inL, dubKnee, dubWidth);
    const float newR = softClip (right.load (std::memory_order_relaxed) * keep + dub * inR, dubKnee, dubWidth);
    layerCopy.ensureCopied (frame);
    left.store (newL, sampleStore);
    right.store (newR, sampleStore);
    lastDub = frame;
    peaks.update (frame, std::max (std::abs (newL), std::abs (newR)));
}

inline double Looper::advanceFreePosition (double from, double direction) const noexcept
{
    const double s0 = settings.sectionStart * length;
    const double s1 = settings.sectionEnd * length;
    double p = from + direction * settings.speed;
    if (p >= s1)
        p = p - s1 + s0;
    if (p < s0)
        p = s1 - (s0 - p);
    if (p < s0 || p >= s1)
        p = s0;
    return p;
}

void Looper::processSample (float inL, float inR, float& outL, float& outR, const LoopClock& clock) noexcept
{
    if (buffers.frames() == 0 || state == LoopState::Empty)
        return;

    // What is recorded or dubbed stays for good: one NaN from the host would poison the loop.
    inL = safeInput (inL);
    inR = safeInput (inR);

    // The clock's tempo is the chunk's: whether it is a positive number is checked again only
    // when it changes.
    if (! (clock.samplesPerBeat == clockTempo))
    {
        clockTempo = clock.samplesPerBeat;
        clockTempoValid = positiveOr (clockTempo, 0.0) > 0.0;
    }
    const double clockSpb = clockTempoValid ? clockTempo : samplesPerBeat;
    bool hostStopped = clock.hasPpq && ! clock.isPlaying;

    if (state == LoopState::Armed || state == LoopState::Recording)
    {
        // Only the arming and the recording look at the bar lines.
        const double barPosition = clock.ppq / beatsPerBar;
        const auto bar = (std::int64_t) std::floor (barPosition);
        if (state == LoopState::Armed)
            armedSample (bar, barPosition, clock.ppq, clockSpb, hostStopped);
        if (state == LoopState::Empty || state == LoopState::Armed)
            return;
        if (state == LoopState::Recording && ! recordSample (inL, inR, bar, clockSpb, hostStopped))
            return;
    }
    if (length <= 0)
        return;

    if (seamCountdown > 0)
        seamSample (inL, inR, hostStopped);

    const double direction = settings.reverse ? -1.0 : 1.0;
    const bool syncedPlayback = synced && loopBeats > 0.0;
    double rateOfPlay = settings.speed;

    if (syncedPlayback)
    {
        waiting = hostStopped;
        rateOfPlay = samplesPerBeat / clockSpb * settings.speed;
        followClock (clock.ppq, clockFollow (rateOfPlay), position, passes, playGain);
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

    const double ratio = shifterRatio (clockSpb, syncedPlayback);
    const bool shifting = PitchShifter::shifts (ratio);

    std::atomic<float>* const active[LoopBuffers::numChannels] { buffers.channel (activeLayer, 0), buffers.channel (activeLayer, 1) };
    const LoopChannel left = activeLoop (0), right = activeLoop (1);
    float readL, readR;
    readPlayed (left, right, shifting, direction, readL, readR);
    outL += readL * settings.level * playGain;
    outR += readR * settings.level * playGain;
    if (shifting && ! waiting)
        shifter.advance (rateOfPlay, ratio);

    dubSample (inL, inR, active, position, playGain, dubGain, lastDubFrame);

    if (! syncedPlayback)
        position = advanceFreePosition (position, direction);

    shown.position.store ((float) (position / length), std::memory_order_relaxed);
}

void Looper::process (const float* inL, const float* inR, float* outL, float* outR, int count, const LoopClockRun& clock) noexcept
{
    // An empty looper stays empty for the whole run (only a chunk's commands change its state) and
    // processSample leaves everything as it is: nothing to do.
    if (buffers.frames() == 0 || state == LoopState::Empty)
        return;

    for (int i = 0; i < count;)
    {
        i = playRun (inL, inR, outL, outR, i, count, clock);
        if (i < count)
        {
            processSample (inL[i], inR[i], outL[i], outR[i], clock.at (i));
            ++i;
        }
    }
}

int Looper::playRun (const float* inL, const float* inR, float* outL, float* outR, int from, int count, const LoopClockRun& clock) noexcept
{
    // processSample's steps for a loop that plays or dubs while the host runs, the seam done and
    // the clock's tempo already checked: none of that, nor the state, changes within the run.
    const bool hostStopped = clock.hasPpq && ! clock.isPlaying;
    if (buffers.frames() == 0 || ! (state == LoopState::Playing || state == LoopState::Dubbing) || length <= 0
        || seamCountdown > 0 || hostStopped || ! (clock.samplesPerBeat == clockTempo))
        return from;

    const double clockSpb = clockTempoValid ? clockTempo : samplesPerBeat;
    const double direction = settings.reverse ? -1.0 : 1.0;
    const bool syncedPlayback = synced && loopBeats > 0.0;
    const double rateOfPlay = syncedPlayback ? samplesPerBeat / clockSpb * settings.speed : settings.speed;
    const bool dubbing = state == LoopState::Dubbing;
    const double ratio = shifterRatio (clockSpb, syncedPlayback);
    const bool shifting = PitchShifter::shifts (ratio);
    std::atomic<float>* const active[LoopBuffers::numChannels] { buffers.channel (activeLayer, 0), buffers.channel (activeLayer, 1) };
    const LoopChannel left = activeLoop (0), right = activeLoop (1);
    const float level = settings.level;
    waiting = false;
    const ClockFollow follow = clockFollow (rateOfPlay);

    // The play state in locals for the run: the layer's samples are atomics, and the compiler
    // would otherwise store and reload every member around each write to them.
    double playPosition = position, passesMade = passes;
    float play = playGain, dub = dubGain;
    int lastDub = lastDubFrame;
    double phase = shifter.phaseNow();
    const float step = fadeStep;
    const double ppqStart = clock.start, ppqPerSample = clock.running ? clock.perSample : 0.0;

    // A clock that runs evenly moves the target by about rateOfPlay frames a sample, well under
    // a jump, and keeps it within the section: after the run's first sample no jump can be seen.
    // Its passes are a straight line through the run, finite throughout when finite at both ends.
    const double framesPerSample = std::abs (ppqPerSample * follow.speed / follow.beatsOfSection * follow.span * follow.frames);
    const bool evenClock = syncedPlayback && from < count && framesPerSample + 1.0 < follow.jump
                           && std::isfinite (clockPasses (ppqStart + from * ppqPerSample, follow))
                           && std::isfinite (clockPasses (ppqStart + (count - 1) * ppqPerSample, follow));

    // As the play state, what the samples read of the looper and its shifter stays in locals.
    const int frames = length;
    const PitchShifter heads = shifter;
    const double phaseStep = rateOfPlay * (1.0 - ratio), windowFrames = heads.windowFrames(); // phaseAfter's
    const float halfFade = 0.5f * settings.fade;
    const bool fades = settings.fade > 0.0f;

    for (int i = from; i < count; ++i)
    {
        const float in0 = safeInput (inL[i]);
        const float in1 = safeInput (inR[i]);
        if (evenClock && i > from)
            playPosition = clockTarget (clockPasses (ppqStart + i * ppqPerSample, follow), follow, passesMade);
        else if (syncedPlayback)
            followClock (ppqStart + i * ppqPerSample, follow, playPosition, passesMade, play);

        // Sounding: the gain only rises, so the loop is never silent here.
        play = std::min (1.0f, play + step);
        dub = dubbing ? std::min (1.0f, dub + step) : std::max (0.0f, dub - step);

        float readL, readR;
        if (shifting)
        {
            heads.readPairAt (phase, left, right, playPosition, direction, readL, readR);
            phase = floorMod (phase + phaseStep, windowFrames);
        }
        else
        {
            const auto point = left.pointAt (playPosition);
            readL = left.readAt (point);
            readR = right.readAt (point);
        }
        outL[i] += readL * level * play;
        outR[i] += readR * level * play;

        // dubSample's steps (the run never waits).
        const int frame = std::clamp ((int) playPosition, 0, frames - 1);
        if (frame != lastDub && (dub > 0.0f || fades))
        {
            const float keep = 1.0f - halfFade * play;
            auto& dubL = active[0][frame];
            auto& dubR = active[1][frame];
            const float newL = softClip (dubL.load (std::memory_order_relaxed) * keep + dub * in0, dubKnee, dubWidth);
            const float newR = softClip (dubR.load (std::memory_order_relaxed) * keep + dub * in1, dubKnee, dubWidth);
            layerCopy.ensureCopied (frame);
            dubL.store (newL, sampleStore);
            dubR.store (newR, sampleStore);
            lastDub = frame;
            peaks.update (frame, std::max (std::abs (newL), std::abs (newR)));
        }

        if (! syncedPlayback)
            playPosition = advanceFreePosition (playPosition, direction);
    }

    position = playPosition;
    passes = passesMade;
    playGain = play;
    dubGain = dub;
    lastDubFrame = lastDub;
    shifter.setPhase (phase);
    shown.position.store ((float) (position / length), std::memory_order_relaxed);
    return count;
}

void Looper::armedSample (std::int64_t bar, double barPosition, double ppq, double clockSpb, bool hostStopped) noexcept
{
    waiting = hostStopped;
    if (hostStopped)
    {
        armBar = -1;
    }
    else if (armBar < 0)
    {
        if ((barPosition - (double) bar) * beatsPerBar * clockSpb < 1.0) // first sample of a bar
            startRecording (ppq, clockSpb);
        else
            armBar = bar;
    }
    else if (bar != armBar)
    {
        startRecording (ppq, clockSpb);
    }
}

bool Looper::recordSample (float inL, float inR, std::int64_t bar, double clockSpb, bool hostStopped) noexcept
{
    if (synced && hostStopped)
    {
        // The host stopped a synced recording: keep its whole bars, or nothing.
        if (wholeBarsRecorded() < 1)
        {
            clear();
            return false;
        }
        closeLoop();
        return true; // the closed loop plays from this very sample
    }

    writeFrame (recorded, inL, inR);
    peaks.update (recorded, std::max (std::abs (inL), std::abs (inR)));
    ++recorded;

    if (settings.bars > 0 && recorded >= std::lround (clockSpb * beatsPerBar * settings.bars))
    {
        closeLoop (synced ? (double) (beatsPerBar * settings.bars) : 0.0);
    }
    else if (closeAtBar)
    {
        if (closeBar < 0)
            closeBar = bar;
        if (bar != closeBar)
            closeLoop();
    }
    if (state == LoopState::Recording && recorded >= longest)
        closeLoop();
    return false; // nothing is added while recording; the input passes
}

void Looper::seamSample (float inL, float inR, bool hostStopped) noexcept
{
    // Record the frames that follow the loop's end, then fade the head into them.
    if (seamCountdown <= 0 || hostStopped)
        return;
    const int frame = length + (crossfade - seamCountdown);
    layerCopy.ensureCopied (frame);
    writeFrame (frame, inL, inR);
    if (--seamCountdown == 0)
        finishSeam();
}

//==============================================================================
void Looper::startRecording (double ppq, double spb) noexcept
{
    layerCopy.stop();
    state = LoopState::Recording;
    recorded = 0;
    closeAtBar = false;
    closeBar = -1;
    peaks.startRecording();
    layers = 0;
    undoReady = false;
    redoReady = false;
    keptValid = false; // its audio is about to be overwritten
    synced = settings.sync;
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
    const int shortest = std::min (2 * crossfade, longest);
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
    position = settings.reverse ? length - 1 : 0.0;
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
    // The seam joins the loop's end to its head. What was recorded after the close continues the
    // end as it was played, so the head fades from it into the recorded head. When the sound
    // stopped at the close, it continues nothing: then a loop whose end already runs on into its
    // head (a phrase that fits the loop) stays as it is, and one whose end does not fades out at
    // its end and in at its head.
    for (int frame = 0; frame < crossfade; ++frame)
    {
        layerCopy.ensureCopied (frame);
        layerCopy.ensureCopied (length - crossfade + frame);
    }

    if (soundGoesOnAfterTheEnd())
        fadeHeadFromTheTail();
    else if (! endRunsIntoTheHead())
        fadeOutTheEndAndInTheHead();
}

bool Looper::soundGoesOnAfterTheEnd() const noexcept
{
    // Energy of the crossfade's length after the end, against the same length before it.
    double after = 0.0, before = 0.0;
    for (int c = 0; c < LoopBuffers::numChannels; ++c)
    {
        for (int i = 0; i < crossfade; ++i)
        {
            const double tail = activeSample (c, length + i);
            const double end = activeSample (c, length - crossfade + i);
            after += tail * tail;
            before += end * end;
        }
    }
    return after >= stoppedBelow * before;
}

bool Looper::endRunsIntoTheHead() const noexcept
{
    // The bends (second differences) across the wrap against the largest the sound makes on
    // either side of it.
    for (int c = 0; c < LoopBuffers::numChannels; ++c)
    {
        // Frame i of the loop played round: -1 is its last frame, 0 its first.
        const auto at = [&] (int i) { return (double) activeSample (c, i < 0 ? i + length : i); };
        const auto bend = [&] (int i) { return std::abs (at (i + 1) - 2.0 * at (i) + at (i - 1)); };
        double own = 0.0;
        for (int i = 2 - crossfade; i < crossfade - 1; ++i)
            if (i < -1 || i > 0)
                own = std::max (own, bend (i));
        if (std::max (bend (-1), bend (0)) > 2.0 * own + silentBend)
            return false;
    }
    return true;
}

void Looper::fadeHeadFromTheTail() noexcept
{
    // The head starts with the sound that followed the end and fades into the recorded head.
    for (int c = 0; c < LoopBuffers::numChannels; ++c)
    {
        auto* channel = buffers.channel (activeLayer, c);
        for (int i = 0; i < crossfade; ++i)
        {
            const float t = fadeCurve ((float) i / (float) crossfade);
            const float head = channel[i].load (std::memory_order_relaxed);
            const float tail = channel[length + i].load (std::memory_order_relaxed);
            channel[i].store (head * t + tail * (1.0f - t), sampleStore);
        }
    }
}

void Looper::fadeOutTheEndAndInTheHead() noexcept
{
    for (int c = 0; c < LoopBuffers::numChannels; ++c)
    {
        auto* channel = buffers.channel (activeLayer, c);
        for (int i = 0; i < crossfade; ++i)
        {
            const float in = fadeCurve ((float) i / (float) crossfade);
            const float out = 1.0f - fadeCurve ((float) (i + 1) / (float) crossfade);
            auto& head = channel[i];
            auto& end = channel[length - crossfade + i];
            head.store (head.load (std::memory_order_relaxed) * in, sampleStore);
            end.store (end.load (std::memory_order_relaxed) * out, sampleStore);
        }
    }
}

} // namespace qorv::kyt

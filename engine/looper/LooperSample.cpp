// The looper's per-sample half: playback (free or locked to the clock, with the section, speed,
// reverse and pitch), the overdub and FADE. Arming, recording and the seam are in LooperRecord.cpp;
// the per-chunk half (commands, hand-over, publishing) is in Looper.cpp.

#include "engine/looper/Looper.h"

#include "dsp/DspShared.h"
#include "dsp/SafeInput.h"
#include "dsp/Fade.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qorv::kyt
{

namespace
{
    // See Looper.cpp: release order lets a message-thread copy notice a write made after a
    // description change.
    constexpr auto sampleStore = std::memory_order_release;
} // namespace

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

inline bool Looper::followClock (double ppq, const ClockFollow& c, double& at, double& passesMade, float& gain) const noexcept
{
    const double u = clockPasses (ppq, c);
    if (! std::isfinite (u))
    {
        // A clock and a loop description too far apart for a double (a damaged loop) give no
        // position: the loop stays silent rather than reading at a position that is not a number.
        gain = 0.0f;
        return false;
    }
    const double target = clockTarget (u, c, passesMade);

    // The distance runs both ways around the section being played, so wrapping from its end to
    // its start is no jump.
    const bool inSection = at >= c.s0 && at <= c.s1;
    const double around = inSection ? c.s1 - c.s0 : c.frames;
    const double d = std::abs (target - at);
    const bool jumped = std::min (d, std::max (0.0, around - d)) > c.jump;
    at = target;
    return jumped;
}

inline void Looper::dubSample (float inL, float inR, std::atomic<float>* const* active, double at, float play,
                                float dub, bool passesEveryFrame, float edgeSlew, int& lastDub) noexcept
{
    // DUB and FADE touch each frame once per pass.
    const int frame = dubFrameAt (at, length);
    if (frame == lastDub || ! (dub > 0.0f || settings.fade > 0.0f) || waiting)
        return;

    dubStep (active, frame, 0.5f * settings.fade * play, dub, inL, inR, settings.reverse ? -1.0 : 1.0, passesEveryFrame,
             settings.sectionStart * length, settings.sectionEnd * length, edgeSlew, dubEdge, lastDub);
}

inline void Looper::dubStep (std::atomic<float>* const* active, int frame, float fadeNow, float dub, float inL, float inR,
                             double direction, bool passesEveryFrame, double s0, double s1, float edgeSlew, float& edge,
                             int& lastDub) noexcept
{
    // FADE's scaling joins the section's edges as the dub's writing does: a level step in the
    // older audio there would tick on every pass once the section opens back to the whole loop.
    // It joins along the fade's curve, not a straight line: compounded over the passes a FADE
    // runs, the line's corners would be heard against the older audio at full level.
    const auto step = [&] (int f)
    {
        edge = std::clamp (sectionEdgeGain (f, s0, s1, length, fadeStep), edge - edgeSlew, edge + edgeSlew);
        dubFrame (active, f, 1.0f - fadeNow * fadeCurve (edge), dub * edge, inL, inR, lastDub);
    };
    const int skipped = skippedFrame (lastDub, frame, direction, passesEveryFrame, length);
    if (skipped >= 0)
        step (skipped);
    step (frame);
}

void Looper::fadeOutLeavingDub (float inL, float inR, double at, double direction, bool passesEveryFrame) noexcept
{
    if (leavingDubGain <= 0.0f)
        return;
    leavingDubGain = std::max (0.0f, leavingDubGain - fadeStep);
    const int frame = dubFrameAt (at, length);
    if (frame == leavingDubFrame || waiting)
        return;

    // That layer is neither played nor copied now: it is written as it is.
    const double s0 = settings.sectionStart * length, s1 = settings.sectionEnd * length;
    const auto add = [&] (int f)
    {
        const float gain = leavingDubGain * sectionEdgeGain (f, s0, s1, length, fadeStep);
        for (int c = 0; c < LoopBuffers::numChannels; ++c)
        {
            auto& sample = buffers.channel (leavingDubLayer, c)[f];
            sample.store (sample.load (std::memory_order_relaxed) + gain * (c == 0 ? inL : inR), sampleStore);
        }
    };
    const int skipped = skippedFrame (leavingDubFrame, frame, direction, passesEveryFrame, length);
    if (skipped >= 0)
        add (skipped);
    add (frame);
    leavingDubFrame = frame;
}

inline void Looper::dubFrame (std::atomic<float>* const* active, int frame, float keep, float dub, float inL,
                              float inR, int& lastDub) noexcept
{
    auto& left = active[0][frame];
    auto& right = active[1][frame];
    // The layers add as they are, at any level: clipping here would squeeze a loud loop again on
    // every pass. What is heard is held by the output's soft clip, and a loop over full scale is
    // saved with its gain.
    const float newL = left.load (std::memory_order_relaxed) * keep + dub * inL;
    const float newR = right.load (std::memory_order_relaxed) * keep + dub * inR;
    beforeWriting (frame);
    left.store (newL, sampleStore);
    right.store (newR, sampleStore);
    lastDub = frame;
    peaks.update (frame, std::max (std::abs (newL), std::abs (newR)));
}

inline double Looper::advanceFreePosition (double from, double direction) const noexcept
{
    return stepWithinSection (from, direction * settings.speed, settings.sectionStart * length, settings.sectionEnd * length);
}

void Looper::fadeTheWrap (double at, double rateOfPlay) noexcept
{
    // readGoingOn moves a synced read on from the sample read; a free one it takes where it is.
    const double direction = settings.reverse ? -1.0 : 1.0;
    const double from = playsSynced() ? at : stepWithinSection (at, direction * settings.speed, 0.0, length);
    fadeTheReadAsItWent (from, wrapFadeLength (rateOfPlay));
}

void Looper::wrapTheSection (double from, double rateOfPlay, double& next) noexcept
{
    // A wrap waits for the crossfade under way, the read running on past the section's end
    // meanwhile.
    runningOn = heard() && readFade.running();
    if (runningOn)
        next = runOnFrom (from, rateOfPlay);
    else
        fadeTheWrap (from, rateOfPlay);
}

void Looper::followShifter (bool shifts) noexcept
{
    if (heard() && readFade.running())
        return; // meanwhile the read keeps its way, at most a crossfade's length
    fadeTheReadAsItWent (position);
    shifted = shifts;
}

void Looper::fadeOutCleared (float& outL, float& outR) noexcept
{
    float readL = 0.0f, readR = 0.0f;
    readFade.mixUnder (shifter, readL, readR);
    outL += readL * settings.level * clearedGain;
    outR += readR * settings.level * clearedGain;
}

void Looper::processSample (float inL, float inR, float& outL, float& outR, const LoopClock& clock) noexcept
{
    if (buffers.frames() == 0)
        return;
    if (state == LoopState::Empty)
    {
        if (readFade.running())
            fadeOutCleared (outL, outR);
        return;
    }

    // What is recorded or dubbed stays for good: one NaN from the host would poison the loop.
    inL = safeInput (inL);
    inR = safeInput (inR);

    // Under STRETCH the host's tempo brings the shifter in or takes it out: the read as it went,
    // at the tempo it went at, fades out.
    const bool wantsShifter = PitchShifter::shifts (shifterRatio (positiveOr (clock.samplesPerBeat, samplesPerBeat),
                                                                  playsSynced()));
    if (wantsShifter != shifted)
        followShifter (wantsShifter);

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
    const bool syncedPlayback = playsSynced();
    double rateOfPlay = settings.speed;

    if (syncedPlayback)
    {
        waiting = hostStopped;
        rateOfPlay = samplesPerBeat / clockSpb * settings.speed;
        if (hostStopped)
        {
            // The clock stands: the loop goes on as it went while it fades out, rather than
            // holding one frame.
            if (heard())
                position = stepWithinSection (position, direction * rateOfPlay, settings.sectionStart * length,
                                              settings.sectionEnd * length);
        }
        else
        {
            // A jump of the clock crossfades from the read as it went, and so does a new pass of a
            // section.
            const double lastRead = position;
            const double passesBefore = passes;
            const bool jumped = followClock (clock.ppq, clockFollow (rateOfPlay), position, passes, playGain);
            // A new pass, not a section moved by its settings: the read as it went leaves the section.
            const double goingOn = lastRead + direction * rateOfPlay;
            const bool leaves = goingOn >= settings.sectionEnd * length - 1.0 || goingOn < settings.sectionStart * length + 1.0;
            const bool wraps = ! jumped && passes != passesBefore && leaves && wrapFades();
            if (runningOn || wraps)
                wrapTheSection (lastRead, rateOfPlay, position); // rather than following the clock
            else if (jumped)
            {
                fadeTheReadAsItWent (lastRead);
            }
        }
    }
    else
    {
        waiting = false;
        hostStopped = false;
    }

    // A STOP fades the loop out straight; the host's transport fades it along a curve that leaves
    // and reaches silence without a corner, and a loop that played goes on playing when it starts.
    const bool sounding = state == LoopState::Playing || state == LoopState::Dubbing;
    if (sounding && ! hostStopped)
        playGain = std::min (1.0f, playGain + fadeStep);
    else if (! sounding)
        playGain = std::max (0.0f, playGain - fadeStep);
    const float transport = hostGain.next (! hostStopped);
    const bool dubbing = state == LoopState::Dubbing && ! hostStopped;
    dubGain = dubbing ? std::min (1.0f, dubGain + fadeStep) : std::max (0.0f, dubGain - fadeStep);
    const bool passesEveryFrame = rateOfPlay < 2.0;
    if ((playGain <= 0.0f || transport <= 0.0f) && dubGain <= 0.0f)
    {
        fadeOutLeavingDub (inL, inR, position, direction, passesEveryFrame);
        readFade.stop();
        return;
    }

    const double ratio = shifterRatio (clockSpb, syncedPlayback);
    const bool shifting = shifted;

    std::atomic<float>* const active[LoopBuffers::numChannels] { buffers.channel (activeLayer, 0), buffers.channel (activeLayer, 1) };
    const LoopChannel left = activeLoop (0), right = activeLoop (1);
    float readL, readR;
    readPlayed (left, right, shifting, direction, readL, readR);
    if (readFade.running())
        readFade.mixUnder (shifter, readL, readR);
    const float gain = playGain * transport;
    outL += readL * settings.level * gain;
    outR += readR * settings.level * gain;
    if (shifting)
        shifter.advance (rateOfPlay, ratio);

    dubSample (inL, inR, active, position, playGain, dubGain, passesEveryFrame, edgeSlewAt (rateOfPlay), lastDubFrame);
    // After the reads, as the dub's own write: the read fading out of the layer it leaves would
    // otherwise play the input the moment it is written there.
    fadeOutLeavingDub (inL, inR, position, direction, passesEveryFrame);

    if (! syncedPlayback)
    {
        // A wrap of the section crossfades, or waits for the crossfade under way, the read running
        // on past the section's end meanwhile.
        double next = advanceFreePosition (position, direction);
        if (runningOn || (wrapped (position, next, direction) && wrapFades()))
            wrapTheSection (position, rateOfPlay, next);
        position = next;
    }

    shown.position.store ((float) (position / length), std::memory_order_relaxed);
}

void Looper::process (const float* inL, const float* inR, float* outL, float* outR, int count, const LoopClockRun& clock) noexcept
{
    // An empty looper stays empty for the whole run (only a chunk's commands change its state) and
    // processSample leaves everything as it is, once a cleared loop has faded out: nothing to do.
    if (buffers.frames() != 0 && (state != LoopState::Empty || readFade.running()))
    {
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
    endChunk();
}

struct Looper::PlayRun
{
    ClockFollow follow;
    PitchShifter heads;
    LoopChannel left, right;
    std::atomic<float>* active[LoopBuffers::numChannels];
    double direction, ppqStart, ppqPerSample, phaseStep, windowFrames; // phaseStep, windowFrames: phaseAfter's
    float level, step, halfFade, edgeSlew;
    int frames;
    bool dubbing, fades, passesEveryFrame;
};

struct Looper::PlayState
{
    double position, passes, phase;
    float play, dub, edge;
    int lastDub;
};

int Looper::playRun (const float* inL, const float* inR, float* outL, float* outR, int from, int count, const LoopClockRun& clock) noexcept
{
    // processSample's steps for a loop that plays or dubs while the host runs, the seam done and
    // the clock's tempo already checked: none of that, nor the state, changes within the run.
    const bool hostStopped = clock.hasPpq && ! clock.isPlaying;
    if (buffers.frames() == 0 || ! (state == LoopState::Playing || state == LoopState::Dubbing) || length <= 0
        || seamCountdown > 0 || hostStopped || ! (clock.samplesPerBeat == clockTempo) || readFade.running() || runningOn
        || ! hostGain.isUp() || leavingDubGain > 0.0f)
        return from;

    const double clockSpb = clockTempoValid ? clockTempo : samplesPerBeat;
    const bool syncedPlayback = playsSynced();
    const double rateOfPlay = syncedPlayback ? samplesPerBeat / clockSpb * settings.speed : settings.speed;
    const double ratio = shifterRatio (clockSpb, syncedPlayback);
    const bool shifting = PitchShifter::shifts (ratio);
    if (shifting != shifted)
        return from; // processSample brings the shifter in or takes it out
    waiting = false;

    // What the samples read of the looper and its shifter, and the play state, in locals for the
    // run: the layer's samples are atomics, and the compiler would otherwise store and reload
    // every member around each write to them.
    PlayRun run { clockFollow (rateOfPlay),
                  shifter,
                  activeLoop (0),
                  activeLoop (1),
                  { buffers.channel (activeLayer, 0), buffers.channel (activeLayer, 1) },
                  settings.reverse ? -1.0 : 1.0,
                  clock.start,
                  clock.running ? clock.perSample : 0.0,
                  rateOfPlay * (1.0 - ratio),
                  (double) shifter.windowFrames(),
                  settings.level,
                  fadeStep,
                  0.5f * settings.fade,
                  edgeSlewAt (rateOfPlay),
                  length,
                  state == LoopState::Dubbing,
                  settings.fade > 0.0f,
                  rateOfPlay < 2.0 };
    PlayState now { position, passes, shifter.phaseNow(), playGain, dubGain, dubEdge, lastDubFrame };

    // A clock that runs evenly moves the target by about rateOfPlay frames a sample, well under
    // a jump, and keeps it within the section: after the run's first sample no jump can be seen.
    // Its passes are a straight line through the run, finite throughout when finite at both ends.
    // Any other clock (a damaged loop's), and a jump at the first sample, which crossfades, go
    // sample by sample.
    // A wrap of the section that crossfades goes sample by sample too: the run ends before it.
    const ClockFollow& follow = run.follow;
    const double framesPerSample = std::abs (run.ppqPerSample * follow.speed / follow.beatsOfSection * follow.span * follow.frames);
    const bool wrapsFade = wrapFades();
    int end = count;
    if (syncedPlayback)
    {
        const double firstPpq = run.ppqStart + from * run.ppqPerSample;
        const bool evenClock = framesPerSample + 1.0 < follow.jump && std::isfinite (clockPasses (firstPpq, follow))
                               && std::isfinite (clockPasses (run.ppqStart + (count - 1) * run.ppqPerSample, follow));
        double at = position, passesMade = passes;
        float gain = playGain;
        if (! evenClock || followClock (firstPpq, follow, at, passesMade, gain))
            return from;
        if (wrapsFade)
            end = passesMade != passes ? from : firstClockWrap (run, passesMade, from + 1, count);
    }
    else if (wrapsFade)
    {
        end = firstFreeWrap (position, run.direction, from, count);
    }
    if (end <= from)
        return from;

    const auto playPiece = [&] (auto followed, int first, int pastLast) noexcept
    {
        constexpr Follow way = decltype (followed)::value;
        if (shifting)
            playSamples<way, true> (run, now, inL, inR, outL, outR, first, pastLast);
        else
            playSamples<way, false> (run, now, inL, inR, outL, outR, first, pastLast);
    };
    if (! syncedPlayback)
        playPiece (std::integral_constant<Follow, Follow::free>(), from, end);
    else
        playPiece (std::integral_constant<Follow, Follow::evenClock>(), from, end);

    position = now.position;
    passes = now.passes;
    playGain = now.play;
    dubGain = now.dub;
    dubEdge = now.edge;
    lastDubFrame = now.lastDub;
    shifter.setPhase (now.phase);
    shown.position.store ((float) (position / length), std::memory_order_relaxed);
    return end;
}

int Looper::firstClockWrap (const PlayRun& run, double passesMade, int from, int count) const noexcept
{
    // The passes rise with the clock: one look at the run's last sample tells whether a new pass
    // begins in it, which is once a pass at most.
    const auto passesAt = [&] (int i) { return clockPasses (run.ppqStart + i * run.ppqPerSample, run.follow); };
    const double next = passesMade + 1.0;
    if (from >= count || ! (passesAt (count - 1) >= next))
        return count;
    int i = from;
    while (passesAt (i) < next)
        ++i;
    return i;
}

int Looper::firstFreeWrap (double at, double direction, int from, int count) const noexcept
{
    // The same moves as the run's own.
    for (int i = from; i < count; ++i)
    {
        const double next = advanceFreePosition (at, direction);
        if (wrapped (at, next, direction))
            return i;
        at = next;
    }
    return count;
}

template <Looper::Follow follow, bool shifting>
void Looper::playSamples (const PlayRun& run, PlayState& played, const float* inL, const float* inR, float* outL, float* outR,
                          int from, int to) noexcept
{
    const PlayRun r = run;
    double playPosition = played.position, passesMade = played.passes, phase = played.phase;
    float play = played.play, dub = played.dub, edge = played.edge;
    int lastDub = played.lastDub;

    for (int i = from; i < to; ++i)
    {
        const float in0 = safeInput (inL[i]);
        const float in1 = safeInput (inR[i]);
        if (follow == Follow::evenClock && i > from)
            playPosition = clockTarget (clockPasses (r.ppqStart + i * r.ppqPerSample, r.follow), r.follow, passesMade);
        else if constexpr (follow != Follow::free)
            followClock (r.ppqStart + i * r.ppqPerSample, r.follow, playPosition, passesMade, play); // no jump: playRun looked

        // Sounding: the gain only rises, so the loop is never silent here.
        play = std::min (1.0f, play + r.step);
        dub = r.dubbing ? std::min (1.0f, dub + r.step) : std::max (0.0f, dub - r.step);

        float readL, readR;
        if constexpr (shifting)
        {
            r.heads.readPairAt (phase, r.left, r.right, playPosition, r.direction, readL, readR);
            phase = floorMod (phase + r.phaseStep, r.windowFrames);
        }
        else
        {
            const auto point = r.left.pointAt (playPosition);
            readL = r.left.readAt (point);
            readR = r.right.readAt (point);
        }
        outL[i] += readL * r.level * play;
        outR[i] += readR * r.level * play;

        // dubSample's steps (the run never waits).
        const int frame = dubFrameAt (playPosition, r.frames);
        if (frame != lastDub && (dub > 0.0f || r.fades))
        {
            dubStep (r.active, frame, r.halfFade * play, dub, in0, in1, r.direction, r.passesEveryFrame, r.follow.s0,
                     r.follow.s1, r.edgeSlew, edge, lastDub);
        }

        if constexpr (follow == Follow::free)
            playPosition = advanceFreePosition (playPosition, r.direction);
    }

    played = { playPosition, passesMade, phase, play, dub, edge, lastDub };
}

} // namespace qorv::kyt

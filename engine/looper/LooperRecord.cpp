// The looper's recording half, sample by sample: arming on the bar line, recording and closing a
// loop, and the seam at its end. Playback, the overdub and FADE are in LooperSample.cpp.

#include "engine/looper/Looper.h"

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

inline void Looper::writeFrame (int frame, float left, float right) noexcept
{
    beforeWriting (frame);
    buffers.channel (activeLayer, 0)[frame].store (left, sampleStore);
    buffers.channel (activeLayer, 1)[frame].store (right, sampleStore);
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
        // The host stopped a synced recording: nothing more comes in, and the loop keeps the
        // whole bars it filled, or nothing. (A STOP, which the user times, keeps every frame.)
        const int wholeBars = wholeBarsRecorded();
        if (wholeBars < 1)
        {
            clear();
            return false;
        }
        const auto barFrames = std::lround (beatsPerBar * samplesPerBeat * wholeBars);
        closeLoop ((double) (beatsPerBar * wholeBars), (int) std::min ((long) recorded, barFrames));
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
            closeLoop (0.0, recorded - 1); // this first frame of the new bar begins the seam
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

void Looper::closeLoop (double beatsAtClose, int framesKept) noexcept
{
    const int shortest = std::min (2 * crossfade, longest);
    length = std::max (framesKept < 0 ? recorded : std::min (framesKept, recorded), shortest);
    loopBeats = 0.0;

    if (synced)
    {
        // A synced loop keeps every frame it was given and is played stretched over its bars:
        // loopBeats of the clock run through length frames. Its samples per beat follow its
        // length, so that STRETCH plays it at the pitch it was recorded at.
        if (beatsAtClose > 0.0)
            loopBeats = beatsAtClose;
        else if (settings.bars > 0)
            loopBeats = (double) (beatsPerBar * settings.bars);
        else
            loopBeats = beatsPerBar * std::max (1.0, std::round (length / (beatsPerBar * samplesPerBeat)));
        samplesPerBeat = length / loopBeats;
    }

    state = LoopState::Playing;
    position = settings.reverse ? length - 1 : 0.0;
    playGain = 0.0f;
    readFade.stop();
    runningOn = false;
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
        beforeWriting (frame);
        beforeWriting (length - crossfade + frame);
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

#include "engine/echo/EchoUnit.h"

#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/SafeInput.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Width.h"
#include "engine/echo/Kinds.h"
#include "engine/echo/InputAndOutput.h"
#include "engine/echo/ReverseWindows.h"

#include <algorithm>
#include <cmath>

// ECHO's sample loop, per kind and width: the input taken in, the reads (the wow, or REVERSE's
// windows), the feedback path through the filters and the saturator, the writes and the output.

namespace qorv::kyt
{

using namespace echo;

template <EchoKind kind, int W>
void EchoUnit::run (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                    int count) noexcept
{
    using Frame = simd::Stereo<W>;
    using Frames = simd::StereoTwice<W>;
    using Windows = ReverseWindows<W>;
    constexpr bool bucket = kind == EchoKind::bucket;
    constexpr bool reverse = kind == EchoKind::reverse;
    // DIGITAL has no wow and REVERSE reads its windows without it; their wow phases stand still,
    // which nobody hears: a change of kind clears them.
    constexpr bool wobbles = kind == EchoKind::tape || bucket;

    // The running state in locals for the run: the lines and the outputs are floats, and the
    // compiler would otherwise store and reload every float member around each write to them.
    const double rate = sampleRate;
    const double wowSlowSamples = slowWowSeconds * rate * (double) wowDepth;
    const double wowFastSamples = fastWowSeconds * rate * (double) wowDepth;
    const bool wows = wobbles && wowDepth > 0.0f;
    if (! wows) // the oscillators' sines stand still: take them afresh when the wow comes back
        wowCountdown = 0;
    int countdown = wowCountdown;
    double sSlow = slowSin, cSlow = slowCos, sFast = fastSin, cFast = fastCos;
    const double tsSlow = slowTurnSin, tcSlow = slowTurnCos, tsFast = fastTurnSin, tcFast = fastTurnCos;
    const double maxDelay = (double) (lines.length() - 8);
    auto line = lines.beginRun();
    const double target = targetTime, glide = glideCoef;
    const double slowStep = slowIncrement, fastStep = fastIncrement;
    const float toneStep = 1.0f - tonePole, highPassStep = 1.0f - highPassPole;
    const float feedbackGain = feedback, driveGain = drive, outputLevel = ringOut.level.target();
    LevelGlide level = ringOut.level;
    const bool clips = kind == EchoKind::digital && hardClip;
    const bool pingPongNow = pingPong;

    double time = currentTime;
    double phaseSlow = wowPhaseSlow, phaseFast = wowPhaseFast;
    double phase = reversePhase, window = reverseWindow, step = reverseStep;
    auto tone = Frame::of (toneLeft, toneRight);
    auto tone2 = Frame::of (toneLeft2, toneRight2);
    auto lowForHighPass = Frame::of (highPassLeft, highPassRight);

    // Unfed, the input fades out; once it has, nothing is taken from the input buffers.
    const bool feeding = ringOut.takesInput;
    const bool inputGone = ringOut.inputGone();
    if (inputGone)
        inLeft = inRight = nullptr;

    // The fades only ever finish within a run: one that is not running at its start does not run.
    const bool writeFading = ringOut.inputFading();
    const bool routingFading = pingPongNow ? ! pingPongFade.isUp() : ! pingPongFade.isDown();
    const bool kindFading = ringOut.kind.fading();

    for (int start = 0; start < count; start += pieceSamples)
    {
        // The piece's input made safe before the first sample, and its output added after the last:
        // a batch at a time, outside the sample loop. The input is all read before any output is
        // added, as the engine's in-place run needs.
        const int n = std::min (pieceSamples, count - start);
        alignas (16) float safeLeft[pieceSamples], safeRight[pieceSamples];
        alignas (16) float heardFrames[2 * pieceSamples], heardGain[pieceSamples];
        safeInputs<W> (inLeft == nullptr ? nullptr : inLeft + start, safeLeft, n);
        safeInputs<W> (inRight == nullptr ? nullptr : inRight + start, safeRight, n);

        // With the input at full level and the routing still, what each sample writes before its
        // feedback is known for the whole piece: it is built here, a batch at a time.
        const bool inputSettled = ! writeFading && ! routingFading;
        alignas (16) float inputFrames[2 * pieceSamples + 2];
        if (inputSettled)
            takeInputFrames<W> (safeLeft, safeRight, pingPongNow, inputFrames, n);

        // A time that has reached its target stays on it (each glide step adds 0), and so does the
        // REVERSE window: neither is worked out again for the piece.
        const bool gliding = ! (time == target);
        if constexpr (reverse)
        {
            if (! gliding)
            {
                const double w = std::max (time, reverseMinWindow);
                if (w != window)
                {
                    window = w;
                    step = 1.0 / w;
                }
            }
        }

        bool ranAhead = false;
        if constexpr (reverse)
        {
            // Where every read of the piece falls on frames written before it, the reads do not wait for
            // the feedback: they are all taken first, then only the filters run sample by sample, then
            // the saturator and the writes two samples at a time. The same operations on the same values
            // as the sample loop below, which takes the pieces that read what they write.
            if (inputSettled && window > (double) n)
            {
                if (n % 2 != 0) // the last register's second sample: written nowhere
                    inputFrames[2 * n] = inputFrames[2 * n + 1] = 0.0f;
                const double timeBefore = time, phaseBefore = phase, windowBefore = window, stepBefore = step;
                auto ahead = line;
                ranAhead = true;
                auto lastDistance = simd::Pairs<W>::all (0.0);
                for (int k = 0; k < n; ++k)
                {
                    if (gliding)
                        time = follow (time, target, glide);
                    const double w = std::max (time, reverseMinWindow);
                    if (gliding && w != window)
                    {
                        window = w;
                        step = 1.0 / w;
                    }
                    const auto windows = Windows::at (phase, window, minDelay, maxDelay);
                    // The newest of the four points is more than distance - 2 samples old; the piece has
                    // written k of them by now.
                    if (simd::any (simd::less (windows.distance, simd::Pairs<W>::all ((double) k + 3.0))))
                    {
                        ranAhead = false;
                        break;
                    }
                    Frame first, second;
                    ahead.readCubicTwice<W> (windows.distance, first, second);
                    ahead.advance();
                    lastDistance = windows.distance;
                    windows.mix (first, second, recirculationFloor).store (heardFrames + 2 * k);
                    phase = wrapOnce (phase + step);
                }

                if (ranAhead)
                {
                    // The next piece reads on backwards from where this one ends: its frames are
                    // fetched while this one filters and writes.
                    ahead.prefetchBehind ((int) simd::low (lastDistance), n + 4);
                    ahead.prefetchBehind ((int) simd::high (lastDistance), n + 4);
                    alignas (16) float highPassed[2 * pieceSamples + 2];
                    for (int k = 0; k < n; ++k)
                    {
                        tone = flushTinyEach (followEach (tone, Frame::load (heardFrames + 2 * k), toneStep), recirculationFloor);
                        lowForHighPass = flushTinyEach (followEach (lowForHighPass, tone, highPassStep), recirculationFloor);
                        (tone - lowForHighPass).store (highPassed + 2 * k);
                    }
                    if (n % 2 != 0)
                        Frame::all (0.0f).store (highPassed + 2 * n);

                    // Two samples at a time: each does what the sample loop does to one.
                    alignas (16) float writtenFrames[2 * pieceSamples + 2];
                    for (int k = 0; k < n; k += 2)
                    {
                        const Frames y = feedbackGain * Frames::loadTwoAligned (highPassed + 2 * k);
                        const Frames fed = padeTanhEach (y * driveGain) / Frames::all (driveGain);
                        const Frames written = Frames::loadTwoAligned (inputFrames + 2 * k) + (pingPongNow ? crossed (fed) : fed);
                        flushTinyEach (written, recirculationFloor).storeTwoAligned (writtenFrames + 2 * k);
                    }
                    for (int k = 0; k < n; ++k)
                    {
                        line.write (Frame::load (writtenFrames + 2 * k));
                        line.advance();
                    }
                    if (kindFading)
                        for (int k = 0; k < n; ++k)
                            heardGain[k] = ringOut.kind.gain();
                }
                else
                {
                    time = timeBefore;
                    phase = phaseBefore;
                    window = windowBefore;
                    step = stepBefore;
                }
            }
        }

        for (int k = 0; k < n && ! ranAhead; ++k)
        {
            if (gliding)
                time = follow (time, target, glide);

            // Read before this sample's write: with delay >= 2 the newest point is at most the slot
            // about to be written, with weight 0 there.
            Frame tap;
            if constexpr (reverse)
            {
                // Two windows half a cycle apart; the distance grows by two samples while the write
                // position grows by one, so each plays the line backwards at normal speed.
                const double w = std::max (time, reverseMinWindow);
                if (gliding && w != window) // the window moves only while the time glides
                {
                    window = w;
                    step = 1.0 / w;
                }
                const auto windows = Windows::at (phase, window, minDelay, maxDelay);
                Frame first, second;
                line.readCubicTwice<W> (windows.distance, first, second);
                tap = windows.mix (first, second, recirculationFloor);
                phase = wrapOnce (phase + step);
            }
            else
            {
                double delay = time;
                if constexpr (wobbles)
                {
                    const double slow = phaseSlow, fast = phaseFast;
                    phaseSlow = wrapOnce (phaseSlow + slowStep);
                    phaseFast = wrapOnce (phaseFast + fastStep);
                    if (wows)
                    {
                        if (--countdown < 0)
                        {
                            sSlow = std::sin (twoPi * slow);
                            cSlow = std::cos (twoPi * slow);
                            sFast = std::sin (twoPi * fast);
                            cFast = std::cos (twoPi * fast);
                            countdown = wowAnchorSamples - 1;
                        }
                        delay += wowSlowSamples * sSlow + wowFastSamples * sFast;
                        // On to the next sample's phases.
                        const double nextSlow = sSlow * tcSlow + cSlow * tsSlow;
                        cSlow = cSlow * tcSlow - sSlow * tsSlow;
                        sSlow = nextSlow;
                        const double nextFast = sFast * tcFast + cFast * tsFast;
                        cFast = cFast * tcFast - sFast * tsFast;
                        sFast = nextFast;
                    }
                }
                delay = std::clamp (delay, minDelay, maxDelay);
                tap = flushTinyEach (line.readCubic<W> (delay), recirculationFloor);
            }

            // The feedback path: tone low-pass (two poles in BUCKET), high-pass, then the clip or the
            // saturator.
            tone = flushTinyEach (followEach (tone, tap, toneStep), recirculationFloor);
            Frame filtered = tone;
            if constexpr (bucket)
            {
                tone2 = flushTinyEach (followEach (tone2, filtered, toneStep), recirculationFloor);
                filtered = tone2;
            }
            lowForHighPass = flushTinyEach (followEach (lowForHighPass, filtered, highPassStep), recirculationFloor);
            const Frame h = filtered - lowForHighPass;
            Frame outTap = tap;
            if constexpr (bucket)
                outTap = flushTinyEach (h, recirculationFloor);

            const Frame y = feedbackGain * h;
            // Rational tanh: reaches exactly 1 at z = 3, so each feedback sample stays within 1 / drive.
            const Frame fed = clips ? clampEach (y, -2.0f, 2.0f) : padeTanhEach (y * driveGain) / Frame::all (driveGain);

            Frame written;
            if (inputSettled)
                written = Frame::load (inputFrames + 2 * k) + (pingPongNow ? crossed (fed) : fed);
            else
            {
                // After restart() or when fed again the input fades in, unfed it fades out; a change
                // of ping-pong crossfades the routing.
                const float inGain = ! writeFading || (feeding && ringOut.input.isUp()) ? 1.0f : ringOut.inputGain();
                const float inL = inGain * safeLeft[k];
                const float inR = inGain * safeRight[k];
                if (! routingFading)
                {
                    // Ping-pong: (inL + inR) / 2 + the right feedback into the left line, the left feedback
                    // into the right one (0 + it, which the flush below makes the same bits as it).
                    written = pingPongNow ? Frame::of ((inL + inR) * 0.5f, 0.0f) + crossed (fed) : Frame::of (inL, inR) + fed;
                }
                else
                {
                    // Straight: each line takes its own input and feedback. Ping-pong: the input enters the
                    // left line only and each line's feedback the other line, so the repeats alternate sides.
                    const float fbLeft = fed.left(), fbRight = fed.right();
                    const float straightLeft = inL + fbLeft, straightRight = inR + fbRight;
                    const float pingLeft = (inL + inR) * 0.5f + fbRight, pingRight = fbLeft;
                    float writeLeft = pingPongNow ? pingLeft : straightLeft;
                    float writeRight = pingPongNow ? pingRight : straightRight;
                    if (pingPongNow ? ! pingPongFade.isUp() : ! pingPongFade.isDown())
                    {
                        const float share = pingPongFade.next (pingPongNow);
                        writeLeft = straightLeft + share * (pingLeft - straightLeft);
                        writeRight = straightRight + share * (pingRight - straightRight);
                    }
                    written = Frame::of (writeLeft, writeRight);
                }
            }
            line.write (flushTinyEach (written, recirculationFloor));
            line.advance();

            // The kind in use fades out while another one is asked for (and back in should it be
            // asked for again before it is gone).
            if (kindFading)
                heardGain[k] = ringOut.kind.gain();
            outTap.store (heardFrames + 2 * k);
        }

        if (! feeding)
        {
            // Ringing out: how long the output has stayed below the floor, sample by sample, so
            // that it does not depend on how the caller splits its runs.
            const int loudest = inputGone ? QuietCount::lastLoud (heardFrames, heardFrames + 1, 2, n, silenceFloor) : -1;
            ringOut.quiet.countRun (inputGone, loudest, n);
        }

        float* const left = outLeft + start;
        float* const right = outRight + start;
        const bool levelMoving = level.moving();
        int k = ! kindFading && ! levelMoving ? addHeard<W> (heardFrames, outputLevel, left, right, n) : 0;
        for (; k < n; ++k)
        {
            const float heardLevel = level.next();
            const float gain = kindFading ? heardLevel * heardGain[k] : heardLevel;
            left[k] += gain * heardFrames[2 * k];
            right[k] += gain * heardFrames[2 * k + 1];
        }
    }
    ringOut.level = level;

    lines.endRun (line);
    currentTime = time;
    wowCountdown = countdown;
    slowSin = sSlow;
    slowCos = cSlow;
    fastSin = sFast;
    fastCos = cFast;
    wowPhaseSlow = phaseSlow;
    wowPhaseFast = phaseFast;
    reversePhase = phase;
    reverseWindow = window;
    reverseStep = step;
    toneLeft = tone.left();
    toneRight = tone.right();
    toneLeft2 = tone2.left();
    toneRight2 = tone2.right();
    highPassLeft = lowForHighPass.left();
    highPassRight = lowForHighPass.right();
}

void EchoUnit::runKindInUse (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept
{
    simd::atWidth (simd::widest(), [&] (auto picked) noexcept
    {
        constexpr int W = simd::inlineLanes<decltype (picked)::value>;
        switch ((EchoKind) kindInUse())
        {
            case EchoKind::tape: run<EchoKind::tape, W> (inLeft, inRight, outLeft, outRight, count); break;
            case EchoKind::digital: run<EchoKind::digital, W> (inLeft, inRight, outLeft, outRight, count); break;
            case EchoKind::bucket: run<EchoKind::bucket, W> (inLeft, inRight, outLeft, outRight, count); break;
            case EchoKind::reverse: run<EchoKind::reverse, W> (inLeft, inRight, outLeft, outRight, count); break;
        }
    });
}

} // namespace qorv::kyt

#include "engine/EchoUnit.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace qorv::kyt
{

namespace
{
    // Per kind: glide time constant (s), feedback high-pass corner (Hz), slow wow rate (Hz).
    constexpr double glideSeconds[numEchoKinds] { 0.12, 0.01, 0.12, 0.12 };
    constexpr double highPassHz[numEchoKinds] { 90.0, 30.0, 140.0, 90.0 };
    constexpr double slowWowHz[numEchoKinds] { 0.55, 0.55, 0.9, 0.55 };
    constexpr double fastWowHz = 6.3;
    constexpr double slowWowSeconds = 0.0035; // the slow oscillator swings +-3.5 ms at full depth
    constexpr double fastWowSeconds = 0.0006; // the fast one +-0.6 ms
    constexpr float bucketToneHz = 3000.0f;
    constexpr float bucketWowScale = 0.35f;
    constexpr double reverseMinWindow = 64.0;
    // The level's glide takes its target once this close to it.
    constexpr float levelArrival = 1.0e-6f;
    // After the farthest read, the tone and high-pass filters settle for this long (the 30 Hz
    // high-pass falls by e^-9 in it).
    constexpr double settleSeconds = 0.05;

    // EchoUnit::run takes its input and adds its output a piece of at most this many samples at a time.
    constexpr int pieceSamples = 64;

    /** safeInput (in, i) of samples 0 .. n - 1 into out; on x86-64 four at a time. */
    void takeSafeInput (const float* in, float* out, int n) noexcept
    {
        int i = 0;
        if (in == nullptr)
        {
            std::fill (out, out + n, 0.0f);
            return;
        }
#if defined(__SSE2__)
        // A sample beyond the limit (infinities included) goes to the limit with its sign, a NaN to 0.
        const __m128 limit = _mm_set1_ps (1.0e6f), minusLimit = _mm_set1_ps (-1.0e6f);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 x = _mm_loadu_ps (in + i);
            _mm_storeu_ps (out + i, _mm_and_ps (_mm_cmpord_ps (x, x), _mm_min_ps (_mm_max_ps (x, minusLimit), limit)));
        }
#endif
        for (; i < n; ++i)
            out[i] = safeInput (in[i]);
    }

#if defined(__SSE2__)
    /** The input part of what each sample writes, as frames (left, right): the input's own
        channels, or with ping-pong their mean into the left line and nothing into the right. The
        bits of the sample loop's (inL + inR) * 0.5f and 1 * in. */
    void takeInputFrames (const float* left, const float* right, bool pingPong, float* frames, int n) noexcept
    {
        int i = 0;
        const __m128 half = _mm_set1_ps (0.5f);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 l = _mm_load_ps (left + i), r = _mm_load_ps (right + i);
            const __m128 a = pingPong ? _mm_mul_ps (_mm_add_ps (l, r), half) : l;
            const __m128 b = pingPong ? _mm_setzero_ps() : r;
            _mm_store_ps (frames + 2 * i, _mm_unpacklo_ps (a, b));
            _mm_store_ps (frames + 2 * i + 4, _mm_unpackhi_ps (a, b));
        }
        for (; i < n; ++i)
        {
            frames[2 * i] = pingPong ? (left[i] + right[i]) * 0.5f : left[i];
            frames[2 * i + 1] = pingPong ? 0.0f : right[i];
        }
    }

    /** REVERSE's two windows, half a cycle apart, in the two lanes of a register: twice each one's
        phase, and the distance it reads back, clamped to the line. phase lies in [0, 1), so
        wrapping phase + 0 and phase + 0.5 takes at most one 1 off. */
    struct ReverseWindows
    {
        __m128d twoF, distance;
    };

    inline ReverseWindows reverseWindows (double phase, double window, double minDelay, double maxDelay) noexcept
    {
        __m128d f = _mm_add_pd (_mm_set1_pd (phase), _mm_setr_pd (0.0, 0.5));
        f = _mm_sub_pd (f, _mm_and_pd (_mm_cmpge_pd (f, _mm_set1_pd (1.0)), _mm_set1_pd (1.0)));
        const __m128d twoF = _mm_mul_pd (_mm_set1_pd (2.0), f);
        const __m128d distance = _mm_min_pd (_mm_max_pd (_mm_add_pd (_mm_mul_pd (twoF, _mm_set1_pd (window)), _mm_set1_pd (1.0)),
                                                         _mm_set1_pd (minDelay)),
                                             _mm_set1_pd (maxDelay));
        return { twoF, distance };
    }
#endif
} // namespace

void EchoUnit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    lines.prepare ((int) ((size_t) (lineSeconds * sampleRate) + (size_t) lineExtra));
    for (auto* fade : { &kindFade, &writeFade, &pingPongFade })
        fade->prepare (fadeSeconds, sampleRate);
    levelCoef = smoothingCoef (levelSeconds, sampleRate);
    coefficientKind = -1;
    toneCorner = -1.0f;
    chunkReady = false;
    reset();
}

void EchoUnit::clear() noexcept
{
    lines.reset();
    currentTime = 0.0;
    wowPhaseSlow = wowPhaseFast = 0.0;
    wowCountdown = 0;
    toneLeft = toneRight = 0.0f;
    highPassLeft = highPassRight = 0.0f;
    toneLeft2 = toneRight2 = 0.0f;
    reversePhase = 0.0;
    kindFade.jumpTo (true);
    routingStarted = false;
    quietSamples = 0;
    unused = true;
}

void EchoUnit::reset() noexcept
{
    clear();
    writeFade.jumpTo (true);
    takesInput = true;
}

void EchoUnit::restart() noexcept
{
    clear();
    writeFade.jumpTo (false);
}

void EchoUnit::computeKindCoefficients() noexcept
{
    const auto k = (size_t) kindInUse;
    glideCoef = onePoleFromSeconds (glideSeconds[k], sampleRate);
    highPassPole = (float) poleFromHz (highPassHz[k], sampleRate);
    slowIncrement = slowWowHz[k] / sampleRate;
    fastIncrement = fastWowHz / sampleRate;
    slowTurnSin = std::sin (twoPi * slowIncrement);
    slowTurnCos = std::cos (twoPi * slowIncrement);
    fastTurnSin = std::sin (twoPi * fastIncrement);
    fastTurnCos = std::cos (twoPi * fastIncrement);
    drive = kindInUse == (int) EchoKind::bucket ? 1.8f : 1.1f;
    coefficientKind = kindInUse;
}

void EchoUnit::computeTonePole (float corner) noexcept
{
    tonePole = (float) poleFromHz ((double) corner, sampleRate);
    toneCorner = corner;
}

void EchoUnit::setSettings (const EchoSettings& settings) noexcept
{
    if (! isPrepared())
        return;

    // A new kind waits until the echo of the old one has faded out (in process), then the lines
    // are cleared for it; an unused unit holds nothing to fade.
    kindAskedFor = std::clamp (settings.kind, 0, numEchoKinds - 1);
    if (kindAskedFor != kindInUse && (unused || kindFade.isDown()))
    {
        if (! unused)
            restart();
        kindInUse = kindAskedFor;
    }
    if (coefficientKind != kindInUse)
        computeKindCoefficients();

    const bool reverse = kindInUse == (int) EchoKind::reverse;
    const bool bucket = kindInUse == (int) EchoKind::bucket;

    const double length = (double) lines.length();
    const double limit = reverse ? length / 2.0 - 8.0 : length - 8.0;
    targetTime = clampSetting (settings.time, minDelay, limit);
    if (! (currentTime > 0.0)) // not started: no glide on the first chunk
        currentTime = targetTime;

    float corner = bucket ? std::min (settings.tone, bucketToneHz) : settings.tone;
    corner = clampSetting (corner, 200.0f, 16000.0f);
    if (corner != toneCorner)
        computeTonePole (corner);

    const float wow = clampSetting (settings.wow, 0.0f, 1.0f);
    wowDepth = kindInUse == (int) EchoKind::digital ? 0.0f : (bucket ? wow * bucketWowScale : wow);

    feedback = clampSetting (settings.feedback, 0.0f, maxFeedback);
    if (feedback < 1.0e-6f) // -120 dB per repeat: nothing to hear, only denormals to make
        feedback = 0.0f;
    hardClip = kindInUse == (int) EchoKind::digital && feedback <= 1.0f;
    pingPong = settings.pingPong;
    if (! routingStarted)
        pingPongFade.jumpTo (pingPong);
    routingStarted = true;

    // Below -180 dB the echo is inaudible; a smaller gain would only make denormal outputs.
    level = clampSetting (settings.level, 0.0f, maxLevel);
    if (level < 1.0e-9f)
        level = 0.0f;

    chunkReady = true;
}

int EchoUnit::ringOutSamples() const noexcept
{
    const double longest = std::max (currentTime, targetTime);
    const double reach = kindInUse == (int) EchoKind::reverse
                             ? 2.0 * std::max (longest, reverseMinWindow) + 2.0
                             : longest + (slowWowSeconds + fastWowSeconds) * sampleRate * (double) wowDepth + 2.0;
    return (int) std::min (reach, (double) lines.length()) + (int) (settleSeconds * sampleRate);
}

void EchoUnit::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                        int count) noexcept
{
    if (! isPrepared() || ! chunkReady || count < 1)
        return;

    if (unused && ! takesInput) // nothing in it and nothing to take: it sleeps
        return;

    if (! (currentTime > 0.0)) // cleared since the last set-up: start at the target, no glide
        currentTime = targetTime;
    if (unused) // nothing to hear yet: no glide either
        levelNow = level;

    switch ((EchoKind) kindInUse)
    {
        case EchoKind::tape: run<EchoKind::tape> (inLeft, inRight, outLeft, outRight, count); break;
        case EchoKind::digital: run<EchoKind::digital> (inLeft, inRight, outLeft, outRight, count); break;
        case EchoKind::bucket: run<EchoKind::bucket> (inLeft, inRight, outLeft, outRight, count); break;
        case EchoKind::reverse: run<EchoKind::reverse> (inLeft, inRight, outLeft, outRight, count); break;
    }
    unused = false;

    // Unfed and quiet for longer than anything in the lines could take to come out: rung out.
    if (! takesInput && quietSamples >= ringOutSamples())
        restart();
}

template <EchoKind kind>
void EchoUnit::run (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                    int count) noexcept
{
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
    const float feedbackGain = feedback, driveGain = drive, outputLevel = level;
    float heardLevel = levelNow;
    const bool clips = kind == EchoKind::digital && hardClip;
    const bool pingPongNow = pingPong;

    double time = currentTime;
    double phaseSlow = wowPhaseSlow, phaseFast = wowPhaseFast;
    double phase = reversePhase, window = reverseWindow, step = reverseStep;
    auto tone = StereoPair::of (toneLeft, toneRight);
    auto tone2 = StereoPair::of (toneLeft2, toneRight2);
    auto lowForHighPass = StereoPair::of (highPassLeft, highPassRight);

    // Unfed, the input fades out; once it has, nothing is taken from the input buffers.
    const bool feeding = takesInput;
    const bool inputGone = ! feeding && writeFade.isDown();
    if (inputGone)
        inLeft = inRight = nullptr;

    // The fades only ever finish within a run: one that is not running at its start does not run.
    const bool writeFading = feeding ? ! writeFade.isUp() : ! inputGone;
    const bool routingFading = pingPongNow ? ! pingPongFade.isUp() : ! pingPongFade.isDown();
    const bool giveWay = kindAskedFor != kindInUse;
    const bool kindFading = giveWay || ! kindFade.isUp();

    for (int start = 0; start < count; start += pieceSamples)
    {
        // The piece's input made safe before the first sample, and its output added after the last:
        // four samples at a time, outside the sample loop. The input is all read before any output is
        // added, as the engine's in-place run needs.
        const int n = std::min (pieceSamples, count - start);
        alignas (16) float safeLeft[pieceSamples], safeRight[pieceSamples];
        alignas (16) float heardFrames[2 * pieceSamples], heardGain[pieceSamples];
        takeSafeInput (inLeft == nullptr ? nullptr : inLeft + start, safeLeft, n);
        takeSafeInput (inRight == nullptr ? nullptr : inRight + start, safeRight, n);

        // With the input at full level and the routing still, what each sample writes before its
        // feedback is known for the whole piece: it is built here, four samples at a time.
#if defined(__SSE2__)
        const bool inputSettled = ! writeFading && ! routingFading;
        alignas (16) float inputFrames[2 * pieceSamples + 2];
        if (inputSettled)
            takeInputFrames (safeLeft, safeRight, pingPongNow, inputFrames, n);
#endif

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
#if defined(__SSE2__)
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
                __m128d lastDistance = _mm_setzero_pd();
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
                    const auto [twoF, distance] = reverseWindows (phase, window, minDelay, maxDelay);
                    // The newest of the four points is more than distance - 2 samples old; the piece has
                    // written k of them by now.
                    if (_mm_movemask_pd (_mm_cmplt_pd (distance, _mm_set1_pd ((double) k + 3.0))) != 0)
                    {
                        ranAhead = false;
                        break;
                    }
                    const __m128d slope = _mm_andnot_pd (_mm_set1_pd (-0.0), _mm_sub_pd (twoF, _mm_set1_pd (1.0)));
                    const __m128 gains = _mm_cvtpd_ps (_mm_sub_pd (_mm_set1_pd (1.0), slope));
                    StereoPair first, second;
                    ahead.readCubicTwice (distance, first, second);
                    ahead.advance();
                    lastDistance = distance;
                    StereoPair tap = StereoPair::all (0.0f) + StereoPair { _mm_shuffle_ps (gains, gains, _MM_SHUFFLE (0, 0, 0, 0)) } * flushTinyEach (first, recirculationFloor);
                    tap = tap + StereoPair { _mm_shuffle_ps (gains, gains, _MM_SHUFFLE (1, 1, 1, 1)) } * flushTinyEach (second, recirculationFloor);
                    tap.store (heardFrames + 2 * k);
                    phase = wrapOnce (phase + step);
                }

                if (ranAhead)
                {
                    // The next piece reads on backwards from where this one ends: its frames are
                    // fetched while this one filters and writes.
                    ahead.prefetchBehind ((int) _mm_cvtsd_f64 (lastDistance), n + 4);
                    ahead.prefetchBehind ((int) _mm_cvtsd_f64 (_mm_unpackhi_pd (lastDistance, lastDistance)), n + 4);
                    alignas (16) float highPassed[2 * pieceSamples + 2];
                    for (int k = 0; k < n; ++k)
                    {
                        tone = flushTinyEach (followEach (tone, StereoPair::load (heardFrames + 2 * k), toneStep), recirculationFloor);
                        lowForHighPass = flushTinyEach (followEach (lowForHighPass, tone, highPassStep), recirculationFloor);
                        (tone - lowForHighPass).store (highPassed + 2 * k);
                    }
                    if (n % 2 != 0)
                        StereoPair::all (0.0f).store (highPassed + 2 * n);

                    // Two samples in a register: the lanes do what the sample loop does to one.
                    alignas (16) float writtenFrames[2 * pieceSamples + 2];
                    for (int k = 0; k < n; k += 2)
                    {
                        const StereoPair y = feedbackGain * StereoPair { _mm_load_ps (highPassed + 2 * k) };
                        const StereoPair fed = padeTanhEach (y * driveGain) / StereoPair::all (driveGain);
                        const __m128 routed = pingPongNow ? _mm_shuffle_ps (fed.v, fed.v, _MM_SHUFFLE (2, 3, 0, 1)) : fed.v;
                        const StereoPair written { _mm_add_ps (_mm_load_ps (inputFrames + 2 * k), routed) };
                        _mm_store_ps (writtenFrames + 2 * k, flushTinyEach (written, recirculationFloor).v);
                    }
                    for (int k = 0; k < n; ++k)
                    {
                        line.write (StereoPair::load (writtenFrames + 2 * k));
                        line.advance();
                    }
                    if (kindFading)
                        for (int k = 0; k < n; ++k)
                            heardGain[k] = giveWay || ! kindFade.isUp() ? kindFade.next (! giveWay) : 1.0f;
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
#endif

        for (int k = 0; k < n && ! ranAhead; ++k)
        {
            if (gliding)
                time = follow (time, target, glide);

            // Read before this sample's write: with delay >= 2 the newest point is at most the slot
            // about to be written, with weight 0 there.
            StereoPair tap;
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
#if defined(__SSE2__)
                // Both windows in the two lanes of a register, in the operations of the plain code.
                const auto [twoF, distance] = reverseWindows (phase, window, minDelay, maxDelay);
                const __m128d slope = _mm_andnot_pd (_mm_set1_pd (-0.0), _mm_sub_pd (twoF, _mm_set1_pd (1.0)));
                const __m128 gains = _mm_cvtpd_ps (_mm_sub_pd (_mm_set1_pd (1.0), slope));
                StereoPair first, second;
                line.readCubicTwice (distance, first, second);
                tap = StereoPair::all (0.0f) + StereoPair { _mm_shuffle_ps (gains, gains, _MM_SHUFFLE (0, 0, 0, 0)) } * flushTinyEach (first, recirculationFloor);
                tap = tap + StereoPair { _mm_shuffle_ps (gains, gains, _MM_SHUFFLE (1, 1, 1, 1)) } * flushTinyEach (second, recirculationFloor);
#else
                double distance[2];
                float gain[2];
                for (int w = 0; w < 2; ++w)
                {
                    const double f = wrapOnce (phase + 0.5 * w);
                    distance[w] = std::clamp (2.0 * f * window + 1.0, minDelay, maxDelay);
                    gain[w] = (float) (1.0 - std::abs (2.0 * f - 1.0));
                }
                StereoPair first, second;
                line.readCubicTwice (distance[0], distance[1], first, second);
                tap = StereoPair::all (0.0f) + gain[0] * flushTinyEach (first, recirculationFloor);
                tap = tap + gain[1] * flushTinyEach (second, recirculationFloor);
#endif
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
                tap = flushTinyEach (line.readCubic (delay), recirculationFloor);
            }

            // The feedback path: tone low-pass (two poles in BUCKET), high-pass, then the clip or the
            // saturator.
            tone = flushTinyEach (followEach (tone, tap, toneStep), recirculationFloor);
            StereoPair filtered = tone;
            if constexpr (bucket)
            {
                tone2 = flushTinyEach (followEach (tone2, filtered, toneStep), recirculationFloor);
                filtered = tone2;
            }
            lowForHighPass = flushTinyEach (followEach (lowForHighPass, filtered, highPassStep), recirculationFloor);
            const StereoPair h = filtered - lowForHighPass;
            StereoPair outTap = tap;
            if constexpr (bucket)
                outTap = flushTinyEach (h, recirculationFloor);

            const StereoPair y = feedbackGain * h;
            // Rational tanh: reaches exactly 1 at z = 3, so each feedback sample stays within 1 / drive.
            const StereoPair fed = clips ? clampEach (y, -2.0f, 2.0f)
                                         : padeTanhEach (y * driveGain) / StereoPair::all (driveGain);

            StereoPair written;
#if defined(__SSE2__)
            if (inputSettled)
            {
                const StereoPair crossed { _mm_shuffle_ps (fed.v, fed.v, _MM_SHUFFLE (2, 3, 0, 1)) };
                written = StereoPair::load (inputFrames + 2 * k) + (pingPongNow ? crossed : fed);
            }
            else
#endif
            {
                // After restart() or when fed again the input fades in, unfed it fades out; a change
                // of ping-pong crossfades the routing.
                const float inGain = ! writeFading || (feeding && writeFade.isUp()) ? 1.0f : writeFade.next (feeding);
                const float inL = inGain * safeLeft[k];
                const float inR = inGain * safeRight[k];
#if defined(__SSE2__)
                if (! routingFading)
                {
                    // Ping-pong: (inL + inR) / 2 + the right feedback into the left line, the left feedback
                    // into the right one (0 + it, which the flush below makes the same bits as it).
                    const StereoPair crossed { _mm_shuffle_ps (fed.v, fed.v, _MM_SHUFFLE (2, 3, 0, 1)) };
                    written = pingPongNow ? StereoPair::of ((inL + inR) * 0.5f, 0.0f) + crossed : StereoPair::of (inL, inR) + fed;
                }
#else
                if (! pingPongNow && ! routingFading)
                {
                    written = StereoPair::of (inL, inR) + fed;
                }
#endif
                else
                {
                    // Straight: each line takes its own input and feedback. Ping-pong: the input enters the
                    // left line only and each line's feedback the other line, so the repeats alternate sides.
                    const float fbLeft = fed.left(), fbRight = fed.right();
                    const float straightLeft = inL + fbLeft, straightRight = inR + fbRight;
                    const float pingLeft = (inL + inR) * 0.5f + fbRight, pingRight = fbLeft;
                    float writeLeft = pingPongNow ? pingLeft : straightLeft;
                    float writeRight = pingPongNow ? pingRight : straightRight;
                    if (routingFading && (pingPongNow ? ! pingPongFade.isUp() : ! pingPongFade.isDown()))
                    {
                        const float share = pingPongFade.next (pingPongNow);
                        writeLeft = straightLeft + share * (pingLeft - straightLeft);
                        writeRight = straightRight + share * (pingRight - straightRight);
                    }
                    written = StereoPair::of (writeLeft, writeRight);
                }
            }
            line.write (flushTinyEach (written, recirculationFloor));
            line.advance();

            // The kind in use fades out while another one is asked for (and back in should it be
            // asked for again before it is gone).
            if (kindFading)
                heardGain[k] = giveWay || ! kindFade.isUp() ? kindFade.next (! giveWay) : 1.0f;
            outTap.store (heardFrames + 2 * k);
        }

        if (! feeding)
        {
            // Ringing out: how long the output has stayed below the floor, sample by sample, so
            // that it does not depend on how the caller splits its runs.
            int loudest = -1;
            for (int k = n - 1; k >= 0 && loudest < 0 && inputGone; --k)
                if (std::abs (heardFrames[2 * k]) >= silenceFloor || std::abs (heardFrames[2 * k + 1]) >= silenceFloor)
                    loudest = k;
            quietSamples = ! inputGone ? 0 : (loudest < 0 ? quietSamples + n : n - 1 - loudest);
        }

        float* const left = outLeft + start;
        float* const right = outRight + start;
        const bool levelMoving = heardLevel != outputLevel;
        int k = 0;
#if defined(__SSE2__)
        if (! kindFading && ! levelMoving)
        {
            const __m128 gain = _mm_set1_ps (outputLevel);
            for (; k + 4 <= n; k += 4)
            {
                const __m128 a = _mm_load_ps (heardFrames + 2 * k), b = _mm_load_ps (heardFrames + 2 * k + 4);
                const __m128 l = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), r = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
                _mm_storeu_ps (left + k, _mm_add_ps (_mm_loadu_ps (left + k), _mm_mul_ps (gain, l)));
                _mm_storeu_ps (right + k, _mm_add_ps (_mm_loadu_ps (right + k), _mm_mul_ps (gain, r)));
            }
        }
#endif
        for (; k < n; ++k)
        {
            if (levelMoving)
            {
                heardLevel = follow (heardLevel, outputLevel, levelCoef);
                if (std::abs (outputLevel - heardLevel) < levelArrival)
                    heardLevel = outputLevel;
            }
            const float gain = kindFading ? heardLevel * heardGain[k] : heardLevel;
            left[k] += gain * heardFrames[2 * k];
            right[k] += gain * heardFrames[2 * k + 1];
        }
    }
    levelNow = heardLevel;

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

} // namespace qorv::kyt

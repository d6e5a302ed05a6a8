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
} // namespace

void EchoUnit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    lines.prepare ((int) ((size_t) (lineSeconds * sampleRate) + (size_t) lineExtra));
    for (auto* fade : { &kindFade, &writeFade, &pingPongFade })
        fade->prepare (fadeSeconds, sampleRate);
    coefficientKind = -1;
    toneCorner = -1.0f;
    blockReady = false;
    reset();
}

void EchoUnit::clear() noexcept
{
    lines.reset();
    currentTime = 0.0;
    wowPhaseSlow = wowPhaseFast = 0.0;
    toneLeft = toneRight = 0.0f;
    highPassLeft = highPassRight = 0.0f;
    toneLeft2 = toneRight2 = 0.0f;
    reversePhase = 0.0;
    kindFade.jumpTo (true);
    routingStarted = false;
    unused = true;
}

void EchoUnit::reset() noexcept
{
    clear();
    writeFade.jumpTo (true);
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
    if (! (currentTime > 0.0)) // not started: no glide on the first block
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

    blockReady = true;
}

inline void EchoUnit::readTaps (double delay, float* taps) const noexcept
{
    // Read before this sample's write: with delay >= 2 the newest point is at most the slot about
    // to be written, with weight 0 there.
    lines.readCubicEveryChannel (delay, taps);
    taps[0] = flushTiny (taps[0]);
    taps[1] = flushTiny (taps[1]);
}

inline float EchoUnit::feedbackOf (float tap, float& tone1, float& tone2, float& highPass,
                            float& outputTap) const noexcept
{
    tone1 = flushTiny (follow (tone1, tap, 1.0f - tonePole));
    float x = tone1;
    const bool bucket = kindInUse == (int) EchoKind::bucket;
    if (bucket)
    {
        tone2 = flushTiny (follow (tone2, x, 1.0f - tonePole));
        x = tone2;
    }
    highPass = flushTiny (follow (highPass, x, 1.0f - highPassPole));
    const float h = x - highPass;
    outputTap = bucket ? flushTiny (h) : tap;

    const float y = feedback * h;
    if (hardClip)
        return std::clamp (y, -2.0f, 2.0f);
    // Rational tanh: reaches exactly 1 at z = 3, so each feedback sample stays within 1 / drive.
    return padeTanh (y * drive) / drive;
}

void EchoUnit::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                        int count) noexcept
{
    if (! isPrepared() || ! blockReady || count < 1)
        return;

    const int n = lines.length();
    const double rate = sampleRate;
    const bool reverse = kindInUse == (int) EchoKind::reverse;
    const double wowSlowSamples = slowWowSeconds * rate * (double) wowDepth;
    const double wowFastSamples = fastWowSeconds * rate * (double) wowDepth;
    const double maxDelay = (double) (n - 8);
    if (! (currentTime > 0.0)) // cleared since the last set-up: start at the target, no glide
        currentTime = targetTime;

    for (int i = 0; i < count; ++i)
    {
        currentTime = follow (currentTime, targetTime, glideCoef);

        const double phaseSlow = wowPhaseSlow, phaseFast = wowPhaseFast;
        wowPhaseSlow = wrapOnce (wowPhaseSlow + slowIncrement);
        wowPhaseFast = wrapOnce (wowPhaseFast + fastIncrement);

        float tapLeft = 0.0f, tapRight = 0.0f;
        if (reverse)
        {
            // Two windows half a cycle apart; the distance grows by two samples while the write
            // position grows by one, so each plays the line backwards at normal speed.
            const double window = std::max (currentTime, reverseMinWindow);
            if (window != reverseWindow) // the window moves only while the time glides
            {
                reverseWindow = window;
                reverseStep = 1.0 / window;
            }
            for (const double offset : { 0.0, 0.5 })
            {
                const double f = wrapOnce (reversePhase + offset);
                const double distance = std::clamp (2.0 * f * window + 1.0, minDelay, maxDelay);
                const auto gain = (float) (1.0 - std::abs (2.0 * f - 1.0));
                float taps[2];
                readTaps (distance, taps);
                tapLeft += gain * taps[0];
                tapRight += gain * taps[1];
            }
            reversePhase = wrapOnce (reversePhase + reverseStep);
        }
        else
        {
            double delay = currentTime;
            if (wowDepth > 0.0f)
                delay += wowSlowSamples * wowSlowSine.sine (phaseSlow) + wowFastSamples * wowFastSine.sine (phaseFast);
            delay = std::clamp (delay, minDelay, maxDelay);
            float taps[2];
            readTaps (delay, taps);
            tapLeft = taps[0];
            tapRight = taps[1];
        }

        float outTapLeft = tapLeft, outTapRight = tapRight;
        const float fbLeft = feedbackOf (tapLeft, toneLeft, toneLeft2, highPassLeft, outTapLeft);
        const float fbRight = feedbackOf (tapRight, toneRight, toneRight2, highPassRight, outTapRight);

        // After restart() the input fades in; a change of ping-pong crossfades the routing.
        const float inGain = writeFade.isUp() ? 1.0f : writeFade.next (true);
        const float inL = inGain * safeInput (inLeft, i);
        const float inR = inGain * safeInput (inRight, i);
        // Straight: each line takes its own input and feedback. Ping-pong: the input enters the
        // left line only and each line's feedback the other line, so the repeats alternate sides.
        const float straightLeft = inL + fbLeft, straightRight = inR + fbRight;
        const float pingLeft = (inL + inR) * 0.5f + fbRight, pingRight = fbLeft;
        float writeLeft = pingPong ? pingLeft : straightLeft;
        float writeRight = pingPong ? pingRight : straightRight;
        if (pingPong ? ! pingPongFade.isUp() : ! pingPongFade.isDown())
        {
            const float share = pingPongFade.next (pingPong);
            writeLeft = straightLeft + share * (pingLeft - straightLeft);
            writeRight = straightRight + share * (pingRight - straightRight);
        }
        lines.write (flushTiny (writeLeft), 0);
        lines.write (flushTiny (writeRight), 1);
        lines.advance();

        // The kind in use fades out while another one is asked for (and back in should it be
        // asked for again before it is gone).
        float gain = level;
        const bool giveWay = kindAskedFor != kindInUse;
        if (giveWay || ! kindFade.isUp())
            gain *= kindFade.next (! giveWay);

        outLeft[i] += gain * outTapLeft;
        outRight[i] += gain * outTapRight;
    }
    unused = false;
}

} // namespace qorv::kyt

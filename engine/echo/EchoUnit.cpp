/*
 * Implements the echo's side of RingingUnit's life: sizing and clearing, and each chunk's set-up.
 * Coefficients that hang on the kind or the tone corner are cached against the values they were
 * computed for, so repeated set-ups cost little. A current time of 0 marks an empty unit, so the
 * time, feedback and routing are taken at once rather than glided. ringOutSamples bounds how far
 * back a read can reach.
 */
#include "engine/echo/EchoUnit.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "engine/echo/Kinds.h"

#include <algorithm>

namespace qorv::kyt
{

using namespace echo;

void EchoUnit::prepare (double newSampleRate)
{
    // A NaN rate also fails the test and falls back to 44100.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // At 48000 Hz each line is 4 * 48000 + 16 = 192016 samples.
    lines.prepare ((int) ((size_t) (lineSeconds * sampleRate) + (size_t) lineExtra));
    pingPongFade.prepare (fadeSeconds, sampleRate);
    // The -1 markers match no kind or corner, so the next setUp recomputes both.
    coefficientKind = -1;
    toneCorner = -1.0f;
    prepareRingOut (sampleRate);
}

void EchoUnit::clear() noexcept
{
    lines.reset();
    // Zero marks the unit as not started, so the next chunk jumps to its target instead of
    // gliding.
    currentTime = 0.0;
    wowPhaseSlow = wowPhaseFast = 0.0;
    wowSines.anchorNext();
    toneLeft = toneRight = 0.0f;
    highPassLeft = highPassRight = 0.0f;
    toneLeft2 = toneRight2 = 0.0f;
    reversePhase = 0.0;
    // The next setUp then takes the ping-pong routing at once rather than fading to it.
    routingStarted = false;
}

void EchoUnit::computeKindCoefficients() noexcept
{
    const auto k = (size_t) kindInUse();
    glideCoef = onePoleFromSeconds (glideSeconds[k], sampleRate);
    highPassPole = (float) poleFromHz (highPassHz[k], sampleRate);
    slowIncrement = slowWowHz[k] / sampleRate;
    fastIncrement = fastWowHz / sampleRate;
    // A turn by 2π times the per-sample increment; at 48000 Hz the 6.3 Hz fast wow steps 1.3125e-4
    // cycles a sample.
    slowTurn = rotorAt (twoPi * slowIncrement);
    fastTurn = rotorAt (twoPi * fastIncrement);
    drive = kindInUse() == (int) EchoKind::bucket ? 1.8f : 1.1f;
    coefficientKind = kindInUse();
}

void EchoUnit::computeTonePole (float corner) noexcept
{
    tonePole = (float) poleFromHz ((double) corner, sampleRate);
    toneCorner = corner;
}

void EchoUnit::setUp (const EchoSettings& settings) noexcept
{
    if (coefficientKind != kindInUse())
        computeKindCoefficients();

    const bool reverse = kindInUse() == (int) EchoKind::reverse;
    const bool bucket = kindInUse() == (int) EchoKind::bucket;

    const double length = (double) lines.length();
    // At 48000 Hz this gives 96000 samples for REVERSE and 192008 for the others.
    const double limit = reverse ? length / 2.0 - 8.0 : length - 8.0;
    targetTime = clampSetting (settings.time, minDelay, limit);
    const bool started = currentTime > 0.0;
    if (! started) // no glide on the first chunk
        currentTime = targetTime;

    float corner = bucket ? std::min (settings.tone, bucketToneHz) : settings.tone;
    corner = clampSetting (corner, 200.0f, 16000.0f);
    // The -1 left by prepare never equals a clamped corner, so the first chunk always computes the
    // pole.
    if (corner != toneCorner)
        computeTonePole (corner);

    const float wow = clampSetting (settings.wow, 0.0f, 1.0f);
    wowDepth = kindInUse() == (int) EchoKind::digital ? 0.0f : (bucket ? wow * bucketWowScale : wow);

    float feedbackGain = clampSetting (settings.feedback, 0.0f, maxFeedback);
    if (feedbackGain < 1.0e-6f) // -120 dB per repeat: nothing to hear, only denormals to make
        feedbackGain = 0.0f;
    // The second argument makes an unstarted unit jump to the gain.
    feedback.moveTo (feedbackGain, ! started); // empty lines: nothing to glide from
    hardClip = kindInUse() == (int) EchoKind::digital && feedbackGain <= 1.0f;
    pingPong = settings.pingPong;
    if (! routingStarted)
        pingPongFade.jumpTo (pingPong);
    routingStarted = true;
}

int EchoUnit::ringOutSamples() const noexcept
{
    const double longest = std::max (currentTime, targetTime);
    // Example: tape at 48000 Hz, time 48000, wow 1: 48000 + 0.0041 * 48000 + 2 = 48198.8,
    // truncated to 48198, plus 2400 samples of settling gives 50598.
    const double reach = kindInUse() == (int) EchoKind::reverse
                             ? 2.0 * std::max (longest, reverseMinWindow) + 2.0
                             : longest + (slowWowSeconds + fastWowSeconds) * sampleRate * (double) wowDepth + 2.0;
    return (int) std::min (reach, (double) lines.length()) + (int) (settleSeconds * sampleRate);
}

void EchoUnit::render (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       int count) noexcept
{
    // Checked again here because clear() may run between setUp and render; NaN also fails the
    // test.
    if (! (currentTime > 0.0)) // cleared since the last set-up: start at the target, no glide
        currentTime = targetTime;

    runKindInUse (inLeft, inRight, outLeft, outRight, count);
}

// Paired with the extern template in the header, so RingingUnit's members for the echo are
// compiled here once.
template class RingingUnit<EchoUnit, EchoSettings, numEchoKinds>;

} // namespace qorv::kyt

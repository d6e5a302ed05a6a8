#include "engine/EchoUnit.h"

#include "dsp/DspShared.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace qorv::kyt
{

namespace
{
    constexpr double twoPi = 6.283185307179586;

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
    const auto length = (size_t) (lineSeconds * sampleRate) + (size_t) lineExtra;
    lineLeft.assign (length, 0.0f);
    lineRight.assign (length, 0.0f);
    coefficientKind = -1;
    toneCorner = -1.0f;
    blockReady = false;
    clear();
}

void EchoUnit::clear() noexcept
{
    writeIndex = 0;
    currentTime = 0.0;
    wowPhaseSlow = wowPhaseFast = 0.0;
    toneLeft = toneRight = 0.0f;
    highPassLeft = highPassRight = 0.0f;
    toneLeft2 = toneRight2 = 0.0f;
    reversePhase = 0.0;
    freshSamples = 0;
}

void EchoUnit::computeKindCoefficients() noexcept
{
    const auto k = (size_t) kindInUse;
    glideCoef = 1.0 - std::exp (-1.0 / (glideSeconds[k] * sampleRate));
    highPassPole = (float) std::exp (-twoPi * highPassHz[k] / sampleRate);
    slowIncrement = slowWowHz[k] / sampleRate;
    fastIncrement = fastWowHz / sampleRate;
    drive = kindInUse == (int) EchoKind::bucket ? 1.8f : 1.1f;
    coefficientKind = kindInUse;
}

void EchoUnit::computeTonePole (float corner) noexcept
{
    tonePole = (float) std::exp (-twoPi * (double) corner / sampleRate);
    toneCorner = corner;
}

void EchoUnit::setSettings (const EchoSettings& settings) noexcept
{
    if (! isPrepared())
        return;

    const int kind = std::clamp (settings.kind, 0, numEchoKinds - 1);
    if (kind != kindInUse)
    {
        kindInUse = kind;
        clear();
    }
    if (coefficientKind != kindInUse)
        computeKindCoefficients();

    const bool reverse = kindInUse == (int) EchoKind::reverse;
    const bool bucket = kindInUse == (int) EchoKind::bucket;

    const double length = (double) lineLeft.size();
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

    // Below -180 dB the echo is inaudible; a smaller gain would only make denormal outputs.
    level = clampSetting (settings.level, 0.0f, maxLevel);
    if (level < 1.0e-9f)
        level = 0.0f;

    blockReady = true;
}

float EchoUnit::readTap (const std::vector<float>& line, double delay) const noexcept
{
    // Four-point (Catmull-Rom) read `delay` samples behind the write position; delay >= 2, so the
    // newest point is at most the slot about to be written, with weight 0 there.
    const int n = (int) line.size();
    double position = (double) writeIndex - delay;
    if (position < 0.0)
        position += (double) n;
    const int j = std::min ((int) position, n - 1);
    const float t = (float) (position - (double) j);

    const int jm1 = j == 0 ? n - 1 : j - 1;
    const int j1 = j + 1 >= n ? j + 1 - n : j + 1;
    const int j2 = j + 2 >= n ? j + 2 - n : j + 2;

    float ym1 = line[(size_t) jm1], y0 = line[(size_t) j], y1 = line[(size_t) j1], y2 = line[(size_t) j2];

    if (freshSamples < n)
    {
        // Since the last clear only the newest freshSamples slots hold audio; the rest is silence.
        int age = writeIndex - j; // samples since y0 was written
        if (age <= 0)
            age += n;
        const auto heard = [this] (int samplesAgo) { return samplesAgo >= 1 && samplesAgo <= freshSamples; };
        ym1 = heard (age + 1) ? ym1 : 0.0f;
        y0 = heard (age) ? y0 : 0.0f;
        y1 = heard (age - 1) ? y1 : 0.0f;
        y2 = heard (age - 2) ? y2 : 0.0f;
    }

    return flushTiny (catmullRom (ym1, y0, y1, y2, t));
}

float EchoUnit::feedbackOf (float tap, float& tone1, float& tone2, float& highPass,
                            float& outputTap) const noexcept
{
    tone1 = flushTiny (tone1 + (tap - tone1) * (1.0f - tonePole));
    float x = tone1;
    const bool bucket = kindInUse == (int) EchoKind::bucket;
    if (bucket)
    {
        tone2 = flushTiny (tone2 + (x - tone2) * (1.0f - tonePole));
        x = tone2;
    }
    highPass = flushTiny (highPass + (x - highPass) * (1.0f - highPassPole));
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

    const int n = (int) lineLeft.size();
    const double rate = sampleRate;
    const bool reverse = kindInUse == (int) EchoKind::reverse;
    const double wowSlowSamples = slowWowSeconds * rate * (double) wowDepth;
    const double wowFastSamples = fastWowSeconds * rate * (double) wowDepth;
    const double maxDelay = (double) (n - 8);
    if (! (currentTime > 0.0)) // cleared since the last set-up: start at the target, no glide
        currentTime = targetTime;

    for (int i = 0; i < count; ++i)
    {
        currentTime += (targetTime - currentTime) * glideCoef;

        const double phaseSlow = wowPhaseSlow, phaseFast = wowPhaseFast;
        wowPhaseSlow = fraction (wowPhaseSlow + slowIncrement);
        wowPhaseFast = fraction (wowPhaseFast + fastIncrement);

        float tapLeft = 0.0f, tapRight = 0.0f;
        if (reverse)
        {
            // Two windows half a cycle apart; the distance grows by two samples while the write
            // position grows by one, so each plays the line backwards at normal speed.
            const double window = std::max (currentTime, reverseMinWindow);
            for (const double offset : { 0.0, 0.5 })
            {
                const double f = fraction (reversePhase + offset);
                const double distance = std::clamp (2.0 * f * window + 1.0, minDelay, maxDelay);
                const auto gain = (float) (1.0 - std::abs (2.0 * f - 1.0));
                tapLeft += gain * readTap (lineLeft, distance);
                tapRight += gain * readTap (lineRight, distance);
            }
            reversePhase = fraction (reversePhase + 1.0 / window);
        }
        else
        {
            double delay = currentTime;
            if (wowDepth > 0.0f)
                delay += wowSlowSamples * std::sin (twoPi * phaseSlow) + wowFastSamples * std::sin (twoPi * phaseFast);
            delay = std::clamp (delay, minDelay, maxDelay);
            tapLeft = readTap (lineLeft, delay);
            tapRight = readTap (lineRight, delay);
        }

        float outTapLeft = tapLeft, outTapRight = tapRight;
        const float fbLeft = feedbackOf (tapLeft, toneLeft, toneLeft2, highPassLeft, outTapLeft);
        const float fbRight = feedbackOf (tapRight, toneRight, toneRight2, highPassRight, outTapRight);

        const float inL = safeInput (inLeft, i);
        const float inR = safeInput (inRight, i);
        const auto w = (size_t) writeIndex;
        if (pingPong)
        {
            // The input enters the left line only and each line's feedback the other line, so the
            // repeats alternate between the sides.
            lineLeft[w] = flushTiny ((inL + inR) * 0.5f + fbRight);
            lineRight[w] = flushTiny (fbLeft);
        }
        else
        {
            lineLeft[w] = flushTiny (inL + fbLeft);
            lineRight[w] = flushTiny (inR + fbRight);
        }
        writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
        if (freshSamples < n)
            ++freshSamples;

        outLeft[i] += level * outTapLeft;
        outRight[i] += level * outTapRight;
    }
}

void EchoUnit::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count,
                        const EchoSettings& settings) noexcept
{
    setSettings (settings);
    process (inLeft, inRight, outLeft, outRight, count);
}

} // namespace qorv::kyt

#include "engine/SpaceUnit.h"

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
    constexpr double log2Of10 = 3.321928094887362;
    constexpr float hadamardNorm = 0.35355338f; // 1 / sqrt 8: the 8 x 8 Hadamard matrix becomes orthonormal
    constexpr float inputGain = 0.35f;          // diffused input into each line, alternating sign
    constexpr float outputGain = 0.3f;
    constexpr float springAllpassGain = 0.62f;
    constexpr float springBandGain = 1.4f;
    constexpr float shimmerGain = 0.55f;
    constexpr double shifterWindowSeconds = 0.045;
    constexpr double lfoHz = 0.31, cloudLfoHz = 0.17;
    constexpr int lfoAnchorSamples = 32;

    inline float onePoleCoef (double hz, double rate) noexcept
    {
        return (float) onePoleFromHz (hz, rate);
    }

    /** In-place Walsh-Hadamard transform: row j, column m of the matrix is (-1)^popcount(j & m). */
    inline void hadamard8 (float* v) noexcept
    {
        for (int h = 1; h < 8; h *= 2)
            for (int start = 0; start < 8; start += 2 * h)
                for (int j = start; j < start + h; ++j)
                {
                    const float a = v[j], b = v[j + h];
                    v[j] = a + b;
                    v[j + h] = a - b;
                }
    }
} // namespace

void SpaceUnit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double rate = sampleRate;

    preDelay.prepare ((int) ((size_t) (0.26 * rate) + 8));
    for (size_t a = 0; a < allpasses.size(); ++a)
        allpasses[a].prepare (std::max (1, (int) std::lround (rate * spaceAllpassMs[a] / 1000.0)));
    for (size_t k = 0; k < lines.size(); ++k)
        lines[k].prepare ((int) ((size_t) (spaceLineMs[k] * maxScale * rate / 1000.0) + 64));
    shimmerLine.prepare ((int) ((size_t) (0.1 * rate) + 8));

    sizeGlide = onePoleCoef (2.0, rate);
    springLowCoef = onePoleCoef (4200.0, rate);
    springHighCoef = onePoleCoef (180.0, rate);
    shimmerHighPassCoef = onePoleCoef (300.0, rate);
    kindFade.prepare (fadeSeconds, rate);
    inputFade.prepare (fadeSeconds, rate);

    blockReady = false;
    reset();
}

void SpaceUnit::reset() noexcept
{
    clear();
    inputFade.jumpTo (true);
}

void SpaceUnit::restart() noexcept
{
    clear();
    inputFade.jumpTo (false);
}

void SpaceUnit::clear() noexcept
{
    preDelay.reset();
    for (auto& allpass : allpasses)
        allpass.reset();
    for (auto& line : lines)
        line.reset();
    shimmerLine.reset();
    dampState.fill (0.0f);
    lfoPhase = 0.0;
    springInputs.fill (0.0f);
    springOutputs.fill (0.0f);
    springLowPass = springHighPass = 0.0f;
    shimmerPhase = 0.0;
    shimmerFeed = 0.0f;
    shimmerHighPass = 0.0f;
    kindFade.jumpTo (true);
    unused = true;
}

void SpaceUnit::setSettings (const SpaceSettings& settings) noexcept
{
    if (! isPrepared())
        return;

    // A new kind waits until the room of the old one has faded out (in process), then the unit
    // is cleared for it; an unused unit holds nothing to fade.
    kindAskedFor = std::clamp (settings.kind, 0, numSpaceKinds - 1);
    if (kindAskedFor != kindInUse && (unused || kindFade.isDown()))
    {
        if (! unused)
            restart();
        kindInUse = kindAskedFor;
    }
    const auto& profile = spaceKindProfiles[(size_t) kindInUse];

    const float decay = settings.decay >= minDecay ? std::min (settings.decay, profile.maxDecay) : minDecay;
    // Each pass through a line of d samples loses 3 d / (decay x rate) decades: -60 dB per decay.
    lossPerSample = -3.0 * log2Of10 / ((double) decay * sampleRate);

    frozen = settings.freeze;
    const float damp = clampSetting (settings.damp, 0.0f, 1.0f) * profile.dampScale;
    dampCoef = frozen ? 1.0f : 1.0f - 0.85f * std::min (damp, 1.0f);

    sizeTarget = clampSetting (settings.size, 0.0f, 1.0f);

    const float preDelayMs = clampSetting (settings.preDelay, 0.0f, maxPreDelayMs);
    preDelaySamples = std::clamp ((int) ((double) preDelayMs * sampleRate / 1000.0), 0,
                                  preDelay.length() - 2);

    shifterWindow = shifterWindowSeconds * sampleRate;
    shifterStep = 1.0 / shifterWindow;
    lfoIncrement = (kindInUse == (int) SpaceKind::cloud ? cloudLfoHz : lfoHz) / sampleRate;

    // Below -180 dB the reverb is inaudible; a smaller gain would only make denormal outputs.
    level = clampSetting (settings.level, 0.0f, maxLevel);
    if (level < 1.0e-9f)
        level = 0.0f;

    blockReady = true;
}

float SpaceUnit::springChain (float u) noexcept
{
    // Twelve first-order allpasses: high frequencies come out before low ones, the drip of a spring.
    float x = u;
    for (size_t s = 0; s < springInputs.size(); ++s)
    {
        const float y = flushTiny (-springAllpassGain * x + springInputs[s] + springAllpassGain * springOutputs[s]);
        springInputs[s] = x;
        springOutputs[s] = y;
        x = y;
    }
    return x;
}

float SpaceUnit::shimmerFeedback() noexcept
{
    // Two windows half a cycle apart read the reverb's own output at twice the speed: an octave up.
    shimmerLine.write (shimmerFeed);

    float shifted = 0.0f;
    for (const double offset : { 0.0, 0.5 })
    {
        const double f = wrapOnce (shimmerPhase + offset);
        const double distance = (1.0 - f) * shifterWindow + 2.0;
        const auto gain = (float) (1.0 - std::abs (2.0 * f - 1.0));
        shifted += gain * shimmerLine.read<Interpolation::linear> (distance);
    }
    shimmerLine.advance();
    shimmerPhase = wrapOnce (shimmerPhase + shifterStep);

    shimmerHighPass = flushTiny (follow (shimmerHighPass, shifted, shimmerHighPassCoef));
    return padeTanh ((shifted - shimmerHighPass) * shimmerGain);
}

void SpaceUnit::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         int count) noexcept
{
    if (! isPrepared() || ! blockReady || count < 1)
        return;

    const auto& profile = spaceKindProfiles[(size_t) kindInUse];
    const bool spring = kindInUse == (int) SpaceKind::spring;
    const bool shimmer = kindInUse == (int) SpaceKind::shimmer;
    const bool cloud = kindInUse == (int) SpaceKind::cloud;
    const double samplesPerMs = sampleRate / 1000.0;
    const auto modulation = (double) profile.modulation;
    const float diffusion = profile.diffusion;

    for (int i = 0; i < count; ++i)
    {
        smoothedSize = follow (smoothedSize, sizeTarget, sizeGlide);
        if (smoothedSize != baseSize || kindInUse != baseKind || sampleRate != baseRate)
        {
            // The lines' delays before modulation and their swings follow the size, the kind
            // and the rate only; a settled size keeps them.
            baseSize = smoothedSize;
            baseKind = kindInUse;
            baseRate = sampleRate;
            const double scale = std::min (profile.scaleBase + profile.scaleRange * (double) smoothedSize, maxScale);
            for (size_t k = 0; k < numLines; ++k)
            {
                lineBase[k] = spaceLineMs[k] * scale * samplesPerMs;
                lineLongest[k] = (double) lines[k].length() - 4.0;
                // In CLOUD every line moves, the odd ones with the first oscillator and the even
                // ones with the second; otherwise only line 0 (the first) and line 5 (the second).
                // A swing of 0 adds exactly nothing.
                lineSwing1[k] = lineSwing2[k] = 0.0;
                if (cloud)
                    ((k & 1) != 0 ? lineSwing1 : lineSwing2)[k] = (0.6 + 0.08 * (double) k) * modulation;
                else if (k == 0)
                    lineSwing1[k] = modulation;
                else if (k == 5)
                    lineSwing2[k] = modulation;
            }
        }

        float u = (safeInput (inLeft, i) + safeInput (inRight, i)) * 0.5f;
        if (! inputFade.isUp()) // after restart() the input fades in
            u *= inputFade.next (true);
        float x = frozen ? 0.0f : u;
        if (spring && ! frozen)
            x = springChain (u);
        if (shimmer && ! frozen)
            x += shimmerFeedback();

        // Pre-delay: 0 reads the sample just written.
        preDelay.write (flushTiny (x));
        float y = preDelay.tap (preDelaySamples);
        preDelay.advance();

        for (auto& allpass : allpasses)
        {
            // The oldest slot is the one the allpass's length back.
            const float stored = allpass.tap (allpass.length());
            const float t = -diffusion * y + stored;
            allpass.write (flushTiny (diffusion * t + y));
            allpass.advance();
            y = t;
        }

        if (lfoIncrement != lfoTurnFor)
        {
            lfoTurnFor = lfoIncrement;
            lfoTurnSin1 = std::sin (twoPi * lfoIncrement);
            lfoTurnCos1 = std::cos (twoPi * lfoIncrement);
            lfoTurnSin2 = std::sin (twoPi * lfoIncrement * 1.53);
            lfoTurnCos2 = std::cos (twoPi * lfoIncrement * 1.53);
            lfoCountdown = 0;
        }
        if (lfoCountdown <= 0 || lfoPhase != lfoStatePhase)
        {
            lfoSin1 = std::sin (twoPi * lfoPhase);
            lfoCos1 = std::cos (twoPi * lfoPhase);
            lfoSin2 = std::sin (twoPi * lfoPhase * 1.53 + 1.1);
            lfoCos2 = std::cos (twoPi * lfoPhase * 1.53 + 1.1);
            lfoCountdown = lfoAnchorSamples;
        }
        const double s1 = lfoSin1;
        const double s2 = lfoSin2;
        const double nextPhase = wrapOnce (lfoPhase + lfoIncrement);
        if (nextPhase < lfoPhase)
            lfoCountdown = 0; // the second oscillator jumps where the phase wraps
        lfoPhase = lfoStatePhase = nextPhase;
        --lfoCountdown;
        lfoSin1 = s1 * lfoTurnCos1 + lfoCos1 * lfoTurnSin1;
        lfoCos1 = lfoCos1 * lfoTurnCos1 - s1 * lfoTurnSin1;
        lfoSin2 = s2 * lfoTurnCos2 + lfoCos2 * lfoTurnSin2;
        lfoCos2 = lfoCos2 * lfoTurnCos2 - s2 * lfoTurnSin2;

        if (lossPerSample != gainLoss)
        {
            gainLoss = lossPerSample;
            gainDelay.fill (-1.0);
        }

        // Each stage runs across the eight lines at once, so the compiler can keep them side by
        // side; only the reads go line by line.
        double d[numLines];
        for (size_t k = 0; k < numLines; ++k)
            d[k] = std::clamp (lineBase[k] + lineSwing1[k] * s1 + lineSwing2[k] * s2, 2.0, lineLongest[k]);

        float r[numLines];
        for (size_t k = 0; k < numLines; ++k)
            r[k] = lines[k].read<Interpolation::linear> (d[k]);

        for (size_t k = 0; k < numLines; ++k)
            dampState[k] = flushTiny (follow (dampState[k], r[k], dampCoef));

        float o[numLines];
        if (frozen)
        {
            std::copy (dampState.begin(), dampState.end(), o);
        }
        else
        {
            for (size_t k = 0; k < numLines; ++k)
            {
                if (d[k] != gainDelay[k])
                {
                    gainDelay[k] = d[k];
                    lineGain[k] = std::exp2 ((float) (lossPerSample * d[k]));
                }
            }
            for (size_t k = 0; k < numLines; ++k)
                o[k] = dampState[k] * lineGain[k];
        }

        float mixed[numLines];
        std::copy (o, o + numLines, mixed);
        hadamard8 (mixed);
        for (size_t k = 0; k < lines.size(); ++k)
        {
            const float fed = (k & 1) == 0 ? inputGain * y : -inputGain * y;
            lines[k].write (flushTiny (mixed[k] * hadamardNorm + fed));
            lines[k].advance();
        }

        float left = outputGain * (o[0] + o[2] + o[4] + o[6]);
        float right = outputGain * (o[1] + o[3] + o[5] + o[7]);

        if (spring)
        {
            // The mid signal through a 180 Hz .. 4.2 kHz band, the side signal at half level.
            const float side = (left - right) * 0.5f;
            const float mid = (left + right) * 0.5f;
            springLowPass = flushTiny (follow (springLowPass, mid, springLowCoef));
            springHighPass = flushTiny (follow (springHighPass, springLowPass, springHighCoef));
            const float band = (springLowPass - springHighPass) * springBandGain;
            left = band + 0.5f * side;
            right = band - 0.5f * side;
        }

        shimmerFeed = flushTiny ((left + right) * 0.5f);

        // The kind in use fades out while another one is asked for (and back in should it be
        // asked for again before it is gone).
        float gain = level;
        const bool giveWay = kindAskedFor != kindInUse;
        if (giveWay || ! kindFade.isUp())
            gain *= kindFade.next (! giveWay);

        outLeft[i] += gain * flushTiny (left);
        outRight[i] += gain * flushTiny (right);
    }
    unused = false;
}

} // namespace qorv::kyt

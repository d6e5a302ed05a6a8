#include "engine/space/SpaceUnit.h"

#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DcBlocker.h"
#include "dsp/DspShared.h"
#include "dsp/SafeInput.h"
#include "dsp/Exp2.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"
#include "dsp/simd/Width.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>


namespace qorv::kyt
{

namespace
{
    constexpr double log2Of10 = 3.321928094887362;
    constexpr double lfoHz = 0.31, cloudLfoHz = 0.17;
    // After the sound has passed through, the damping and the spring's band settle for this long.
    constexpr double settleSeconds = 0.05;

    inline float onePoleCoef (double hz, double rate) noexcept
    {
        return (float) onePoleFromHz (hz, rate);
    }

} // namespace

void SpaceUnit::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const double rate = sampleRate;

    diffuser.prepare (rate);
    network.prepare (rate);
    network.sampleRate = rate;
    shimmer.prepare (rate);
    spring.prepare (rate);

    network.sizeGlide = onePoleCoef (2.0, rate);
    dcCoef = onePoleCoef (dcBlockHz, rate);

    prepareRingOut (rate);
}

void SpaceUnit::clear() noexcept
{
    diffuser.clear();
    network.clear();
    shimmer.clear();
    spring.clear();
    inputLow = 0.0f;
}

void SpaceUnit::setUp (const SpaceSettings& settings) noexcept
{
    network.kind = kindInUse();
    const auto& profile = spaceKindProfiles[(size_t) kindInUse()];

    const float decay = settings.decay >= minDecay ? std::min (settings.decay, profile.maxDecay) : minDecay;
    // Each pass through a line of d samples loses 3 d / (decay x rate) decades: -60 dB per decay.
    network.lossPerSample = -3.0 * log2Of10 / ((double) decay * sampleRate);

    const bool frozen = network.frozen = settings.freeze;
    const float damp = clampSetting (settings.damp, 0.0f, 1.0f) * profile.dampScale;
    network.dampCoef = frozen ? 1.0f : 1.0f - 0.85f * std::min (damp, 1.0f);

    network.sizeTarget = clampSetting (settings.size, 0.0f, 1.0f);

    const float preDelayMs = clampSetting (settings.preDelay, 0.0f, maxPreDelayMs);
    preDelaySamples = std::clamp ((int) ((double) preDelayMs * sampleRate / 1000.0), 0,
                                  diffuser.preDelayLength() - 2);

    network.lfoIncrement = (kindInUse() == (int) SpaceKind::cloud ? cloudLfoHz : lfoHz) / sampleRate;
}

void SpaceUnit::takeInput (const float* inLeft, const float* inRight, float* y, int n) noexcept
{
    // The run's input in mono, none while frozen. Flushed here unless the spring's chain (which
    // flushes its own output) or the shimmer (which flushes the input with its own) follows.
    const bool flush = kindInUse() != (int) SpaceKind::spring && kindInUse() != (int) SpaceKind::shimmer;
    // Fed, the input fades in after restart(); unfed, it fades out, and then nothing enters.
    if (ringOut.inputGone())
    {
        std::fill (y, y + n, 0.0f);
        return;
    }
    const bool fading = ringOut.inputFading();
    if (inLeft != nullptr && inRight != nullptr && ! fading && ! network.frozen)
    {
        // Flushed where it is wanted; below a floor of 0 nothing is.
        const float floor = flush ? recirculationFloor : 0.0f;
        simd::overSamples<simd::baseWidth> (0, n, [=] (auto lanes, int t) noexcept
        {
            using L = simd::Load<decltype (lanes)::value>;
            const auto mono = (safeInputLanes<L> (L::at (inLeft + t)) + safeInputLanes<L> (L::at (inRight + t))) * L::all (0.5f);
            simd::store (y + t, simd::flushBelow (mono, L::all (floor)));
        });
        return;
    }
    // A fade steps its gain sample by sample (frozen too, so that it ends on time), and a
    // missing input is silence.
    for (int t = 0; t < n; ++t)
    {
        float u = (safeInput (inLeft, t) + safeInput (inRight, t)) * 0.5f;
        if (fading)
            u *= ringOut.inputGain();
        y[t] = network.frozen ? 0.0f : flush ? flushTiny (u) : u;
    }
}

void SpaceUnit::inputPath (const float* feed, float* y, int n) noexcept
{
    // The input after the spring's chain (its output is flushed already), then the shimmer;
    // each sample's shimmer hears the output of the sample before. Frozen, the input is 0; else
    // takeInput has flushed it, or the shimmer flushes it with its own added.
    if (kindInUse() == (int) SpaceKind::shimmer && ! network.frozen)
        shimmer.feedBack (feed, y, n);
    shimmer.keepLast (feed[n - 1]);
    // What enters the lines leaves its DC behind: at a long decay the lines hold 0 Hz for as long
    // as any tone and would pile up the input's offset. The network is linear, so its input is
    // the only way in for DC; a high-pass inside the lines would shorten the lows' decay and let
    // a frozen room fade. Frozen, nothing enters.
    if (! network.frozen)
        blockDcRun (inputLow, y, n, dcCoef);
    diffuser.process (y, n, preDelaySamples, spaceKindProfiles[(size_t) kindInUse()].diffusion);
}

int SpaceUnit::ringOutSamples() const noexcept
{
    int through = preDelaySamples + network.lines[numLines - 1].length();
    for (int k = 0; k < spaceParts::InputDiffuser::numAllpasses; ++k)
        through += diffuser.allpassLength (k);
    if (kindInUse() == (int) SpaceKind::shimmer)
        through += shimmer.length();
    return through + (int) (settleSeconds * sampleRate);
}

int SpaceUnit::lastLoudLine (const float (*o)[numLines], int n) noexcept
{
    for (int t = n - 1; t >= 0; --t)
    {
        bool loud = false;
        for (int k = 0; k < numLines; ++k)
            loud = loud || std::abs (o[t][k]) >= silenceFloor;
        if (loud)
            return t;
    }
    return -1;
}

void SpaceUnit::hearSums (float* sumLeft, float* sumRight, float* feed, int n) noexcept
{
    simd::overSamples<simd::baseWidth> (0, n, [=] (auto lanes, int t) noexcept
    {
        using L = simd::Load<decltype (lanes)::value>;
        const auto left = L::aligned (sumLeft + t), right = L::aligned (sumRight + t), tiny = L::all (recirculationFloor);
        simd::store (feed + t, simd::flushBelow ((left + right) * L::all (0.5f), tiny));
        simd::store (sumLeft + t, simd::flushBelow (left, tiny));
        simd::store (sumRight + t, simd::flushBelow (right, tiny));
    });
}

void SpaceUnit::render (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                        int count) noexcept
{
    const bool springKind = kindInUse() == (int) SpaceKind::spring;

    network.turnOscillators();
    // The width every kernel runs at, for the whole call.
    const simd::Width width = simd::widest();

    alignas (32) float o[maxRun][numLines];
    float feed[maxRun];
    float y[maxRun];

    for (int done = 0; done < count;)
    {
        const int n = network.runLength (count - done);
        const float* const runLeft = inLeft == nullptr ? nullptr : inLeft + done;
        const float* const runRight = inRight == nullptr ? nullptr : inRight + done;

        network.read (n, o, width);

        // What the run's readings give the outputs, and the shimmer its input: the lines' sums,
        // with the readings turned round line by line for the mix back into the lines.
        alignas (32) float sumLeft[maxRun], sumRight[maxRun];
        alignas (32) float turned[numLines][maxRun];
        simd::atWidth (width, [&] (auto w) noexcept { spaceParts::turnAndSum<w> (o, turned, sumLeft, sumRight, n); });

        // The run's input is read before its output is added: the engine runs the unit in place.
        // The spring's chain on the input and its band on the output go side by side.
        takeInput (runLeft, runRight, y, n);
        if (springKind && ! network.frozen)
            spring.chainAndBand (y, sumLeft, sumRight, n);
        else if (springKind)
            spring.band (sumLeft, sumRight, n);

        // Heard at the level and the kind's fade; what the lines still hold counts against the
        // quiet too.
        hearSums (sumLeft, sumRight, feed, n);
        giveOut<simd::baseWidth> (HeardChannels { sumLeft, sumRight }, outLeft + done, outRight + done, n,
                                  [&] { return lastLoudLine (o, n); });

        inputPath (feed, y, n);
        network.mixIn (turned, y, n, width);

        done += n;
    }
}

template class RingingUnit<SpaceUnit, SpaceSettings, numSpaceKinds>;

} // namespace qorv::kyt

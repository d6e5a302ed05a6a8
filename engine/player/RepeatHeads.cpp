#include "engine/player/QorvInternals.h"

#include "dsp/Fade.h"
#include "dsp/DspShared.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

StereoFrame MemoryQorv::repeat (double clock, double back, const MemoryReader& reader, juce::Random& random) noexcept
{
    // PITCH and SPEED glide, so the rate bends smoothly however often the host moves them.
    if (repeatRunning)
    {
        velocityGlide.step (rateGlideCoef);
        pitchGlide.step (rateGlideCoef);
    }
    else
    {
        velocityGlide.settleAt (velocityGlide.target);
        pitchGlide.settleAt (pitchGlide.target);
    }
    if (pitchGlide.value != ratioPitch)
    {
        ratioPitch = pitchGlide.value;
        glidedRatio = std::exp2 ((double) ratioPitch / 12.0);
    }
    const double rate = (double) velocityGlide.value * glidedRatio;

    // The head travels through the window at the rate, so a new rate moves it on from where it
    // is; held, it is where frac (phase x |rate| + blur) puts it (mirrored for a negative rate).
    const double phase = fraction (clock / beats);
    if (! repeatRunning || phase < repeatPhase)
    {
        winLength = window;
        winStart = (double) reader.now() - back - window;
        blurOffset = blur > 0.0 ? blur * random.nextFloat() : 0.0;
        const double startTravel = phase * std::abs (rate) + blurOffset;
        travel = rate < 0.0 ? -startTravel : startTravel;
    }
    else
    {
        travel += rate * (phase - repeatPhase);
    }
    repeatPhase = phase;

    double u = fraction (travel);
    if (rate < 0.0 && u == 0.0)
        u = 1.0; // backwards, a whole window ends at the window's end
    const double pos = u * winLength + winStart;

    double prev = readPos;
    if (! repeatRunning)
    {
        repeatRunning = true;
        readDelta = 0.0;
        prev = pos;
        heads.clear();
        heads.start();
    }

    const double step = pos - prev;
    const double expected = rate * winLength / std::max (noteSamples, 1.0);
    if (std::abs (step - expected) > std::abs (expected) + 2.0)
    {
        // A jump: the head that was playing runs on at its last speed from where it was and
        // fades out over 6 ms while a new one fades in here.
        heads.place (prev, readDelta);
        heads.start();
    }
    else
    {
        readDelta = step;
    }

    readPos = pos;
    heads.place (pos, readDelta);
    return heads.play (reader, xfStep) * (float) std::min (1.0, std::abs (rate) / silentBelowRate);
}

void RepeatHeads::start() noexcept
{
    // Every head moves one place older; when all are in use the oldest goes.
    numHeads = std::min (numHeads + 1, maxHeads);
    for (int k = numHeads - 1; k > 0; --k)
        heads[k] = heads[k - 1];
    heads[0].fadeIn = 0.0f;
}

StereoFrame RepeatHeads::play (const MemoryReader& reader, float fadeStep) noexcept
{
    // Each head fades in from its start; every newer head fades all older ones out with its own
    // fade-in, so the gains always add up to 1, and a head whose fade is not over when the next
    // jump comes bends smoothly into its fade-out instead of being cut.
    StereoFrame out;
    float remaining = 1.0f;
    for (int k = 0; k < numHeads; ++k)
    {
        auto& h = heads[k];
        if (k > 0)
            h.position += h.delta;

        const float shape = fadeCurve (h.fadeIn);
        h.fadeIn = std::min (1.0f, h.fadeIn + fadeStep);
        gains[k] = remaining * shape;
        if (gains[k] > 0.0f)
            out += reader.read (h.position) * gains[k];

        remaining *= 1.0f - shape;
        if (remaining <= 0.0f)
        {
            numHeads = k + 1; // every older head is silent from here on
            break;
        }
    }
    return out;
}

float RepeatHeads::fadingGain() const noexcept
{
    float sum = 0.0f;
    for (int k = 1; k < numHeads; ++k)
        sum += gains[k];
    return sum;
}

} // namespace qorv::kyt

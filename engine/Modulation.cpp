#include "engine/Modulation.h"

#include "model/DipTargets.h"
#include "model/ParamMaths.h"
#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"
#include "dsp/simd/Batch.h"
#include "dsp/simd/Steps.h"
#include "dsp/simd/Width.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>


namespace qorv::kyt
{

namespace
{
    float shapeValue (RampShape shape, double p, float from, float to) noexcept
    {
        switch (shape)
        {
            case RampShape::Off:
                return 0.0f;
            case RampShape::Bounce:
                return (float) (1.0 - std::abs (2.0 * p - 1.0));
            case RampShape::Rise:
                return (float) p;
            case RampShape::Fall:
                return (float) (1.0 - p);
            case RampShape::Sine:
                return (float) (0.5 - 0.5 * std::cos (twoPi * p));
            case RampShape::Random:
                break;
        }

        // Half a cosine from the previous random level to the next: no corner at the wrap.
        const double blend = 0.5 - 0.5 * std::cos (pi * p);
        return (float) (from + (to - from) * blend);
    }

    /** The value a DIP's source has in this chunk; false while the source does not move (RAMP
        off or without a shape, STEPS or ENV off). */
    bool sourceValue (const DipSettings& settings, const DipSources& sources, DipSource source, float& value) noexcept
    {
        switch (source)
        {
            case DipSource::Ramp:  value = sources.ramp;  return settings.rampActive;
            case DipSource::Steps: value = sources.steps; return settings.stepsOn;
            case DipSource::Env:   value = sources.env;   return settings.envOn;
        }
        return false;
    }

    inline void pushTarget (const ParamRange* ranges, const ParamVector& params, ParamVector& mod, int target, float amount) noexcept
    {
        // normalise/denormalise clamp to 0..1, so the result stays inside the parameter's range.
        const auto& range = ranges[target];
        mod[(size_t) target] = range.denormalise (range.normalise (params[(size_t) target]) + amount);
    }
} // namespace

//==============================================================================
void Ramp::reset() noexcept
{
    rampPrevPhase = 0.0;
    rampFrom = 0.0f;
    rampTo = 0.0f;
    rampValue = 0.0f;
    shapeOff = true;
}

void Ramp::process (double chunkClock, juce::Random& random) noexcept
{
    const double p = fraction (chunkClock / settings.cycleBeats);

    if (p < rampPrevPhase)
    {
        rampFrom = rampTo;
        rampTo = random.nextFloat();
    }
    rampPrevPhase = p;

    shapeOff = settings.shape == RampShape::Off;
    rampValue = shapeValue (settings.shape, p, rampFrom, rampTo);
}

//==============================================================================
void Steps::reset() noexcept
{
    stepValue = 0.0f;
    lastStep = -1;
    stepTrigger = 0;
}

void Steps::process (double chunkClock, double samplesPerBeat, int count) noexcept
{
    const double beats = settings.stepBeats;
    const int length = std::clamp (settings.length, 1, param::numSteps);

    const std::int64_t q = floorToInt64 (chunkClock / beats);
    const int index = (int) (((q % length) + length) % length);
    const float target = settings.level (index);

    const float glide = settings.glide;
    const double timeConstant = 0.5 * (double) glide * beats * samplesPerBeat; // samples
    if (glide < minimumGlide || ! (timeConstant > 0.0))
        stepValue = target;
    else
    {
        // The exponential only where the glide or the chunk's length moved.
        if (! (timeConstant == glideSamples && count == glideCount))
        {
            glideSamples = timeConstant;
            glideCount = count;
            glideCoef = (float) onePoleFromSamples (timeConstant, (double) count);
        }
        stepValue = follow (stepValue, target, glideCoef);
    }

    if (index != lastStep)
    {
        stepTrigger = target > raisedStepLevel ? 1 : -1;
        lastStep = index;
    }
}

//==============================================================================
void applyDips (const DipSettings& settings, const ParamVector& params, ParamVector& mod,
                const DipSources& sources) noexcept
{
    mod = params;

    // The targets that move and by how much, then one pass over them: the mapping is written out
    // once, where the compiler keeps it inline.
    constexpr int mostTargets = param::numDips - 1 + (int) ageDipParams.size();
    int targets[mostTargets];
    float amounts[mostTargets];
    int moving = 0;
    for (int j = 0; j < param::numDips; ++j)
    {
        const auto& dip = settings.dips[(size_t) j];
        float value = 0.0f;
        if (! dip.on || ! sourceValue (settings, sources, dip.source, value))
            continue;

        const float amount = value * dip.depth;

        if (j == ageDip)
        {
            for (const int target : ageDipParams)
            {
                targets[moving] = target;
                amounts[moving++] = amount;
            }
        }
        else
        {
            targets[moving] = dipTargetParams[(size_t) j];
            amounts[moving++] = amount;
        }
    }

    const ParamRange* const ranges = paramRanges();
    simd::atWidth (simd::widest(), [&] (auto picked) noexcept
    {
        // A batch of targets at a time through the mapping of the unskewed ones, in its
        // operations: max and min against 0 and 1 give what std::clamp gives (a NaN passes both).
        // A skewed target among them is mapped again on its own.
        constexpr int W = simd::inlineLanes<decltype (picked)::value>;
        using L = simd::Load<W>;
        const auto zero = L::all (0.0f), unit = L::all (1.0f);
        const int rest = simd::overBatches<W> (0, moving, [&] (auto, int m) noexcept
        {
            const ParamRange* r[W];
            alignas (16) float lows[W], highs[W], plains[W], pushed[W];
            for (int k = 0; k < W; ++k)
            {
                r[k] = &ranges[targets[m + k]];
                lows[k] = r[k]->minValue;
                highs[k] = r[k]->maxValue;
                plains[k] = params[(size_t) targets[m + k]];
            }
            const auto lo = L::at (lows), span = L::at (highs) - lo;
            auto t = simd::min (unit, simd::max (zero, (L::at (plains) - lo) / span));
            t = simd::min (unit, simd::max (zero, t + L::at (amounts + m)));
            simd::store (pushed, span * t + lo);
            for (int k = 0; k < W; ++k)
            {
                if (r[k]->skew != 1.0f)
                    pushTarget (ranges, params, mod, targets[m + k], amounts[m + k]);
                else
                    mod[(size_t) targets[m + k]] = pushed[k];
            }
        });
        // The targets short of a batch one by one, through the range's own mapping.
        for (int m = rest; m < moving; ++m)
            pushTarget (ranges, params, mod, targets[m], amounts[m]);
    });
}

//==============================================================================
void Modulation::prepare (double) noexcept
{
    reset();
}

void Modulation::reset() noexcept
{
    rampSource.reset();
    stepsSource.reset();
}

void Modulation::setSettings (const ModulationSettings& settings) noexcept
{
    rampSource.setSettings (settings.ramp);
    stepsSource.setSettings (settings.steps);
    dipSettings = settings.dips;
}

void Modulation::process (const ParamVector& params, ParamVector& mod, double chunkClock, double samplesPerBeat,
                          int count, float envValue, juce::Random& random) noexcept
{
    rampSource.process (chunkClock, random);
    stepsSource.process (chunkClock, samplesPerBeat, count);
    applyDips (dipSettings, params, mod, { rampSource.value(), stepsSource.value(), envValue });
}

} // namespace qorv::kyt

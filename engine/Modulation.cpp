#include "engine/Modulation.h"

#include "model/DipTargets.h"
#include "model/ParamMaths.h"
#include "dsp/Coefficients.h"
#include "dsp/Constants.h"
#include "dsp/DspShared.h"
#include "dsp/Smoother.h"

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

    void pushTarget (const ParamRange* ranges, const ParamVector& params, ParamVector& mod, int target, float amount) noexcept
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
        stepValue = follow (stepValue, target, (float) onePoleFromSamples (timeConstant, (double) count));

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
    const ParamRange* const ranges = paramRanges();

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
                pushTarget (ranges, params, mod, target, amount);
        }
        else
        {
            pushTarget (ranges, params, mod, dipTargetParams[(size_t) j], amount);
        }
    }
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

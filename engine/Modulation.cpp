#include "engine/Modulation.h"

#include "model/ChoiceTables.h"
#include "model/DipTargets.h"
#include "model/ParamMaths.h"
#include "dsp/DspShared.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace qorv::kyt
{

namespace
{
    constexpr int maxRate = 10; // index of "16 BARS" in the rate list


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
                return (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * p));
            case RampShape::Random:
                break;
        }

        // Half a cosine from the previous random level to the next: no corner at the wrap.
        const double blend = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * p);
        return (float) (from + (to - from) * blend);
    }

    bool dipIsActive (const ParamVector& params, DipSource source, bool rampActive) noexcept
    {
        switch (source)
        {
            case DipSource::Ramp:
                return rampActive;
            case DipSource::Steps:
                return readBool (params[param::stepsOn]);
            case DipSource::Env:
                return readBool (params[param::envOn]);
        }
        return false;
    }

    float sourceValue (DipSource source, const DipSources& sources) noexcept
    {
        switch (source)
        {
            case DipSource::Ramp:
                return sources.ramp;
            case DipSource::Steps:
                return sources.steps;
            case DipSource::Env:
                return sources.env;
        }
        return 0.0f;
    }

    void pushTarget (const ParamVector& params, ParamVector& mod, int target, float amount) noexcept
    {
        // normalise/denormalise clamp to 0..1, so the result stays inside the parameter's range.
        mod[(size_t) target] = denormaliseParam (target, normaliseParam (target, params[(size_t) target]) + amount);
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

void Ramp::process (const ParamVector& params, double chunkClock, juce::Random& random) noexcept
{
    const int rate = readInt (params[param::rampRate], 0, maxRate);
    const double p = fraction (chunkClock / rateChoices[rate].value);

    if (p < rampPrevPhase)
    {
        rampFrom = rampTo;
        rampTo = random.nextFloat();
    }
    rampPrevPhase = p;

    const auto shape = (RampShape) readInt (params[param::rampShape], 0, (int) RampShape::Random);
    shapeOff = shape == RampShape::Off;
    rampValue = shapeValue (shape, p, rampFrom, rampTo);
}

//==============================================================================
void Steps::reset() noexcept
{
    stepValue = 0.0f;
    lastStep = -1;
    stepTrigger = 0;
}

void Steps::process (const ParamVector& params, double chunkClock, double samplesPerBeat, int count) noexcept
{
    const double beats = rateChoices[readInt (params[param::seqRate], 0, maxRate)].value;
    const int length = readInt (params[param::seqLength], 0, param::numSteps - 1) + 1;

    const std::int64_t q = floorToInt64 (chunkClock / beats);
    const int index = (int) (((q % length) + length) % length);
    const float target = params[(size_t) param::step (index)];

    const float glide = params[param::seqGlide];
    const double timeConstant = 0.5 * (double) glide * beats * samplesPerBeat; // samples
    if (glide < minimumGlide || ! (timeConstant > 0.0))
        stepValue = target;
    else
        stepValue += (float) (1.0 - std::exp (-(double) count / timeConstant)) * (target - stepValue);

    if (index != lastStep)
    {
        stepTrigger = target > raisedStepLevel ? 1 : -1;
        lastStep = index;
    }
}

//==============================================================================
void applyDips (const ParamVector& params, ParamVector& mod, const DipSources& sources) noexcept
{
    mod = params;

    const bool rampActive = readBool (params[param::rampOn])
                            && readInt (params[param::rampShape], 0, (int) RampShape::Random) != (int) RampShape::Off;

    for (int j = 0; j < param::numDips; ++j)
    {
        if (! readBool (params[(size_t) param::dipOn (j)]))
            continue;

        const auto source = (DipSource) readInt (params[(size_t) param::dipSource (j)], 0, (int) DipSource::Env);
        if (! dipIsActive (params, source, rampActive))
            continue;

        const float amount = sourceValue (source, sources) * params[(size_t) param::dipDepth (j)];

        if (j == ageDip)
        {
            for (const int target : ageDipParams)
                pushTarget (params, mod, target, amount);
        }
        else
        {
            pushTarget (params, mod, dipTargetParams[(size_t) j], amount);
        }
    }
}

//==============================================================================
void Modulation::reset() noexcept
{
    rampSource.reset();
    stepsSource.reset();
}

void Modulation::processChunk (const ParamVector& params, ParamVector& mod, double chunkClock,
                               double samplesPerBeat, int count, float envValue, juce::Random& random) noexcept
{
    rampSource.process (params, chunkClock, random);
    stepsSource.process (params, chunkClock, samplesPerBeat, count);
    applyDips (params, mod, { rampSource.value(), stepsSource.value(), envValue });
}

} // namespace qorv::kyt

#include "content/StepPatterns.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace qorv::kyt
{

namespace
{
    /** A pattern from a step formula f(k): k runs through the pattern's cycle (the length for
        16 and 32 steps, all 64 for the long ones), so the stored steps repeat the cycle. */
    StepPattern formulaPattern (const char* name, int length, const std::function<float (int)>& f)
    {
        StepPattern p;
        p.name = name;
        p.length = length;
        for (int i = 0; i < param::numSteps; ++i)
            p.steps[(size_t) i] = std::clamp (f (i % length), 0.0f, 1.0f);
        return p;
    }

    /** A pattern from listed values; every step after the list repeats the first `length` steps.
        A list longer than the length keeps its extra values in their own steps. */
    StepPattern listedPattern (const char* name, int length, std::initializer_list<float> values)
    {
        StepPattern p;
        p.name = name;
        p.length = length;

        int n = 0;
        for (const float v : values)
            if (n < param::numSteps)
                p.steps[(size_t) n++] = v;
        for (int i = n; i < param::numSteps; ++i)
            p.steps[(size_t) i] = p.steps[(size_t) (i % length)];
        return p;
    }

    std::vector<StepPattern> makeFactoryPatterns()
    {
        return {
            formulaPattern ("SAW UP", 16, [] (int k) { return (float) k / 15.0f; }),
            formulaPattern ("SAW DOWN", 16, [] (int k) { return 1.0f - (float) k / 15.0f; }),
            formulaPattern ("TRIANGLE", 16, [] (int k) { return 1.0f - (float) std::abs (k - 8) / 8.0f; }),
            formulaPattern ("SQUARE", 16, [] (int k) { return k % 8 < 4 ? 1.0f : 0.0f; }),
            formulaPattern ("EIGHTHS", 16, [] (int k) { return k % 2 == 0 ? 1.0f : 0.0f; }),
            formulaPattern ("OFFBEAT", 16, [] (int k) { return k % 4 == 2 ? 1.0f : 0.0f; }),
            formulaPattern ("STAIRS", 16, [] (int k) { return (float) (k / 4) / 3.0f; }),
            listedPattern ("ARP", 16, { 0, .25f, .5f, 1, .5f, .25f, 0, .75f, 0, .25f, .5f, 1, .75f, .5f, .25f, 0 }),
            listedPattern ("ROBOT 1", 16, { 1, .2f, .7f, 0, .9f, .4f, 0, .6f, 1, 0, .3f, .8f, .1f, .6f, .9f, .3f }),
            listedPattern ("ROBOT 2", 8, { 0, 1, 0, .5f, 0, 1, .25f, .75f, 0, 1, 0, .5f, .9f, .1f, .9f, .1f }),
            listedPattern ("AURORA GATE", 16, { 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1 }),
            listedPattern ("CLAVE", 16, { 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0 }),
            listedPattern ("TRIPLET FEEL", 12, { 1, .3f, .6f, 1, .3f, .6f, 1, .3f, .6f, 1, .3f, .6f }),
            formulaPattern ("STAIRS 32", 32, [] (int k) { return (float) (k / 4) / 7.0f; }),
            formulaPattern ("SLOW RISE 64", 64, [] (int k) { return (float) k / 63.0f; }),
            formulaPattern ("RISE + FALL 64", 64, [] (int k) { return 1.0f - (float) std::abs (k - 32) / 32.0f; }),
            formulaPattern ("ROBOT 64", 64, robotStep),
            formulaPattern ("GATE BUILD 64", 64, gateBuildStep),
        };
    }

    // The random pattern's lengths; the factory patterns use these and 12.
    constexpr int randomLengths[] { 4, 8, 16, 32, 64 };
    constexpr float gateThreshold = 0.45f; // below it a random gate is closed
} // namespace

float gateBuildStep (int k) noexcept
{
    // Quarter notes for two bars, eighths for one, then every step: a build-up into the next bar.
    if (k < 32)
        return k % 4 == 0 ? 1.0f : 0.0f;
    if (k < 48)
        return k % 2 == 0 ? 1.0f : 0.0f;
    return 1.0f;
}

float robotStep (int k) noexcept
{
    return (float) (((k / 8) * 3 + k * 7) % 5) * 0.25f;
}

const std::vector<StepPattern>& buildPatterns()
{
    static const std::vector<StepPattern> patterns = makeFactoryPatterns();
    return patterns;
}

StepPattern randomPattern (juce::Random& r)
{
    StepPattern p;
    p.name = "RANDOM";
    p.length = randomLengths[r.nextInt (5)];

    enum Kind
    {
        smooth = 0,
        gates = 1,
        fiveLevels = 2
    };
    const int kind = r.nextInt (3);

    for (auto& step : p.steps)
    {
        // Every step draws first, whatever the kind, so each kind advances r in the same rhythm.
        const float x = r.nextFloat();
        if (kind == gates)
            step = x < gateThreshold ? 0.0f : 1.0f;
        else if (kind == fiveLevels)
            step = (float) r.nextInt (5) * 0.25f;
        else
            step = x;
    }

    return p;
}

void writeSteps (ParamVector& values, const std::array<float, param::numSteps>& steps, int length) noexcept
{
    for (int i = 0; i < param::numSteps; ++i)
        values[(size_t) param::step (i)] = steps[(size_t) i];
    values[param::seqLength] = (float) (std::clamp (length, 1, param::numSteps) - 1);
}

} // namespace qorv::kyt

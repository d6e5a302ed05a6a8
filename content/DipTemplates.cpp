/*
 * Builds the factory DIP templates, writes a template into a parameter vector and names the
 * template a vector equals. applyDipTemplate hands the template's RAMP setting, its depths and a
 * per-group filter of its wake list to writeDips, then writes the DIP sources and, for step
 * templates, the sequence. matchingTemplateName runs the other way, comparing RAMP, each DIP's on
 * state, depth and source, and, for templates without DIPs, the steps. makeStepsTemplate and
 * makeEnvTemplate set the follow flags that sourceOf turns into a source value, so applying and
 * matching agree on sources. The factory list is built once and shared.
 */
#include "content/DipTemplates.h"

#include "content/StepPatterns.h"
#include "dsp/DspShared.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    // Two depths or step levels closer than this are the same (a template's values are stored
    // with three decimals).
    constexpr float matchTolerance = 0.005f;

    // The highest `ramp_rate` and `seq_rate` choice index, the upper bound both are clamped to and
    // read with.
    constexpr int maxRate = 10;
    constexpr int stepsShape = 1; // BOUNCE: the STEPS and ENV templates leave RAMP at a neutral setting
    // STEPS and ENV templates share shape 1 and rate 6, so matching one of them also requires the
    // RAMP knobs at exactly these values.
    constexpr int stepsRate = 6;  // 1 BAR

    /** DIPs are listed by their number, 1..16, as the user counts them. */
    constexpr int dip (int number) noexcept
    {
        // dip (8) is index 7.
        return number - 1;
    }

    bool sameValue (float a, float b) noexcept
    {
        // The comparison is strict: 0.30 against 0.304 matches, but against 0.306 it does not.
        return std::abs (a - b) < matchTolerance;
    }

    int stepLengthOf (const DipTemplate& t) noexcept
    {
        // Clamped so that a length out of range still compares against a stored length; 0 reads as
        // 1.
        return std::clamp (t.stepLength, 1, param::numSteps);
    }

    int stepRateOf (const DipTemplate& t) noexcept
    {
        return std::clamp (t.stepRate, 0, maxRate);
    }

    /** A template without DIPs is only its steps: the values hold it when they hold those. */
    bool holdsSteps (const ParamVector& v, const DipTemplate& t) noexcept
    {
        if (! t.hasSteps)
            return false;

        for (int i = 0; i < param::numSteps; ++i)
            if (! sameValue (v[(size_t) param::step (i)], t.steps[(size_t) i]))
                return false;

        // `seq_length` holds the length minus one, so a 16-step template expects 15 there. All
        // numSteps steps are compared, including those past the length, so the values must also
        // hold the repeated tail that makeStepsTemplate writes.
        return readInt (v[param::seqLength], 0, param::numSteps - 1) == stepLengthOf (t) - 1
               && readInt (v[param::seqRate], 0, maxRate) == stepRateOf (t)
               && sameValue (v[param::seqGlide], t.stepGlide) && sameValue (v[param::seqGate], t.stepGate);
    }

    bool matches (const ParamVector& v, const DipTemplate& t, int shape, int rate) noexcept
    {
        // The template's shape and rate are compared exactly; the caller has already read the
        // vector's shape and rate as integers.
        if (t.shape != shape || t.rate != rate)
            return false;

        bool anyDip = false;
        for (int j = 0; j < param::numDips; ++j)
        {
            // Every DIP, whether on or off, must agree with the template. Depth and source are
            // checked only for the DIPs that are on, so depths left on off DIPs never spoil a
            // match.
            const bool on = v[(size_t) param::dipOn (j)] >= 0.5f;
            const bool templateOn = t.depth[(size_t) j] != 0.0f;
            if (on != templateOn)
                return false;
            if (! on)
                continue;

            anyDip = true;
            if (! sameValue (v[(size_t) param::dipDepth (j)], t.depth[(size_t) j])
                || readInt (v[(size_t) param::dipSource (j)], -1, 3) != t.sourceOf (j))
                return false;
        }

        // When no DIP is on in either the values or the template, only a template carrying steps
        // can match, and then only through those steps. A template with neither DIPs nor steps
        // never matches.
        return anyDip || holdsSteps (v, t);
    }

    // Each entry gives the name, RAMP shape, RAMP rate, DIP depths keyed by dip (n) and wake
    // pairs. matchingTemplateName tries them in this list order.
    std::vector<DipTemplate> makeFactoryTemplates()
    {
        using namespace param;

        // Shapes: 1 BOUNCE, 2 RISE, 3 FALL, 4 SINE, 5 RANDOM. Rates: 5 1/2, 6 1 BAR, 7 2 BARS,
        // 8 4 BARS, 9 8 BARS, 10 16 BARS. Effect types and note lengths by their choice index.
        return {
            { "FILTER SWEEP", 4, 8,
              { { dip (8), 0.50f } },
              { { colorType, 14 }, { colorA, 0.35f }, { colorB, 0.45f } } },
            { "TIDE WASH", 1, 9,
              { { dip (8), 0.45f }, { dip (15), 0.30f } },
              { { colorType, 15 }, { spaceLevel, 0.2f } } },
            { "FOG THROWS", 5, 6,
              { { dip (13), 0.50f }, { dip (14), 0.25f } },
              { { echoLevel, 0.1f }, { echoDiv, 9 }, { echoTone, 0.4f } } },
            { "TAPE STOP", 2, 6,
              { { dip (2), -0.25f } },
              { { qorvMode, 1 }, { qorvLength, 11 }, { qorvMix, 1 } } },
            { "GRAIN BLOOM", 4, 9,
              { { dip (4), 0.40f }, { dip (5), 0.40f }, { dip (7), 0.30f } },
              { { qorvMode, 2 }, { qorvMix, 0.3f }, { qorvDensity, 0.4f }, { qorvSize, 250 } } },
            { "PITCH RISER", 2, 9,
              { { dip (3), 0.25f }, { dip (5), 0.30f } },
              { { qorvMode, 2 }, { qorvMix, 0.5f }, { qorvSize, 180 } } },
            { "SLICE STORM", 1, 7,
              { { dip (4), 0.50f }, { dip (5), 0.50f } },
              { { qorvMode, 3 }, { qorvLength, 2 }, { qorvDensity, 0.4f }, { qorvMix, 0.7f } } },
            { "TIME WARP", 4, 8,
              { { dip (1), 0.20f }, { dip (2), -0.15f } },
              { { qorvMode, 1 }, { qorvLength, 11 }, { qorvMix, 0.7f } } },
            { "WEAR OUT", 2, 10,
              { { dip (12), 0.60f } },
              { { ageWow, 0.1f }, { ageLoss, 0.1f } } },
            { "PHASER SWIRL", 4, 7,
              { { dip (10), 0.40f }, { dip (11), 0.20f } },
              { { motionType, 5 }, { motionMix, 0.6f } } },
            { "JET FLANGE", 1, 8,
              { { dip (10), 0.50f } },
              { { motionType, 6 }, { motionB, 0.7f }, { motionMix, 0.6f } } },
            { "SPACE BREATH", 4, 8,
              { { dip (15), 0.40f }, { dip (16), -0.30f } },
              { { spaceLevel, 0.2f }, { spaceSize, 0.8f } } },
            { "REGEN BUILD", 2, 9,
              { { dip (6), 0.50f }, { dip (14), 0.30f } },
              { { qorvMode, 1 }, { qorvLength, 10 }, { qorvMix, 0.5f }, { echoLevel, 0.2f } } },
            { "RING WOBBLE", 4, 5,
              { { dip (8), 0.30f } },
              { { colorType, 7 }, { colorMix, 0.5f } } },
            { "BUILD UP", 2, 9,
              { { dip (8), 0.60f }, { dip (13), 0.30f }, { dip (15), 0.40f } },
              { { colorType, 14 }, { colorA, 0.2f }, { spaceLevel, 0.1f }, { echoLevel, 0.1f } } },
            { "BREAKDOWN", 3, 8,
              { { dip (8), -0.40f }, { dip (16), -0.30f } },
              { { colorType, 15 } } },
            { "SHIFTING SPIRAL", 4, 9,
              { { dip (10), -0.30f }, { dip (13), 0.20f } },
              { { motionType, 11 }, { motionA, 0.55f }, { motionB, 0.6f }, { echoLevel, 0.2f } } },

            // Steps: the listed levels, length, seq_rate, glide, gate.
            makeStepsTemplate ("ROBOT FILTER",
                               { { dip (8), 0.55f } },
                               { { colorType, 14 }, { colorA, 0.25f }, { colorB, 0.75f } },
                               { 1, 0.2f, 0.7f, 0, 0.9f, 0.4f, 0, 0.6f, 1, 0, 0.3f, 0.8f, 0.1f, 0.6f, 0.9f, 0.3f },
                               16, 2, 0, 0),
            makeStepsTemplate ("ROBOT VOICE",
                               { { dip (8), 0.45f } },
                               { { colorType, 7 }, { colorA, 0.2f }, { colorB, 0.3f }, { colorMix, 0.8f } },
                               { 0, 1, 0, 0.5f, 0, 1, 0.25f, 0.75f, 0, 1, 0, 0.5f, 0.9f, 0.1f, 0.9f, 0.1f },
                               8, 1, 0, 0),
            makeStepsTemplate ("BIT ROBOT",
                               { { dip (8), -0.50f }, { dip (9), -0.30f } },
                               { { colorType, 3 }, { colorA, 0.8f }, { colorB, 0.7f } },
                               { 0, 1, 0.3f, 0.8f, 0, 0.6f, 1, 0.2f, 0, 1, 0.5f, 0, 0.7f, 0.2f, 1, 0.4f },
                               16, 1, 0, 0),
            makeStepsTemplate ("PITCH STEPS",
                               { { dip (3), 0.25f } },
                               { { qorvMode, 2 }, { qorvMix, 0.7f }, { qorvSize, 90 }, { qorvDensity, 0.85f },
                                 { qorvBlur, 0.1f } },
                               { 0, 0.25f, 0.5f, 1, 0.5f, 0.25f, 0, 0.75f, 0, 0.25f, 0.5f, 1, 0.75f, 0.5f, 0.25f, 0 },
                               16, 2, 0, 0),
            makeStepsTemplate ("STUTTER STEPS",
                               { { dip (2), -0.25f } },
                               { { qorvMode, 1 }, { qorvLength, 5 }, { qorvMix, 1 } },
                               { 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1 },
                               16, 1, 0, 0),
            makeStepsTemplate ("TALK BOX",
                               { { dip (8), 0.50f }, { dip (10), 0.30f } },
                               { { colorType, 14 }, { colorA, 0.3f }, { colorB, 0.6f }, { motionType, 4 },
                                 { motionMix, 0.4f } },
                               { 0.2f, 0.9f, 0.5f, 0.1f, 0.7f, 0.3f, 1, 0.4f },
                               8, 3, 0.5f, 0),
            makeStepsTemplate ("FOG STABS",
                               { { dip (13), 0.60f } },
                               { { echoLevel, 0.05f }, { echoDiv, 6 }, { echoFeedback, 0.6f } },
                               { 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 },
                               16, 2, 0, 0),
            makeStepsTemplate ("AURORA GATE",
                               {},
                               {},
                               { 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1 },
                               16, 2, 0, 1),
            makeStepsTemplate ("GATED SPACE",
                               { { dip (15), 0.50f } },
                               { { spaceLevel, 0.1f }, { spaceSize, 0.85f }, { spaceDecay, 6 } },
                               { 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0 },
                               16, 2, 0, 0.7f),

            makeEnvTemplate ("ENV DUCK",
                             { { dip (16), -0.70f } },
                             {}),
            makeEnvTemplate ("ENV WAH",
                             { { dip (8), 0.50f } },
                             { { colorType, 14 }, { colorA, 0.2f }, { colorB, 0.7f } }),
            makeEnvTemplate ("ENV THROWS",
                             { { dip (13), 0.60f }, { dip (15), 0.30f } },
                             { { echoLevel, 0.05f }, { echoDiv, 6 }, { spaceLevel, 0.05f } }),

            { "EVERYTHING MOVES", 5, 7,
              { { dip (1), 0.30f }, { dip (4), 0.40f }, { dip (8), 0.30f }, { dip (10), 0.30f }, { dip (13), 0.20f },
                { dip (15), 0.20f } },
              { { qorvMode, 2 }, { qorvMix, 0.5f }, { colorType, 14 }, { motionType, 4 }, { echoLevel, 0.2f },
                { spaceLevel, 0.2f } } },
        };
    }
} // namespace

DipTemplate::DipTemplate (juce::String templateName, int rampShape, int rampRate, DipList dips, WakeList wakeList)
    : name (std::move (templateName)), shape (rampShape), rate (rampRate), wake (std::move (wakeList))
{
    // Listed depths overwrite the zero defaults. A DIP listed twice keeps its last depth, and a
    // listed depth of 0 leaves the DIP off.
    for (const auto& [j, d] : dips)
        if (j >= 0 && j < param::numDips)
            depth[(size_t) j] = d;
}

int DipTemplate::sourceOf (int j) const noexcept
{
    // ENV is checked first, so a DIP flagged for both ENV and STEPS reports 2.
    if (followsEnv[(size_t) j])
        return 2;
    return followsSteps[(size_t) j] ? 1 : 0;
}

DipTemplate makeStepsTemplate (juce::String name, DipList dips, WakeList wake, std::initializer_list<float> stepValues,
                               int length, int stepRate, float glide, float gate)
{
    // `dips` is used twice: for the depths in the constructor and for the flags below. Every
    // listed DIP follows STEPS, whatever its depth.
    DipTemplate t (std::move (name), stepsShape, stepsRate, dips, std::move (wake));
    for (const auto& d : dips)
        if (d.first >= 0 && d.first < param::numDips)
            t.followsSteps[(size_t) d.first] = true;

    t.hasSteps = true;
    // Only the lower bound is set here; stepLengthOf clamps the length to numSteps when it is read
    // back.
    t.stepLength = std::max (1, length);

    int n = 0;
    // Values past numSteps are dropped.
    for (const float v : stepValues)
        if (n < param::numSteps)
            t.steps[(size_t) n++] = v;
    // i % stepLength is always below i, so each copy reads a step that was already listed or
    // already filled. For example, TALK BOX lists 8 values with length 8, so step 10 copies step 2
    // (0.5) and step 13 copies step 5 (0.3).
    for (int i = n; i < param::numSteps; ++i)
        t.steps[(size_t) i] = t.steps[(size_t) (i % t.stepLength)];

    t.stepRate = stepRate;
    t.stepGlide = glide;
    t.stepGate = gate;
    return t;
}

DipTemplate makeEnvTemplate (juce::String name, DipList dips, WakeList wake)
{
    // hasSteps stays false, so applying this template sets `seq_gate` to 0, and matching it rests
    // on its DIPs alone.
    DipTemplate t (std::move (name), stepsShape, stepsRate, dips, std::move (wake));
    for (const auto& d : dips)
        if (d.first >= 0 && d.first < param::numDips)
            t.followsEnv[(size_t) d.first] = true;
    return t;
}

const std::vector<DipTemplate>& factoryDipTemplates()
{
    // A function-local static is built on the first call and initialised only once, even when
    // first calls run concurrently. The returned reference stays valid for the life of the
    // program.
    static const std::vector<DipTemplate> templates = makeFactoryTemplates();
    return templates;
}

ParamVector applyDipTemplate (ParamVector values, const DipTemplate& t)
{
    // writeDips calls this once for each asleep group that a new DIP needs. It answers with only
    // those template pairs whose parameter belongs to that group, in wake-list order, so pairs for
    // any other group are never written.
    const auto wakeFromTemplate = [&t] (Group g)
    {
        WakeList pairs;
        for (const auto& pair : t.wake)
            if (groupOfParam (pair.first) == g)
                pairs.push_back (pair);
        return pairs;
    };

    auto v = writeDips (values, t.shape, t.rate, t.depth, wakeFromTemplate);

    // Sources are written only for DIPs that writeDips left on. An off DIP keeps its previous
    // source, which matches ignores.
    for (int j = 0; j < param::numDips; ++j)
        if (v[(size_t) param::dipOn (j)] >= 0.5f)
            v[(size_t) param::dipSource (j)] = (float) t.sourceOf (j);

    // Without steps, the existing sequence, rate and glide stay as they were.
    if (t.hasSteps)
    {
        writeSteps (v, t.steps, t.stepLength);
        v[param::seqRate] = (float) stepRateOf (t);
        v[param::seqGlide] = t.stepGlide;
    }

    // The gate is written in both cases, so an ENV or RAMP template clears a gate left by an
    // earlier steps template.
    v[param::seqGate] = t.hasSteps ? t.stepGate : 0.0f;
    return v;
}

juce::String matchingTemplateName (const ParamVector& values, const std::vector<DipTemplate>& templates)
{
    // Shape 0 is OFF. writeDips clamps the shape to at least 1, so no applied template leaves it
    // at 0.
    const int shape = readInt (values[param::rampShape], 0, 5);
    if (shape == 0)
        return {};

    const int rate = readInt (values[param::rampRate], 0, maxRate);
    // The first match in list order wins, so when two templates are equal on every compared field,
    // the earlier one is named.
    for (const auto& t : templates)
        if (matches (values, t, shape, rate))
            return t.name;

    return {};
}

} // namespace qorv::kyt

#include "content/RandomDips.h"

#include "content/StepPatterns.h"
#include "dsp/DspShared.h"
#include "model/ParamMaths.h"

#include <algorithm>
#include <vector>

namespace qorv::kyt
{

namespace
{
    constexpr int mixDip = 15;          // DIP 16: a candidate only on some draws, never woken
    constexpr float mixChance = 0.3f;
    constexpr float stepsChance = 0.35f; // of a chosen DIP following STEPS instead of RAMP
    constexpr float noGlideBelow = 0.7f; // so the new pattern glides on 3 draws in 10
    constexpr float newPatternGlide = 0.3f;

    // A target above this part of its range dips down, below the lower one up; between, a coin.
    constexpr float dipDownAbove = 0.6f;
    constexpr float dipUpBelow = 0.4f;

    bool movesQorvPlayback (int dip) noexcept
    {
        // SPEED and PITCH are heard strongly: they get smaller depths.
        return dipTargets[(size_t) dip].param == param::qorvSpeed || dipTargets[(size_t) dip].param == param::qorvPitch;
    }

    juce::String choiceText (int index, float value)
    {
        const auto& choices = paramSpecs()[(size_t) index].choices;
        if (choices.empty())
            return {};
        return juce::String (choices[(size_t) readInt (value, 0, (int) choices.size() - 1)]);
    }

    template <size_t N>
    float pick (const int (&options)[N], juce::Random& r)
    {
        return (float) options[r.nextInt ((int) N)];
    }

    /** The word that names a group woken by this call, from its settings in the result. */
    juce::String wokenWord (Group group, const ParamVector& v)
    {
        switch (group)
        {
            case Group::Qorv:
                return choiceText (param::qorvMode, v[param::qorvMode]);
            case Group::Color:
                return "COLOR " + choiceText (param::colorType, v[param::colorType]);
            case Group::Motion:
                return "MOTION " + choiceText (param::motionType, v[param::motionType]);
            case Group::Age:
                return "AGE";
            case Group::Echo:
                return "ECHO";
            case Group::Space:
                return "SPACE";
            case Group::Mix:
            case Group::Other:
                break;
        }
        return {};
    }

    /** A DIP's name as the description shows it: COLOR and MOTION knobs with their slot's word
        (COLOR FOLD), every other DIP by its plain name. */
    juce::String dipLabel (const ParamVector& v, int dip)
    {
        juce::String groupWord;
        const auto name = dipTargetName (v, dip, &groupWord);
        if (groupWord.isNotEmpty() && name != dipTargetNames[(size_t) dip])
            return groupWord + " " + name;
        return name;
    }
} // namespace

WakeList randomWake (Group group, juce::Random& r)
{
    using namespace param;

    // Each draw is its own statement: the order of the draws is part of the result.
    switch (group)
    {
        case Group::Qorv:
        {
            constexpr int repeat = 1, pulse = 3;
            const int mode = (int) pick ({ repeat, 2, pulse }, r);
            WakeList pairs { { qorvMode, (float) mode }, { qorvMix, 0.5f } };
            // 1/16, 1/8T, 1/8 for PULSE's slices; 1/4, 1/2, 1 BAR for a window.
            const float length = mode == pulse ? pick ({ 2, 4, 5 }, r) : pick ({ 8, 10, 11 }, r);
            pairs.push_back ({ qorvLength, length });
            if (mode != repeat)
                pairs.push_back ({ qorvDensity, 0.5f + 0.3f * r.nextFloat() });
            return pairs;
        }
        case Group::Color:
        {
            // FILTER, DRIVE, LOFI, RING, FOLD, DJ FILTER, RESONATOR
            const float type = pick ({ 14, 1, 3, 7, 2, 15, 9 }, r);
            const float a = 0.35f + 0.3f * r.nextFloat();
            const float b = 0.3f + 0.3f * r.nextFloat();
            return { { colorType, type }, { colorA, a }, { colorB, b }, { colorMix, 0.7f } };
        }
        case Group::Motion:
        {
            // CHORUS, PHASER, FLANGER, FREQ SHIFT, FILTER
            const float type = pick ({ 4, 5, 6, 11, 14 }, r);
            const float a = 0.2f + 0.3f * r.nextFloat();
            const float b = 0.3f + 0.4f * r.nextFloat();
            return { { motionType, type }, { motionA, a }, { motionB, b }, { motionMix, 0.5f } };
        }
        case Group::Age:
        {
            const float wow = 0.25f * r.nextFloat();
            const float flutter = 0.25f * r.nextFloat();
            const float saturate = 0.3f * r.nextFloat();
            const float loss = 0.1f + 0.3f * r.nextFloat();
            return { { ageWow, wow }, { ageFlutter, flutter }, { ageSaturate, saturate }, { ageLoss, loss } };
        }
        case Group::Echo:
        {
            const float level = 0.2f + 0.15f * r.nextFloat();
            const float div = pick ({ 5, 6, 8, 9 }, r); // 1/8, 1/8D, 1/4, 1/4D
            const float feedback = 0.35f + 0.3f * r.nextFloat();
            return { { echoLevel, level }, { echoDiv, div }, { echoFeedback, feedback } };
        }
        case Group::Space:
        {
            const float level = 0.2f + 0.15f * r.nextFloat();
            const float size = 0.5f + 0.4f * r.nextFloat();
            return { { spaceLevel, level }, { spaceSize, size } };
        }
        case Group::Mix:
        case Group::Other:
            break;
    }
    return {};
}

ParamVector randomizeDips (ParamVector values, juce::Random& r, juce::String& description)
{
    // The DIPs to choose from, shuffled; the first few are switched on.
    std::vector<int> candidates;
    for (int j = 0; j < mixDip; ++j)
        candidates.push_back (j);
    if (r.nextFloat() < mixChance)
        candidates.push_back (mixDip);

    for (int k = (int) candidates.size() - 1; k >= 1; --k)
        std::swap (candidates[(size_t) k], candidates[(size_t) r.nextInt (k + 1)]);

    const int count = 2 + r.nextInt (4);
    const std::vector<int> chosen (candidates.begin(), candidates.begin() + count);

    const int shape = 1 + r.nextInt (5); // BOUNCE .. RANDOM
    const int rate = 3 + r.nextInt (7);  // 1/8 .. 8 BARS

    std::array<bool, numWakeableGroups> wasAsleep {};
    for (int g = 0; g < numWakeableGroups; ++g)
        wasAsleep[(size_t) g] = isAsleep (values, (Group) g);

    DipDepths depths {};
    for (const int j : chosen)
        depths[(size_t) j] = 1.0f;

    // The wake draws come here, group by group, before any depth is drawn.
    auto v = writeDips (values, shape, rate, depths, [&r] (Group g) { return randomWake (g, r); });

    juce::StringArray parts;
    bool anyFollowsSteps = false;
    for (const int j : chosen)
    {
        const int target = dipTargetParams[(size_t) j];
        const float n = normaliseParam (target, v[(size_t) target]);

        float sign;
        if (n > dipDownAbove)
            sign = -1.0f;
        else if (n < dipUpBelow)
            sign = 1.0f;
        else
            sign = r.nextBool() ? 1.0f : -1.0f;

        float magnitude = 0.2f + 0.45f * r.nextFloat();
        if (movesQorvPlayback (j))
            magnitude = 0.06f + 0.19f * r.nextFloat();

        v[(size_t) param::dipDepth (j)] = sign * magnitude;

        const bool followsSteps = r.nextFloat() < stepsChance;
        v[(size_t) param::dipSource (j)] = followsSteps ? 1.0f : 0.0f;
        anyFollowsSteps = anyFollowsSteps || followsSteps;

        parts.add (dipLabel (v, j) + " " + (sign > 0.0f ? "+" : "-") + juce::String (std::lround (magnitude * 100.0f))
                   + "%" + (followsSteps ? " (STEPS)" : ""));
    }

    v[param::seqGate] = 0.0f;

    juce::String stepsText;
    if (anyFollowsSteps)
    {
        const auto pattern = randomPattern (r);
        writePattern (v, pattern);
        v[param::seqRate] = (float) (1 + r.nextInt (3)); // 1/32, 1/16, 1/8
        v[param::seqGlide] = r.nextFloat() < noGlideBelow ? 0.0f : newPatternGlide;
        stepsText = "   |   STEPS " + choiceText (param::seqRate, v[param::seqRate]) + " x"
                    + juce::String (pattern.length);
    }

    juce::StringArray woken;
    for (int g = 0; g < numWakeableGroups; ++g)
        if (wasAsleep[(size_t) g] && ! isAsleep (v, (Group) g))
            woken.add (wokenWord ((Group) g, v));
    const juce::String onText = woken.isEmpty() ? juce::String() : "   |   ON: " + woken.joinIntoString (", ");

    description = choiceText (param::rampShape, (float) shape) + " " + choiceText (param::rampRate, (float) rate)
                  + ":  " + parts.joinIntoString ("  ") + stepsText + onText;
    return v;
}

} // namespace qorv::kyt

/*
 * Rolls random values into a parameter vector for the categories a caller picks. A table of nine
 * categories is built once from each module's rolled parameters. rollRandom first draws a full set
 * of targets from r. It then walks the chosen categories in table order: continuous values blend
 * towards their targets, and discrete ones swap by chance. STEPS and DIPS follow as special cases.
 * Every draw comes from the one juce::Random, so moving or adding a draw changes the result of
 * every roll seeded the same way.
 */
#include "content/RandomRoll.h"

#include "content/RandomDips.h"
#include "content/StepPatterns.h"
#include "model/ParamMaths.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    /** What a roll moves for a module: its rows that RANDOM moves, its kind first. */
    std::vector<int> rolledParamsOf (Module module)
    {
        std::vector<int> indices;
        for (int i : paramsOf (module))
            if (paramSpecs()[(size_t) i].rolled)
                indices.push_back (i);
        return kindFirst (indices);
    }

    std::vector<RandomCategory> makeCategories()
    {
        const std::pair<Module, const char*> categories[] {
            { Module::Qorv, "QORV: the memory qorv (mode, focus, length, speed, pitch, size, blur, density, regen, mix)" },
            { Module::Color, "COLOR: the effect in the COLOR slot and its knobs" },
            { Module::Motion, "MOTION: the effect in the MOTION slot and its knobs" },
            { Module::Age, "AGE: wow, flutter, saturate, loss, dropout" },
            { Module::Echo, "ECHO: its kind (TAPE, DIGITAL, BUCKET, REVERSE), level, time, feedback, tone, wow, ping pong" },
            { Module::Space, "SPACE: its kind (ROOM ... CLOUD), level, size, decay, damp, pre-delay (never FREEZE)" },
            { Module::Dips, "DIPS: 2 to 5 DIPs, depths, a RAMP shape and rate (wakes the effects they need)" },
            { Module::Steps, "STEPS: a new 16-step pattern, its rate and glide" },
            { Module::Looper, "LOOPER: how the loop plays back (pitch, speed, reverse, fade); never its level, never the loop itself" },
        };

        std::vector<RandomCategory> list;
        // moduleName becomes the category's key, which chosen later compares exactly with the
        // caller's keys.
        for (const auto& [module, help] : categories)
            list.push_back ({ moduleName (module), help, rolledParamsOf (module) });
        return list;
    }

    template <size_t N>
    float pick (const float (&options)[N], juce::Random& r)
    {
        // nextInt (N) gives 0 .. N-1, so each entry is equally likely and a repeated entry weights
        // its value: in the qorvSpeed list 1.0 comes 2 times in 6.
        return options[r.nextInt ((int) N)];
    }

    /** The effects a random slot may hold: DRIVE, FOLD, LOFI, CHORUS, PHASER, FLANGER, RING,
        RESONATOR, FREQ SHIFT, FILTER. */
    constexpr float slotEffects[] { 1, 2, 3, 4, 5, 6, 7, 9, 11, 14 };
    // Knob targets land in 0.15 .. 0.85, away from both ends.
    constexpr float knobSpan = 0.85f - 0.15f; // 0.70000005 in single precision

    /** A new value for every parameter a roll can move, whatever the keys. Each draw is its own
        statement: the order of the draws is part of the result, and a c * u^2 term is (c * u) * u. */
    ParamVector drawTargets (const ParamVector& values, juce::Random& r)
    {
        using namespace param;
        ParamVector t = values;
        const auto u = [&r] { return r.nextFloat(); };
        const auto squared = [&r] (float c)
        {
            const float x = r.nextFloat();
            // Biases towards low values: c = 4, x = 0.5 gives (4 * 0.5) * 0.5 = 1.0, a quarter of
            // the span. The grouping is kept because c * (x * x) can round differently in float.
            return (c * x) * x;
        };

        // A mode from 1 to 3 with chance 0.85, else 0. nextInt is drawn only in the first case,
        // which is one reason the draw count varies.
        t[qorvMode] = u() >= 0.15f ? (float) (1 + r.nextInt (3)) : 0.0f;
        t[qorvFocus] = squared (4.0f);
        t[qorvLength] = (float) (4 + r.nextInt (10)); // "1/8T" .. "4 BARS"
        t[qorvSpeed] = pick ({ 1.0f, 1.0f, 0.5f, 2.0f, -1.0f, -0.5f }, r);
        t[qorvPitch] = pick ({ 0.0f, 0.0f, 12.0f, -12.0f, 7.0f, -5.0f, 24.0f }, r);
        t[qorvSize] = 30.0f + 370.0f * u();
        t[qorvBlur] = 0.7f * u();
        t[qorvDensity] = 0.2f + 0.7f * u();
        t[qorvRegen] = squared (0.8f);
        t[qorvMix] = 0.4f + 0.6f * u();

        // The slot effect is drawn only when the u() test passes. Together with qorvMode,
        // motionType and echoLevel, this gives 42 to 46 draws in all.
        t[colorType] = u() < 0.8f ? pick (slotEffects, r) : 0.0f;
        t[colorA] = 0.15f + knobSpan * u();
        t[colorB] = 0.15f + knobSpan * u();
        t[colorMix] = 0.4f + 0.6f * u();
        t[motionType] = u() < 0.6f ? pick (slotEffects, r) : 0.0f;
        t[motionA] = 0.15f + knobSpan * u();
        t[motionB] = 0.15f + knobSpan * u();
        t[motionMix] = 0.3f + 0.5f * u();

        t[ageWow] = squared (0.6f);
        t[ageFlutter] = squared (0.5f);
        t[ageSaturate] = squared (0.7f);
        t[ageLoss] = squared (0.5f);
        t[ageDropout] = squared (0.3f);

        // The second u() is drawn only when the echo is switched on, giving a level of 0.1 .. 0.5.
        t[echoLevel] = u() < 0.6f ? 0.1f + 0.4f * u() : 0.0f;
        t[echoDiv] = (float) r.nextInt (14);
        t[echoType] = pick ({ 0.0f, 0.0f, 1.0f, 2.0f, 2.0f, 3.0f }, r);
        t[spaceType] = pick ({ 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f }, r);
        t[echoFeedback] = 0.2f + 0.6f * u();
        t[echoTone] = 0.3f + 0.5f * u();
        t[echoWow] = squared (0.6f);
        t[echoPingpong] = r.nextBool() ? 1.0f : 0.0f;

        t[spaceLevel] = 0.1f + 0.5f * u();
        t[spaceSize] = 0.3f + 0.7f * u();
        // Decay lies in 1 .. 15, mostly near the short end.
        t[spaceDecay] = 1.0f + squared (14.0f);
        t[spaceDamp] = 0.2f + 0.5f * u();
        t[spacePre] = squared (80.0f);

        t[seqRate] = (float) (1 + r.nextInt (4)); // "1/32" .. "1/4"
        t[seqGlide] = squared (0.6f);
        t[loopSpeed] = pick ({ 1.0f, 1.0f, 0.0f, 2.0f }, r);
        t[loopReverse] = u() < 0.3f ? 1.0f : 0.0f;
        t[loopFade] = squared (0.4f);
        t[loopPitch] = pick ({ 0.0f, 0.0f, 12.0f, -12.0f, 7.0f, -5.0f, 5.0f }, r);
        return t;
    }

    bool chosen (const juce::StringArray& keys, const juce::String& name)
    {
        return keys.contains (name); // exact, case-sensitive
    }
} // namespace

const std::vector<RandomCategory>& randomCategories()
{
    // Built on the first call and shared afterwards; C++ static-local initialisation makes the
    // construction happen once even across threads.
    static const std::vector<RandomCategory> categories = makeCategories();
    return categories;
}

const juce::StringArray& defaultRollKeys()
{
    static const juce::StringArray keys { "QORV", "COLOR", "DIPS" };
    return keys;
}

ParamVector rollRandom (ParamVector values, const juce::StringArray& keys, float amount, juce::Random& r,
                        juce::String& description)
{
    // Amount 1.7 becomes 1 and -0.2 becomes 0. A NaN fails the > test, so it also becomes 0.
    const float d = amount > 0.0f ? std::min (amount, 1.0f) : 0.0f; // NaN reads as 0
    // Targets are drawn before anything else, whatever the keys or amount, so r always advances by
    // the same kind of draws before the per-category work.
    const auto targets = drawTargets (values, r);
    const auto& specs = paramSpecs();

    juce::StringArray parts;
    const bool rolled = d > 0.0f;

    for (const auto& category : randomCategories())
    {
        if (! chosen (keys, category.name))
            continue;
        // The name is recorded even at amount 0, so the description still lists the chosen
        // categories.
        parts.add (category.name);
        if (! rolled)
            continue;

        for (const int i : category.parameterIndices)
        {
            auto& v = values[(size_t) i];
            if (specs[(size_t) i].kind != ParamKind::Float)
            {
                // Each discrete parameter consumes one draw; at d = 0.6 it takes its target with
                // chance 0.6.
                if (d > r.nextFloat())
                    v = targets[(size_t) i];
                continue;
            }
            const float n = normaliseParam (i, v);
            const float t = normaliseParam (i, targets[(size_t) i]);
            // The blend happens in normalised space, so a skewed range moves evenly: n = 0.2, t =
            // 0.8, d = 0.5 gives 0.5, which is then mapped back.
            v = denormaliseParam (i, n + (t - n) * d);
        }
    }

    if (rolled && chosen (keys, "STEPS"))
    {
        const auto pattern = randomPattern (r);
        for (int k = 0; k < param::numSteps; ++k)
        {
            auto& s = values[(size_t) param::step (k)];
            // Steps blend in their raw values, with no normalising.
            s = s + (pattern.steps[(size_t) k] - s) * d;
        }
        if (d > r.nextFloat())
            values[param::seqLength] = (float) (std::clamp (pattern.length, 1, param::numSteps) - 1);
    }

    if (rolled && chosen (keys, "DIPS"))
    {
        juce::String text;
        values = randomizeDips (values, r, text);
        // Depths shrink at low amounts: d = 0.6 gives f = 0.74, and d = 1 leaves them whole. Only
        // DIPs that are on are scaled.
        const float f = 0.35f + 0.65f * d;
        for (int j = 0; j < param::numDips; ++j)
            if (values[(size_t) param::dipOn (j)] >= 0.5f)
                values[(size_t) param::dipDepth (j)] *= f;

        const int colon = text.indexOfChar (':');
        // Keeps the text before the first colon, so "RISE 1/4:  SPACE +58% ..." becomes "DIPS
        // (RISE 1/4)". indexOf finds "DIPS" because the same key check added it above.
        parts.set (parts.indexOf ("DIPS"), "DIPS (" + (colon < 0 ? text : text.substring (0, colon)) + ")");
    }

    description = parts.joinIntoString (" + ");
    return values;
}

} // namespace qorv::kyt

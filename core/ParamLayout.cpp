#include "core/ParamLayout.h"

#include "content/NumberText.h"

#include <algorithm>
#include <cmath>

namespace qorv::kyt
{

namespace
{
    // Rounds halves away from zero, unlike juce::roundToInt.
    int nearestWhole (float v) noexcept
    {
        return (int) std::lround (v);
    }

    juce::String signPrefix (float v)
    {
        return v > 0.0f ? "+" : "";
    }

    /** The host's range of a Float parameter, with the table's skew. The way back from 0..1 is
        the framework's own; the way there picks, among the neighbours of the framework's
        answer, one the way back takes to exactly the value it started from. In float the plain
        round trip lands one step off now and then, so a restored state would save different
        bytes and drift a little on every round through a project. */
    juce::NormalisableRange<float> hostRange (const ParamSpec& e)
    {
        const juce::NormalisableRange<float> plain (e.minValue, e.maxValue, 0.0f, paramSkew (e), false);
        const auto from0to1 = [plain] (float, float, float normalised) { return plain.convertFrom0to1 (normalised); };
        const auto to0to1 = [plain] (float, float, float value)
        {
            const float guess = plain.convertTo0to1 (value);
            constexpr int neighbours = 8;
            float down = guess, up = guess;
            for (int k = 0; k <= neighbours; ++k)
            {
                if (plain.convertFrom0to1 (down) == value)
                    return down;
                if (plain.convertFrom0to1 (up) == value)
                    return up;
                down = std::nextafter (down, 0.0f);
                up = std::nextafter (up, 1.0f);
            }
            return guess; // a value the way back never gives (not one a parameter holds)
        };
        return { e.minValue, e.maxValue, from0to1, to0to1 };
    }
} // namespace

juce::String paramValueToText (const ParamSpec& e, float v, int /*maximumLength*/)
{
    // Numbers in the classic form, as paramValueFromText reads them: a host that takes the
    // user's locale would otherwise show "x-1,80", which reads back as -1.
    const auto& unit = e.unit;

    if (unit == "Hz")
        return v >= 1000.0f ? numberText ((double) (v / 1000.0f), 2) + " kHz"
                            : juce::String (nearestWhole (v)) + " Hz";

    if (unit == "s")
        return v < 1.0f ? juce::String (nearestWhole (v * 1000.0f)) + " ms"
                        : numberText ((double) v, 2) + " s";

    if (unit == "ms")
        return juce::String (nearestWhole (v)) + " ms";

    if (unit == "dB" || unit == "st")
        return signPrefix (v) + numberText ((double) v, 1) + " " + juce::String (unit);

    if (unit == "x")
        return "x" + numberText ((double) v, 2);

    if (e.minValue < 0.0f)
        return signPrefix (v) + juce::String (nearestWhole (v * 100.0f)) + "%";

    if (e.maxValue <= 1.5f)
        return juce::String (nearestWhole (v * 100.0f)) + "%";

    return numberText ((double) v, 2);
}

namespace
{
    /** The number a text starts with (after any leading letters, as in "x1.00") and what
        follows it, trimmed and in lower case. */
    std::pair<double, juce::String> splitNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const int start = trimmed.indexOfAnyOf ("0123456789+-.");
        if (start < 0)
            return { 0.0, trimmed.toLowerCase() };

        // Read as the framework reads a typed number (a text with none reads as 0, all of it
        // left over), but by the reader of our own: the framework's overflows on a long exponent.
        const auto rest = trimmed.substring (start);
        int used = 0;
        const double number = numberFromText (rest, used).value_or (0.0);
        return { number, rest.substring (used).trim().toLowerCase() };
    }
} // namespace

float paramValueFromText (const ParamSpec& e, const juce::String& text)
{
    const auto [number, suffix] = splitNumber (text);
    const auto& unit = e.unit;

    double value = number;
    if (unit == "Hz")
        value = suffix.startsWith ("k") ? number * 1000.0 : number;
    else if (unit == "s")
        value = suffix.startsWith ("ms") ? number / 1000.0 : number;
    else if (unit == "ms")
        value = suffix.startsWith ("s") ? number * 1000.0 : number;
    else if (unit.empty() && (e.minValue < 0.0f || e.maxValue <= 1.5f))
        value = number / 100.0; // shown in per cent, with or without the sign

    return std::isfinite (value) ? (float) value : e.defaultValue;
}

std::unique_ptr<juce::RangedAudioParameter> makeHostParameter (const ParamSpec& e)
{
    const juce::ParameterID id { juce::String (e.id), 1 };
    const juce::String name (e.name);
    const juce::String unit (e.unit);

    switch (e.kind)
    {
        case ParamKind::Float:
        {
            const auto range = hostRange (e);
            return std::make_unique<juce::AudioParameterFloat> (
                id, name, range, e.defaultValue,
                juce::AudioParameterFloatAttributes()
                    .withLabel (unit)
                    .withStringFromValueFunction ([&e] (float value, int maximumLength)
                                                  { return paramValueToText (e, value, maximumLength); })
                    .withValueFromStringFunction ([&e] (const juce::String& text) { return paramValueFromText (e, text); }));
        }

        case ParamKind::Int:
            return std::make_unique<juce::AudioParameterInt> (
                id, name, (int) e.minValue, (int) e.maxValue, (int) e.defaultValue,
                juce::AudioParameterIntAttributes().withLabel (unit));

        case ParamKind::Bool:
            return std::make_unique<juce::AudioParameterBool> (id, name, e.defaultValue >= 0.5f);

        case ParamKind::Choice:
        {
            juce::StringArray choices;
            for (const auto& c : e.choices)
                choices.add (juce::String (c));
            return std::make_unique<juce::AudioParameterChoice> (id, name, choices, (int) e.defaultValue);
        }
    }

    return nullptr;
}

} // namespace qorv::kyt

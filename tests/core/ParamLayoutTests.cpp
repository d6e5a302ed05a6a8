/*
 * Tests the parameter table's value mapping and its text handling. Each spec's skew places its
 * centre at normalised 0.5. normaliseParam and denormaliseParam clamp both index and value, and
 * they must agree with the host parameters built from the same specs. Float parameters format and
 * parse values in their units, and the number reading is compared character for character with the
 * framework's own reader, except where that reader's exponent overflows. Defaults from
 * paramDefaults must equal what a new processor reports.
 */
#include "content/NumberText.h"
#include "core/ParamLayout.h"
#include "core/QorvKytProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qorv::kyt;


TEST (ParamLayout, SkewPutsEachCentreAtTheMiddle)
{
    // A skew below 1 gives the low end more of the control's travel, so that the stated centre
    // sits at 0.5. A skew of 1 maps linearly.
    const struct { int index; float skew; } cases[] {
        { 1, 0.203795f },   { 5, 0.3154649f },  { 33, 0.3365597f }, { 35, 0.3782354f },  { 38, 1.709512f },
        { 173, 0.2137237f }, { 177, 0.1647881f }, { 178, 0.2456855f }, { 180, 0.2738091f },
        { 3, 1.0f },         { 4, 1.0f },         { 43, 1.0f },        { 176, 1.0f },       { 182, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (paramSkew (paramSpecs()[(size_t) c.index]), c.skew, 1.0e-6f) << c.index;
}

TEST (ParamLayout, NormalisesAtWorkedPoints)
{
    const struct { int index; float plain; float normalised; } cases[] {
        { 1, 2.0f, 0.5f },       // focus centre
        { 173, 800.0f, 0.5f },   // cutoff centre
        { 38, 0.0f, 0.5f },      // output gain: 0 dB in the middle
        { 38, 12.0f, 1.0f },
        { 3, 1.0f, 0.75f },      // speed default
        { 43, 0.5f, 0.75f },     // DIP depth default
        { 3, 5.0f, 1.0f },       // above the range
        { 3, -5.0f, 0.0f },      // below the range
    };

    for (const auto& c : cases)
    {
        // Values outside the range clamp, so speed at 5 and at -5 gives 1 and 0.
        EXPECT_NEAR (normaliseParam (c.index, c.plain), c.normalised, 1.0e-5f) << c.index << " " << c.plain;
        // The inverse is checked only strictly inside the range, since a clamped endpoint cannot
        // map back to an out-of-range plain value.
        if (c.normalised > 0.0f && c.normalised < 1.0f)
        {
            EXPECT_NEAR (denormaliseParam (c.index, c.normalised), c.plain, 1.0e-3f) << c.index;
        }
    }

    // Out-of-range indices clamp to the first and last parameter, 0 and 194.
    EXPECT_EQ (normaliseParam (-7, 2.0f), normaliseParam (0, 2.0f));
    EXPECT_EQ (normaliseParam (500, 2.0f), normaliseParam (194, 2.0f));
    // Normalised input clamps too: 1.7 gives cutoff's maximum of 20000 Hz, and -0.3 its minimum of
    // 20 Hz.
    EXPECT_EQ (denormaliseParam (173, 1.7f), 20000.0f);
    EXPECT_EQ (denormaliseParam (173, -0.3f), 20.0f);
}

TEST (ParamLayout, EngineMappingAgreesWithTheHostParameters)
{
    QorvKytProcessor processor;

    for (int i = 0; i < numParams; ++i)
    {
        const auto& e = paramSpecs()[(size_t) i];
        // The host parameter at the same index, built from the same spec.
        auto* hostParam = processor.params[(size_t) i];

        for (float t : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f })
        {
            const float plain = denormaliseParam (i, t);
            // Only Float parameters have a continuous host range to compare; the others are
            // checked through the round trip below.
            if (e.kind == ParamKind::Float)
            {
                // The tolerance scales with the range, so cutoff's 20 to 20000 Hz allows about 2
                // Hz.
                EXPECT_NEAR (hostParam->convertFrom0to1 (t), plain, 1.0e-4f * (e.maxValue - e.minValue)) << e.id;
            }

            // Round trip through the plain domain.
            EXPECT_NEAR (normaliseParam (i, plain), t, 2.0e-5f) << e.id << " at " << t;
        }
    }
}

TEST (ParamLayout, ValuesComeBackExactlyFromTheirNormalisedForm)
{
    // A restore takes a saved value to 0..1 and back (twice, through the framework); a value
    // one step off would make a project save different bytes every time it is opened.
    QorvKytProcessor processor;
    // A fixed seed, so any drifting value can be reproduced.
    juce::Random random (4711);

    for (int i = 0; i < numParams; ++i)
    {
        if (paramSpecs()[(size_t) i].kind != ParamKind::Float)
            continue;
        const auto* hostParam = processor.params[(size_t) i];
        int drifted = 0;
        for (int k = 0; k < 20000; ++k)
        {
            // Draws a plain value the host itself can produce; the 0..1 round trip must then
            // return exactly the same float.
            const float value = hostParam->convertFrom0to1 (random.nextFloat());
            if (hostParam->convertFrom0to1 (hostParam->convertTo0to1 (value)) != value)
                ++drifted;
        }
        EXPECT_EQ (drifted, 0) << paramSpecs()[(size_t) i].id;
    }
}

TEST (ParamLayout, FloatValueTextsReadInTheirUnits)
{
    const struct { const char* id; float value; const char* text; } cases[] {
        { "filter_cutoff", 2000.0f, "2.00 kHz" }, { "filter_cutoff", 999.6f, "1000 Hz" },
        { "filter_cutoff", 20.0f, "20 Hz" },      { "qorv_focus", 0.5f, "500 ms" },
        { "qorv_focus", 0.9996f, "1000 ms" },     { "qorv_focus", 2.0f, "2.00 s" },
        { "space_decay", 3.5f, "3.50 s" },        { "env_decay", 0.25f, "250 ms" },
        { "space_pre", 12.0f, "12 ms" },          { "qorv_size", 120.0f, "120 ms" },
        { "output_gain", 0.0f, "0.0 dB" },        { "output_gain", 3.0f, "+3.0 dB" },
        { "output_gain", -6.0f, "-6.0 dB" },      { "qorv_pitch", 12.0f, "+12.0 st" },
        { "qorv_speed", 1.0f, "x1.00" },          { "qorv_speed", -0.5f, "x-0.50" },
        { "dip1_depth", 0.5f, "+50%" },           { "dip1_depth", -0.25f, "-25%" },
        { "dip1_depth", 0.004f, "+0%" },          { "dip1_depth", -0.004f, "0%" },
        { "dip1_depth", 0.0f, "0%" },             { "qorv_regen", 1.2f, "120%" },
        { "echo_feedback", 0.45f, "45%" },        { "echo_feedback", 1.25f, "125%" },
        { "env_threshold", -30.0f, "-30.0 dB" },  { "qorv_blur", 0.2f, "20%" },
    };

    for (const auto& c : cases)
    {
        const auto& e = paramSpecs()[(size_t) paramIndexOf (c.id)];
        // Hz switches to kHz and ms to s by the value before rounding, so 999.6 Hz reads as 1000
        // Hz. A depth just above zero keeps its plus sign, while one just below shows no minus.
        EXPECT_EQ (paramValueToText (e, c.value, 3), juce::String (c.text)) << c.id << " " << c.value;
    }
}

TEST (ParamLayout, TypedTextsReadInTheUnitTheyName)
{
    // Each text the host shows reads back as its value, and a typed unit is honoured.
    const struct { const char* id; const char* text; float value; } cases[] {
        { "filter_cutoff", "2.00 kHz", 2000.0f }, { "filter_cutoff", "800 Hz", 800.0f },
        { "filter_cutoff", "1.5k", 1500.0f },     { "filter_cutoff", "440", 440.0f },
        { "qorv_focus", "500 ms", 0.5f },         { "qorv_focus", "2.00 s", 2.0f },
        { "qorv_focus", "3", 3.0f },              { "space_pre", "12 ms", 12.0f },
        { "space_pre", "0.1 s", 100.0f },         { "output_gain", "+3.0 dB", 3.0f },
        { "output_gain", "-6.0 dB", -6.0f },      { "qorv_pitch", "+12.0 st", 12.0f },
        { "qorv_speed", "x-0.50", -0.5f },        { "qorv_speed", "x1.00", 1.0f },
        { "dip1_depth", "+50%", 0.5f },           { "dip1_depth", "-25%", -0.25f },
        { "echo_feedback", "45%", 0.45f },        { "echo_feedback", "45", 0.45f },
        { "env_threshold", "-30.0 dB", -30.0f },  { "echo_feedback", "loud", 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto& e = paramSpecs()[(size_t) paramIndexOf (c.id)];
        // A typed unit overrides the parameter's own: 0.1 s on a millisecond parameter gives 100,
        // and 1.5k gives 1500 Hz. A bare 45 on a percentage reads as 45 percent, and text without
        // a number gives 0.
        EXPECT_NEAR (paramValueFromText (e, c.text), c.value, 1.0e-6f) << c.id << " \"" << c.text << "\"";
    }
}

TEST (ParamLayout, TypedNumbersWithExponentsBeyondAnyRangeReadAsTooLarge)
{
    // An exponent past a 32-bit number overflowed the framework's reader (undefined behaviour,
    // read as the least value in a plain build); it reads as any number too large, which
    // gives the parameter's default, as "1e400" always has.
    for (int k = 0; k < numParams; ++k)
    {
        const auto& e = paramSpecs()[(size_t) k];
        if (e.kind != ParamKind::Float)
            continue;
        for (const char* text : { "1e2147483648", "1e99999999999", "-1e2147483648", "1e-2147483649" })
        {
            // An exponent too big for 32 bits must give the same as 1e400, or -1e400 after a
            // leading minus. A huge negative exponent must give the same as 1e-400, whatever those
            // map to for this parameter.
            const float tooLarge = paramValueFromText (e, juce::String (text).startsWith ("-") ? "-1e400" : "1e400");
            const float tooSmall = paramValueFromText (e, "1e-400");
            EXPECT_EQ (paramValueFromText (e, text), juce::String (text).contains ("e-") ? tooSmall : tooLarge) << e.id << " " << text;
        }
    }
}

TEST (ParamLayout, TypedTextsReadTheirNumberAsTheFrameworkDid)
{
    // The number and what follows it, as the framework's reader found them: every text but
    // those whose exponent would overflow it reads as it did.
    const char* const texts[] {
        "+0%", "0%", "-0%", "+50%", "-25 %", "45", ".5", "5.", "-.5", "1e3", "1E-2 s", "1e", "1e+", "1e-", "2.5k", "2.5 kHz",
        "1,5", "1.234.5", "12ms", "0.1 s", "- 5", "+-5", "--5", "0x10", "+inf", "-nan", "+infinity", "+", "-", ".", "+.",
        "5e-400", "1e308", "9999999999999999999999", "0.12345678901234567890123", "007", "1e0005", "x", "3.0 dB",
    };
    for (const char* text : texts)
    {
        const juce::String typed (text);
        auto p = typed.getCharPointer();
        // readDoubleValue advances p past what it parsed, so the pointer difference is the number
        // of characters it consumed.
        const auto framework = juce::CharacterFunctions::readDoubleValue (p);
        const int frameworkRead = (int) (p - typed.getCharPointer());

        int read = 0;
        // numberFromText reports its own consumed count in read; no number at all counts as 0.
        const double ours = numberFromText (typed, read).value_or (0.0);
        // Compared as the parameter takes them; an infinity or NaN gives the default, whatever
        // follows it.
        if (! std::isfinite (framework))
        {
            EXPECT_FALSE (std::isfinite (ours)) << text;
            continue;
        }
        // Compared as floats, the precision a parameter keeps. The consumed lengths must also
        // match, so that a unit after the number is found at the same place.
        EXPECT_EQ ((float) ours, (float) framework) << text;
        EXPECT_EQ (read, frameworkRead) << text;
    }
}

TEST (ParamLayout, HostTextsOfOtherKindsComeFromTheFramework)
{
    QorvKytProcessor processor;
    auto text = [&] (const char* id, float plain)
    {
        // Goes through the host parameter so its own text conversion is used, with 100 as the
        // longest text allowed.
        auto* p = processor.valueTreeState.getParameter (id);
        return p->getText (p->convertTo0to1 (plain), 100);
    };

    // Non-float parameters give their item text or plain number, and the unit comes separately as
    // the label.
    EXPECT_EQ (text ("qorv_length", 10.0f), "1/2");
    EXPECT_EQ (text ("seq_length", 15.0f), "16 STEPS");
    EXPECT_EQ (text ("qorv_bars_ago", 4.0f), "4");
    EXPECT_EQ (processor.valueTreeState.getParameter ("qorv_bars_ago")->getLabel(), "bars");
    EXPECT_EQ (processor.valueTreeState.getParameter ("filter_cutoff")->getLabel(), "Hz");
}

TEST (ParamLayout, DefaultsVectorHoldsTheTableDefaults)
{
    const auto values = paramDefaults();
    // Spot checks of table defaults; every module switch must default to 1.
    EXPECT_EQ (values[75], 15.0f);
    EXPECT_EQ (values[41], 8.0f);
    EXPECT_EQ (values[173], 2000.0f);
    for (int i = param::firstModuleSwitch; i <= param::lastModuleSwitch; ++i)
        EXPECT_EQ (values[(size_t) i], 1.0f);

    QorvKytProcessor processor;
    const auto hostDefaults = processor.currentValues();
    // The processor's starting values must match, within a tolerance relative to the size of each
    // default.
    for (int i = 0; i < numParams; ++i)
        EXPECT_NEAR (hostDefaults[(size_t) i], values[(size_t) i], 1.0e-3f * std::max (1.0f, std::abs (values[(size_t) i])))
            << paramSpecs()[(size_t) i].id;
}

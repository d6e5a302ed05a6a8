/*
 * Checks the ramp, step sequencer and DIP units against fixed cases. Each test builds a parameter
 * vector from the defaults, maps it through a shared UnitSettings into a unit's settings, runs the
 * unit for one or more chunks at a clock given in beats, then compares its value, phase, index,
 * trigger or the modulated vector. The DIP tests hand source levels straight to applyDips in the
 * order ramp, steps, env. The Modulation tests run the units together so the ramp, step and
 * envelope levels reach the dips. The last test runs modulation and the envelope under an
 * allocation counter and expects no allocation during the loop.
 */
#include "AllocationCounter.h"

#include "model/DipTargets.h"
#include "core/ParamLayout.h"
#include "engine/Envelope.h"
#include "engine/Modulation.h"
#include "engine/UnitSettings.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>

using namespace qorv::kyt;

namespace
{
    // Sample count handed to each process call; the range test also derives counts 1..32 from it,
    // and the audio-thread test uses it for the envelope's inner loop and chunk offsets.
    constexpr int chunk = 32;

    ParamVector defaults()
    {
        return paramDefaults();
    }

    const ParamSpec& specOf (int index)
    {
        return paramSpecs()[(size_t) index];
    }

    const UnitSettings& settingsMap()
    {
        // Function-local static, built on the first call and then shared by every run and dips
        // helper below.
        static const UnitSettings map;
        return map;
    }

    // Each unit runs with the settings the engine maps from the parameter vector.
    void run (Ramp& ramp, const ParamVector& p, double clock, juce::Random& random)
    {
        // Settings are remapped from p on every call, so a test that edits p between chunks (as
        // the RAMP shape test does) sees the change on the next chunk.
        ramp.setSettings (settingsMap().ramp (p));
        ramp.process (clock, random);
    }

    void run (Steps& steps, const ParamVector& p, double clock, double samplesPerBeat, int count)
    {
        steps.setSettings (settingsMap().steps (p));
        steps.process (clock, samplesPerBeat, count);
    }

    void run (Modulation& modulation, const ParamVector& p, ParamVector& mod, double clock, double samplesPerBeat,
              int count, float envValue, juce::Random& random)
    {
        modulation.setSettings (settingsMap().modulation (p));
        modulation.process (p, mod, clock, samplesPerBeat, count, envValue, random);
    }

    void dips (const ParamVector& p, ParamVector& mod, const DipSources& sources)
    {
        // applyDips reads plain values from p and writes the result into mod; the sources are
        // given as { ramp, steps, env }.
        applyDips (settingsMap().dips (p), p, mod, sources);
    }

    /** A parameter vector whose step k holds (k + 1) / 100, so a value names its step. */
    ParamVector numberedSteps()
    {
        auto p = defaults();
        // k + 1 keeps every step away from 0, so a value read back names exactly one step, e.g.
        // 0.01 for step 0.
        for (int k = 0; k < param::numSteps; ++k)
            p[(size_t) param::step (k)] = (float) (k + 1) / 100.0f;
        return p;
    }
} // namespace

//==============================================================================
TEST (Ramp, ShapesGiveTheirValueAtChosenPhases)
{
    struct Case
    {
        RampShape shape;
        // The cases give the periods: rate 4 spans one beat, rate 6 spans four beats (Rise at 1.0
        // reads 0.25), and rate 0 spans 1/16 beat (Fall at 1/32 beat reads 0.5).
        int rate; // index into the rate list; 4 = one beat, 6 = one bar
        double clock;
        float expected;
    };
    using S = RampShape;
    // Worked readings: Bounce at 2.1 beats has phase 0.1 and reads 0.2, rising to 1 at half a
    // cycle. Sine reads 0 at phase 0, 0.5 at a quarter and 1 at a half. Rise at -0.25 beats has
    // phase 0.75.
    const Case cases[] {
        { S::Bounce, 4, 0.25, 0.5f }, { S::Bounce, 4, 0.5, 1.0f },   { S::Bounce, 4, 2.1, 0.2f },
        { S::Rise, 4, 0.25, 0.25f },  { S::Rise, 4, 3.75, 0.75f },   { S::Rise, 6, 1.0, 0.25f },
        { S::Fall, 4, 0.25, 0.75f },  { S::Fall, 0, 0.03125, 0.5f }, { S::Sine, 4, 0.25, 0.5f },
        { S::Sine, 4, 0.5, 1.0f },    { S::Sine, 4, 7.0, 0.0f },     { S::Off, 4, 0.3, 0.0f },
        // Before the song start the phase still runs forward in [0, 1).
        { S::Rise, 4, -0.25, 0.75f }, { S::Fall, 6, -1.0, 0.25f },   { S::Bounce, 4, -0.75, 0.5f },
    };

    for (const auto& c : cases)
    {
        auto p = defaults();
        p[param::rampShape] = (float) (int) c.shape;
        p[param::rampRate] = (float) c.rate;

        Ramp ramp;
        juce::Random random (1);
        run (ramp, p, c.clock, random);

        EXPECT_NEAR (ramp.value(), c.expected, 1.0e-5f) << (int) c.shape << " at " << c.clock;
        // The display value equals the value for every shape except Off, which shows -1.
        EXPECT_EQ (ramp.displayValue(), c.shape == RampShape::Off ? -1.0f : ramp.value());
    }
}

TEST (Ramp, PhaseStaysBelowOneJustBeforeTheSongStart)
{
    auto p = defaults();
    p[param::rampShape] = (float) (int) RampShape::Rise;

    // For -1e-18 and -1e-300, one plus the clock rounds to exactly 1.0 in double, so a simple wrap
    // would give phase 1. The huge clocks test that wrapping keeps its precision.
    for (const double clock : { -1.0e-18, -1.0e-300, -64.0, -1.0e9 - 1.0e-9, 1.0e12 })
    {
        Ramp ramp;
        juce::Random random (1);
        run (ramp, p, clock, random);
        EXPECT_GE (ramp.phase(), 0.0) << clock;
        EXPECT_LT (ramp.phase(), 1.0) << clock;
        EXPECT_LT (ramp.value(), 1.0f) << clock;
    }
}

TEST (Ramp, RandomGlidesFromOneDrawnLevelToTheNextAtEachCycle)
{
    auto p = defaults();
    p[param::rampShape] = (float) (int) RampShape::Random;
    p[param::rampRate] = 4; // one beat

    // Both generators share a seed, so reference replays the exact draws the ramp should make, in
    // order.
    juce::Random random (7749), reference (7749);
    Ramp ramp;

    run (ramp, p, 0.0, random);
    // At phase 0 the glide sits on its start level, so the first wrap at 1.0 still reads 0.
    EXPECT_EQ (ramp.value(), 0.0f); // both ends start at 0
    run (ramp, p, 0.5, random);
    EXPECT_EQ (ramp.value(), 0.0f);

    const float first = reference.nextFloat();
    run (ramp, p, 1.0, random); // wrapped: 0 -> first
    EXPECT_NEAR (ramp.value(), 0.0f, 1.0e-6f);
    run (ramp, p, 1.5, random);
    // Halfway through the half-cosine blend is 0.5, so the level is 0 + (first - 0) * 0.5.
    EXPECT_NEAR (ramp.value(), first * 0.5f, 1.0e-6f);

    const float second = reference.nextFloat();
    run (ramp, p, 2.25, random); // wrapped: first -> second, a quarter of the half cosine
    // At phase 0.25 the blend is 0.5 - 0.5 cos(pi/4), about 0.146, taken from first towards
    // second.
    const float blend = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * 0.25));
    EXPECT_NEAR (ramp.value(), first + (second - first) * blend, 1.0e-6f);
}

TEST (Ramp, DrawsOneRandomNumberPerCycleWhateverTheShape)
{
    for (const auto shape : { RampShape::Off, RampShape::Rise, RampShape::Sine, RampShape::Random })
    {
        auto p = defaults();
        p[param::rampShape] = (float) (int) shape;
        p[param::rampRate] = 4;

        juce::Random random (42), reference (42);
        Ramp ramp;
        // Steps of 0.125 are exact in double, so the clock lands exactly on 1.0 and 2.0 and the
        // ramp wraps twice in 24 chunks.
        for (double clock = 0.0; clock < 3.0; clock += 0.125) // wraps at 1 and 2
            run (ramp, p, clock, random);

        reference.nextFloat();
        reference.nextFloat();
        // The reference has skipped two floats, so equal next draws prove the ramp consumed
        // exactly one number per wrap, including for Off and for shapes that do not use it.
        EXPECT_EQ (random.nextInt(), reference.nextInt()) << (int) shape;
    }
}

//==============================================================================
TEST (Steps, IndexFollowsTheClockAndWrapsAtTheLength)
{
    struct Case
    {
        int rate;      // 2 = 1/16 (a quarter beat), 4 = one beat, 10 = 16 bars
        float length;  // seq_length as read from the parameter (step count - 1)
        double clock;
        int index;
        int param;     // the parameter that holds that step
    };
    // Index is floor(clock / step length) wrapped into 0..n-1. With rate 2 (0.25 beat), 0.26 gives
    // 1 and 4.0 gives 16 mod 16 = 0. Rate 10 makes 64-beat steps, so 100 beats gives 1. Negative
    // clocks: -0.26 gives floor(-1.04) = -2, wrapping to 14. For rate 4 with length 7, -3.5 gives
    // -4, wrapping to 4. Length 90 plays 64 steps, so 16.5 beats gives 66 mod 64 = 2.
    const Case cases[] {
        { 2, 15, 0.0, 0, 78 },      { 2, 15, 0.26, 1, 79 },   { 2, 15, 3.99, 15, 93 },   { 2, 15, 4.0, 0, 78 },
        { 2, 63, 4.0, 16, 110 },    { 2, 63, 15.9, 63, 157 }, { 2, 63, 16.0, 0, 78 },    { 2, 0, 7.3, 0, 78 },
        { 10, 63, 100.0, 1, 79 },   { 4, 7, 5.5, 5, 83 },
        // A negative clock (before the song start) still counts forward inside 0..n-1.
        { 2, 15, -0.01, 15, 93 },   { 2, 15, -0.25, 15, 93 }, { 2, 15, -0.26, 14, 92 },  { 4, 7, -3.5, 4, 82 },
        { 2, 63, -1.0e9, 0, 78 },
        // Lengths outside the range: a negative reading plays one step, above 63 plays 64.
        { 2, -3, 5.0, 0, 78 },      { 2, 90, 16.5, 2, 80 },
    };

    const auto p0 = numberedSteps();
    for (const auto& c : cases)
    {
        auto p = p0;
        p[param::seqRate] = (float) c.rate;
        p[param::seqLength] = c.length;

        Steps steps;
        run (steps, p, c.clock, 24000.0, chunk);

        EXPECT_EQ (steps.index(), c.index) << "clock " << c.clock << " length " << c.length;
        // The value must already equal the stored level of that step after this single chunk.
        EXPECT_FLOAT_EQ (steps.value(), p[(size_t) c.param]) << "clock " << c.clock;
    }
}

TEST (Steps, GlideStartsAtOneThousandthAndTakesHalfTheGlideTimesTheStep)
{
    // 16 bars a step at 24000 samples a beat: a glide of 0.001 is a 768-sample time constant.
    struct Case
    {
        float glide;
        float afterOneChunk; // from 0 towards a step of 1
    };
    // Rate 10 at 24000 samples a beat makes a step of 1,536,000 samples; half of 0.001 times that
    // is 768. A glide of 1 gives 768000, and 0.0009 falls below the threshold and jumps straight
    // to the level.
    const Case cases[] {
        { 0.0f, 1.0f },
        { 0.0009f, 1.0f },
        { 0.001f, 0.0408105f },       // 1 - exp(-32 / 768)
        { 1.0f, 4.16658e-05f },       // 1 - exp(-32 / 768000)
    };

    for (const auto& c : cases)
    {
        auto p = defaults();
        p[param::seqRate] = 10;
        p[(size_t) param::step (0)] = 1.0f;
        p[param::seqGlide] = c.glide;

        Steps steps;
        run (steps, p, 0.0, 24000.0, chunk);
        EXPECT_NEAR (steps.value(), c.afterOneChunk, 1.0e-6f) << c.glide;
    }

    // One time constant of a 0.5 glide on one-beat steps of 1000 samples is 250 samples.
    auto p = defaults();
    p[param::seqRate] = 4;
    p[(size_t) param::step (0)] = 1.0f;
    p[param::seqGlide] = 0.5f;

    Steps steps;
    for (int n = 0; n < 10; ++n)
        run (steps, p, n * 25.0 / 1000.0, 1000.0, 25);
    EXPECT_NEAR (steps.value(), 1.0f - std::exp (-1.0f), 1.0e-5f);
}

TEST (Steps, EachNewStepRaisesOrLowersTheTrigger)
{
    // Step levels in turn, and the trigger each one raises.
    struct Case
    {
        float level;
        int trigger;
    };
    // The low levels 0.05 and 0 lower the trigger (-1), while 0.06 and above raise it. A repeated
    // level of 0.06 still raises a new trigger, because the step changed.
    const Case cases[] { { 0.5f, 1 }, { 0.05f, -1 }, { 0.0f, -1 }, { 0.06f, 1 }, { 0.06f, 1 }, { 1.0f, 1 } };

    auto p = defaults();
    p[param::seqRate] = 4; // one beat a step
    p[param::seqLength] = 63;
    for (int k = 0; k < 6; ++k)
        p[(size_t) param::step (k)] = cases[k].level;

    Steps steps;
    for (int k = 0; k < 6; ++k)
    {
        run (steps, p, k + 0.1, 1000.0, chunk);
        EXPECT_EQ (steps.trigger(), cases[k].trigger) << "step " << k;

        // The envelope takes it; inside the same step nothing new is raised.
        steps.trigger() = 0;
        run (steps, p, k + 0.6, 1000.0, chunk);
        EXPECT_EQ (steps.trigger(), 0) << "step " << k;
    }

    // The first chunk after a reset raises one even on step 0.
    steps.reset();
    run (steps, p, 0.2, 1000.0, chunk);
    EXPECT_EQ (steps.index(), 0);
    EXPECT_EQ (steps.trigger(), 1);
}

//==============================================================================
namespace
{
    /** Parameters with DIP j on at a depth from a source, and the source's switches on. */
    ParamVector withDip (int j, float depth, DipSource source)
    {
        // Every source switch is turned on and the ramp gets a non-Off shape, because the
        // inactive-DIP test shows that a source switched off, or a ramp with shape Off, disables
        // the DIP.
        auto p = defaults();
        p[(size_t) param::dipOn (j)] = 1.0f;
        p[(size_t) param::dipDepth (j)] = depth;
        p[(size_t) param::dipSource (j)] = (float) (int) source;
        p[param::rampOn] = 1.0f;
        p[param::rampShape] = (float) (int) RampShape::Sine;
        p[param::stepsOn] = 1.0f;
        p[param::envOn] = 1.0f;
        return p;
    }

    // Counts parameters outside targets whose modulated value differs from the plain one, using
    // exact float comparison.
    int nonTargetsChanged (const ParamVector& params, const ParamVector& mod, std::initializer_list<int> targets)
    {
        int changed = 0;
        for (int i = 0; i < numParams; ++i)
            if (std::find (targets.begin(), targets.end(), i) == targets.end() && mod[(size_t) i] != params[(size_t) i])
                ++changed;
        return changed;
    }
} // namespace

TEST (Dips, FullDepthWithAFullSourceTakesEachTargetToItsEnd)
{
    const DipSource sources[] { DipSource::Ramp, DipSource::Steps, DipSource::Env };

    for (int j = 0; j < param::numDips; ++j)
    {
        // The index cycles through the three sources, so each source drives every third DIP.
        const auto source = sources[j % 3];
        const int target = dipTargetParams[(size_t) j];
        const auto& spec = specOf (target);

        for (const float depth : { -1.0f, 1.0f })
        {
            auto p = withDip (j, depth, source);
            // The target starts mid-knob in the normalised domain, so a push of plus or minus one
            // from a full source reaches each end.
            p[(size_t) target] = denormaliseParam (target, 0.5f);

            ParamVector mod {};
            dips (p, mod, { 1.0f, 1.0f, 1.0f });

            EXPECT_NEAR (mod[(size_t) target], depth < 0 ? spec.minValue : spec.maxValue, 1.0e-5f) << spec.id;
            // The age DIP moves five parameters, not only its listed target, so the
            // untouched-others check is skipped for it.
            if (j != ageDip)
            {
                EXPECT_EQ (nonTargetsChanged (p, mod, { target }), 0) << spec.id;
            }
        }
    }
}

TEST (Dips, PushInTheNormalisedDomainWithTheKnobSkew)
{
    // FOCUS has its centre (2 s) in the middle of the knob: a quarter of the knob up lands at
    // 14.62 s and a quarter down at 0.067 s, not at 17 s and 0 s as a straight line would.
    struct Case
    {
        float depth;
        float source;
        float expected;
    };
    // Push is depth times source in knob units from FOCUS's mid-knob position: 0.5 x 0.5 = +0.25
    // goes to 0.75 of the knob, and -0.25 x 1 goes to 0.25. A source of 0 leaves the plain 2 s.
    const Case cases[] { { 0.5f, 0.5f, 14.6248f }, { -0.25f, 1.0f, 0.0666667f }, { 1.0f, 0.0f, 2.0f } };

    for (const auto& c : cases)
    {
        auto p = withDip (0, c.depth, DipSource::Steps);
        p[param::qorvFocus] = 2.0f;

        ParamVector mod {};
        dips (p, mod, { 0.0f, c.source, 0.0f });
        EXPECT_NEAR (mod[param::qorvFocus], c.expected, 1.0e-3f) << c.depth << " x " << c.source;
    }
}

TEST (Dips, AgeDipMovesAllFiveAgeAmountsByTheSameAmount)
{
    auto p = withDip (ageDip, 0.5f, DipSource::Env);
    const float before[] { 0.1f, 0.2f, 0.3f, 0.4f, 0.9f };
    for (size_t k = 0; k < ageDipParams.size(); ++k)
        p[(size_t) ageDipParams[k]] = before[k];

    ParamVector mod {};
    dips (p, mod, { 0.0f, 0.0f, 0.4f }); // 0.5 x 0.4 = +0.2 of each knob

    // 0.9 + 0.2 would be 1.1, so the last amount is clamped at its maximum of 1.
    const float after[] { 0.3f, 0.4f, 0.5f, 0.6f, 1.0f }; // the last one stops at its maximum
    for (size_t k = 0; k < ageDipParams.size(); ++k)
        EXPECT_NEAR (mod[(size_t) ageDipParams[k]], after[k], 1.0e-6f) << specOf (ageDipParams[k]).id;

    EXPECT_EQ (nonTargetsChanged (p, mod, { 20, 21, 22, 23, 24 }), 0);
}

TEST (Dips, InactiveDipsLeaveTheirTargetUntouched)
{
    struct Case
    {
        const char* what;
        DipSource source;
        int switchOff;   // a parameter set to 0 (or -1 for none)
        float shape;     // ramp_shape
    };
    // DIP 12 targets ECHO at depth -1, so any active case would drive echo level away from 0.7.
    const Case cases[] {
        { "DIP switch off", DipSource::Steps, param::dipOn (12), 4.0f },
        { "RAMP switched off", DipSource::Ramp, param::rampOn, 4.0f },
        { "RAMP shape OFF", DipSource::Ramp, -1, 0.0f },
        { "RAMP shape below 0", DipSource::Ramp, -1, -2.0f },
        { "STEPS switched off", DipSource::Steps, param::stepsOn, 4.0f },
        { "ENV switched off", DipSource::Env, param::envOn, 4.0f },
    };

    for (const auto& c : cases)
    {
        auto p = withDip (12, -1.0f, c.source); // ECHO
        p[param::echoLevel] = 0.7f;
        p[param::rampShape] = c.shape;
        if (c.switchOff >= 0)
            p[(size_t) c.switchOff] = 0.0f;

        ParamVector mod {};
        // Filling mod with junk shows that an inactive DIP still copies the plain value into its
        // slot, since the whole vector must equal p afterwards.
        mod.fill (-99.0f); // whatever the last chunk left
        dips (p, mod, { 1.0f, 1.0f, 1.0f });

        EXPECT_EQ (mod, p) << c.what;
    }

    // The switches of the other sources do not matter to a DIP.
    auto p = withDip (12, -1.0f, DipSource::Steps);
    p[param::echoLevel] = 0.7f;
    p[param::rampOn] = 0.0f;
    p[param::rampShape] = 0.0f;
    p[param::envOn] = 0.0f;
    ParamVector mod {};
    // A STEPS-sourced DIP still acts with the ramp and envelope off, pushing echo level down to 0.
    dips (p, mod, { 0.0f, 1.0f, 0.0f });
    EXPECT_EQ (mod[param::echoLevel], 0.0f);
}

TEST (Dips, OffsetsAreRecomputedFromThePlainValuesEveryChunk)
{
    auto p = withDip (15, 0.5f, DipSource::Env); // MIX
    p[param::wetMix] = 0.2f;

    ParamVector mod {};
    // Five chunks at full source give 0.2 + 0.5 = 0.7 each time and do not accumulate. A source of
    // 0 then returns the plain 0.2.
    for (int n = 0; n < 5; ++n)
        dips (p, mod, { 0.0f, 0.0f, 1.0f });
    EXPECT_NEAR (mod[param::wetMix], 0.7f, 1.0e-6f);

    dips (p, mod, { 0.0f, 0.0f, 0.0f });
    EXPECT_NEAR (mod[param::wetMix], 0.2f, 1.0e-6f);
}

//==============================================================================
TEST (Modulation, RampDrivesItsDipsOnlyWhileItHasAShape)
{
    auto p = withDip (15, 1.0f, DipSource::Ramp); // MIX from RAMP
    p[param::wetMix] = 0.0f;
    p[param::rampShape] = (float) (int) RampShape::Rise;
    p[param::rampRate] = 4;

    Modulation modulation;
    juce::Random random (7749);
    ParamVector mod {};

    // Rise at 0.25 beats gives 0.25, and full depth on a MIX of 0 lands at 0.25.
    run (modulation, p, mod, 0.25, 1000.0, chunk, 0.0f, random);
    EXPECT_NEAR (mod[param::wetMix], 0.25f, 1.0e-6f);
    EXPECT_NEAR (modulation.ramp().displayValue(), 0.25f, 1.0e-6f);

    p[param::rampShape] = (float) (int) RampShape::Off;
    // With the shape at Off, the ramp reads 0, shows -1, and MIX returns to its plain 0.
    run (modulation, p, mod, 0.5, 1000.0, chunk, 0.0f, random);
    EXPECT_EQ (mod[param::wetMix], 0.0f);
    EXPECT_EQ (modulation.ramp().value(), 0.0f);
    EXPECT_EQ (modulation.ramp().displayValue(), -1.0f);
}

TEST (Modulation, EnvDipsUseTheValueTheEnvelopeLeftAndStepsDipsTheGlidedStep)
{
    auto p = withDip (6, -1.0f, DipSource::Env); // QORV MIX from ENV
    p[(size_t) param::dipOn (5)] = 1.0f;         // REGEN from STEPS
    p[(size_t) param::dipDepth (5)] = 1.0f;
    p[(size_t) param::dipSource (5)] = (float) (int) DipSource::Steps;
    p[param::qorvMix] = 1.0f;
    p[param::qorvRegen] = 0.0f;
    p[(size_t) param::step (0)] = 0.3f;

    Modulation modulation;
    juce::Random random (7749);
    ParamVector mod {};
    // The envelope value 0.25 is passed in as the ENV source, so QORV MIX drops from 1 by 0.25 at
    // depth -1.
    run (modulation, p, mod, 0.0, 1000.0, chunk, 0.25f, random);

    EXPECT_NEAR (mod[param::qorvMix], 0.75f, 1.0e-6f);
    EXPECT_NEAR (mod[param::qorvRegen], 0.36f, 1.0e-6f); // 0.3 of REGEN's 0..1.2 knob
    // The first chunk of a fresh Modulation raises a step trigger.
    EXPECT_EQ (modulation.stepTrigger(), 1);
}

TEST (Modulation, NoValueLeavesItsRangeOrTurnsNaNAtTheExtremes)
{
    juce::Random pick (3);
    const double clocks[] { 0.0, -1.0e12, 1.0e12, -0.000001, 3.999999, 1.0e300 };
    const double beatsLengths[] { 1.0, 1.0e-3, 1.0e9 };

    for (int pass = 0; pass < 40; ++pass)
    {
        // Every parameter at its minimum, its maximum, or either at random.
        ParamVector p {};
        for (int i = 0; i < numParams; ++i)
        {
            const auto& s = specOf (i);
            // Pass 0 puts everything at its minimum and pass 1 everything at its maximum; later
            // passes pick each end at random.
            const bool high = pass == 0 ? false : pass == 1 ? true : pick.nextBool();
            p[(size_t) i] = high ? s.maxValue : s.minValue;
        }

        // One Modulation lives through all 18 clock and beat-length pairs of a pass, so state left
        // by one extreme carries into the next.
        Modulation modulation;
        juce::Random random (7749);
        ParamVector mod {};
        for (const double clock : clocks)
            for (const double spb : beatsLengths)
            {
                // The count varies 1..32 with the pass, and the envelope level alternates between
                // 1 and 0 between passes.
                run (modulation, p, mod, clock, spb, pass % chunk + 1, pass % 2 == 0 ? 1.0f : 0.0f, random);

                ASSERT_TRUE (std::isfinite (modulation.ramp().value()));
                ASSERT_TRUE (std::isfinite (modulation.steps().value()));
                for (int i = 0; i < numParams; ++i)
                {
                    const auto& s = specOf (i);
                    ASSERT_GE (mod[(size_t) i], s.minValue) << s.id;
                    ASSERT_LE (mod[(size_t) i], s.maxValue) << s.id;
                }
            }
    }
}

//==============================================================================
TEST (AudioThread, ModulationAndEnvelopeAllocateNothingPerChunkOrSample)
{
    // All DIPs are on, with a Random ramp and a non-zero glide, so the paths that draw, blend and
    // glide all run inside the counted loop.
    auto p = withDip (11, 0.5f, DipSource::Env);
    for (int j = 0; j < param::numDips; ++j)
        p[(size_t) param::dipOn (j)] = 1.0f;
    p[param::rampShape] = (float) (int) RampShape::Random;
    p[param::rampRate] = 0;
    p[param::seqGlide] = 0.3f;

    Modulation modulation;
    Envelope envelope;
    // prepare runs before the counter starts, so only the allocations made by the per-chunk loop
    // are counted.
    envelope.prepare (8000.0);
    juce::Random random (7749);
    ParamVector mod {};
    const NoteEvent notes[] { { 3, 1 }, { 40, 0 }, { 41, 1 } };

    const qorv::test::ScopedAllocationCount counter;

    double clock = -2.0;
    for (int n = 0; n < 400; ++n)
    {
        // n / 100 steps envTrigger through 0, 1, 2 and 3, each for 100 chunks.
        p[param::envTrigger] = (float) (n / 100); // every trigger kind in turn
        run (modulation, p, mod, clock, 4000.0, chunk, envelope.value(), random);
        // The envelope settings are mapped from the modulated vector, so dips on envelope
        // parameters take effect.
        auto settings = settingsMap().envelope (mod);
        settings.notes = notes;
        settings.noteCount = 3;
        settings.chunkOffset = (n % 4) * chunk;
        // The envelope gets the address of the modulation's step trigger and reads it from there.
        settings.stepTrigger = &modulation.stepTrigger();
        envelope.setSettings (settings);
        for (int i = 0; i < chunk; ++i)
            envelope.process (i % 7 == 0 ? 0.9f : 0.0f, 0.1f, clock + i / 4000.0, true);
        // Clock advances in beats at 4000 samples a beat, so starting at -2 it crosses the song
        // start after 250 chunks.
        clock += chunk / 4000.0;
    }

    EXPECT_EQ (counter.count(), 0u);
}

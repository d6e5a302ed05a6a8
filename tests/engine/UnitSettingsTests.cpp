#include "model/ChoiceTables.h"
#include "model/ParamMaths.h"
#include "engine/UnitSettings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qorv::kyt;

namespace
{
    int choicesOf (int index)
    {
        return (int) paramSpecs()[(size_t) index].choices.size();
    }
} // namespace

TEST (UnitSettings, EveryKindTheUnitsKnowIsAChoiceOfItsParameter)
{
    const struct { const char* what; int index; int kinds; } cases[] {
        { "memory qorv modes", param::qorvMode, (int) QorvMode::pulse + 1 },
        { "reach modes", param::qorvReach, (int) ReachMode::songBar + 1 },
        { "filter types", param::filterType, (int) FilterType::notch + 1 },
        { "envelope triggers", param::envTrigger, (int) EnvTrigger::Beat + 1 },
        { "ramp shapes", param::rampShape, (int) RampShape::Random + 1 },
        { "DIP sources", param::dipSource (0), (int) DipSource::Env + 1 },
        { "slot effects", param::colorType, numEffectTypes },
        { "echo kinds", param::echoType, numEchoKinds },
        { "space kinds", param::spaceType, numSpaceKinds },
        { "note lengths", param::qorvLength, numChoices (noteLengthChoices) },
        { "echo times", param::echoDiv, numChoices (noteLengthChoices) },
        { "rates", param::seqRate, numChoices (rateChoices) },
        { "steps", param::seqLength, param::numSteps },
    };
    for (const auto& c : cases)
        EXPECT_EQ (choicesOf (c.index), c.kinds) << c.what;
}

TEST (UnitSettings, ChoicesAreRoundedAndHeldToTheRangeOfTheirParameter)
{
    const UnitSettings map;
    auto p = paramDefaults();
    const struct { int index; float value; int expected; } cases[] {
        { param::echoDiv, 6.4f, 6 },       { param::echoDiv, 6.5f, 7 },     { param::echoDiv, 99.0f, 13 },
        { param::echoDiv, -3.0f, 0 },      { param::qorvBarsAgo, 0.0f, 1 }, { param::qorvBarsAgo, 1.0e9f, 64 },
        { param::filterType, NAN, 0 },     { param::seqLength, 80.0f, 63 }, { param::colorType, 15.4f, 15 },
        { param::colorType, 16.0f, 15 },   { param::envTrigger, -1.0f, 0 },  { param::spaceType, 5.6f, 5 },
    };
    for (const auto& c : cases)
    {
        p[(size_t) c.index] = c.value;
        EXPECT_EQ (map.choice (p, c.index), c.expected) << paramSpecs()[(size_t) c.index].id << " at " << c.value;
    }
}

TEST (UnitSettings, DipSourcesReadAsTheirChoices)
{
    // The DIPs read their sources by comparison rather than through choice(): the two must agree
    // everywhere, at the halves, beyond the range and on values that are no number.
    const UnitSettings map;
    auto p = paramDefaults();
    p[(size_t) param::dipOn (3)] = 1.0f;
    for (const float v : { -INFINITY, -1.0e9f, -0.5f, -0.49999997f, -0.0f, 0.0f, 0.49999997f, 0.5f, 1.0f,
                           1.4999999f, 1.5f, 2.0f, 2.5f, 3.7f, 1.0e9f, INFINITY, NAN })
    {
        p[(size_t) param::dipSource (3)] = v;
        EXPECT_EQ ((int) map.dips (p).dips[3].source, map.choice (p, param::dipSource (3))) << v;
    }
}

TEST (UnitSettings, LengthsAndTimesComeFromTheChoiceTables)
{
    const UnitSettings map;
    auto p = paramDefaults();
    p[param::echoDiv] = 6;     // 1/8D
    p[param::qorvLength] = 40; // beyond the last: 4 BARS
    p[param::rampRate] = 3;    // 1/8
    p[param::seqRate] = 10;    // 16 BARS
    p[param::seqLength] = 7;

    EXPECT_EQ (map.echo (p, 24000.0).time, 18000.0) << "1/8 dotted at 120 bpm at 48 kHz";
    EXPECT_EQ (map.qorv (p).lengthBeats, 16.0);
    EXPECT_EQ (map.ramp (p).cycleBeats, 0.5);
    EXPECT_EQ (map.steps (p).stepBeats, 64.0);
    EXPECT_EQ (map.steps (p).length, 8);
}

TEST (UnitSettings, BypassShortensTheTailsAndLetsNothingFreeze)
{
    const UnitSettings map;
    auto p = paramDefaults();
    p[param::echoFeedback] = 1.2f;
    p[param::spaceDecay] = 20.0f;
    p[param::spaceFreeze] = 1.0f;

    EXPECT_EQ (map.echo (p, 24000.0).feedback, 1.2f);
    EXPECT_EQ (map.space (p).decay, 20.0f);
    EXPECT_TRUE (map.space (p).freeze);

    p[param::bypass] = 1.0f;
    EXPECT_EQ (map.echo (p, 24000.0).feedback, 0.5f);
    EXPECT_EQ (map.space (p).decay, 2.0f);
    EXPECT_FALSE (map.space (p).freeze);

    p[param::bypass] = 0.0f;
    p[param::spaceOn] = 0.0f;
    EXPECT_FALSE (map.space (p).freeze) << "a room switched off holds nothing";
}

TEST (UnitSettings, TheTopOfEchoFeedbackReachesTheUnitUncut)
{
    // The echo unit holds its feedback to a ceiling of its own for every caller (the slot's ECHO
    // drives it too, at most 1). That ceiling may lie above what the parameter can ask for, never
    // below: the top of the knob, where a DIP pushing it also stops, has to reach the unit as it
    // is, or the last part of the knob would do nothing.
    const auto& spec = paramSpecs()[(size_t) param::echoFeedback];
    EXPECT_GE (EchoUnit::maxFeedback, spec.maxValue);

    const UnitSettings map;
    auto p = paramDefaults();
    p[param::echoFeedback] = spec.maxValue;
    EXPECT_EQ (map.echo (p, 24000.0).feedback, spec.maxValue);
}

TEST (UnitSettings, MixesFollowTheirSwitches)
{
    const UnitSettings map;
    auto p = paramDefaults();
    p[param::qorvMode] = 1;
    p[param::qorvMix] = 0.7f;
    p[param::colorMix] = 0.6f;
    p[param::motionMix] = 0.4f;
    p[param::outputGain] = -6.0f;

    auto s = map.mix (p, p);
    EXPECT_EQ (s.qorvMix, 0.7f);
    EXPECT_EQ (s.colorMix, 0.6f);
    EXPECT_EQ (s.motionMix, 0.4f);
    EXPECT_NEAR (s.outputGain, std::pow (10.0f, -6.0f / 20.0f), 1.0e-7f);

    p[param::colorOn] = 0.0f;
    p[param::motionOn] = 0.0f;
    p[param::qorvOn] = 0.0f;
    s = map.mix (p, p);
    EXPECT_EQ (s.qorvMix, 0.0f);
    EXPECT_EQ (s.colorMix, 0.0f);
    EXPECT_EQ (s.motionMix, 0.0f);

    p[param::qorvOn] = 1.0f;
    p[param::qorvMode] = 0;
    EXPECT_EQ (map.mix (p, p).qorvMix, 0.0f) << "a memory qorv that is OFF adds nothing";
}

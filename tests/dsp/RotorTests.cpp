#include "widths/RotorWidths.h"

#include "dsp/QuadratureRotor.h"
#include "dsp/Rotor.h"
#include "dsp/SineRotor.h"
#include "dsp/simd/Width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace qorv::kyt;
using namespace qorv::kyt::test;

namespace
{
constexpr double cycle = 2.0 * 3.14159265358979323846;

template <typename T>
bool sameBits (T a, T b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

template <typename T>
void expectSameBits (const std::vector<T>& got, const std::vector<T>& want, const std::string& what)
{
    ASSERT_EQ (got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        if (! sameBits (got[i], want[i]))
        {
            ADD_FAILURE() << what << " differs at " << i << ": " << got[i] << " against " << want[i];
            return;
        }
}

/** The steps the oscillators, windows and modulations turn by, in radians: none, below double's
    resolution of a turn, a modulation's, a window's, the largest a follower turns by, backwards. */
std::vector<double> stepTable()
{
    std::vector<double> steps { 0.0, -0.0, 1.0e-12, 3.0e-9, 2.0e-6, 6.1e-5, 1.0e-3, 0.0123, 0.0628, 0.2, 0.3141 };
    const size_t forwards = steps.size();
    for (size_t i = 1; i < forwards; ++i)
        steps.push_back (-steps[i]);
    for (double cycles = 1.0e-6; cycles < 0.05; cycles *= 1.37)
        steps.push_back (cycle * cycles);
    return steps;
}

/** A starting angle for each step: anywhere round the circle. */
std::vector<double> startTable (size_t n)
{
    std::vector<double> starts;
    for (size_t i = 0; i < n; ++i)
        starts.push_back (cycle * (double) ((i * 37) % 101) / 101.0 - 0.5);
    return starts;
}
} // namespace

// The turns by a small angle are the turn they stand for, to well within what a rotor keeps
// between anchors.
TEST (Rotor, SmallTurnsAreTheTurnTheyStandFor)
{
    for (const double d : stepTable())
    {
        if (std::abs (d) > 0.32)
            continue;
        const Rotor<double> twelfth = smallTurn<12> (d);
        EXPECT_NEAR (twelfth.sine, std::sin (d), 1.0e-15) << d;
        EXPECT_NEAR (twelfth.cosine, std::cos (d), 1.0e-15) << d;
    }
}

// Every width turns each lane (batches of floats and doubles, pairs of doubles, stereo frames) to
// the bits of the rotation written out in plain floats or doubles, turn after turn; anchored
// rotors in pairs anchor where a plain oscillator's countdown anchors it (on the first step, every
// anchoredSteps after, where asked), across pieces kept at width 1 between them.
TEST (Rotor, EveryWidthTurnsEachLaneAsTheRotationWrittenOut)
{
    RotorProbe p;
    p.steps = stepTable();
    while (p.steps.size() % 8 != 0)
        p.steps.push_back (0.001 * (double) p.steps.size());
    p.starts = startTable (p.steps.size());
    p.turns = 300;
    const size_t n = p.steps.size();

    RotorResult want;
    for (auto* v : { &want.floatSines, &want.floatCosines })
        v->assign (n * (size_t) p.turns, 0.0f);
    for (auto* v : { &want.doubleSines, &want.doubleCosines, &want.anchoredSines, &want.anchoredCosines })
        v->assign (n * (size_t) p.turns, 0.0);
    for (size_t i = 0; i < n; ++i)
    {
        float s = (float) std::sin (p.starts[i]), c = (float) std::cos (p.starts[i]);
        const float ts = (float) std::sin (p.steps[i]), tc = (float) std::cos (p.steps[i]);
        double sd = std::sin (p.starts[i]), cd = std::cos (p.starts[i]);
        const double tsd = std::sin (p.steps[i]), tcd = std::cos (p.steps[i]);
        for (int t = 0; t < p.turns; ++t)
        {
            const float nextSin = s * tc + c * ts;
            c = c * tc - s * ts;
            s = nextSin;
            const double nextSinD = sd * tcd + cd * tsd;
            cd = cd * tcd - sd * tsd;
            sd = nextSinD;
            const size_t at = (size_t) t * n + i;
            want.floatSines[at] = s, want.floatCosines[at] = c;
            want.doubleSines[at] = sd, want.doubleCosines[at] = cd;
        }
    }

    // The anchored rotors: each lane counts down to its anchors and works its pair out afresh
    // there, as one plain oscillator wrote it out, turning by the exact step in between.
    for (size_t i = 0; i < n; ++i)
    {
        double s = 0.0, c = 1.0;
        const double ts = std::sin (p.steps[i]), tc = std::cos (p.steps[i]);
        int countdown = 0;
        for (int t = 0, piece = 0; t < p.turns; ++piece)
        {
            if (piece % 3 == 0)
                countdown = 0;
            for (const int end = std::min (p.turns, t + pieceLength (piece)); t < end; ++t)
            {
                if (--countdown < 0 || asksAnchor (t))
                {
                    const double angle = p.starts[i] + (double) t * p.steps[i];
                    s = std::sin (angle);
                    c = std::cos (angle);
                    countdown = anchoredSteps - 1;
                }
                else
                {
                    const double nextSin = s * tc + c * ts;
                    c = c * tc - s * ts;
                    s = nextSin;
                }
                const size_t at = (size_t) t * n + i;
                want.anchoredSines[at] = s, want.anchoredCosines[at] = c;
            }
        }
    }

    const auto expectWritten = [&] (const RotorResult& got, const std::string& width)
    {
        expectSameBits (got.floatSines, want.floatSines, "float sines at " + width);
        expectSameBits (got.floatCosines, want.floatCosines, "float cosines at " + width);
        expectSameBits (got.doubleSines, want.doubleSines, "double sines at " + width);
        expectSameBits (got.doubleCosines, want.doubleCosines, "double cosines at " + width);
        expectSameBits (got.pairSines, want.doubleSines, "pair sines at " + width);
        expectSameBits (got.pairCosines, want.doubleCosines, "pair cosines at " + width);
        expectSameBits (got.stereoSines, want.floatSines, "stereo sines at " + width);
        expectSameBits (got.stereoCosines, want.floatCosines, "stereo cosines at " + width);
        expectSameBits (got.anchoredSines, want.anchoredSines, "anchored sines at " + width);
        expectSameBits (got.anchoredCosines, want.anchoredCosines, "anchored cosines at " + width);
    };
    expectWritten (runRotors<1> (p), "1");
#if QORV_SIMD_FOUR
    expectWritten (runRotors<4> (p), "4");
    if (simd::widestBuilt() != simd::Width::eight)
        GTEST_SKIP() << "this processor has no AVX2: four lanes checked, eight not";
    expectWritten (runRotors<8> (p), "8");
#endif
}

// The followers built on the rotor stay on the exact sine (and cosine) for phases that step
// steadily either way, wander, wrap, jump, and (for the sine) change their offset.
TEST (Rotor, PhaseFollowersStayOnTheExactSineHoweverThePhaseMoves)
{
    struct Case
    {
        const char* name;
        double step;   // cycles per sample
        double wander; // of the step, drawn per sample
        int jumpEvery; // samples; 0: never
        int offsetEvery;
    };
    const Case cases[] { { "steady slow", 1.0e-5, 0.0, 0, 0 },     { "steady fast", 0.0093, 0.0, 0, 0 },
                         { "backwards", -0.031, 0.0, 0, 0 },       { "wandering", 0.002, 0.004, 0, 0 },
                         { "beyond a turn", 0.07, 0.03, 0, 0 },    { "jumping", 0.001, 0.0, 97, 0 },
                         { "offsets moving", 0.0004, 0.0, 0, 50 }, { "all at once", 0.003, 0.02, 61, 23 } };
    for (const auto& c : cases)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<double> unit (-1.0, 1.0);
        SineRotor sine;
        QuadratureRotor quadrature;
        double phase = 0.25, offset = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            if (c.jumpEvery > 0 && i % c.jumpEvery == 0)
                phase = 0.5 * (unit (random) + 1.0);
            if (c.offsetEvery > 0 && i % c.offsetEvery == 0)
                offset = unit (random);
            const double value = sine.sine (phase, offset);
            quadrature.turnTo (phase);
            ASSERT_NEAR (value, std::sin (cycle * phase + offset), 1.0e-12) << c.name << " sine at " << i;
            ASSERT_NEAR (quadrature.sine(), std::sin (cycle * phase), 1.0e-12) << c.name << " quadrature sine at " << i;
            ASSERT_NEAR (quadrature.cosine(), std::cos (cycle * phase), 1.0e-12) << c.name << " quadrature cosine at " << i;
            phase += c.step + c.wander * unit (random);
            phase -= std::floor (phase);
        }
    }
}

// An oscillator that runs for the whole session turns millions of times: the anchored rotor must
// stay on the exact pair however long it runs, at the interval each user keeps, with a fixed turn
// (a flutter, a wow at a fixed rate) or one worked out afresh from a wandering step (AGE's wow).
// Without its anchors the rounding of the turns builds up past this bound (to 1e-9 for a fixed
// turn).
TEST (Rotor, AnchoredRotorStaysOnTheExactPairOverAMinuteOfSamples)
{
    struct Case
    {
        const char* name;
        double step;   // cycles per sample
        double wander; // of the step, slowly; 0: a fixed turn
    };
    const Case cases[] { { "flutter at 44.1 kHz", 7.3 / 44100.0, 0.0 },
                         { "fast wow at 8 kHz", 6.3 / 8000.0, 0.0 },
                         { "wandering wow at 48 kHz", 0.45 / 48000.0, 0.66 } };
    constexpr int samples = 60 * 44100;

    const auto worstOver = [&] (const Case& c, auto rotor)
    {
        const Rotor<double> fixedTurn = rotorAt (cycle * c.step);
        double phase = 0.0, worst = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            const double step = c.step * (1.0 + c.wander * std::sin (n * 1.0e-5));
            phase += step;
            phase -= std::floor (phase);
            if (c.wander > 0.0)
                rotor.step ([&] { return smallTurn<5> (cycle * step); }, [&] { return cycle * phase; });
            else
                rotor.step (fixedTurn, [&] { return cycle * phase; });
            worst = std::max ({ worst, std::abs (rotor.sine() - std::sin (cycle * phase)),
                                std::abs (rotor.cosine() - std::cos (cycle * phase)) });
        }
        return worst;
    };
    for (const auto& c : cases)
    {
        EXPECT_LT (worstOver (c, AnchoredRotor<double, 32>()), 1.0e-13) << c.name << ", every 32";
        EXPECT_LT (worstOver (c, AnchoredRotor<double, 128>()), 1.0e-13) << c.name << ", every 128";
    }
}
